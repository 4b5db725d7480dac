#pragma once

#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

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
/// does not take. The one cell check of the packet reader, in rows and in columns alike.
inline bool readPacketCell(FieldType type, std::string_view text, PacketCell& out);

/// A packet's Date ("YYYYMMDD") or, withTime, DateTime text as a day serial; false when it is not.
bool readPacketDate(std::string_view text, bool withTime, double& serial);
/// The month named by a packet date's first six characters ("YYYYMM"): the serial of its first
/// day and its number of days; false when readPacketDate takes no date of it.
bool readPacketMonth(std::string_view yyyymm, int64_t& firstDay, int& days);

// The number readers are inline: they run for every cell of a packet of hundreds of MB.
namespace detail {

inline bool isPacketDigit(char c) {
    return c >= '0' && c <= '9';
}

inline constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// Plain decimals ("-12.345", "7") whose digits fit in 53 bits: exact, as a division of two exact
// doubles is correctly rounded, so the value equals std::from_chars's. False: use from_chars.
inline bool quickDecimal(const char* b, const char* e, double& out) {
    const char* p = b;
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    uint64_t m = 0;
    int digits = 0, fraction = 0;
    const char* start = p;
    while (p < e && isPacketDigit(*p) && digits < 19) {
        m = m * 10 + static_cast<uint64_t>(*p++ - '0');
        ++digits;
    }
    if (p == start) return false;
    if (p < e && *p == '.') {
        ++p;
        const char* f = p;
        while (p < e && isPacketDigit(*p) && digits < 19) {
            m = m * 10 + static_cast<uint64_t>(*p++ - '0');
            ++digits;
        }
        fraction = static_cast<int>(p - f);
        if (fraction == 0) return false;
    }
    if (p != e || m > (uint64_t{1} << 53) || fraction > 22) return false;
    const double v = static_cast<double>(m) / kPow10[fraction];
    out = negative ? -v : v;
    return true;
}

inline bool readInteger(std::string_view text, int64_t& out) {
    const char* b = text.data();
    const char* e = b + text.size();
    // Most cells: at most 18 digits, which cannot overflow.
    const char* p = b;
    const bool negative = p < e && *p == '-';
    if (negative) ++p;
    if (p < e && e - p <= 18) {
        int64_t v = 0;
        for (; p < e && isPacketDigit(*p); ++p) v = v * 10 + (*p - '0');
        if (p == e) {
            out = negative ? -v : v;
            return true;
        }
    }
    const auto [ptr, ec] = std::from_chars(b, e, out);
    return ec == std::errc() && ptr == e && b != e;
}

}  // namespace detail

inline bool readPacketCell(FieldType type, std::string_view text, PacketCell& out) {
    switch (type) {
        case FieldType::Int32:
            return detail::readInteger(text, out.integer) &&
                   out.integer >= std::numeric_limits<int32_t>::min() &&
                   out.integer <= std::numeric_limits<int32_t>::max();
        case FieldType::Int64:
            return detail::readInteger(text, out.integer);
        case FieldType::Double:
        case FieldType::Currency: {
            const char* b = text.data();
            const char* e = b + text.size();
            if (detail::quickDecimal(b, e, out.real)) return true;
            const auto [ptr, ec] = std::from_chars(b, e, out.real);
            return ec == std::errc() && ptr == e && b != e;
        }
        case FieldType::Date:
        case FieldType::DateTime:
            return readPacketDate(text, type == FieldType::DateTime, out.real);
        case FieldType::String:
            return true;
    }
    return false;
}

/// The character at the start of `text` (whose first byte is 0x80 or above) as a packet holds it:
/// its length, and whether it stands as it is (a well-formed UTF-8 character but U+FFFE and
/// U+FFFF). Otherwise the writer writes it as U+FFFD, and the reader reads it so: a byte that is
/// not part of a well-formed character (length 1), U+FFFE or U+FFFF (length 3). The one rule of the
/// writer and the reader, so that a text loads as it saves.
size_t packetCharLength(std::string_view text, bool& kept);

/// A COLUMNDATA element's ROWS value: decimal digits, at most 2^31 - 1 (a table's row limit).
bool readPacketRowCount(std::string_view text, size_t& rows);

/// A COLUMNDATA element's REPEATS value: absent or "0" (lines stand for themselves), "1" (a line
/// "*N" stands for N more copies of the line before it). False for any other text.
bool readPacketRepeats(std::string_view text, bool& repeats);

/// The count of a repeat line ("*N", N from 1, decimal digits); false when `line` is none.
bool readPacketRepeat(std::string_view line, size_t& count);

/// Whether a packet of COLUMNDATA with repeats may declare `rows` rows of `fields` fields: their
/// cells, at the least 9 bytes each, fit in the computer's memory. (Without repeats a line per
/// cell bounds the rows by the file's size.)
bool packetRowsFit(size_t rows, size_t fields);

/// The faults the packet reader reports in a COLUMNDATA (after "Invalid XML data packet: ").
namespace column_fault {
std::string badRowCount();
std::string badRepeats();
std::string rowsTooMany(size_t rows);
/// A line of '*' and what follows that is not "*N" (N from 1).
std::string badRepeat(std::string_view field, std::string_view line);
/// A repeat that is the column's first line, or follows another repeat.
std::string repeatOfNothing(std::string_view field);
/// `index`: the COLUMN's place (0 the first); `field`: the FIELD that place needs, empty beyond them.
std::string wrongColumn(size_t index, std::string_view field, std::string_view found);
std::string missingColumn(std::string_view field);
std::string valueCount(std::string_view field, bool more, size_t rows);
std::string notText(std::string_view field);
}  // namespace column_fault

/// The value of an attribute of a packet as it stands between its quotes in the file, with its
/// references replaced: the five predefined entities (&amp; &lt; &gt; &quot; &apos;) and character
/// references (&#N; &#xH;, of any character but U+0000, surrogates and beyond U+10FFFF; written
/// as UTF-8); a tab, line feed or carriage return written as itself becomes a blank, a CR LF pair
/// one blank, as XML normalises attribute values (a reference keeps the character). Another
/// control character, written as itself or by a reference, reads as U+FFFD, as the writer writes
/// it (XML allows none). `value` is `raw` itself when there is nothing to replace, else the text in
/// `scratch`. Returns false with `error` set for '<', a NUL byte, an unknown entity or an
/// unterminated or invalid reference. The one attribute decoder of the packet reader.
bool decodePacketAttribute(std::string_view raw, std::string& scratch, std::string_view& value,
                           std::string& error);
/// The same for one value of a COLUMN element's text, where XML keeps tabs as they stand (and a
/// line break, which separates the values, cannot occur).
bool decodePacketText(std::string_view raw, std::string& scratch, std::string_view& value, std::string& error);

}  // namespace morvane
