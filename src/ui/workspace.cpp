/*
 * Holds the prediction, actuals and models tables, the last run, the pinned runs and a background
 * search. prepare opens the tables and seeds the actuals once. runScenario runs a scenario, keeps
 * its result, fills the prediction table and emits runChanged. pin reruns the last finished
 * scenario as a pinned run. A search runs in a SearchRunner, one at a time. A 100 ms timer drains
 * its rows into the models table and reports progress until the runner's finished signal calls
 * finishSearch.
 */
#include "workspace.h"

#include "core/error.h"
#include "global_data.h"
#include "model/predict_table.h"
#include "scenarios/actuals.h"
#include "scenarios/reported_data.h"
#include "scenario_document.h"
#include "search_runner.h"

#include <QDateTime>
#include <QTimer>

#include <algorithm>

namespace morvane {

Workspace::Workspace(const RegionalFormat& fmt, QObject* parent)
    : QObject(parent),
      m_format(fmt),
      m_global(std::make_unique<GlobalData>(fmt)),
      m_document(std::make_unique<ScenarioDocument>(*this)) {
    createPredictTable(m_predictData);
    createActualsTable(m_actuals);
    createModelsTable(m_models);
    m_searchTimer = new QTimer(this);
    m_searchTimer->setInterval(100);
    connect(m_searchTimer, &QTimer::timeout, this, &Workspace::drainSearchRows);
}

Workspace::~Workspace() {
    delete m_search;  // cancels and waits; its rows are dropped
    m_search = nullptr;
}

void Workspace::prepare() {
    if (m_prepared) return;
    m_prepared = true;
    if (!m_predictData.isOpen()) m_predictData.open();
    if (!m_models.isOpen()) m_models.open();
    if (!m_actuals.isOpen()) m_actuals.open();
    // The views stay suspended while the seed rows go in and resume when quiet leaves scope.
    const Table::ViewSuspension quiet(m_actuals);
    insertSeedActuals(m_actuals);
}

const RunResult& Workspace::runScenario(const Scenario& scenario, const RunRequest& request) {
    RunOptions options;
    FitActuals actuals;
    if (request.fitMode) {
        options.fitMode = true;
        options.showVicData = request.showVicData;
        options.format = m_format;
        // With the actuals table closed, the fit uses an empty FitActuals.
        if (m_actuals.isOpen()) actuals = FitActuals::fromTable(m_actuals);
        options.actuals = &actuals;
    } else {
        options = reportedRunOptions(scenario.presetIndex, request.showVicData, m_format);
    }
    RunResult run;
    morvane::runScenario(scenario, options, run);
    // A run that did not start changes nothing: the previous run, its figures and the tables stay.
    if (!run.started) throw RunFailure(run.error.value_or("The run did not start"), run.failedInput);
    m_run = std::move(run);
    m_lastScenario = scenario;
    // Only a reported run without an error counts as finished, which pin requires and which the
    // comparison below needs.
    m_lastFinished = !request.fitMode && !m_run.error;
    m_comparison.reset();
    m_events.reset();
    if (m_lastFinished) {
        // Figures that cannot be had (a capacity that is no number) leave the run without them.
        try {
            m_events = runEvents(scenario, m_run, m_format);
            m_comparison = compareRun(m_run, *m_events);
        } catch (const Error&) {
            m_comparison.reset();
            m_events.reset();
        }
    }

    if (!m_predictData.isOpen()) m_predictData.open();
    fillPredictTable(m_predictData, m_run.rows);
    m_fit = FitStatistics{m_run.maxPCVariance7DNewCases, m_run.sumPCVariance7DNewCases,
                          m_run.avgPCVariance7DNewCases, m_run.numberVariances};
    emit runChanged();
    // A run with an error is still stored, tabled and announced before this throw.
    if (m_run.error) throw RunFailure(*m_run.error, m_run.failedInput);
    return m_run;
}

void Workspace::pin(const QString& name) {
    if (static_cast<int>(m_pins.size()) >= kMaxPins)
        throw Error("Eight runs are pinned already; unpin one to pin another");
    if (!m_lastFinished) throw Error("There is no finished run to pin: run the scenario first");
    PinnedRun pinned;
    pinned.name = name;
    pinned.scenario = m_lastScenario;
    // The first colour no pinned run has.
    for (int c = 0; c < kMaxPins; ++c)
        if (std::none_of(m_pins.begin(), m_pins.end(), [c](const PinnedRun& p) { return p.colour == c; })) {
            pinned.colour = c;
            break;
        }
    // The pin reruns with reported options and without VIC data, whatever request produced the
    // last run.
    morvane::runScenario(pinned.scenario, reportedRunOptions(pinned.scenario.presetIndex, false, m_format),
                         pinned.result);
    // A failed rerun throws before push_back, so the pins stay as they were.
    if (pinned.result.error) throw Error(*pinned.result.error);
    pinned.comparison = compareRun(pinned.scenario, pinned.result, m_format);
    m_pins.push_back(std::move(pinned));
    emit pinsChanged();
}

void Workspace::unpin(int index) {
    if (index < 0 || index >= static_cast<int>(m_pins.size())) return;
    m_pins.erase(m_pins.begin() + index);
    emit pinsChanged();
}

void Workspace::renamePin(int index, const QString& name) {
    if (index < 0 || index >= static_cast<int>(m_pins.size()) || m_pins[index].name == name) return;
    m_pins[index].name = name;
    emit pinsChanged();
}

void Workspace::setPinShown(int index, bool shown) {
    if (index < 0 || index >= static_cast<int>(m_pins.size()) || m_pins[index].shown == shown) return;
    m_pins[index].shown = shown;
    emit pinsChanged();
}

void Workspace::startSearch(GridSearch search, int threads, int64_t keepBest) {
    if (m_search) throw Error("A search is already running");
    start(new SearchRunner(std::move(search), threads, this, keepBest), false);
}

void Workspace::startOptimiser(Optimiser optimiser, std::vector<ModelRow> starts, const OptimiserOptions& options) {
    if (m_search) throw Error("A search is already running");
    // The optimiser's rows join the grid's, so that both stay in view (and in the landscape).
    start(new SearchRunner(std::move(optimiser), std::move(starts), options, this), true);
}

void Workspace::start(SearchRunner* runner, bool keepRows) {
    // A grid search clears earlier rows; the optimiser passes keepRows true.
    if (!keepRows) m_models.emptyTable();
    if (!m_models.isOpen()) m_models.open();
    // The models table is ordered by the average variance, so appended rows fall into that order.
    m_models.setIndexFieldNames(modelField(ModelField::AvgPCVariance7DNewCases).name);
    m_searchStarted = QDateTime::currentMSecsSinceEpoch();
    m_searchCancelled = false;
    m_search = runner;
    // finished leads to finishSearch, which drains the last rows and clears m_search.
    connect(m_search, &SearchRunner::finished, this, &Workspace::finishSearch);
    m_search->start();
    m_searchTimer->start();
}

void Workspace::cancelSearch() {
    if (m_search) m_search->cancel();
}

void Workspace::drainSearchRows() {
    if (!m_search) return;
    try {
        std::vector<ModelRow> rows = m_search->takeRows();
        const std::optional<std::vector<ModelRow>> best = m_search->takeBest();
        // When the runner reports a best set, that set replaces the rows just taken.
        if (best) rows = *best;
        if (!rows.empty()) {
            // One refresh of the results grid per batch; the table merges the rows into its order.
            Table::ViewSuspension quiet(m_models);  // the views come back whatever fails
            try {
                // Only the best rows kept: they replace those shown.
                if (best) m_models.emptyTable();
                for (const ModelRow& row : rows) appendModelRow(m_models, row);
                m_models.first();
            } catch (...) {
                quiet.resume();
                // Rows that cannot be recorded end the search; its closing steps follow when it
                // stops. The timer stops first, so the failure is told once.
                if (m_searchTimer->isActive()) {
                    m_searchTimer->stop();
                    m_search->cancel();
                }
                throw;
            }
        }
        // The elapsed time is in whole minutes: 150000 ms gives 2.
        const qint64 minutes = (QDateTime::currentMSecsSinceEpoch() - m_searchStarted) / 60000;
        emit searchProgress(m_search->sequence(), minutes);
    } catch (const std::exception& e) {
        emit jobFailed(QString::fromStdString(e.what()));
    }
}

void Workspace::finishSearch() {
    m_searchTimer->stop();
    // Draining once more, after the timer has stopped and while m_search is still set, takes the
    // rows produced since the last tick.
    drainSearchRows();
    const SearchOutcome outcome = m_search->outcome();
    // The runner is deleted later rather than now, because this slot runs from its finished
    // signal.
    m_search->deleteLater();
    m_search = nullptr;
    m_searchCancelled = outcome.cancelled;
    try {
        m_models.first();
    } catch (const std::exception& e) {
        emit jobFailed(QString::fromStdString(e.what()));
    }
    emit searchFinished(outcome);
}

}  // namespace morvane
