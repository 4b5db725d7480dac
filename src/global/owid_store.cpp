/*
 * Saves the global data table and the region table as XML data packets and loads the data table
 * back. A load reads into a private staging table, so a refused or broken packet throws before the
 * target changes; only then do the staging rows move into the target.
 */
#include "global/owid_store.h"

#include "core/error.h"
#include "core/packet_reader.h"
#include "global/owid_data.h"

namespace morvane {

bool saveOwidData(const Table& cdsOwidData, const std::string& path) {
    // Never opened (no import and no load since start): nothing is written.
    if (!cdsOwidData.isOpen()) return false;
    cdsOwidData.saveToXml(path, PacketLayout::Columns);
    return true;
}

void loadOwidData(Table& cdsOwidData, const std::string& path) {
    Table staging("cdsOwidData load");
    staging.setFields(owidDataFields());
    staging.open();
    PacketHandlers handlers;
    handlers.missing = [&path](const std::string& field) {
        throw Error("The file \"" + path + "\" lacks the field '" + field + "' of the global data table");
    };
    readPacketFile(path, staging, handlers);
    // Only a whole, valid packet replaces the rows.
    if (cdsOwidData.indexFieldNames().empty() && cdsOwidData.indexName().empty()) {
        if (cdsOwidData.isOpen()) cdsOwidData.close();
        cdsOwidData.setIndexFieldNames(kOwidDataOrder);
    }
    cdsOwidData.takeRowsFrom(staging);
}

void saveRegionTable(const Table& cdsOwidRegions, const std::string& path) {
    cdsOwidRegions.saveToXml(path, PacketLayout::Columns);
}

}  // namespace morvane
