/*
 * Reads the parts of a packet's column data: attribute values and text with XML entity and
 * character references, row counts, the REPEATS flag, "*N" repeat lines and dates; it also builds
 * the messages for faulty columns. decodeReferences hands back the raw view untouched when
 * needsDecoding finds nothing to change; otherwise it builds the decoded text in the caller's
 * scratch string and points value into it, so value lasts only as long as that scratch string is
 * left alone. Invalid UTF-8, U+FFFE, U+FFFF and forbidden control characters are read as U+FFFD,
 * as the packet writer writes them. Dates become day serials with the time of day as a fraction.
 */
#include "core/packet_cell.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "core/platform.h"
#include "core/utf8.h"

namespace morvane {

namespace {

// Milliseconds per day; turns a time of day into the fractional part of a serial.
constexpr int64_t kMsPerDay = 86400000;
// 1 January 1970 as a day serial.
constexpr int64_t kUnixEpochSerial = 25569;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Counts years from March so that a leap day falls at the end of the year, splits them into
// 400-year eras of 146097 days, and turns days since 1 January 1970 (the -719468) into a serial.
// Trace for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306, doe 135080; 4*146097 + 135080 -
// 719468 = 0, plus 25569.
int64_t serialFromCivil(int y, int m, int d) {
    y -= m <= 2;
    // Subtracting 399 makes the division round down for negative years.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468 + kUnixEpochSerial;
}

// m must be 1 to 12; readDate checks the month before it calls this. With the Gregorian rule, 1900
// has a 28-day February and 2000 a 29-day one.
int daysInMonth(int y, int m) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Reads exactly `count` decimal digits.
bool readDigits(const char*& p, const char* end, int count, int& out) {
    // On failure p may already be past some digits and out is unchanged; every caller gives up
    // when this returns false.
    if (end - p < count) return false;
    int v = 0;
    for (int i = 0; i < count; ++i, ++p) {
        if (!isDigit(*p)) return false;
        v = v * 10 + (*p - '0');
    }
    out = v;
    return true;
}

bool readChar(const char*& p, const char* end, char c) {
    if (p == end || *p != c) return false;
    ++p;
    return true;
}

// "YYYYMMDD", optionally followed by "THH:MM:SS" and milliseconds "mmm" when withTime.
bool readDate(std::string_view text, bool withTime, double& serial) {
    const char* p = text.data();
    const char* end = p + text.size();
    int y = 0, m = 0, d = 0;
    if (!readDigits(p, end, 4, y) || !readDigits(p, end, 2, m) || !readDigits(p, end, 2, d)) return false;
    // The month is checked before daysInMonth reads the table, so kDays is never indexed out of
    // range.
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > daysInMonth(y, m)) return false;
    int64_t ms = 0;
    // With withTime, a bare date still parses as midnight. Without it, any text after the date
    // fails below.
    if (withTime && p != end) {
        int hh = 0, mm = 0, ss = 0, fraction = 0;
        if (!readChar(p, end, 'T') || !readDigits(p, end, 2, hh) || !readChar(p, end, ':') ||
            !readDigits(p, end, 2, mm) || !readChar(p, end, ':') || !readDigits(p, end, 2, ss)) {
            return false;
        }
        // The milliseconds follow the seconds directly, with no separator, and must be exactly
        // three digits. Example: "19700102T12:00:00" gives 25570 + 43200000 / 86400000 = 25570.5.
        if (p != end && !readDigits(p, end, 3, fraction)) return false;
        if (hh > 23 || mm > 59 || ss > 59) return false;
        ms = ((hh * 60 + mm) * 60 + ss) * int64_t{1000} + fraction;
    }
    if (p != end) return false;
    serial = static_cast<double>(serialFromCivil(y, m, d)) + static_cast<double>(ms) / kMsPerDay;
    return true;
}

// Callers pass only code points up to U+10FFFF that are not surrogates, so at most four bytes are
// written.
void appendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

/// A character below U+0020 that XML 1.0 does not allow (all but tab, line feed and return),
/// which the packet writer writes as U+FFFD.
bool isForbiddenControl(uint32_t c) {
    return c < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

// True as soon as a byte would be changed or refused by decoding: '&', '<', tab, newline, return,
// NUL, another forbidden control, or a non-ASCII sequence that packetCharLength does not keep.
bool needsDecoding(std::string_view raw) {
    for (size_t i = 0; i < raw.size();) {
        const char c = raw[i];
        if (c == '&' || c == '<' || c == '\t' || c == '\n' || c == '\r' || c == '\0' ||
            isForbiddenControl(static_cast<unsigned char>(c)))
            return true;
        if (static_cast<unsigned char>(c) < 0x80) {
            ++i;
            continue;
        }
        bool kept = false;
        // packetCharLength returns at least 1, so the loop always moves forward.
        i += packetCharLength(raw.substr(i), kept);
        if (!kept) return true;
    }
    return false;
}

bool decodeReferences(std::string_view raw, bool attribute, std::string& scratch, std::string_view& value,
                      std::string& error) {
    // Names the context in error messages.
    const char* const where = attribute ? "an attribute value" : "a COLUMN's text";
    if (!needsDecoding(raw)) {
        value = raw;
        return true;
    }
    scratch.clear();
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '<') {
            error = std::string("'<' inside ") + where;
            return false;
        }
        if (c == '\0') {
            // Not a character of XML; the table's parser stops there.
            error = std::string("a NUL byte inside ") + where;
            return false;
        }
        if (c == '\t' && !attribute) {
            // Text keeps its tabs; only attribute values are normalised.
            scratch.push_back(c);
            continue;
        }
        // In an attribute, each tab, newline or return becomes a space; in text, newline and
        // return become '\n'. A "\r\n" pair counts once, so "a\r\nb" reads as "a b" in an
        // attribute and as "a\nb" in text.
        if (c == '\t' || c == '\n' || c == '\r') {
            scratch.push_back(attribute ? ' ' : '\n');
            if (c == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
            continue;
        }
        if (isForbiddenControl(static_cast<unsigned char>(c))) {
            // Read as the packet writer writes it: a text loads as it saves.
            scratch.append("\xEF\xBF\xBD");
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            // Read as the packet writer writes it, as above.
            bool kept = false;
            const size_t length = packetCharLength(raw.substr(i), kept);
            scratch.append(kept ? raw.substr(i, length) : std::string_view("\xEF\xBF\xBD"));
            // One less because the loop's ++i adds the last byte.
            i += length - 1;
            continue;
        }
        if (c != '&') {
            scratch.push_back(c);
            continue;
        }
        // The reference runs up to the next ';', wherever it is: "&foo bar;" gives the reference
        // "foo bar", which fails as unknown.
        const size_t semi = raw.find(';', i);
        if (semi == std::string_view::npos) {
            error = "unterminated entity reference";
            return false;
        }
        const std::string_view ref = raw.substr(i + 1, semi - i - 1);
        if (ref == "amp") {
            scratch.push_back('&');
        } else if (ref == "lt") {
            scratch.push_back('<');
        } else if (ref == "gt") {
            scratch.push_back('>');
        } else if (ref == "quot") {
            scratch.push_back('"');
        } else if (ref == "apos") {
            scratch.push_back('\'');
        } else if (ref.size() > 1 && ref[0] == '#') {
            // Only a lowercase 'x' means hex: "#x41" and "#65" both give 'A', while "#X41" fails
            // because 'X' is not a digit.
            const bool hex = ref[1] == 'x';
            const std::string_view digits = ref.substr(hex ? 2 : 1);
            uint32_t code = 0;
            const auto [ptr, ec] =
                std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // Refuses empty or trailing digits, overflow reported by from_chars, zero, code points
            // above U+10FFFF and surrogates.
            if (digits.empty() || ec != std::errc() || ptr != digits.data() + digits.size() || code == 0 ||
                code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
                error = "invalid character reference '&" + std::string(ref) + ";'";
                return false;
            }
            // A control character XML does not allow reads as the writer would write it.
            appendUtf8(scratch, isForbiddenControl(code) ? 0xFFFD : code);
        } else {
            // No entity is ever expanded beyond the predefined ones.
            error = "unknown entity '&" + std::string(ref) + ";'";
            return false;
        }
        // Resumes after the ';' once the loop increments i.
        i = semi;
    }
    value = scratch;
    return true;
}

}  // namespace

