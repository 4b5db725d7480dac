#pragma once

#include "tuning/grid_search.h"

#include <QObject>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace morvane {

/// Runs a grid search off the window's thread: rows are collected for the window to take in
/// batches, and `finished` arrives on the window's thread when the search has ended.
class SearchRunner : public QObject {
    Q_OBJECT
public:
    SearchRunner(GridSearch search, int threads, QObject* parent = nullptr);
    /// Cancels a running search and waits for it.
    ~SearchRunner() override;

    void start();
    /// Asks the search to stop; the rows recorded so far are kept.
    void cancel() { m_cancel = true; }
    /// The rows recorded since the last call, in sequence order.
    std::vector<ModelRow> takeRows();
    /// The sequence number reached.
    int64_t sequence() const { return m_sequence; }
    /// How the search ended (valid once `finished` has arrived).
    const SearchOutcome& outcome() const { return m_outcome; }

signals:
    void finished();

private:
    GridSearch m_search;
    int m_threads;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<ModelRow> m_rows;
    std::atomic<int64_t> m_sequence{0};
    std::atomic<bool> m_cancel{false};
    SearchOutcome m_outcome;
};

}  // namespace morvane
