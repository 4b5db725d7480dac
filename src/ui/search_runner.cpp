/*
 * Wraps a grid search or an optimiser run in a job that a parallel::Worker runs away from the
 * window's thread. The job reports rows through one callback and progress through another. Rows go
 * into m_rows under m_mutex, or into a TopRows in keep-best mode, and progress goes into the
 * atomic m_sequence. The window can therefore poll takeRows, takeBest and sequence while the
 * search runs. When the job returns or throws, the outcome is stored and finished is queued.
 * Cancelling sets the atomic flag the job is given.
 */
#include "search_runner.h"

#include <exception>
#include <new>

namespace morvane {

SearchRunner::SearchRunner(GridSearch search, int threads, QObject* parent, int64_t keepBest)
    : QObject(parent) {
    if (keepBest <= 0) {
        // Without keepBest, the grid hands each row to onRow.
        m_job = [search = std::move(search), threads](const auto& onRow, const auto& onProgress,
                                                      const std::atomic<bool>& cancel) mutable {
            return search.run(threads, onRow, onProgress, cancel);
        };
        return;
    }
    // The rows never pile up: the best are kept as they come, for the window to show now and then.
    auto grid = std::make_shared<GridSearch>(std::move(search));
    // Both the job and m_grid hold the grid, so takeBest can rebuild full rows from the kept
    // entries.
    m_grid = grid;
    m_best = std::make_unique<TopRows>(keepBest);
    // In keep-best mode onRow is ignored; each batch goes into m_best under the lock and marks it
    // changed.
    m_job = [this, grid, threads](const auto&, const auto& onProgress, const std::atomic<bool>& cancel) {
        return grid->runBatches(
            threads,
            [this](std::span<const ModelRow> rows) {
                const std::lock_guard lock(m_mutex);
                m_best->add(rows);
                m_bestChanged = true;
            },
            onProgress, cancel);
    };
}

SearchRunner::SearchRunner(Optimiser optimiser, std::vector<ModelRow> starts, OptimiserOptions options,
                           QObject* parent)
    : QObject(parent) {
    m_job = [optimiser = std::move(optimiser), starts = std::move(starts), options](
                const auto& onRow, const auto& onProgress, const std::atomic<bool>& cancel) {
        SearchOutcome outcome;
        OptimiserOutcome found;
        // The optimiser's own failures become the outcome's error here, with their own memory
        // message, instead of reaching the worker's catch.
        try {
            found = optimiser.run(starts, options, onProgress, cancel);
        } catch (const std::bad_alloc&) {
            outcome.error = "Not enough memory for the optimiser";
            return outcome;
        } catch (const std::exception& e) {
            outcome.error = e.what();
            return outcome;
        }
        // Rows are delivered only after the optimiser returns, all together, so takeRows sees none
        // before then.
        for (const ModelRow& row : found.rows) onRow(row);
        outcome.evaluated = static_cast<int64_t>(found.rows.size());
        outcome.lastSequence = found.evaluations;
        outcome.cancelled = found.cancelled;
        outcome.error = std::move(found.error);
        outcome.lastEvaluated = std::move(found.best);
        outcome.minutes = found.minutes;
        outcome.note = optimiserStopText(found, options);
        return outcome;
    };
}

SearchRunner::~SearchRunner() {
    m_cancel = true;
    m_worker.joinQuietly();
}

void SearchRunner::start() {
    m_worker.start([this] {
        SearchOutcome outcome;
        try {
            outcome = m_job(
                [this](const ModelRow& row) {
                    const std::lock_guard lock(m_mutex);
                    m_rows.push_back(row);
                },
                [this](int64_t sequence) { m_sequence = sequence; }, m_cancel);
        } catch (const std::bad_alloc&) {
            outcome.error = "Not enough memory for the search";
        } catch (const std::exception& e) {
            // Nothing may escape the thread: an unexpected failure ends the search like any other.
            outcome.error = e.what();
        }
        m_outcome = std::move(outcome);
        // The outcome is complete before the window hears of it.
        QMetaObject::invokeMethod(this, &SearchRunner::finished, Qt::QueuedConnection);
    });
    // With no thread to be had the search runs here; `finished` still arrives queued.
    if (m_worker.deferred()) m_worker.join();
}

std::optional<std::vector<ModelRow>> SearchRunner::takeBest() {
    // Outside keep-best mode this always gives nullopt.
    if (!m_best) return std::nullopt;
    std::vector<KeptRow> best;
    {
        const std::lock_guard lock(m_mutex);
        // When nothing changed since the last call, nullopt is returned instead of the same list
        // again.
        if (!m_bestChanged) return std::nullopt;
        m_bestChanged = false;
        // Only the sorted entries are copied under the lock; rebuilding the rows happens after it
        // is released.
        best = m_best->sorted();
    }
    std::vector<ModelRow> rows;
    rows.reserve(best.size());
    for (const KeptRow& kept : best) rows.push_back(m_grid->row(kept));
    return rows;
}

std::vector<ModelRow> SearchRunner::takeRows() {
    std::vector<ModelRow> rows;
    const std::lock_guard lock(m_mutex);
    // The swap hands over everything collected and leaves m_rows empty, in one step under the
    // lock.
    rows.swap(m_rows);
    return rows;
}

}  // namespace morvane
