#include "workspace.h"

#include "core/error.h"
#include "global_data.h"
#include "model/predict_table.h"
#include "scenarios/actuals.h"
#include "scenarios/reported_data.h"
#include "search_runner.h"

#include <QDateTime>
#include <QTimer>

namespace morvane {

Workspace::Workspace(const RegionalFormat& fmt, QObject* parent)
    : QObject(parent), m_format(fmt), m_global(std::make_unique<GlobalData>(fmt)) {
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
    const Table::ViewSuspension quiet(m_actuals);
    insertSeedActuals(m_actuals);
}

const RunResult& Workspace::runScenario(const Scenario& scenario, const RunRequest& request) {
    RunOptions options;
    options.fitMode = request.fitMode;
    options.showVicData = request.showVicData;
    options.format = m_format;
    FitActuals actuals;
    if (request.fitMode) {
        if (m_actuals.isOpen()) actuals = FitActuals::fromTable(m_actuals);
        options.actuals = &actuals;
    } else {
        const int preset = scenario.presetIndex;
        const bool showVicData = request.showVicData;
        options.loadReportedDay = [preset, showVicData](int32_t day, DayRow& row) {
            LoadReportedDay(day, showVicData, preset, row);
        };
    }
    RunResult run;
    morvane::runScenario(scenario, options, run);
    if (!run.started) throw RunFailure(run.error.value_or("The run did not start"), run.failedInput);
    m_run = std::move(run);

    if (!m_predictData.isOpen()) m_predictData.open();
    fillPredictTable(m_predictData, m_run.rows);
    m_fit = FitStatistics{m_run.maxPCVariance7DNewCases, m_run.sumPCVariance7DNewCases,
                          m_run.avgPCVariance7DNewCases, m_run.numberVariances};
    emit runChanged();
    if (m_run.error) throw RunFailure(*m_run.error, m_run.failedInput);
    return m_run;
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
    if (!keepRows) m_models.emptyTable();
    if (!m_models.isOpen()) m_models.open();
    m_models.setIndexFieldNames(modelField(ModelField::AvgPCVariance7DNewCases).name);
    m_searchStarted = QDateTime::currentMSecsSinceEpoch();
    m_searchCancelled = false;
    m_search = runner;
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
        const qint64 minutes = (QDateTime::currentMSecsSinceEpoch() - m_searchStarted) / 60000;
        emit searchProgress(m_search->sequence(), minutes);
    } catch (const std::exception& e) {
        emit jobFailed(QString::fromStdString(e.what()));
    }
}

void Workspace::finishSearch() {
    m_searchTimer->stop();
    drainSearchRows();
    const SearchOutcome outcome = m_search->outcome();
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
