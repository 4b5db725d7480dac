#pragma once

#include <functional>
#include <string>

#include "core/table.h"

namespace morvane {

/// Called with the name of each field of the target table that the packet lacks (before any row
/// is read); it may throw to refuse the packet.
using MissingFieldHandler = std::function<void(const std::string& fieldName)>;

/// Streams the rows of an XML data packet file (Table::saveToXml's forms) into `target`, which must
/// be open, empty and with its fields; rows are appended through Table::BulkAppender. Packet fields
/// are matched to the target's by name (case-insensitively); packet fields the target lacks are
/// skipped. The METADATA is parsed with pugixml (document type declarations refused, no entity
/// expansion); the ROWDATA is read by a small scanner that accepts ROW elements with attributes,
/// the five predefined entities and character references, white space and comments. Each cell is
/// decoded and checked against its packet field's type by decodePacketAttribute and readPacketCell,
/// exactly as Table::loadFromXml does, then converted when the target field's type differs; a
/// UTF-16 or UTF-32 file is refused. From 16 MB of
/// ROWDATA on, two threads read it in blocks of about 4 MB (mapped, not copied) and each block's
/// rows move behind the previous block's (Table::appendRowsFrom), so the rows keep the file's
/// order; on any fault one thread reads it all again for the right message. A packet of columns
/// (PacketLayout::Columns, told apart by its COLUMNDATA element) is mapped and read a column at a
/// time, each written in place into the target's column, a repeat line "*N" (REPEATS="1") by
/// copying the cell of the line before; from 16 MB or 2 million cells on, two threads take the
/// columns that start in parts of 4 KB of it, and the columns read must then be every field's in
/// order, one after the other, or one thread reads it all again. Throws Error ("Invalid XML data
/// packet: ...", "Cannot open file ...") on any fault; rows of ROWDATA already appended stay in
/// `target` then, so read into a staging table (a packet of columns leaves it empty).
void readPacketFile(const std::string& path, Table& target, const MissingFieldHandler& onMissing);

}  // namespace morvane
