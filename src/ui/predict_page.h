#pragma once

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
class ScenarioDocument;
class Workspace;

/// The "Predictive chart" tab: the scenario's inputs, the run controls, the summary and the
/// prediction chart. Its fields edit the workspace's scenario document and follow it both ways;
/// it runs the document and shows what the run came to.
class PredictPage : public QWidget {
    Q_OBJECT
public:
    PredictPage(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);

    // --- handlers; each runs through the error box ---
    void btnPredictClick();
    /// Pins the current run under the scenario's name (the preset's or the scenario file's).
    void btnPinClick();
    /// Chooses a preset as the user does: its inputs are applied and run (the user's own
    /// scenario, index 0, changes nothing).
    void choosePreset(int index);

    /// Types a text into an input's field and leaves it, as the user does.
    void enterInput(Input input, const QString& text);
    /// The date caption beside a day field (the phases and the aged-care days).
    QString dayCaption(Input dayField) const;
    /// The caption of the input tab in front.
    QString currentInputTab() const;
    /// Each input's label as the input tabs show it ("population:", "2nd Phase - Base R value").
    QString inputLabel(Input input) const;

    // --- the output ---
    /// The summary text of the last run.
    QString summary() const;
    /// The report of the current run, as "Save report..." writes it.
    Report report() const;
    /// The chart as drawn, to be read.
    const PredictionChart& chart() const { return *m_chart; }
    /// Chooses an item of the chart parameter group as the user does: the chart redraws.
    void chooseChartParameter(int item);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // --- handlers ---
    void rdgpChartParamClick();
    void cmbScenarioChange();
    void btnSaveClick();
    void btnLoadClick();
    void BtnPrintClick();
    void btnExportClick();
    void btnReportClick();
    /// The start date changed: the picker and the date captions follow.
    void dtPickerStartChange();
    /// The check made when the user leaves an input field (edtIntervDayExit and the others).
    void inputExit(Input field);

    bool guarded(const std::function<void()>& handler);
    QLineEdit* field(Input input) const;
    /// Brings an input's field to the user: its tab to the front, the focus in it, its text selected.
    void focusInput(Input input);
    /// The fields take the document's texts and the controls its options (no handler runs, but a
    /// changed "Show date" redraws the chart).
    void showInput(Input input);
    void showStartDate();
    void showOptions();
    void showScenario();
    void refreshDayCaption(Input field);
    /// Every day field's date caption; one the document's inputs give no date shows none.
    void refreshDayCaptions();
    void showSummary();
    void showPrediction();
    void ShowPredictChart();
    ChartSettings chartSettings() const;
    void showRunCaptions();
    void showPins();
    QPixmap lightWindowPicture();

    Workspace& m_workspace;
    ScenarioDocument& m_document;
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
    QButtonGroup* m_chartParameters = nullptr;
    PredictionChart* m_chart = nullptr;
    FitBandControl* m_fitBand = nullptr;
};

}  // namespace morvane
