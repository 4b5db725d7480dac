#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <pugixml.hpp>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/file_io.h"
#include "core/packet_cell.h"
#include "core/table.h"
#include "core/table_impl.h"
#include "core/text.h"
#include "core/utf8.h"

namespace morvane {

namespace {

constexpr std::string_view kInvalidPacket = "Invalid XML data packet";
constexpr int64_t kMsPerDay = 86400000;
// 1 January 1970 as a day serial.
constexpr int64_t kUnixEpochSerial = 25569;
constexpr int64_t kFirstSerial = -693593;  // 1 January 0001
constexpr int64_t kLastSerial = 2958465;   // 31 December 9999

[[noreturn]] void fail(const std::string& detail) {
    throw Error(std::string(kInvalidPacket) + ": " + detail);
}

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

class StringSink {
public:
    explicit StringSink(std::string& out) : m_out(out) {}
    void put(std::string_view text) { m_out.append(text); }
    void put(char c) { m_out.push_back(c); }

private:
    std::string& m_out;
};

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
    size_t start = 0;
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::string_view entity;
        size_t length = 1;
        if (c >= 0x80) {
            bool kept = false;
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

struct Table::Packet {
    template <class Sink>
    static void write(const Table& table, Sink& out, PacketLayout layout);
    static void read(Table& table, pugi::xml_document& doc, const pugi::xml_parse_result& result);
    /// The packet text of a cell that is not a String, at buf (64 bytes); returns its end.
    static char* writeCell(char* buf, const Column& c, FieldType type, size_t r, const std::string& fieldName);
};

char* Table::Packet::writeCell(char* buf, const Column& c, FieldType type, size_t r, const std::string& fieldName) {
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
            if (!std::isfinite(v) || whole < kFirstSerial || whole > kLastSerial) {
                throw Error("Date out of range in field '" + fieldName + "'");
            }
            int64_t day = static_cast<int64_t>(whole);
            int64_t ms = std::llround((v - whole) * kMsPerDay);
            if (ms >= kMsPerDay) {
                ++day;
                ms -= kMsPerDay;
            }
            if (type == FieldType::Date) ms = 0;
            char* end = writeDate(buf, day);
            if (type == FieldType::DateTime) {
                const int n = std::snprintf(end, 16, "T%02d:%02d:%02d%03d", static_cast<int>(ms / 3600000),
                                            static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60),
                                            static_cast<int>(ms % 1000));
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
void Table::Packet::write(const Table& table, Sink& out, PacketLayout layout) {
    const std::vector<Column>& columns = table.storedColumns();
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
            decodePacketAttribute(escaped, scratch, loaded, error);
            prefixes.push_back(" " + rowAttributeName(loaded) + "=\"");
        }
    }
    out.put("</FIELDS><PARAMS/></METADATA>");

    char buf[64];
    if (layout == PacketLayout::Columns) {
        const size_t live = static_cast<size_t>(std::count(deleted.begin(), deleted.end(), false));
        out.put(R"(<COLUMNDATA ROWS=")");
        out.put(std::to_string(live));
        out.put(R"(" REPEATS="1">)");
        // A column's text goes out in pieces of about this size.
        constexpr size_t kPiece = size_t{1} << 16;
        std::string text, line, previous;
        StringSink lineSink(line);
        for (int f = 0; f < fieldCount; ++f) {
            const Column& c = columns[static_cast<size_t>(f)];
            const FieldDef& def = table.field(f);
            out.put("\n<COLUMN attrname=\"");
            putEscaped(out, def.name);
            out.put(R"(">)");
            // A run of equal lines is written once, then "*N" for the N more, where that is shorter.
            size_t run = 0;
            const auto endRun = [&] {
                if (run == 0) return;
                const std::string mark = "*" + std::to_string(run);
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
                if (!first && line == previous) {
                    ++run;
                    continue;
                }
                endRun();
                if (!first) text.push_back('\n');
                first = false;
                text += line;
                previous.swap(line);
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
            const Column& c = columns[static_cast<size_t>(f)];
            if (c.null[r]) continue;
            const FieldDef& def = table.field(f);
            out.put(prefixes[static_cast<size_t>(f)]);
            if (def.type == FieldType::String)
                putEscaped(out, c.text[r]);
            else
                out.put(std::string_view(buf, static_cast<size_t>(writeCell(buf, c, def.type, r, def.name) - buf)));
            out.put('"');
        }
        out.put("/>");
    }
    out.put("</ROWDATA></DATAPACKET>");
}

namespace {

/// Text of XML white space only, which stands between elements as nothing.
bool isBlank(const pugi::xml_node& node) {
    if (node.type() != pugi::node_pcdata) return false;
    for (const char* c = node.value(); *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    return true;
}

/// True for a child `name` element of the packet's `container` (ROWDATA or COLUMNDATA); false for
/// blank text and comments; throws for other text and for any other element.
bool isDataChild(const pugi::xml_node& node, const char* name, const char* container) {
    if (isBlank(node)) return false;
    if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata)
        fail(std::string("text inside ") + container);
    if (node.type() != pugi::node_element) return false;
    if (std::strcmp(node.name(), name) != 0) fail(std::string("unexpected element '") + node.name() + "'");
    return true;
}

/// An attribute's value with its references replaced (pugixml hands them over as written, so that
/// both packet readers decode them alike); throws for a malformed one.
std::string attributeText(const pugi::xml_attribute& attr) {
    std::string scratch, error;
    std::string_view value;
    if (!decodePacketAttribute(attr.value(), scratch, value, error)) fail(error);
    return std::string(value);
}

/// Checks a parsed packet's root and reads the fields of its METADATA; returns the DATAPACKET
/// element.
pugi::xml_node readMetadata(const pugi::xml_document& doc, const pugi::xml_parse_result& result,
                            std::vector<FieldDef>& fields) {
    if (!result) {
        fail(std::string(result.description()) + " at offset " + std::to_string(result.offset));
    }
    pugi::xml_node root;
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_doctype) fail("document type declarations are not accepted");
        // Text around the root element (which XML does not allow; the streaming reader refuses it).
        if ((node.type() == pugi::node_pcdata && !isBlank(node)) || node.type() == pugi::node_cdata)
            fail(root ? "content after the end of DATAPACKET" : "text before the root element");
        if (node.type() != pugi::node_element) continue;
        if (root) fail("more than one root element");
        root = node;
    }
    if (!root || std::strcmp(root.name(), "DATAPACKET") != 0) fail("no DATAPACKET element");
    const pugi::xml_node fieldsNode = root.child("METADATA").child("FIELDS");
    if (!fieldsNode) fail("no METADATA/FIELDS element");
    for (pugi::xml_node node : fieldsNode.children()) {
        if (node.type() != pugi::node_element) continue;
        if (std::strcmp(node.name(), "FIELD") != 0)
            fail(std::string("unexpected element '") + node.name() + "'");
        FieldDef def;
        def.name = attributeText(node.attribute("attrname"));
        if (def.name.empty()) fail("a FIELD has no attrname");
        const std::string typeText = attributeText(node.attribute("fieldtype"));
        const std::string_view type = typeText;
        if (type == "i4") {
            def.type = FieldType::Int32;
        } else if (type == "i8") {
            def.type = FieldType::Int64;
        } else if (type == "r8") {
            def.type =
                attributeText(node.attribute("SUBTYPE")) == "Money" ? FieldType::Currency : FieldType::Double;
        } else if (type == "date") {
            def.type = FieldType::Date;
        } else if (type == "dateTime") {
            def.type = FieldType::DateTime;
        } else if (type == "string") {
            def.type = FieldType::String;
            const std::string widthText = attributeText(node.attribute("WIDTH"));
            const std::string_view width = widthText;
            const auto [ptr, ec] = std::from_chars(width.data(), width.data() + width.size(), def.size);
            if (ec != std::errc() || ptr != width.data() + width.size() || width.empty() || def.size < 0) {
                fail("field '" + def.name + "' has no valid WIDTH");
            }
        } else {
            fail("field '" + def.name + "' has the unknown fieldtype '" + std::string(type) + "'");
        }
        for (const FieldDef& other : fields) {
            if (equalsIgnoreCase(other.name, def.name)) fail("duplicate field '" + def.name + "'");
        }
        fields.push_back(std::move(def));
    }
    return root;
}

}  // namespace

void Table::Packet::read(Table& table, pugi::xml_document& doc, const pugi::xml_parse_result& result) {
    std::vector<FieldDef> fields;
    const pugi::xml_node root = readMetadata(doc, result, fields);

    const pugi::xml_node rowData = root.child("ROWDATA");
    const pugi::xml_node columnData = root.child("COLUMNDATA");
    if (rowData && columnData) fail("both ROWDATA and COLUMNDATA");
    const pugi::xml_node data = columnData ? columnData : rowData;
    // Nothing but the end of the packet follows the rows, as the streaming reader requires too.
    for (pugi::xml_node after = data.next_sibling(); after; after = after.next_sibling()) {
        if (isBlank(after)) continue;
        if (after.type() == pugi::node_element || after.type() == pugi::node_pcdata ||
            after.type() == pugi::node_cdata)
            fail(std::string("expected </DATAPACKET> after ") + data.name());
    }
    size_t rowCount = 0;
    bool repeats = false;
    if (columnData) {
        if (!readPacketRowCount(attributeText(columnData.attribute("ROWS")), rowCount))
            fail(column_fault::badRowCount());
        if (!readPacketRepeats(attributeText(columnData.attribute("REPEATS")), repeats))
            fail(column_fault::badRepeats());
        if (repeats) {
            // Repeats let a short text hold many rows: no more than memory holds.
            if (!packetRowsFit(rowCount, fields.size())) fail(column_fault::rowsTooMany(rowCount));
        } else {
            // Every row takes a line in every column: no more rows than the text has room for
            // (which is checked before any room is made for them).
            size_t room = 0;
            for (pugi::xml_node node : columnData.children("COLUMN")) room += std::strlen(node.child_value());
            if (rowCount > 0 && (fields.empty() || rowCount - 1 > room / fields.size()))
                fail(column_fault::badRowCount());
        }
    } else {
        for (pugi::xml_node node : rowData.children())
            if (isDataChild(node, "ROW", "ROWDATA")) ++rowCount;
    }

    const size_t fieldCount = fields.size();
    std::vector<Column> columns(fieldCount);
    for (size_t f = 0; f < fieldCount; ++f) {
        Column& c = columns[f];
        switch (fields[f].type) {
            case FieldType::Int32:
                c.i32.assign(rowCount, 0);
                break;
            case FieldType::Int64:
                c.i64.assign(rowCount, 0);
                break;
            case FieldType::String:
                c.text.resize(rowCount);
                break;
            default:
                c.real.assign(rowCount, 0.0);
                break;
        }
        c.null.assign(rowCount, true);
    }

    // One cell's text (its references replaced) into row r of field f.
    const auto setCell = [&](size_t f, size_t r, std::string_view cell) {
        Column& c = columns[f];
        PacketCell value;
        if (!readPacketCell(fields[f].type, cell, value)) {
            fail("row " + std::to_string(r + 1) + " has the invalid value '" + std::string(cell) + "' for field '" +
                 fields[f].name + "'");
        }
        switch (fields[f].type) {
            case FieldType::Int32:
                c.i32[r] = static_cast<int32_t>(value.integer);
                break;
            case FieldType::Int64:
                c.i64[r] = value.integer;
                break;
            case FieldType::String:
                c.text[r].assign(cutToFieldSize(cell, fields[f].size));
                // An empty text is a null, as everywhere in the table.
                if (c.text[r].empty()) return;
                break;
            default:
                c.real[r] = value.real;
                break;
        }
        c.null[r] = false;
    };

    std::string scratch, error;
    if (columnData) {
        // A COLUMN per field, in field order, holding ROWS values a line each.
        size_t k = 0;
        for (pugi::xml_node node : columnData.children()) {
            if (!isDataChild(node, "COLUMN", "COLUMNDATA")) continue;
            const std::string found = attributeText(node.attribute("attrname"));
            if (k >= fieldCount) fail(column_fault::wrongColumn(k, "", found));
            if (found != fields[k].name) fail(column_fault::wrongColumn(k, fields[k].name, found));
            const pugi::xml_node text = node.first_child();
            if (text && (text.type() != pugi::node_pcdata || text.next_sibling()))
                fail(column_fault::notText(fields[k].name));
            const std::string_view values = text.value();
            // No rows: no text. Else a value per line, an empty one a null; with repeats, "*N" for
            // N more of the line before.
            size_t r = 0;
            bool afterLine = false;
            for (size_t at = 0; rowCount > 0 || !values.empty();) {
                const size_t lineEnd = std::min(values.find('\n', at), values.size());
                const std::string_view raw = values.substr(at, lineEnd - at);
                if (repeats && !raw.empty() && raw[0] == '*') {
                    size_t more = 0;
                    if (!readPacketRepeat(raw, more)) fail(column_fault::badRepeat(fields[k].name, raw));
                    if (!afterLine) fail(column_fault::repeatOfNothing(fields[k].name));
                    if (more > rowCount - r) fail(column_fault::valueCount(fields[k].name, true, rowCount));
                    table_detail::repeatCells(columns[k], table_detail::kindOf(fields[k].type), r - 1, r,
                                              more);
                    r += more;
                    afterLine = false;
                } else {
                    if (r == rowCount) fail(column_fault::valueCount(fields[k].name, true, rowCount));
                    if (!raw.empty()) {
                        std::string_view cell;
                        if (!decodePacketText(raw, scratch, cell, error)) fail(error);
                        setCell(k, r, cell);
                    }
                    ++r;
                    afterLine = true;
                }
                if (lineEnd == values.size()) break;
                at = lineEnd + 1;
            }
            if (r < rowCount) fail(column_fault::valueCount(fields[k].name, false, rowCount));
            ++k;
        }
        if (k < fieldCount) fail(column_fault::missingColumn(fields[k].name));
        table.adopt(std::move(fields), std::move(columns), rowCount);
        return;
    }

    std::vector<std::string> names(fieldCount);
    for (size_t f = 0; f < fieldCount; ++f) names[f] = rowAttributeName(fields[f].name);
    // Cells usually come in field order: try the field after the previous one first.
    const auto lookup = [&](const char* name, size_t hint) -> size_t {
        if (hint < fieldCount && std::strcmp(names[hint].c_str(), name) == 0) return hint;
        for (size_t f = 0; f < fieldCount; ++f) {
            if (std::strcmp(names[f].c_str(), name) == 0) return f;
        }
        for (size_t f = 0; f < fieldCount; ++f) {
            if (equalsIgnoreCase(names[f], name)) return f;
        }
        return fieldCount;
    };

    std::vector<size_t> lastRowSeen(fieldCount, 0);
    size_t r = 0;
    for (pugi::xml_node node : rowData.children()) {
        if (node.type() != pugi::node_element) continue;
        size_t hint = 0;
        for (pugi::xml_attribute attr : node.attributes()) {
            const size_t f = lookup(attr.name(), hint);
            if (f == fieldCount) {
                fail(std::string("row ") + std::to_string(r + 1) + " has a value for the unknown field '" +
                     attr.name() + "'");
            }
            if (lastRowSeen[f] == r + 1)
                fail("row " + std::to_string(r + 1) + " repeats field '" + fields[f].name + "'");
            lastRowSeen[f] = r + 1;
            hint = f + 1;

            std::string_view cell;
            if (!decodePacketAttribute(attr.value(), scratch, cell, error)) fail(error);
            setCell(f, r, cell);
        }
        ++r;
    }
    table.adopt(std::move(fields), std::move(columns), rowCount);
}

namespace {

// Asks pugixml for DOCTYPE nodes so that they can be refused (it never expands entities), and for
// attribute values as written: decodePacketAttribute replaces their references, as the streaming
// reader of the global data does.
// Comments are kept as nodes so that one inside a COLUMN's text is seen (and refused, as the
// streaming reader refuses it).
// A COLUMN's text of line breaks only (its values all null) is kept too: white space that is the
// only child of its element (elsewhere it is seen as nothing, isBlank). As a fragment, text after
// the root element is kept as a node, to be refused, rather than dropped.
constexpr unsigned kParseOptions = pugi::parse_cdata | pugi::parse_eol | pugi::parse_doctype | pugi::parse_comments |
                                   pugi::parse_ws_pcdata_single | pugi::parse_fragment;

// A packet is UTF-8 (or ASCII) text, read byte for byte as the streaming reader of the global data
// reads it: a UTF-16 or UTF-32 text is refused rather than read into an empty table, and no
// encoding declaration makes pugixml convert the text.
pugi::xml_parse_result parsePacket(pugi::xml_document& doc, const char* data, size_t size, bool inplace) {
    const auto at = [&](size_t i) { return i < size ? static_cast<unsigned char>(data[i]) : 0x100u; };
    const bool utf16or32 = (at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF) ||
                           (size >= 2 && (at(0) == 0 || at(1) == 0));
    if (utf16or32) fail("the file is UTF-16 or UTF-32 text, not a data packet in UTF-8");
    return inplace
               ? doc.load_buffer_inplace(const_cast<char*>(data), size, kParseOptions, pugi::encoding_utf8)
               : doc.load_buffer(data, size, kParseOptions, pugi::encoding_utf8);
}

}  // namespace

void Table::saveToXml(const std::string& path, PacketLayout layout) const {
    storedColumns();  // refuses a closed table before anything is created
    // The file is replaced only once the whole packet is written.
    OutputFile file(path);
    if (!file.open()) throw Error(outputFailure(file));
    FileSink sink(file);
    Packet::write(*this, sink, layout);
    if (!file.commit()) throw Error(outputFailure(file));
}

std::string Table::toXml(PacketLayout layout) const {
    std::string xml;
    StringSink sink(xml);
    Packet::write(*this, sink, layout);
    return xml;
}

void Table::loadFromXml(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) throw Error("Cannot open file \"" + path + "\". " + std::strerror(errno));
    std::string data;
    char chunk[1 << 16];
    size_t n = 0;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        if (size > 0) data.reserve(static_cast<size_t>(size));
        std::fseek(file, 0, SEEK_SET);
    }
    while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) data.append(chunk, n);
    const bool readError = std::ferror(file) != 0;
    std::fclose(file);
    if (readError) throw Error("Cannot read file \"" + path + "\"");
    pugi::xml_document doc;
    const pugi::xml_parse_result result = parsePacket(doc, data.data(), data.size(), true);
    Packet::read(*this, doc, result);
}

std::vector<FieldDef> Table::packetFields(std::string_view packetHead) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = parsePacket(doc, packetHead.data(), packetHead.size(), false);
    std::vector<FieldDef> fields;
    readMetadata(doc, result, fields);
    return fields;
}

void Table::loadFromXmlText(std::string_view xml) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = parsePacket(doc, xml.data(), xml.size(), false);
    Packet::read(*this, doc, result);
}

}  // namespace morvane
