#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "core/regional_format.h"
#include "tuning/fit_bounds.h"
#include "tuning/grid_search.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableView;

namespace morvane {

struct FitTarget;
class BestFitPanel;
class Dialogs;
class FitLandscape;
class ScenarioDocument;
class Table;
class TableModel;
class Workspace;

/// The "Fine tune model" tab: the reported 7-day means with their navigator, the ten search
/// ranges, the search controls and the results grid. The search runs in the workspace; the
/// inputs it starts from, and those a result row puts back, are the workspace's scenario document's.
/// The most model runs the window's optimiser makes.
inline constexpr int64_t kMostOptimiserRuns = 5000;
/// The best result rows the window's optimiser starts from.
inline constexpr int kOptimiserStartRows = 8;

class FineTunePage : public QWidget {
    Q_OBJECT
public:
    FineTunePage(Workspace& workspace, Dialogs& dialogs, QWidget* parent = nullptr);

    // --- handlers; each runs through the error box ---
    void btnExportsModelsClick();
    /// "Save as...": the results table into a workbook or CSV file the user names.
    void btnSaveModelsAsClick();
    void btnEmptyDataClick();
    /// "Load...": replaces the reported data with a CSV file "DayNo,NewCases7DAvg".
    void btnLoadActualsClick();
    /// "Paste" (Ctrl+V in the grid): adds the rows of two columns copied from a spreadsheet.
    void pasteActuals();
    /// Plans the search over the ranges, asks to go on and starts it; one search at a time.
    void btnRunIterationsClick();
    /// Runs the optimiser over the ranges as bounds, from the best rows of the results (none: from
    /// the current inputs and a spread), with as many model runs as the grid would make, at most
    /// kMostOptimiserRuns; its rows replace the results, best first.
    void btnOptimiseClick();
    void btnCancelIterationsClick();
    /// Writes the current result row's inputs into the scenario and runs it in full.
    void btnRunModelScenarioClick();
    void wwDBGrid2TitleButtonClick(const QString& fieldName);
    /// Makes a region's reported figures what the search fits: they replace the reported 7-day
    /// means, their first date becomes the scenario's start date and the region's population its
    /// population. False, with the error box shown, when that failed.
    bool useFitTarget(const FitTarget& target);

    /// The range texts as typed.
    SearchRanges ranges() const;
    /// Makes the table cursor of cdsActuals follow the selected grid row and back.
    void selectActualsRow(int position);
    /// Selects a row of the results grid, as a click on it does.
    void selectModelsRow(int position);
    /// Shows the results table's current row in its grid.
    void showModelsCursor();
    /// The elapsed or final time of the search, as shown (Label6).
    QString timeText() const;
    /// What the last search said of how it ended and of its best row's values at an end of their
    /// range, one line each, as shown (lblSearchNotes).
    QString searchNotes() const;

signals:
    /// A result row was applied and run: its prediction is ready to be seen.
    void predictionWanted();

private:
    bool guarded(const std::function<void()>& handler);
    /// The day of the reported row in front, written into edtMaxDays: the days a search runs.
    std::string takeDayCount();
    /// Locks the search controls, shows the progress of `steps` and starts a job; unlocks when
    /// the start fails.
    void startJob(int64_t steps, const std::function<void()>& start);
    QWidget* buildNavigator();
    QWidget* buildRanges();
    void navigate(const QString& action);
    void showProgress(qint64 evaluated, qint64 elapsedMinutes);
    void finishSearch(const SearchOutcome& outcome);
    /// Shows what the search said of how it ended and the best row's values at an end of their range.
    void showSearchNotes(const SearchOutcome& outcome);

    Workspace& m_workspace;
    ScenarioDocument& m_document;
    Dialogs& m_dialogs;
    Table& m_actuals;
    Table& m_models;
    std::array<std::array<QLineEdit*, 3>, kRangeCount> m_edits{};

    QTableView* m_actualsGrid = nullptr;
    TableModel* m_actualsModel = nullptr;
    QTableView* m_modelsGrid = nullptr;
    TableModel* m_modelsModel = nullptr;
    QPushButton* m_runIterations = nullptr;
    QPushButton* m_optimise = nullptr;
    QCheckBox* m_keepBest = nullptr;      ///< a grid search keeps only the best rows
    QSpinBox* m_keepBestCount = nullptr;  ///< how many
    QLabel* m_time = nullptr;
    QLabel* m_searchNotes = nullptr;
    FitBounds m_searchBounds;  ///< the ranges of the running (or last) search
    QLabel* m_targetStart = nullptr;  ///< the day 0 the last region's target gave the scenario
    QPushButton* m_exportModels = nullptr;
    QPushButton* m_saveModelsAs = nullptr;
    QPushButton* m_runModelScenario = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_cancelIterations = nullptr;
    BestFitPanel* m_bestFit = nullptr;
    FitLandscape* m_landscape = nullptr;
};

}  // namespace morvane
