#include <string>
#include <string_view>
#include <vector>

#include "core/packet_reader.h"
#include "core/packet_writer.h"
#include "core/table.h"

namespace morvane {

namespace {

/// Reads a packet into a staging table of the packet's own fields, then takes its rows into
/// `table`: a packet that fails leaves `table` as it was.
template <class Read>
void loadPacket(Table& table, const Read& read) {
    Table staging;
    PacketHandlers handlers;
    handlers.fields = [&staging](const std::vector<FieldDef>& fields) {
        staging.setFields(fields);
        staging.open();
    };
    read(staging, handlers);
    table.takeRowsFrom(staging);
}

}  // namespace

void Table::saveToXml(const std::string& path, PacketLayout layout) const {
    PacketWriter::toFile(*this, path, layout);
}

std::string Table::toXml(PacketLayout layout) const {
    return PacketWriter::toText(*this, layout);
}

void Table::loadFromXml(const std::string& path) {
    loadPacket(*this, [&path](Table& staging, const PacketHandlers& handlers) {
        readPacketFile(path, staging, handlers);
    });
}

void Table::loadFromXmlText(std::string_view xml) {
    loadPacket(*this, [xml](Table& staging, const PacketHandlers& handlers) {
        readPacketText(xml, staging, handlers);
    });
}

std::vector<FieldDef> Table::packetFields(std::string_view packetHead) {
    return readPacketFields(packetHead);
}

}  // namespace morvane
