#pragma once

#include "core/regional_format.h"
#include "core/table.h"
#include "model/input_checks.h"
#include "model/run_scenario.h"
#include "model/scenario.h"

#include <QMainWindow>

#include <cstdint>
#include <functional>

class QAction;
class QScrollArea;
class QTabWidget;

namespace morvane {

class DataOutputPage;
class Dialogs;
class FineTunePage;
class GlobalPage;
class ImportPage;
class SearchRunner;
class HelpPage;
class ModelDiagramPage;
class PredictPage;

/// The main window FormMorvane: it assembles the pages, owns the tables and runs the model.
class TFormMorvane : public QMainWindow {
    Q_OBJECT
public:
    TFormMorvane(Dialogs& dialogs, const RegionalFormat& fmt, QWidget* parent = nullptr);
    ~TFormMorvane() override;

    // --- handlers; each runs through the one error box ---
    void FormActivate();
    void btnPredictClick();
    void rdgpChartParamClick();
    void cmbScenarioChange();
    void btnSaveClick();
    void btnLoadClick();
    void BtnPrintClick();
    void dtPickerStartChange();
    /// The check made when the user leaves an input field (edtIntervDayExit and the others).
    void inputExit(Input field);
    void gridPredictDataTitleButtonClick(const QString& fieldName);
    void btnExportClick();
    void btnExportsModelsClick();
    void btnEmptyDataClick();
    void btnRunIterationsClick();
    void btnCancelIterationsClick();
    void btnRunModelScenarioClick();
    void wwDBGrid2TitleButtonClick(const QString& fieldName);
    /// True while a search runs.
    bool searchRunning() const { return m_search != nullptr; }
    /// True when the last search ended early on a cancel request.
    bool searchCancelled() const { return m_searchCancelled; }

    // --- operations ---
    /// Runs the model once over the inputs and fills the prediction table; not in fit mode it
    /// also writes the summary and redraws the chart. Throws Error when the run fails.
    void RunScenario(bool fitMode);
    void ShowPredictChart();

    /// The inputs as the window shows them.
    Scenario scenarioFromControls() const;
    /// Writes the inputs into the controls (the texts, the start date and "Show date").
    void writeScenarioToControls(const Scenario& s);

    const RegionalFormat& format() const { return m_format; }
    Dialogs& dialogs() { return m_dialogs; }
    QTabWidget* pages() const { return PageControl1; }
    PredictPage* predictPage() const { return m_predict; }
    DataOutputPage* dataOutputPage() const { return m_dataOutput; }
    ModelDiagramPage* modelDiagramPage() const { return m_diagram; }
    HelpPage* helpPage() const { return m_help; }
    FineTunePage* fineTunePage() const { return m_fineTune; }
    ImportPage* importPage() const { return m_import; }
    GlobalPage* globalPage() const { return m_global; }
    QAction* viewImportAction() const { return m_viewImport; }
    QAction* viewGlobalAction() const { return m_viewGlobal; }

    Table cdsPredictData{"cdsPredictData"};
    Table cdsActuals{"cdsActuals"};
    Table cdsModels{"cdsModels"};
    Table cdsOwidData{"cdsOwidData"};
    Table cdsOwidRegions{"cdsOwidRegions"};
    /// The region reference table: the provider's static figures, one row per region.
    Table ClientDataSet1{"ClientDataSet1"};
    Table cdsImport{"cdsImport"};

    // Fit statistics of the last run.
    double maxPCVariance7DNewCases = 0;
    double sumPCVariance7DNewCases = 0;
    double avgPCVariance7DNewCases = 0;
    int32_t numberVariances = 0;

    QTabWidget* PageControl1 = nullptr;
    QWidget* tbshtPredict = nullptr;
    QWidget* TabSheet7 = nullptr;
    QWidget* TabSheet5 = nullptr;
    QWidget* tbshtBestFit = nullptr;
    QWidget* tbshtImport = nullptr;
    QWidget* tbshtGlobal = nullptr;
    QWidget* tbshtHelp = nullptr;

signals:
    /// The activation sequence has finished: preset 3's run is in the window.
    void activated();
    /// A search has ended and its closing steps are done.
    void searchFinished();

protected:
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    /// Runs a handler through the error box.
    bool guarded(const std::function<void()>& handler);
    void buildMenus();
    void wire();
    void showTab(QWidget* tab, bool visible);
    void refreshDayLabel(Input field);
    void drainSearchRows();
    void finishSearch();

    Dialogs& m_dialogs;
    RegionalFormat m_format;
    RunResult m_run;
    bool m_activated = false;

    QScrollArea* m_scroll = nullptr;
    PredictPage* m_predict = nullptr;
    DataOutputPage* m_dataOutput = nullptr;
    ModelDiagramPage* m_diagram = nullptr;
    HelpPage* m_help = nullptr;
    FineTunePage* m_fineTune = nullptr;
    ImportPage* m_import = nullptr;
    GlobalPage* m_global = nullptr;
    SearchRunner* m_search = nullptr;
    class QTimer* m_searchTimer = nullptr;
    qint64 m_searchStarted = 0;
    bool m_searchCancelled = false;
    QAction* m_viewImport = nullptr;
    QAction* m_viewGlobal = nullptr;
};

}  // namespace morvane
