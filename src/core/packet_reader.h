#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/table.h"

namespace morvane {

/// Called with the name of each field of the target table that the packet lacks (before any row
/// is read); it may throw to refuse the packet.
using MissingFieldHandler = std::function<void(const std::string& fieldName)>;

/// What a packet read tells its caller before any row is read.
struct PacketHandlers {
    /// The fields the packet's METADATA defines, in its order: it may set up the target's fields
    /// (and open it), or throw to refuse the packet.
    std::function<void(const std::vector<FieldDef>& fields)> fields;
    /// Each field of the target that the packet lacks (after `fields`).
    MissingFieldHandler missing;
};

/// The fields a packet's METADATA defines, checked as a read checks them; `packetHead` is the
/// packet text up to its ROWDATA or COLUMNDATA, closed (rows are not looked at). Throws Error
/// ("Invalid XML data packet: ...").
std::vector<FieldDef> readPacketFields(std::string_view packetHead);

/// Streams the rows of an XML data packet file (Table::saveToXml's forms) into `target`, which must
/// be open, empty and with its fields once handlers.fields has run; rows are appended through
/// Table::BulkAppender. Packet fields are matched to the target's by name (case-insensitively);
/// packet fields the target lacks are skipped, their cells checked all the same. The METADATA is
/// parsed with pugixml (document type declarations refused, no entity expansion); the rows are read
/// by small scanners: ROWDATA's ROW elements with attributes, the five predefined entities and
/// character references, white space and comments; COLUMNDATA's COLUMN elements a column at a time,
/// each written in place into the target's column, a repeat line "*N" (REPEATS="1") by copying the
/// cell of the line before. Each cell is decoded and checked against its packet field's type by
/// decodePacketAttribute (decodePacketText in a column) and readPacketCell, then converted when the
/// target field's type differs; a UTF-16 or UTF-32 text is refused.
///
/// A file of up to 1 MB is read whole at once, a larger one mapped. Below 16 MB of ROWDATA one
/// thread counts its rows, then reads them into columns sized once; from 16 MB of ROWDATA on, two
/// threads read it in blocks of about 4 MB (mapped, not copied),
/// straight into the target's storage in file order; from 16 MB or 2 million cells of COLUMNDATA
/// on, two threads take the columns that start in parts of 4 KB of it. A fault ends the read with
/// the message of the first fault in the file, as one thread reading it in order gives it; only
/// parts cut inside a comment that holds an element's text are read again by one thread.
///
/// Throws Error ("Invalid XML data packet: ...", "Cannot open file ...") on any fault; rows of
/// ROWDATA already appended may stay in `target` then, so read into a staging table (a packet of
/// columns leaves it empty).
void readPacketFile(const std::string& path, Table& target, const PacketHandlers& handlers);
/// readPacketFile over a packet text in memory (read in place, not copied).
void readPacketText(std::string_view xml, Table& target, const PacketHandlers& handlers);

}  // namespace morvane
