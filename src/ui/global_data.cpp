/*
 * Owns the three global tables and drives what changes them. An import runs in an ImportRunner
 * whose end comes back through finishImport, which moves the staged rows into the data table only
 * when the runner reports Done with an open staging table. Load, update and copy each end in a
 * region rebuild run through changeRegions, so listeners see aboutToChange() and changed() around
 * it even when it throws. m_import is the shared state: set while an import runs, cleared before
 * the runner is deleted or handed to deleteLater.
 */
#include "global_data.h"

#include <QLocale>

#include "core/error.h"
#include "global/owid_data.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "import_runner.h"

namespace morvane {

// The tables get their definitions here; the data table stays closed until an import or a load
// fills it.
GlobalData::GlobalData(const RegionalFormat& fmt, QObject* parent) : QObject(parent), m_format(fmt) {
    defineOwidDataTable(m_data);
    createOwidRegionTable(m_regions);
    createRegionReferenceTable(m_reference);
}

GlobalData::~GlobalData() {
    // Stopping first means no end of the import can reach finishImport once the tables are going.
    stopImport();
}

void GlobalData::startImport(const std::string& path) {
    // A second start throws before any runner is created or any signal goes out.
    if (m_import) throw Error("An import is already running");
    m_import = new ImportRunner(path, m_format, this);
    connect(m_import, &ImportRunner::progress, this, &GlobalData::importProgress);
    connect(m_import, &ImportRunner::finished, this, &GlobalData::finishImport);
    emit importStarted();
    m_import->start();
}

void GlobalData::cancelImport() {
    if (m_import) m_import->cancel();
}

void GlobalData::stopImport() {
    if (!m_import) return;
    ImportRunner* runner = m_import;
    // Cleared before the delete, so importRunning() is already false when importStopped() reaches
    // listeners.
    m_import = nullptr;
    delete runner;  // cancels and waits; the queued end never arrives
    emit importStopped();
}

namespace {

/// The import's message for a line it could not read, with what became of the rows before it.
std::string failedLineMessage(const std::string& message, int64_t rowsRead, bool dataBefore) {
    // The count is grouped in US English whatever the user's locale: 12345 rows gives "12,345 rows
    // were read before it".
    const QString rows =
        QLocale(QLocale::English, QLocale::UnitedStates).toString(static_cast<qlonglong>(rowsRead));
    std::string out = message + " (";
    out += rowsRead == 1 ? "1 row was read before it" : rows.toStdString() + " rows were read before it";
    out += dataBefore ? "; the data loaded before stays)" : "; nothing was imported)";
    return out;
}

}  // namespace

void GlobalData::finishImport() {
    ImportRunner* runner = m_import;
    // Cleared first, so a listener of importFinished() may start another import at once.
    m_import = nullptr;
    const ImportResult result = runner->result();
    // The tables take what was read only when every line was: a failed or cancelled import
    // leaves the data, the regions and the current region as they were.
    std::string failure;
    // A cancelled import matches neither branch, so failure stays empty and importFinished()
    // carries no message.
    if (result.status == ImportResult::Status::Done && runner->staging().isOpen()) {
        try {
            {
                // The suspension ends with the inner block, so the data table's views resume
                // before the rebuild moves its cursor.
                const Table::ViewSuspension suspended(m_data);
                m_data.takeRowsFrom(runner->staging());
            }
            rebuildRegions();
        } catch (const std::exception& e) {
            // A failure while taking the rows or rebuilding becomes the message sent with
            // importFinished() instead of leaving this slot.
            failure = e.what();
        }
    } else if (result.status == ImportResult::Status::Failed) {
        // The staging table is open when the import got as far as the rows.
        failure = runner->staging().isOpen()
                      ? failedLineMessage(result.message, result.rowsStored, m_data.isOpen())
                      : result.message;
    }
    // deleteLater, since this slot runs from the runner's own finished signal and deleting it here
    // would destroy the sender mid-emission.
    runner->deleteLater();
    emit importFinished(QString::fromStdString(failure));
}

template <class Change>
void GlobalData::changeRegions(Change&& change) {
    emit aboutToChange();
    try {
        change();
    } catch (...) {
        // changed() goes out on both paths before the exception reaches the caller, so listeners
        // muted by aboutToChange() always hear the end.
        emit changed();
        throw;
    }
    emit changed();
}

void GlobalData::rebuildRegions() {
    changeRegions([this] {
        rebuildRegionTable(m_regions, m_data);
        linkOwidDataToRegion(m_data, m_regions);
        // last() puts the data cursor on the first region's latest day.
        m_data.last();
    });
}

void GlobalData::load(const std::string& path) {
    // Unlike the import, the views stay suspended across the region rebuild too.
    const Table::ViewSuspension suspended(m_data);
    loadOwidData(m_data, path);
    rebuildRegions();
}

bool GlobalData::save(const std::string& path) const {
    return saveOwidData(m_data, path);
}

void GlobalData::updateRegions() {
    rebuildRegions();
}

void GlobalData::copyRegionsFromReference() {
    changeRegions([this] {
        morvane::copyRegionsFromReference(m_regions, m_reference);
        linkOwidDataToRegion(m_data, m_regions);
    });
}

void GlobalData::saveRegions(const std::string& path) const {
    saveRegionTable(m_regions, path);
}

void GlobalData::linkToCurrentRegion() {
    if (!m_data.isOpen()) return;
    linkOwidDataToRegion(m_data, m_regions);
    m_data.last();
}

}  // namespace morvane
