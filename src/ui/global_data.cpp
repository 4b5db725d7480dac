#include "global_data.h"

#include "core/error.h"
#include "global/owid_data.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "import_runner.h"

namespace morvane {

GlobalData::GlobalData(const RegionalFormat& fmt, QObject* parent) : QObject(parent), m_format(fmt) {
    defineOwidDataTable(m_data);
    createOwidRegionTable(m_regions);
    createRegionReferenceTable(m_reference);
}

GlobalData::~GlobalData() {
    stopImport();
}

void GlobalData::startImport(const std::string& path) {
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
    m_import = nullptr;
    delete runner;  // cancels and waits; the queued end never arrives
    emit importStopped();
}

void GlobalData::finishImport() {
    ImportRunner* runner = m_import;
    m_import = nullptr;
    const ImportResult result = runner->result();
    // The tables take what was read whatever the import came to; a failure to take it is told
    // before the import's own.
    std::string failure;
    try {
        if (runner->staging().isOpen()) {
            {
                const Table::ViewSuspension suspended(m_data);
                m_data.takeRowsFrom(runner->staging());
            }
            rebuildRegions();
        }
    } catch (const std::exception& e) {
        failure = e.what();
    }
    runner->deleteLater();
    if (result.status == ImportResult::Status::Failed && failure.empty()) failure = result.message;
    emit importFinished(QString::fromStdString(failure));
}

template <class Change>
void GlobalData::changeRegions(Change&& change) {
    emit aboutToChange();
    try {
        change();
    } catch (...) {
        emit changed();
        throw;
    }
    emit changed();
}

void GlobalData::rebuildRegions() {
    changeRegions([this] {
        rebuildRegionTable(m_regions, m_data);
        linkOwidDataToRegion(m_data, m_regions);
        m_data.last();
    });
}

void GlobalData::load(const std::string& path) {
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
