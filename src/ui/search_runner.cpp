#include "search_runner.h"

namespace morvane {

SearchRunner::SearchRunner(GridSearch search, int threads, QObject* parent)
    : QObject(parent), m_search(std::move(search)), m_threads(threads) {}

SearchRunner::~SearchRunner() {
    m_cancel = true;
    if (m_thread.joinable()) m_thread.join();
}

void SearchRunner::start() {
    m_thread = std::thread([this] {
        SearchOutcome outcome = m_search.run(
            m_threads,
            [this](const ModelRow& row) {
                const std::lock_guard lock(m_mutex);
                m_rows.push_back(row);
            },
            [this](int64_t sequence) { m_sequence = sequence; }, m_cancel);
        m_outcome = std::move(outcome);
        // The outcome is complete before the window hears of it.
        QMetaObject::invokeMethod(this, &SearchRunner::finished, Qt::QueuedConnection);
    });
}

std::vector<ModelRow> SearchRunner::takeRows() {
    std::vector<ModelRow> rows;
    const std::lock_guard lock(m_mutex);
    rows.swap(m_rows);
    return rows;
}

}  // namespace morvane
