#include "import_runner.h"

#include <cmath>

#include "core/error.h"

namespace morvane {

ImportRunner::ImportRunner(std::string path, const RegionalFormat& fmt, QObject* parent)
    : QObject(parent), m_path(std::move(path)), m_format(fmt) {}

ImportRunner::~ImportRunner() {
    m_cancel = true;
    m_worker.joinQuietly();
}

void ImportRunner::start() {
    m_worker.start([this] {
        ImportResult result;
        try {
            result = importOwidCsv(m_path, m_staging, m_format, [this](double fraction) {
                const int perMille = static_cast<int>(std::lround(fraction * 1000));
                QMetaObject::invokeMethod(
                    this, [this, perMille] { emit progress(perMille); }, Qt::QueuedConnection);
                return !m_cancel.load();
            });
        } catch (const std::exception& e) {
            // Nothing may escape the thread: an unexpected failure ends the import like any other.
            result.status = ImportResult::Status::Failed;
            result.message = e.what();
        }
        m_result = std::move(result);
        // The result is complete before the window hears of it.
        QMetaObject::invokeMethod(this, &ImportRunner::finished, Qt::QueuedConnection);
    });
    // With no thread to be had the import runs here; its signals still arrive queued.
    if (m_worker.deferred()) m_worker.join();
}

}  // namespace morvane