// utf8CharLength returning 0 marks an invalid sequence: it counts as one byte that is not kept, so
// the caller replaces just that byte with U+FFFD and resyncs at the next one. U+FFFE and U+FFFF
// are also not kept.
size_t packetCharLength(std::string_view text, bool& kept) {
    uint32_t cp = 0;
    const size_t length = utf8CharLength(text, cp);
    kept = length > 0 && cp != 0xFFFE && cp != 0xFFFF;
    return length > 0 ? length : 1;
}

bool decodePacketAttribute(std::string_view raw, std::string& scratch, std::string_view& value,
                           std::string& error) {
    return decodeReferences(raw, true, scratch, value, error);
}

bool decodePacketText(std::string_view raw, std::string& scratch, std::string_view& value, std::string& error) {
    return decodeReferences(raw, false, scratch, value, error);
}

// Needs a leading digit, so an empty text or a sign fails. Leading zeros are accepted ("007" gives
// 7). The whole text must be digits, and the value may be at most the int32 maximum.
bool readPacketRowCount(std::string_view text, size_t& rows) {
    uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || !isDigit(text[0]) || ec != std::errc() || ptr != text.data() + text.size() ||
        n > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return false;
    rows = static_cast<size_t>(n);
    return true;
}

// An empty text or "0" means no repeats, and "1" means repeats. Any other text returns false with
// repeats set to false.
bool readPacketRepeats(std::string_view text, bool& repeats) {
    if (text.empty() || text == "0") {
        repeats = false;
        return true;
    }
    repeats = text == "1";
    return repeats;
}

