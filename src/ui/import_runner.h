#pragma once

#include <QObject>
#include <atomic>
#include <string>

#include "core/parallel.h"
#include "core/regional_format.h"
#include "core/table.h"
#include "global/owid_import.h"

namespace morvane {

/// Runs an OWID import off the window's thread into a staging table of its own; progress and the
/// end arrive on the window's thread as queued signals.
class ImportRunner : public QObject {
    Q_OBJECT
public:
    ImportRunner(std::string path, const RegionalFormat& fmt, QObject* parent = nullptr);
    /// Cancels a running import and waits for it.
    ~ImportRunner() override;

    void start();
    /// Asks the import to stop at its next progress report.
    void cancel() { m_cancel = true; }
    /// How the import ended (valid once `finished` has arrived).
    const ImportResult& result() const { return m_result; }
    /// The rows read (valid once `finished` has arrived); closed when the file could not be read.
    Table& staging() { return m_staging; }

signals:
    /// Per mille of the file read.
    void progress(int perMille);
    void finished();

private:
    std::string m_path;
    RegionalFormat m_format;
    Table m_staging{"cdsOwidDataStaging"};
    ImportResult m_result;
    std::atomic<bool> m_cancel{false};
    parallel::Worker m_worker;
};

}  // namespace morvane
