/*
 * Writes a Table as an XML data packet, either into a string (toText) or into a file (toFile), in
 * one of two layouts. The ROWDATA layout has one ROW element per live row and one attribute per
 * non-null cell; the COLUMNDATA layout has one COLUMN element per field, whose newline-separated
 * lines hold that field's cells in row order. Both entry points pass a sink to the template write,
 * which needs only put(text) and put(char). write emits the METADATA FIELD list first and then the
 * data, escaping strings through putEscaped, formatting numbers and dates through writeCell, and
 * skipping rows marked deleted.
 */
#include "core/packet_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_io.h"
#include "core/packet_cell.h"

namespace morvane {

namespace {

constexpr int64_t kMsPerDay = 86400000;
// 1 January 1970 as a day serial.
constexpr int64_t kUnixEpochSerial = 25569;
constexpr int64_t kFirstSerial = -693593;  // 1 January 0001
constexpr int64_t kLastSerial = 2958465;   // 31 December 9999

// Converts a day serial (25569 being 1 January 1970) into year, month and day. It shifts so that
// day 0 is 1 March of year 0, splits the days into 400-year eras of 146097 days, and counts months
// from March so a leap day ends its year; (z - 146096) / 146097 rounds a negative z down rather
// than toward zero. Example: serial 25569 gives z 719468, era 4, doe 135080, yoe 369, doy 306 and
// mp 10, hence day 1, month 1 and year 369 + 1600 + 1 = 1970.
void civilFromSerial(int64_t serial, int& y, int& m, int& d) {
    const int64_t z = serial - kUnixEpochSerial + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Currency shares "r8" with Double, and write adds SUBTYPE="Money" to tell them apart. The return
// after the switch covers a value outside the listed enumerators.
const char* typeName(FieldType type) {
    switch (type) {
        case FieldType::Int32:
            return "i4";
        case FieldType::Int64:
            return "i8";
        case FieldType::Double:
        case FieldType::Currency:
            return "r8";
        case FieldType::Date:
            return "date";
        case FieldType::DateTime:
            return "dateTime";
        case FieldType::String:
            return "string";
    }
    return "r8";
}

// StringSink and FileSink share the put interface that write is instantiated for; StringSink holds
// a reference, so its string must outlive it.
class StringSink {
public:
    explicit StringSink(std::string& out) : m_out(out) {}
    void put(std::string_view text) { m_out.append(text); }
    void put(char c) { m_out.push_back(c); }

private:
    std::string& m_out;
};

// A failed write throws Error built by outputFailure, so write stops at the first failure and
// toFile never reaches its commit.
class FileSink {
public:
    explicit FileSink(OutputFile& file) : m_file(file) {}
    void put(std::string_view text) {
        if (!m_file.write(text)) fail();
    }
    void put(char c) {
        if (!m_file.write(std::string_view(&c, 1))) fail();
    }

private:
    [[noreturn]] void fail() const { throw Error(outputFailure(m_file)); }
    OutputFile& m_file;
};

// Writes a text as an XML attribute value that is always well-formed XML 1.0, whatever the bytes:
// & < > " as entities; tab, LF and CR as character references (a reader would turn raw ones into
// blanks); every other control character (U+0000 to U+001F, which XML 1.0 does not allow even as a
// reference), U+FFFE, U+FFFF and every byte that is not part of a well-formed UTF-8 character
// become U+FFFD, the replacement character (one for each such character or byte). So a text of
// valid UTF-8 without those control characters loads back unchanged.
template <class Sink>
void putEscaped(Sink& out, std::string_view text) {
    static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    // `start` is the first byte not yet sent: bytes kept as they are accumulate and go out in one
    // put, either before the next substitution or at the end.
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::string_view entity;
        size_t length = 1;
        if (c >= 0x80) {
            bool kept = false;
            // A byte of 0x80 or above begins a sequence whose length packetCharLength reports; a
            // kept sequence is passed over whole, otherwise its `length` bytes become one
            // replacement character.
            length = packetCharLength(text.substr(i), kept);
            if (kept) {
                i += length;
                continue;
            }
            entity = kReplacement;
        } else {
            switch (c) {
                case '&':
                    entity = "&amp;";
                    break;
                case '<':
                    entity = "&lt;";
                    break;
                case '>':
                    entity = "&gt;";
                    break;
                case '"':
                    entity = "&quot;";
                    break;
                case '\t':
                    entity = "&#9;";
                    break;
                case '\n':
                    entity = "&#10;";
                    break;
                case '\r':
                    entity = "&#13;";
                    break;
                default:
                    if (c < 0x20) entity = kReplacement;
                    break;
            }
            if (entity.empty()) {
                ++i;
                continue;
            }
        }
        out.put(text.substr(start, i - start));
        out.put(entity);
        i += length;
        start = i;
    }
    out.put(text.substr(start));
}

// "YYYYMMDD"
char* writeDate(char* p, int64_t serial) {
    // The year is written as two pairs of digits, so it comes out as exactly four digits for years
    // 0 to 9999; writeCell's range check keeps serials in that span. Example: serial 25569 writes
    // "19700101". No NUL is written; the returned pointer marks the end.
    int y = 0, m = 0, d = 0;
    civilFromSerial(serial, y, m, d);
    const auto two = [&p](int v) {
        *p++ = static_cast<char>('0' + v / 10);
        *p++ = static_cast<char>('0' + v % 10);
    };
    two(y / 100);
    two(y % 100);
    two(m);
    two(d);
    return p;
}

}  // namespace

// Attribute names of ROW elements: a field name when it is a plain XML name, else with every
// other byte written as "_xHH_" (and "_x" itself escaped) so that any name survives.
std::string rowAttributeName(std::string_view name) {
    // Each byte is judged alone: letters and '_' may start the name, while digits, '-' and '.' may
    // only follow. Any other byte, including each byte of a multibyte UTF-8 character, becomes
    // _xHH_ in upper-case hex. Examples: "1st" gives "_x31_st", "a b" gives "a_x20_b", and "_x1"
    // gives "_x5F_x1", its '_' escaped because an 'x' follows it.
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
        const bool other = (c >= '0' && c <= '9') || c == '-' || c == '.';
        const bool escapesPrefix = c == '_' && i + 1 < name.size() && name[i + 1] == 'x';
        if ((letter || (other && i > 0)) && !escapesPrefix) {
            out += static_cast<char>(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += "_x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
            out += '_';
        }
    }
    return out;
}

// Writes cell r of a non-string field into buf, which must hold 64 bytes, and returns the end of
// the text without a NUL. For String it writes nothing and returns buf, because callers escape
// strings themselves. std::to_chars gives a double the shortest form that reads back to the same
// value.
char* PacketWriter::writeCell(char* buf, const Table::Column& c, FieldType type, size_t r,
                              const std::string& fieldName) {
    switch (type) {
        case FieldType::Int32:
            return std::to_chars(buf, buf + 64, c.i32[r]).ptr;
        case FieldType::Int64:
            return std::to_chars(buf, buf + 64, c.i64[r]).ptr;
        case FieldType::Double:
        case FieldType::Currency:
            return std::to_chars(buf, buf + 64, c.real[r]).ptr;
        case FieldType::Date:
        case FieldType::DateTime: {
            const double v = c.real[r];
            const double whole = std::floor(v);
            // The floor of the serial is the day, so a negative fraction still lands on its
            // calendar day. NaN, infinities and days outside years 1 to 9999 are refused, naming
            // the field.
            if (!std::isfinite(v) || whole < kFirstSerial || whole > kLastSerial) {
                throw Error("Date out of range in field '" + fieldName + "'");
            }
            int64_t day = static_cast<int64_t>(whole);
            // The fraction is rounded to the nearest millisecond. A fraction within half a
            // millisecond of a whole day rounds to 86400000 and carries into the next day, so
            // 25569.9999999999 writes as 19700102 at midnight.
            int64_t ms = std::llround((v - whole) * kMsPerDay);
            if (ms >= kMsPerDay) {
                ++day;
                ms -= kMsPerDay;
            }
            // A Date drops its time only after the carry, so a Date rounded up at the very end of
            // a day moves to the next day.
            if (type == FieldType::Date) ms = 0;
            char* end = writeDate(buf, day);
            if (type == FieldType::DateTime) {
                // Example: 25569.5 gives "19700101T12:00:00000", with the milliseconds directly
                // after the seconds and no separator. The hour stays below 24, so the time part is
                // 12 bytes plus a NUL, within both the 16 allowed here and buf's 64.
                const int n = std::snprintf(end, 16, "T%02d:%02d:%02d%03d", static_cast<int>(ms / 3600000),
                                            static_cast<int>(ms / 60000 % 60),
                                            static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
                end += n;
            }
            return end;
        }
        case FieldType::String:
            break;
    }
    return buf;
}

template <class Sink>
void PacketWriter::write(const Table& table, Sink& out, PacketLayout layout) {
    // storedColumns throws on a closed table. Deleted rows are skipped in both layouts, and a row
    // index r addresses the same cell in every column.
    const std::vector<Table::Column>& columns = table.storedColumns();
    const std::vector<bool>& deleted = table.deletedRows();
    const int fieldCount = table.fieldCount();

    out.put(R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)");
    std::vector<std::string> prefixes;
    for (int f = 0; f < fieldCount; ++f) {
        const FieldDef& def = table.field(f);
        out.put(R"(<FIELD attrname=")");
        putEscaped(out, def.name);
        out.put(R"(" fieldtype=")");
        out.put(std::string_view(typeName(def.type)));
        out.put('"');
        if (def.type == FieldType::Currency) out.put(R"( SUBTYPE="Money")");
        if (def.type == FieldType::String) {
            out.put(R"( WIDTH=")");
            out.put(std::to_string(def.size));
            out.put('"');
        }
        out.put("/>");
        if (layout == PacketLayout::Rows) {
            // The ROW attribute of the name as a reader reads it back (with any byte replaced).
            std::string escaped, scratch, error;
            StringSink nameSink(escaped);
            putEscaped(nameSink, def.name);
            std::string_view loaded;
            // The name is escaped and then decoded as a reader decodes the FIELD's attrname, so
            // any byte replaced by U+FFFD is replaced the same way in the ROW attribute name. This
            // keeps the two names matching; each prefix is ready to write once per cell.
            decodePacketAttribute(escaped, scratch, loaded, error);
            prefixes.push_back(" " + rowAttributeName(loaded) + "=\"");
        }
    }
    out.put("</FIELDS><PARAMS/></METADATA>");

    char buf[64];
    if (layout == PacketLayout::Columns) {
        // ROWS counts only live rows, matching the number of lines each COLUMN holds below.
        const size_t live = static_cast<size_t>(std::count(deleted.begin(), deleted.end(), false));
        out.put(R"(<COLUMNDATA ROWS=")");
        out.put(std::to_string(live));
        out.put(R"(" REPEATS="1">)");
        // A column's text goes out in pieces of about this size.
        constexpr size_t kPiece = size_t{1} << 16;
        // text gathers the current column's output, line is the cell being built, and previous is
        // the last line written, against which runs are detected.
        std::string text, line, previous;
        StringSink lineSink(line);
        for (int f = 0; f < fieldCount; ++f) {
            const Table::Column& c = columns[static_cast<size_t>(f)];
            const FieldDef& def = table.field(f);
            out.put("\n<COLUMN attrname=\"");
            putEscaped(out, def.name);
            out.put(R"(">)");
            // A run of equal lines is written once, then "*N" for the N more, where that is shorter.
            size_t run = 0;
            const auto endRun = [&] {
                if (run == 0) return;
                const std::string mark = "*" + std::to_string(run);
                // A mark costs its own size plus a newline, while the copies cost (size + 1) each.
                // Example: a previous line "0" repeated once costs 2 against 3 for the mark, so
                // the copy is written; repeated 3 times it costs 6 against 3, so "*3" is written.
                if (run * (previous.size() + 1) > mark.size() + 1) {
                    text.push_back('\n');
                    text += mark;
                } else {
                    for (size_t i = 0; i < run; ++i) {
                        text.push_back('\n');
                        text += previous;
                    }
                }
                run = 0;
            };
            bool first = true;
            for (size_t r = 0; r < deleted.size(); ++r) {
                if (deleted[r]) continue;
                // A null is an empty line.
                line.clear();
                if (!c.null[r] && def.type == FieldType::String) {
                    putEscaped(lineSink, c.text[r]);
                    // A value's own '*' at the start is written as a reference: a repeat is not.
                    if (!line.empty() && line[0] == '*') line.replace(0, 1, "&#42;");
                } else if (!c.null[r]) {
                    line.append(buf, writeCell(buf, c, def.type, r, def.name));
                }
                // `first` stops the first row from matching the previous column's last line, since
                // previous carries over between columns.
                if (!first && line == previous) {
                    ++run;
                    continue;
                }
                endRun();
                if (!first) text.push_back('\n');
                first = false;
                text += line;
                // Swapping moves the line into previous without copying; line's old contents are
                // cleared at the next row.
                previous.swap(line);
                // Output is flushed at about 64 KiB. A pending run is only a count, so a flush
                // never splits a run.
                if (text.size() >= kPiece) {
                    out.put(text);
                    text.clear();
                }
            }
            endRun();
            out.put(text);
            text.clear();
            out.put("</COLUMN>");
        }
        out.put("\n</COLUMNDATA></DATAPACKET>");
        return;
    }

    out.put("<ROWDATA>");
    for (size_t r = 0; r < deleted.size(); ++r) {
        if (deleted[r]) continue;
        out.put("<ROW");
        for (int f = 0; f < fieldCount; ++f) {
            const Table::Column& c = columns[static_cast<size_t>(f)];
            // A null cell gets no attribute at all, so a row whose cells are all null is written
            // as an empty ROW element.
            if (c.null[r]) continue;
            const FieldDef& def = table.field(f);
            out.put(prefixes[static_cast<size_t>(f)]);
            if (def.type == FieldType::String)
                putEscaped(out, c.text[r]);
            else
                out.put(std::string_view(
                    buf, static_cast<size_t>(writeCell(buf, c, def.type, r, def.name) - buf)));
            out.put('"');
        }
        out.put("/>");
    }
    out.put("</ROWDATA></DATAPACKET>");
}

// Builds the whole packet in memory; an Error from write, such as a date out of range, propagates
// and nothing is returned.
std::string PacketWriter::toText(const Table& table, PacketLayout layout) {
    std::string xml;
    StringSink sink(xml);
    write(table, sink, layout);
    return xml;
}

void PacketWriter::toFile(const Table& table, const std::string& path, PacketLayout layout) {
    table.storedColumns();  // refuses a closed table before anything is created
    // The file is replaced only once the whole packet is written.
    OutputFile file(path);
    // Failures to open or to commit are reported through outputFailure. An Error thrown by write
    // skips the commit, so the packet is never committed.
    if (!file.open()) throw Error(outputFailure(file));
    FileSink sink(file);
    write(table, sink, layout);
    if (!file.commit()) throw Error(outputFailure(file));
}

}  // namespace morvane
