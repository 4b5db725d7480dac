#pragma once

#include <string>

#include "core/table.h"

namespace morvane {

/// Writes a table's fields and rows (in storage order, deleted rows left out) as an XML data packet
/// in either layout. Texts are escaped so that the packet is always well-formed XML 1.0 whatever
/// their bytes; a Date or DateTime cell outside 1 January 0001 to 31 December 9999 is refused with
/// Error("Date out of range in field 'NAME'").
class PacketWriter {
public:
    /// The packet of `table` as a text.
    static std::string toText(const Table& table, PacketLayout layout);
    /// Writes the packet of `table` to the output `path` (see OutputFile: the file is replaced only
    /// once the whole packet is written); throws Error when the table is closed or a write fails.
    static void toFile(const Table& table, const std::string& path, PacketLayout layout);

private:
    template <class Sink>
    static void write(const Table& table, Sink& out, PacketLayout layout);
    /// The packet text of a cell that is not a String, at buf (64 bytes); returns its end.
    static char* writeCell(char* buf, const Table::Column& c, FieldType type, size_t r,
                           const std::string& fieldName);
};

}  // namespace morvane
