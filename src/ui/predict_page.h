#pragma once

#include <QDate>
#include <QPixmap>
#include <functional>
#include <QWidget>

#include "model/scenario.h"
#include "prediction_chart.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

namespace morvane {

class ComparisonPanel;
struct Report;
class Dialogs;
class InputPages;
class PredictionChart;
class FitBandControl;
class Workspace;

/// The "Predictive chart" tab: the scenario's inputs, the run controls, the summary and the
/// prediction chart. It runs the model through the workspace and shows what the run came to.
/// The other pages read and write the inputs through its functions.
class PredictPage : public QWidget {
    Q_OBJECT
public:
    PredictPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);

    // --- handlers; each runs through the error box ---
    void btnPredictClick();
    void rdgpChartParamClick();
    /// A preset chosen in cmbScenario: its inputs are applied and run (the user's own scenario,
    /// index 0, changes nothing).
    void cmbScenarioChange();
    void btnSaveClick();
    void btnLoadClick();
    void BtnPrintClick();
    void btnExportClick();
    void dtPickerStartChange();
    /// Pins the current run under the scenario's name (the preset's or the scenario file's).
    void btnPinClick();
    /// Writes the report of the current run as a PDF file.
    void btnReportClick();
    /// The check made when the user leaves an input field (edtIntervDayExit and the others).
    void inputExit(Input field);

    // --- operations ---
    /// Runs the model once over the inputs; not in fit mode it also writes the summary and
    /// redraws the chart. Throws Error when the run fails.
    void RunScenario(bool fitMode);
    void ShowPredictChart();

    // --- the inputs ---
    /// The inputs as the page shows them.
    Scenario scenario() const;
    /// Writes the inputs into the page (the texts and the start date; no handler runs).
    void writeScenario(const Scenario& s);
    QString inputText(Input input) const;
    /// Puts a text into an input's field, as typed (no check runs until the field is left).
    void setInputText(Input input, const QString& text);
    /// Types a text into an input's field and leaves it, as the user does.
    void enterInput(Input input, const QString& text);
    QDate startDate() const;
    /// Picks a start date as the user does: the date captions follow.
    void pickStartDate(const QDate& date);
    /// The date caption beside a day field (the phases and the aged-care days).
    QString dayCaption(Input dayField) const;
    /// The caption of the input tab in front.
    QString currentInputTab() const;
    /// The chosen item of the preset list.
    int presetIndex() const;
    QString presetName() const;
    /// The name a pinned run or a report gives the scenario: the preset's, or the scenario file's
    /// once one is loaded.
    QString scenarioName() const { return m_scenarioName; }
    /// Chooses a preset as the user does (cmbScenarioChange follows).
    void choosePreset(int index);
    /// Sets the preset list's item without applying it.
    void selectPreset(int index);

    // --- the output ---
    /// The summary text of the last run.
    QString summary() const;
    /// The report of the current run, as "Save report..." writes it.
    Report report() const;
    /// The chart as drawn, to be read.
    const PredictionChart& chart() const { return *m_chart; }
    /// The checked item of the chart parameter group.
    int chartParameter() const;
    /// Checks an item of the chart parameter group (no redraw).
    void setChartParameter(int item);
    /// Chooses an item of the chart parameter group as the user does: the chart redraws.
    void chooseChartParameter(int item);
    /// The chart options, as checked; setting one acts as the user's click does.
    bool showDate() const;
    void setShowDate(bool on);
    bool showActuals() const;
    void setShowActuals(bool on);
    bool logScale() const;
    void setLogScale(bool on);
    bool geometricMeans() const;
    void setGeometricMeans(bool on);
    bool showEvents() const;
    void setShowEvents(bool on);
    /// The settings the chart is drawn with.
    ChartSettings chartSettings() const;
    /// Each input's label as the input tabs show it ("population:", "2nd Phase - Base R value").
    QString inputLabel(Input input) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    bool guarded(const std::function<void()>& handler);
    QLineEdit* field(Input input) const;
    /// Brings an input's field to the user: its tab to the front, the focus in it, its text selected.
    void focusInput(Input input);
    void refreshDayCaption(Input field);
    void showRunCaptions();
    void showPins();
    QPixmap lightWindowPicture();

    Workspace& m_workspace;
    Dialogs& m_dialogs;

    InputPages* m_inputs = nullptr;
    QComboBox* m_presets = nullptr;
    QLineEdit* m_dayCount = nullptr;
    QPlainTextEdit* m_summary = nullptr;
    QCheckBox* m_showDate = nullptr;
    QCheckBox* m_showActuals = nullptr;
    QCheckBox* m_logScale = nullptr;
    QCheckBox* m_geometricMeans = nullptr;
    QCheckBox* m_showEvents = nullptr;
    ComparisonPanel* m_comparison = nullptr;
    QString m_scenarioName;
    QButtonGroup* m_chartParameters = nullptr;
    PredictionChart* m_chart = nullptr;
    FitBandControl* m_fitBand = nullptr;
};

}  // namespace morvane
