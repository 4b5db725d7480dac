#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/table.h"

namespace morvane {

/// The value of one cell of an XML data packet, as read by readPacketCell.
struct PacketCell {
    int64_t integer = 0;  ///< Int32 and Int64 fields
    double real = 0.0;    ///< Double, Currency, Date and DateTime fields (dates as day serials)
};

/// Reads the text of one cell of a packet's ROW element (its entity and character references
/// already replaced) as a value of a field of `type`, as the packet writer writes it:
/// - Int32, Int64: an optional '-' and decimal digits, within the field's range ("12", "-7");
/// - Double, Currency: a decimal number with an optional exponent ("0.25", "-1e-05", "inf",
///   "nan": whatever std::to_chars writes for a double);
/// - Date: "YYYYMMDD" of a day that exists (years 1 to 9999);
/// - DateTime: "YYYYMMDD", or "YYYYMMDDTHH:MM:SS" with an optional three-digit millisecond part,
///   hours 0-23, minutes and seconds 0-59;
/// - String: any text (the caller cuts it to the field's size).
/// Nothing else: no blanks, no '+', no other date or time form. Returns false for a text the field
/// does not take. The one cell reader of both packet readers (Table::loadFromXml and the
/// streaming reader of the global data), so that they take and refuse the same cells.
bool readPacketCell(FieldType type, std::string_view text, PacketCell& out);

/// The value of an attribute of a packet as it stands between its quotes in the file, with its
/// references replaced: the five predefined entities (&amp; &lt; &gt; &quot; &apos;) and character
/// references (&#N; &#xH;, of any character but U+0000, surrogates and beyond U+10FFFF; written
/// as UTF-8); a tab, line feed or carriage return written as itself becomes a blank, a CR LF pair
/// one blank, as XML normalises attribute values (a reference keeps the character). `value` is
/// `raw` itself when there is nothing to replace, else the text in `scratch`. Returns false with
/// `error` set for '<', an unknown entity or an unterminated or invalid reference. The one
/// attribute decoder of both packet readers.
bool decodePacketAttribute(std::string_view raw, std::string& scratch, std::string_view& value,
                           std::string& error);

}  // namespace morvane
