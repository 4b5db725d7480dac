#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/parallel.h"
#include "tuning/grid_search.h"
#include "tuning/optimiser.h"
#include "tuning/search_results.h"

namespace morvane {

/// Runs a search off the window's thread, the grid or the optimiser: rows are collected for the
/// window to take in batches, and `finished` arrives on the window's thread when the search has ended.
class SearchRunner : public QObject {
    Q_OBJECT
public:
    /// The grid; with `keepBest` above 0 only the best that many rows are kept (see takeBest).
    SearchRunner(GridSearch search, int threads, QObject* parent = nullptr, int64_t keepBest = 0);
    /// The optimiser from `starts` (none: the base inputs and a spread); its rows come at the end,
    /// best first, and the outcome's last evaluated inputs are the best ones.
    SearchRunner(Optimiser optimiser, std::vector<ModelRow> starts, OptimiserOptions options,
                 QObject* parent = nullptr);
    /// Cancels a running search and waits for it.
    ~SearchRunner() override;

    void start();
    /// Asks the search to stop; the rows recorded so far are kept.
    void cancel() { m_cancel = true; }
    /// The rows recorded since the last call, in sequence order (none when only the best are kept).
    std::vector<ModelRow> takeRows();
    /// Whether only the best rows are kept.
    bool keepsBest() const { return m_best != nullptr; }
    /// When only the best rows are kept: all of them, best first, if they changed since the last call.
    std::optional<std::vector<ModelRow>> takeBest();
    /// The sequence number reached (the optimiser: the model runs made).
    int64_t sequence() const { return m_sequence; }
    /// How the search ended (valid once `finished` has arrived).
    const SearchOutcome& outcome() const { return m_outcome; }

signals:
    void finished();

private:
    using Job = std::function<SearchOutcome(const std::function<void(const ModelRow&)>& onRow,
                                            const std::function<void(int64_t)>& onProgress,
                                            const std::atomic<bool>& cancel)>;
    Job m_job;
    parallel::Worker m_worker;
    std::mutex m_mutex;
    std::vector<ModelRow> m_rows;
    std::shared_ptr<const GridSearch> m_grid;  ///< the grid whose best rows are kept
    std::unique_ptr<TopRows> m_best;           ///< guarded by m_mutex
    bool m_bestChanged = false;
    std::atomic<int64_t> m_sequence{0};
    std::atomic<bool> m_cancel{false};
    SearchOutcome m_outcome;
};

}  // namespace morvane