// Accepts '*' followed only by digits: "*3" gives 3, while "*0", "*" and "*-1" fail. A value too
// large for uint64 fails in from_chars; otherwise it is clamped to the size_t range.
bool readPacketRepeat(std::string_view line, size_t& count) {
    if (line.size() < 2 || line[0] != '*' || !isDigit(line[1])) return false;
    uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(line.data() + 1, line.data() + line.size(), n);
    if (ec != std::errc() || ptr != line.data() + line.size() || n == 0) return false;
    count = static_cast<size_t>(std::min<uint64_t>(n, std::numeric_limits<size_t>::max()));
    return true;
}

// Estimates 9 bytes per cell and counts at least one field. Example: 1,000,000 rows and 20 fields
// need 180,000,000 bytes, compared with physicalMemory(). An overflowing product leaves an empty
// optional and counts as not fitting.
bool packetRowsFit(size_t rows, size_t fields) {
    const std::optional<int64_t> cells =
        checkedMultiply(static_cast<int64_t>(rows), static_cast<int64_t>(std::max<size_t>(fields, 1)));
    const std::optional<int64_t> bytes = cells ? checkedMultiply(*cells, 9) : std::nullopt;
    return bytes && *bytes <= physicalMemory();
}

namespace column_fault {

std::string badRowCount() {
    return "COLUMNDATA has no valid ROWS";
}

std::string badRepeats() {
    return "COLUMNDATA has no valid REPEATS";
}

std::string rowsTooMany(size_t rows) {
    return "COLUMNDATA's " + std::to_string(rows) + " ROWS need more memory than this computer can give";
}

std::string badRepeat(std::string_view field, std::string_view line) {
    // Quotes at most the first 40 bytes of the line.
    return "the COLUMN of field '" + std::string(field) + "' has the invalid repeat '" +
           std::string(line.substr(0, 40)) + "'";
}

std::string repeatOfNothing(std::string_view field) {
    return "the COLUMN of field '" + std::string(field) + "' has a repeat that follows no line";
}

// An empty field means the index lies past the last field. index counts from 0 and is shown
// counting from 1.
std::string wrongColumn(size_t index, std::string_view field, std::string_view found) {
    if (field.empty())
        return "COLUMN " + std::to_string(index + 1) + " ('" + std::string(found) + "') is beyond the fields";
    return "COLUMN " + std::to_string(index + 1) + " is for '" + std::string(found) + "', not for field '" +
           std::string(field) + "'";
}

std::string missingColumn(std::string_view field) {
    return "no COLUMN for field '" + std::string(field) + "'";
}

std::string valueCount(std::string_view field, bool more, size_t rows) {
    return "the COLUMN of field '" + std::string(field) + "' holds " + (more ? "more" : "fewer") +
           " values than ROWS (" + std::to_string(rows) + ")";
}

std::string notText(std::string_view field) {
    return "the COLUMN of field '" + std::string(field) + "' holds something other than text";
}

}  // namespace column_fault

bool readPacketDate(std::string_view text, bool withTime, double& serial) {
    return readDate(text, withTime, serial);
}

// Takes exactly six digits "YYYYMM" and gives the serial of day 1 and the month's length: "202402"
// gives 29 days.
bool readPacketMonth(std::string_view yyyymm, int64_t& firstDay, int& days) {
    const char* p = yyyymm.data();
    const char* end = p + yyyymm.size();
    int y = 0, m = 0;
    if (!readDigits(p, end, 4, y) || !readDigits(p, end, 2, m) || p != end) return false;
    if (y < 1 || m < 1 || m > 12) return false;
    firstDay = serialFromCivil(y, m, 1);
    days = daysInMonth(y, m);
    return true;
}

}  // namespace morvane
