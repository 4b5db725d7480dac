#pragma once

#include "core/error.h"
#include "core/regional_format.h"
#include "core/table.h"
#include "model/comparison.h"
#include "model/run_events.h"
#include "model/run_scenario.h"
#include "model/scenario.h"
#include "tuning/grid_search.h"
#include "tuning/optimiser.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace morvane {

class GlobalData;
class ScenarioDocument;
class SearchRunner;

/// How well the last run followed the reported 7-day means.
struct FitStatistics {
    double maxPCVariance7DNewCases = 0;
    double sumPCVariance7DNewCases = 0;
    double avgPCVariance7DNewCases = 0;
    int32_t numberVariances = 0;
};

/// A run that failed: the message, and the input whose text stopped it, if one did.
class RunFailure : public Error {
public:
    RunFailure(const std::string& message, std::optional<Input> input) : Error(message), m_input(input) {}
    const std::optional<Input>& input() const { return m_input; }

private:
    std::optional<Input> m_input;
};

/// What a run of the model is asked to do besides the inputs.
struct RunRequest {
    bool fitMode = false;     ///< compare with the reported figures in cdsActuals; no summary
    bool showVicData = false; ///< fill in the reported figures of the user's scenario
};

/// A run kept beside the current one to compare with it. It keeps its inputs and is computed
/// from them, never copied from a table a later run could change.
struct PinnedRun {
    QString name;
    Scenario scenario;
    int colour = 0;      ///< 0 to Workspace::kMaxPins - 1, kept while the run stays pinned
    bool shown = true;   ///< drawn on the chart
    RunResult result;    ///< with its rows
    Comparison comparison;
};

/// The data the window works on, and the long jobs that change it: the scenario being edited, the
/// tables, the last run with its fit statistics, the search for the best fit, and the global data
/// with its import. Pages
/// read and change the data through it and hear of changes by its signals; it knows no page.
///
/// Everything runs on the window's thread except the search's evaluations and the import's
/// reading, which report back to it. The workspace outlives the pages built on it.
class Workspace : public QObject {
    Q_OBJECT
public:
    explicit Workspace(const RegionalFormat& fmt, QObject* parent = nullptr);
    /// Stops a running search and import before the tables go.
    ~Workspace() override;

    const RegionalFormat& format() const { return m_format; }

    // --- the tables ---
    Table& predictData() { return m_predictData; }  ///< cdsPredictData: the last run, one row a day
    const Table& predictData() const { return m_predictData; }
    Table& actuals() { return m_actuals; }  ///< cdsActuals: the reported 7-day means a search fits
    const Table& actuals() const { return m_actuals; }
    Table& models() { return m_models; }  ///< cdsModels: the search's results, best first
    const Table& models() const { return m_models; }
    Table& importData() { return m_import; }  ///< cdsImport: the CSV file shown as it is
    const Table& importData() const { return m_import; }
    /// The provider's global data, its regions and their import.
    GlobalData& globalData() { return *m_global; }
    const GlobalData& globalData() const { return *m_global; }

    /// The scenario being edited, which the pages share and which runs through `runScenario`.
    ScenarioDocument& document() { return *m_document; }
    const ScenarioDocument& document() const { return *m_document; }

    /// Opens the tables a session starts with and puts in the reported figures of the built-in
    /// scenario (once: a second call leaves the tables as they are).
    void prepare();

    // --- runs ---
    /// Runs the model over `scenario` and puts its days into cdsPredictData; the fit statistics
    /// follow. `runChanged` goes out once the table holds the run, also when it failed part way;
    /// then RunFailure is thrown with the run's message. A run whose inputs are refused before
    /// day 0 changes nothing: the last run, its table and its statistics stay.
    const RunResult& runScenario(const Scenario& scenario, const RunRequest& request);
    const RunResult& lastRun() const { return m_run; }
    const FitStatistics& fitStatistics() const { return m_fit; }
    /// The inputs of the last run that started (the defaults before any).
    const Scenario& lastScenario() const { return m_lastScenario; }
    /// The last run's comparison figures and events, when it was a finished run that is not a
    /// fit-mode run (none otherwise).
    const std::optional<Comparison>& lastComparison() const { return m_comparison; }
    const std::optional<RunEvents>& lastEvents() const { return m_events; }

    // --- pinned runs ---
    static constexpr int kMaxPins = 8;
    /// Keeps the last run under a name: its inputs are run again, with its rows kept. Throws Error
    /// when eight runs are pinned, when there is no finished run to pin, or when the run fails.
    void pin(const QString& name);
    void unpin(int index);
    void renamePin(int index, const QString& name);
    void setPinShown(int index, bool shown);
    const std::vector<PinnedRun>& pins() const { return m_pins; }

    // --- the search for the best fit ---
    /// Starts a search off the window's thread: cdsModels is emptied and sorted by the mean
    /// variance, and takes the rows in batches as they come. One search at a time. With `keepBest`
    /// above 0, cdsModels holds only the best that many rows so far: the first rows of the whole
    /// results, in their order.
    void startSearch(GridSearch search, int threads, int64_t keepBest = 0);
    /// Starts the optimiser the same way, keeping the rows cdsModels holds: its rows, each start's
    /// best, join them when it ends.
    void startOptimiser(Optimiser optimiser, std::vector<ModelRow> starts, const OptimiserOptions& options);
    /// Asks the running search to stop; the rows recorded so far stay.
    void cancelSearch();
    bool searchRunning() const { return m_search != nullptr; }
    /// True when the last search ended early on a cancel request.
    bool searchCancelled() const { return m_searchCancelled; }

signals:
    /// cdsPredictData holds a new run; lastRun() and fitStatistics() describe it.
    void runChanged();
    /// A search moved on: the combinations evaluated and the whole minutes since it started.
    void searchProgress(qint64 evaluated, qint64 elapsedMinutes);
    /// The search has ended and cdsModels holds all its rows, on its first row.
    void searchFinished(const SearchOutcome& outcome);
    /// A long job failed in a way the page that started it cannot catch: the message to show.
    void jobFailed(const QString& message);
    /// A run was pinned, unpinned, renamed, shown or hidden.
    void pinsChanged();

private:
    void start(SearchRunner* runner, bool keepRows);
    void drainSearchRows();
    void finishSearch();

    RegionalFormat m_format;
    Table m_predictData{"cdsPredictData"};
    Table m_actuals{"cdsActuals"};
    Table m_models{"cdsModels"};
    Table m_import{"cdsImport"};
    std::unique_ptr<GlobalData> m_global;
    std::unique_ptr<ScenarioDocument> m_document;
    bool m_prepared = false;

    RunResult m_run;
    FitStatistics m_fit;
    Scenario m_lastScenario;
    bool m_lastFinished = false;  ///< the last run got to its end in full (not fit) mode
    std::optional<Comparison> m_comparison;
    std::optional<RunEvents> m_events;
    std::vector<PinnedRun> m_pins;

    SearchRunner* m_search = nullptr;
    QTimer* m_searchTimer = nullptr;
    qint64 m_searchStarted = 0;
    bool m_searchCancelled = false;
};

}  // namespace morvane
