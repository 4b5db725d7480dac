#include "core/packet_reader.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>
#include <pugixml.hpp>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "core/packet_cell.h"
#include "core/parallel.h"
#include "core/text.h"
#include "core/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

constexpr size_t kChunk = size_t{1} << 20;
// Up to this size a packet file is read into memory whole.
constexpr size_t kSmallFile = kChunk;
// A packet's METADATA is small; past this much without ROWDATA the file is read whole for pugixml.
constexpr size_t kMaxPrefix = size_t{16} << 20;
// How many texts "<ROWDATA" before the ROWDATA element (in comments, processing instructions or
// attribute values of the head) the reader looks past.
constexpr int kMaxRowDataCandidates = 64;

[[noreturn]] void fail(const std::string& detail) {
    throw Error("Invalid XML data packet: " + detail);
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// --- METADATA ---

namespace {

/// Text of XML white space only, which stands between elements as nothing.
bool isBlank(const pugi::xml_node& node) {
    if (node.type() != pugi::node_pcdata) return false;
    for (const char* c = node.value(); *c; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
    return true;
}

/// An attribute's value with its references replaced (pugixml hands them over as written, so that
/// METADATA and the rows decode them alike); throws for a malformed one.
std::string attributeText(const pugi::xml_attribute& attr) {
    std::string scratch, error;
    std::string_view value;
    if (!decodePacketAttribute(attr.value(), scratch, value, error)) fail(error);
    return std::string(value);
}

/// Checks a parsed packet's root and reads the fields of its METADATA; returns the DATAPACKET
/// element.
pugi::xml_node readFieldsOf(const pugi::xml_document& doc, const pugi::xml_parse_result& result,
                            std::vector<FieldDef>& fields) {
    if (!result) {
        fail(std::string(result.description()) + " at offset " + std::to_string(result.offset));
    }
    pugi::xml_node root;
    for (pugi::xml_node node : doc.children()) {
        if (node.type() == pugi::node_doctype) fail("document type declarations are not accepted");
        // Text around the root element, which XML does not allow.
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

// Asks pugixml for DOCTYPE nodes so that they can be refused (it never expands entities), and for
// attribute values as written: decodePacketAttribute replaces their references, as it does in the
// rows. As a fragment, text after the root element is kept as a node, to be refused, rather than
// dropped.
constexpr unsigned kParseOptions =
    pugi::parse_cdata | pugi::parse_eol | pugi::parse_doctype | pugi::parse_fragment;

// A packet is UTF-8 (or ASCII) text, read byte for byte as the rows are: a UTF-16 or UTF-32 text
// is refused rather than read into an empty table, and no encoding declaration makes pugixml
// convert the text.
pugi::xml_parse_result parsePacket(pugi::xml_document& doc, const char* data, size_t size) {
    const auto at = [&](size_t i) { return i < size ? static_cast<unsigned char>(data[i]) : 0x100u; };
    const bool utf16or32 = (at(0) == 0xFF && at(1) == 0xFE) || (at(0) == 0xFE && at(1) == 0xFF) ||
                           (size >= 2 && (at(0) == 0 || at(1) == 0));
    if (utf16or32) fail("the file is UTF-16 or UTF-32 text, not a data packet in UTF-8");
    return doc.load_buffer(data, size, kParseOptions, pugi::encoding_utf8);
}

}  // namespace

/// One packet field: the attribute name in ROW elements and where its cells go.
struct PacketField {
    std::string attribute;
    std::string name;
    FieldType type = FieldType::String;  ///< the packet's type for it, which decides what a cell may hold
    int target = -1;                     ///< field of the target table, -1: skipped
    FieldType targetType = FieldType::String;
    uint64_t prefix = 0;  ///< the attribute's first 8 bytes (fewer: masked), for a quick match
    uint64_t mask = 0;
    /// Cells read in line into a target field of the same type: Real for Double and Currency,
    /// Integer for Int64 (both also in rows, by storeQuick), Date for Date (in columns).
    enum class Quick : uint8_t { None, Real, Integer, Date } quick = Quick::None;
};

uint64_t load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

/// Whether n bytes are the same, eight at a time: attribute names are a few dozen bytes, too short
/// for a call to memcmp to pay.
bool sameBytes(const char* a, const char* b, size_t n) {
    for (; n >= 8; a += 8, b += 8, n -= 8)
        if (load8(a) != load8(b)) return false;
    for (; n > 0; ++a, ++b, --n)
        if (*a != *b) return false;
    return true;
}

// Longest attribute name the quick match tries; longer names take the general path.
constexpr size_t kQuickName = 64;

void preparePrefix(PacketField& f) {
    char bytes[8] = {};
    const size_t n = std::min<size_t>(8, f.attribute.size());
    std::memcpy(bytes, f.attribute.data(), n);
    std::memcpy(&f.prefix, bytes, 8);
    char maskBytes[8] = {};
    std::memset(maskBytes, 0xFF, n);
    std::memcpy(&f.mask, maskBytes, 8);
}

/// The first '"' in [p, end), or end: attribute values are short, so sixteen bytes at a time.
const char* closingQuote(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    for (; end - p >= 16; p += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote)));
        if (mask != 0) return p + std::countr_zero(mask);
    }
#endif
    while (p < end && *p != '"') ++p;
    return p;
}

/// Raised when the buffer ends inside an element: read more and try again.
struct NeedMore {};

class RowScanner {
public:
    RowScanner(Table& target, const std::vector<PacketField>& fields, size_t expectedRows)
        : m_fields(fields), m_out(target, expectedRows) {
        m_seen.assign(m_fields.size(), 0);
    }
    /// Fills the rows [from, from + count) of those `rows` added in parts.
    RowScanner(Table::BulkAppender& rows, size_t from, size_t count, const std::vector<PacketField>& fields)
        : m_fields(fields), m_out(rows, from, count), m_rowBase(from) {
        m_seen.assign(m_fields.size(), 0);
    }
    /// Messages number the rows this scanner reads from firstRow + 1 on.
    void numberRowsFrom(size_t firstRow) { m_rowBase = firstRow; }

    /// Parses ROW elements from [p, end); returns where it stopped. `atEnd`: no more data follows.
    /// Sets done when </ROWDATA> was read.
    const char* scan(const char* p, const char* end, bool atEnd, bool& done, size_t offsetBase,
                     const char* bufferStart) {
        m_bufferStart = bufferStart;
        m_offsetBase = offsetBase;
        while (true) {
            const char* elementStart = p;
            try {
                p = skipSpaceAndComments(p, end);
                if (p == end) throw NeedMore{};
                if (*p != '<') failAt(p, "text inside ROWDATA");
                if (end - p < 4) throw NeedMore{};
                if (p[1] == '/') {
                    p = expectClose(p, end, "ROWDATA");
                    done = true;
                    return p;
                }
                if (p[1] == 'R' && p[2] == 'O' && p[3] == 'W') {
                    if (end - p < 5) throw NeedMore{};
                    if (isSpace(p[4]) || p[4] == '/' || p[4] == '>') {
                        p = row(p + 4, end);
                        continue;
                    }
                }
                failAt(p, "unexpected element in ROWDATA");
            } catch (const NeedMore&) {
                if (atEnd) fail("the file ends inside ROWDATA (it is cut short)");
                return elementStart;
            }
        }
    }

    void finish() { m_out.finish(); }
    /// Where the text that the scanner reads outside scan() lies in the file, for the offsets of
    /// its messages.
    void place(size_t offsetBase, const char* bufferStart) {
        m_offsetBase = offsetBase;
        m_bufferStart = bufferStart;
    }
    size_t rows() const { return m_out.rows(); }

    /// Reads values of COLUMN elements' text rather than of attributes (tabs stay tabs).
    void readColumnText() { m_columnText = true; }
    /// A COLUMN's value of field f for the next row of those this scanner fills: `raw` as it
    /// stands in the text, empty for a null.
    void columnValue(size_t f, std::string_view raw, size_t row) {
        m_out.moveToRow(row);
        if (!raw.empty()) storeQuick(f, raw, row + 1);
    }
    /// The target field of packet field f, and how its cells may be written in place (Quick).
    int target(size_t f) const { return m_fields[f].target; }
    PacketField::Quick quick(size_t f) const { return m_fields[f].quick; }
    Table::BulkAppender& out() { return m_out; }

    const char* skipSpaceAndComments(const char* p, const char* end) {
        while (true) {
            while (p < end && isSpace(*p)) ++p;
            if (end - p >= 4 && std::memcmp(p, "<!--", 4) == 0) {
                const char* q = p + 4;
                while (true) {
                    q = static_cast<const char*>(std::memchr(q, '-', static_cast<size_t>(end - q)));
                    if (!q || end - q < 3) throw NeedMore{};
                    if (q[1] == '-' && q[2] == '>') break;
                    ++q;
                }
                p = q + 3;
                continue;
            }
            if (p < end && *p == '<' && (end - p < 4) &&
                std::memcmp(p, "<!--", static_cast<size_t>(end - p)) == 0)
                throw NeedMore{};
            return p;
        }
    }

    // "</NAME>" with optional space before ">"
    const char* expectClose(const char* p, const char* end, std::string_view name) {
        const size_t need = 2 + name.size();
        if (static_cast<size_t>(end - p) < need) throw NeedMore{};
        if (std::memcmp(p, "</", 2) != 0 || std::memcmp(p + 2, name.data(), name.size()) != 0)
            failAt(p, "expected </" + std::string(name) + ">");
        p += need;
        while (p < end && isSpace(*p)) ++p;
        if (p == end) throw NeedMore{};
        if (*p != '>') failAt(p, "expected </" + std::string(name) + ">");
        return p + 1;
    }

private:
    [[noreturn]] void failAt(const char* p, const std::string& what) const {
        fail(what + " at offset " + std::to_string(m_offsetBase + static_cast<size_t>(p - m_bufferStart)));
    }

    // After "<ROW": attributes, then "/>" or "></ROW>".
    const char* row(const char* p, const char* end) {
        m_out.addRow();
        ++m_generation;
        const size_t r = m_rowBase + m_out.rows();
        try {
            size_t hint = 0;
            while (true) {
                // Quick path: one blank, the name of a field at or after the hint, '="', the value.
                if (end - p > static_cast<ptrdiff_t>(kQuickName + 2) && *p == ' ') {
                    const size_t f = quickField(p, hint);
                    if (f != std::string::npos) {
                        const char* value = p + 3 + m_fields[f].attribute.size();
                        const char* close = closingQuote(value, end);
                        if (close == end) throw NeedMore{};
                        if (m_seen[f] == m_generation)
                            fail("row " + std::to_string(r) + " repeats field '" + m_fields[f].name + "'");
                        m_seen[f] = m_generation;
                        storeQuick(f, std::string_view(value, static_cast<size_t>(close - value)), r);
                        hint = f + 1;
                        p = close + 1;
                        continue;
                    }
                }
                const char* nameStart = p;
                while (p < end && isSpace(*p)) ++p;
                if (p == end) throw NeedMore{};
                if (*p == '/') {
                    if (end - p < 2) throw NeedMore{};
                    if (p[1] != '>') failAt(p, "malformed ROW element");
                    return p + 2;
                }
                if (*p == '>') {
                    p = skipSpaceAndComments(p + 1, end);
                    return expectClose(p, end, "ROW");
                }
                if (p == nameStart) failAt(p, "malformed ROW element");
                nameStart = p;
                const char* eq = static_cast<const char*>(std::memchr(p, '=', static_cast<size_t>(end - p)));
                if (!eq) throw NeedMore{};
                const char* nameEnd = eq;
                while (nameEnd > nameStart && isSpace(nameEnd[-1])) --nameEnd;
                const std::string_view name(nameStart, static_cast<size_t>(nameEnd - nameStart));
                p = eq + 1;
                while (p < end && isSpace(*p)) ++p;
                if (p == end) throw NeedMore{};
                const char quote = *p;
                if (quote != '"' && quote != '\'') failAt(p, "malformed attribute in ROW element");
                ++p;
                const char* close =
                    static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(end - p)));
                if (!close) throw NeedMore{};
                const std::string_view raw(p, static_cast<size_t>(close - p));
                p = close + 1;
                const size_t f = lookup(name, hint, r);
                hint = f + 1;
                store(f, raw, r);
            }
        } catch (...) {
            m_out.dropRow();
            throw;
        }
    }

    // The field at or after the hint whose attribute is written at p + 1 as `name="`; npos when
    // none is (the general path reads the attribute). p has kQuickName + 3 bytes after it.
    size_t quickField(const char* p, size_t hint) const {
        // Fields at or after the hint, as writers put the cells in field order.
        const uint64_t head = load8(p + 1);
        for (size_t f = hint; f < m_fields.size(); ++f) {
            const PacketField& c = m_fields[f];
            const size_t len = c.attribute.size();
            if ((head & c.mask) == c.prefix && len <= kQuickName && p[1 + len] == '=' && p[2 + len] == '"' &&
                (len <= 8 || sameBytes(p + 9, c.attribute.data() + 8, len - 8)))
                return f;
        }
        return std::string::npos;
    }

    size_t lookup(std::string_view name, size_t hint, size_t r) {
        // Writers put the cells in field order, leaving out empty ones: look from the hint on.
        const size_t n = m_fields.size();
        size_t f = n;
        for (size_t k = 0; k < n; ++k) {
            size_t i = hint + k;
            if (i >= n) i -= n;
            const std::string& a = m_fields[i].attribute;
            if (a.size() == name.size() && std::memcmp(a.data(), name.data(), a.size()) == 0) {
                f = i;
                break;
            }
        }
        if (f == n) {
            for (size_t i = 0; i < n; ++i) {
                if (equalsIgnoreCase(m_fields[i].attribute, name)) {
                    f = i;
                    break;
                }
            }
        }
        if (f == m_fields.size())
            fail("row " + std::to_string(r) + " has a value for the unknown field '" + std::string(name) +
                 "'");
        if (m_seen[f] == m_generation)
            fail("row " + std::to_string(r) + " repeats field '" + m_fields[f].name + "'");
        m_seen[f] = m_generation;
        return f;
    }

    // The attribute value (or a COLUMN's line) with entity and character references replaced.
    std::string_view decode(std::string_view raw) {
        std::string_view value;
        const bool ok = m_columnText ? decodePacketText(raw, m_text, value, m_error)
                                     : decodePacketAttribute(raw, m_text, value, m_error);
        if (!ok) fail(m_error);
        return value;
    }

    [[noreturn]] void invalid(size_t f, std::string_view text, size_t r) const {
        fail("row " + std::to_string(r) + " has the invalid value '" + std::string(text) + "' for field '" +
             m_fields[f].name + "'");
    }

    // store, with plain numbers of a field of the target's type read in line: most cells take no
    // call.
    [[gnu::always_inline]] inline void storeQuick(size_t f, std::string_view raw, size_t r) {
        const PacketField& field = m_fields[f];
        if (field.quick == PacketField::Quick::Real) {
            double v;
            if (detail::quickDecimal(raw.data(), raw.data() + raw.size(), v))
                return m_out.setReal(field.target, v);
        } else if (field.quick == PacketField::Quick::Integer) {
            int64_t v;
            if (detail::readInteger(raw, v)) return m_out.setInt(field.target, v);
        }
        store(f, raw, r);
    }

    // A cell is checked against the packet's own field type (readPacketCell), so that a packet is
    // taken or refused alike whatever the target's fields; then it goes to the target field,
    // converted when the target's type differs.
    void store(size_t f, std::string_view raw, size_t r) {
        const PacketField& field = m_fields[f];
        PacketCell cell;
        std::string_view text = raw;
        const bool isDate = field.type == FieldType::Date || field.type == FieldType::DateTime;
        if (isDate && text.size() == 8 && m_lastDate.size() == 8 &&
            std::memcmp(text.data(), m_lastDate.data(), 8) == 0) {
            cell.real = m_lastSerial;
        } else if (field.type != FieldType::String && readPacketCell(field.type, raw, cell)) {
            // A number or a date that reads as it stands holds nothing to decode.
            if (isDate && text.size() == 8) {
                m_lastDate.assign(text);
                m_lastSerial = cell.real;
            }
        } else {
            text = decode(raw);
            if (!readPacketCell(field.type, text, cell)) invalid(f, text, r);
        }
        // A field the target lacks is skipped, its cells checked all the same.
        if (field.target < 0) return;
        if (field.type == field.targetType) {
            switch (field.type) {
                case FieldType::Int32:
                case FieldType::Int64:
                    m_out.setInt(field.target, cell.integer);
                    return;
                case FieldType::String:
                    m_out.setText(field.target, text);
                    return;
                default:
                    m_out.setReal(field.target, cell.real);
                    return;
            }
        }
        storeConverted(f, text, cell, r);
    }

    // A cell of a packet field whose type differs from the target field's.
    void storeConverted(size_t f, std::string_view text, const PacketCell& cell, size_t r) {
        const PacketField& field = m_fields[f];
        const bool targetInteger =
            field.targetType == FieldType::Int32 || field.targetType == FieldType::Int64;
        switch (field.type) {
            case FieldType::String: {
                // Text read as the target field's packet text.
                PacketCell value;
                if (field.targetType != FieldType::String && !readPacketCell(field.targetType, text, value))
                    invalid(f, text, r);
                if (targetInteger)
                    m_out.setInt(field.target, value.integer);
                else
                    m_out.setReal(field.target, value.real);
                return;
            }
            case FieldType::Int32:
            case FieldType::Int64:
                if (field.targetType == FieldType::String)
                    m_out.setText(field.target, text);
                else if (targetInteger)
                    setIntChecked(f, text, cell.integer, r);
                else
                    m_out.setReal(field.target, static_cast<double>(cell.integer));
                return;
            default: {
                if (field.targetType == FieldType::String) {
                    m_out.setText(field.target, text);
                } else if (targetInteger) {
                    // Whole values only.
                    const double x = cell.real;
                    if (!(std::fabs(x) < 9.2e18) || std::floor(x) != x) invalid(f, text, r);
                    setIntChecked(f, text, static_cast<int64_t>(x), r);
                } else {
                    m_out.setReal(field.target, cell.real);
                }
                return;
            }
        }
    }

    void setIntChecked(size_t f, std::string_view text, int64_t v, size_t r) {
        const PacketField& field = m_fields[f];
        if (field.targetType == FieldType::Int32 &&
            (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()))
            invalid(f, text, r);
        m_out.setInt(field.target, v);
    }

    const std::vector<PacketField>& m_fields;
    Table::BulkAppender m_out;
    std::vector<uint64_t> m_seen;
    uint64_t m_generation = 0;
    std::string m_text;
    std::string m_error;
    std::string m_lastDate;
    double m_lastSerial = 0;
    const char* m_bufferStart = nullptr;
    size_t m_offsetBase = 0;
    size_t m_rowBase = 0;  ///< rows before the first this scanner reads, for messages
    bool m_columnText = false;
};

/// The packet fields `defs` (of METADATA), matched to the target's fields.
std::vector<PacketField> matchFields(const std::vector<FieldDef>& defs, const Table& target) {
    std::vector<PacketField> fields;
    for (const FieldDef& def : defs) {
        PacketField field;
        field.name = def.name;
        field.type = def.type;
        field.attribute = rowAttributeName(field.name);
        preparePrefix(field);
        field.target = target.fieldIndex(field.name);
        if (field.target >= 0) field.targetType = target.field(field.target).type;
        if (field.target >= 0 && field.type == field.targetType) {
            if (field.type == FieldType::Double || field.type == FieldType::Currency)
                field.quick = PacketField::Quick::Real;
            else if (field.type == FieldType::Int64)
                field.quick = PacketField::Quick::Integer;
            else if (field.type == FieldType::Date)
                field.quick = PacketField::Quick::Date;
        }
        fields.push_back(std::move(field));
    }
    return fields;
}

/// A packet's text read by offset, so that two threads can read their own parts: a file, or a
/// text in memory.
class File {
public:
    explicit File(const std::string& path) : m_file(std::in_place, path), m_size(m_file->size()) {}
    struct InMemory {};
    File(InMemory, std::string_view text) : m_text(text.data()), m_size(text.size()) {}
    size_t size() const { return m_size; }
    const InputFile& input() const { return *m_file; }
    /// The text when it is in memory, else null.
    const char* text() const { return m_text; }
    /// Up to n bytes from the offset; 0 at the end.
    size_t read(size_t offset, char* dst, size_t n) const {
        if (m_file) return m_file->readAtOrThrow(offset, dst, n);
        const size_t got = offset < m_size ? std::min(n, m_size - offset) : 0;
        if (got > 0) std::memcpy(dst, m_text + offset, got);
        return got;
    }

private:
    std::optional<InputFile> m_file;
    const char* m_text = nullptr;
    size_t m_size = 0;
};

/// A part of a packet's text in memory: a file's mapped (no copy, unmapped at the end of its
/// scope), a text's as it stands.
class Mapping {
public:
    /// `populate`: a file's pages are mapped at once (one call) rather than as they are first read.
    Mapping(const File& file, size_t from, size_t to, bool populate) {
        if (file.text()) {
            m_data = file.text() + from;
        } else {
            m_map.emplace(file.input(), from, to, populate);
            m_data = m_map->data();
        }
    }
    const char* data() const { return m_data; }
    /// Whether the part is a mapping of a file, whose pages read already may be given back.
    bool mapped() const { return m_map.has_value(); }

private:
    std::optional<FileMapping> m_map;
    const char* m_data = nullptr;
};

/// Raised by a part of the rows or columns read side by side where the parts were not cut between
/// two of the packet's elements (a comment that holds an element's text): not a fault of the
/// packet, whose part is then read by one thread in order.
struct MisplacedPart {};

/// Reads the ROW elements of one part of the file, [from, to), into a scanner's table.
/// `opening`: the part starts at "<ROWDATA" (reads its ">" or "/>"); `closing`: the part runs to
/// the end of the file (reads "</ROWDATA>", "</DATAPACKET>" and what may follow); otherwise it
/// must end between two elements.
void readPart(const File& file, size_t from, size_t to, bool opening, bool closing, RowScanner& scanner,
              std::vector<char>& buf, const char* mapped = nullptr) {
    size_t have = 0, start = 0;
    size_t offset = from;      // file offset of the next byte to read
    size_t offsetBase = from;  // file offset of base[0]
    bool eof = false;
    const char* base = mapped;
    if (mapped) {
        // The whole part is in memory already.
        have = to - from;
        offset = to;
        eof = true;
    }
    const auto refill = [&]() {
        if (eof) return false;
        if (have > start) std::memmove(buf.data(), buf.data() + start, have - start);
        offsetBase += start;
        have -= start;
        start = 0;
        const size_t want = std::min(kChunk, to - offset);
        if (buf.size() - have < want) buf.resize(have + want);
        const size_t got = want > 0 ? file.read(offset, buf.data() + have, want) : 0;
        offset += got;
        have += got;
        eof = got == 0;
        base = buf.data();
        return true;
    };
    if (!mapped) refill();
    bool done = false;
    if (opening) {
        start = 8;  // "<ROWDATA"
        while (true) {
            const char* p = base + start;
            const char* end = base + have;
            while (p < end && isSpace(*p)) ++p;
            if (end - p >= 2) {
                if (p[0] == '/' && p[1] == '>') {
                    start = static_cast<size_t>(p + 2 - base);
                    done = true;
                } else if (p[0] == '>') {
                    start = static_cast<size_t>(p + 1 - base);
                } else {
                    fail("malformed ROWDATA element");
                }
                break;
            }
            if (!refill()) fail("the file ends inside ROWDATA (it is cut short)");
        }
    }
    while (!done) {
        // A part that stops between two elements ends like a whole ROWDATA would not.
        const char* stop = scanner.scan(base + start, base + have, eof && closing, done, offsetBase, base);
        start = static_cast<size_t>(stop - base);
        if (done) break;
        if (!refill()) {
            const char* p = base + start;
            while (p < base + have && isSpace(*p)) ++p;
            if (p != base + have) {
                if (!closing) throw MisplacedPart{};
                fail("the file ends inside ROWDATA (it is cut short)");
            }
            if (closing) fail("the file ends inside ROWDATA (it is cut short)");
            return;
        }
    }
    if (!closing) throw MisplacedPart{};
    // After the rows: "</DATAPACKET>", then nothing but white space, comments or processing
    // instructions.
    while (true) {
        const char* p = base + start;
        const char* end = base + have;
        scanner.place(offsetBase, base);
        try {
            // Comments and processing instructions may stand before the end tag, as anywhere.
            while (true) {
                p = scanner.skipSpaceAndComments(p, end);
                if (end - p < 2) throw NeedMore{};
                if (p[0] != '<' || p[1] != '?') break;
                const char* q = static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
                if (!q) throw NeedMore{};
                p = q + 1;
            }
            p = scanner.expectClose(p, end, "DATAPACKET");
            while (true) {
                p = scanner.skipSpaceAndComments(p, end);
                if (p == end) {
                    if (eof) break;
                    throw NeedMore{};
                }
                if (*p == '<' && end - p >= 2 && p[1] == '?') {
                    const char* q =
                        static_cast<const char*>(std::memchr(p, '>', static_cast<size_t>(end - p)));
                    if (!q) throw NeedMore{};
                    p = q + 1;
                    continue;
                }
                fail("content after the end of DATAPACKET");
            }
            break;
        } catch (const NeedMore&) {
            if (!refill()) fail("the file ends before the end of DATAPACKET (it is cut short)");
        }
    }
}

/// The offset of the first "<ROW" element start at or after `at`, npos when none is near.
size_t rowStartNear(const File& file, size_t at) {
    std::string window(1 << 16, '\0');
    const size_t got = file.read(at, window.data(), window.size());
    window.resize(got);
    for (size_t i = window.find("<ROW"); i != std::string::npos && i + 4 < window.size();
         i = window.find("<ROW", i + 4)) {
        const char c = window[i + 4];
        if (isSpace(c) || c == '/' || c == '>') return at + i;
    }
    return std::string::npos;
}

// Below this much ROWDATA one thread reads it all.
constexpr size_t kParallelFrom = size_t{16} << 20;
// The part of ROWDATA one thread reads at a time in parallel mode.
constexpr size_t kBlock = size_t{4} << 20;
// From this many cells COLUMNDATA is read by two threads whatever its size.
constexpr size_t kParallelCells = size_t{1} << 21;
// In parallel mode a thread takes the COLUMN elements that start in a part of COLUMNDATA this
// large. A column's cost follows its rows more than its bytes (a column of repeated lines fills
// as many cells from a few bytes), so the parts are small enough to hold few columns each.
constexpr size_t kColumnBlock = size_t{4} << 10;

/// The ROW element starts ("<ROW" and a blank, '/' or '>') that begin in [p, end), whose bytes
/// may run on to `readable`: the rows of a part of ROWDATA, unless a comment in it holds such a
/// text (the part then reads fewer).
size_t countRowStarts(const char* p, const char* end, const char* readable) {
    size_t n = 0;
    while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(end - p)))) != nullptr) {
        if (readable - p >= 5 && p[1] == 'R' && p[2] == 'O' && p[3] == 'W' &&
            (isSpace(p[4]) || p[4] == '/' || p[4] == '>'))
            ++n;
        ++p;
    }
    return n;
}

/// Where one thread reads the rest of ROWDATA in order: a part's start and the rows before it.
struct RowsFrom {
    size_t offset;
    size_t rowsBefore;
};

/// Reads ROWDATA (from "<ROWDATA" at `rowData` to the end of the file) with two threads, block by
/// block, straight into the target's storage: a first pass counts each block's rows, so that every
/// block knows where its rows go, and the storage is sized once (each thread sizing half of the
/// columns); then the threads read the blocks, each numbering its rows from the rows before it.
/// Throws the fault of the first block that has one: every block before it was read whole and
/// ended between two elements, so the block starts where a row starts and its fault is the first
/// in the file. Returns where one thread must read on instead (the target then holds rows to drop)
/// when no start of a row is found near a block boundary, or when the first block that failed was
/// not cut between two elements (MisplacedPart); nothing when every block was read.
std::optional<RowsFrom> readInParallel(const File& file, size_t rowData,
                                       const std::vector<PacketField>& fields, Table& target) {
    const size_t fileSize = file.size();
    const size_t blocks = (fileSize - rowData + kBlock - 1) / kBlock;
    // Block k runs from the first row start at or after rowData + k * kBlock to the next block's.
    std::vector<size_t> bounds(blocks + 1);
    bounds[0] = rowData;
    bounds[blocks] = fileSize;
    for (size_t k = 1; k < blocks; ++k) {
        bounds[k] = rowStartNear(file, rowData + k * kBlock);
        if (bounds[k] == std::string::npos) return RowsFrom{rowData, 0};
    }

    // Runs `step` for every block, on two threads; throws what a step threw first (the other
    // thread then takes no more blocks).
    const auto everyBlock = [&](const auto& step) {
        std::atomic<size_t> nextBlock{0};
        std::atomic<bool> failed{false};
        parallel::forEachWorker(2, [&](int) {
            try {
                for (size_t k = nextBlock++; k < blocks && !failed; k = nextBlock++) step(k);
            } catch (...) {
                failed = true;
                throw;
            }
        });
    };

    std::vector<size_t> firstRow(blocks + 1, 0);
    everyBlock([&](size_t k) {
        // Read in pieces small enough to stay in the processor's cache.
        constexpr size_t kPiece = size_t{256} << 10;
        std::vector<char> piece(kPiece + 8);
        size_t n = 0;
        for (size_t at = bounds[k]; at < bounds[k + 1];) {
            const size_t want = std::min(kPiece, bounds[k + 1] - at);
            const size_t got = file.read(at, piece.data(), want);
            if (got == 0) throw Error("the file is shorter than it was");
            // Up to four bytes more at a piece's end, so that "<ROW" and what follows it are seen.
            const size_t tail = std::min<size_t>(4, bounds[k + 1] - at - got);
            const size_t extra = tail > 0 ? file.read(at + got, piece.data() + got, tail) : 0;
            const char* const p = piece.data();
            const char* const end = p + got;
            n += countRowStarts(p, end, end + extra);
            at += got;
        }
        firstRow[k + 1] = n;
    });
    for (size_t k = 0; k < blocks; ++k) firstRow[k + 1] += firstRow[k];

    Table::BulkAppender rows(target, firstRow[blocks], Table::BulkAppender::kInParts);
    // Both shares of the columns are sized before any row is written.
    parallel::forEachWorker(2, [&](int share) { rows.sizeColumns(static_cast<size_t>(share), 2); });
    // Blocks are taken in file order; after a fault no more are taken, and the blocks before it
    // (taken already) are read to their end.
    std::vector<std::exception_ptr> faults(blocks);
    std::atomic<size_t> nextBlock{0};
    std::atomic<bool> failed{false};
    parallel::forEachWorker(2, [&](int) {
        for (size_t k = nextBlock++; k < blocks && !failed; k = nextBlock++) {
            try {
                std::vector<char> unused;
                const size_t count = firstRow[k + 1] - firstRow[k];
                RowScanner scanner(rows, firstRow[k], count, fields);
                const Mapping map(file, bounds[k], bounds[k + 1], true);
                readPart(file, bounds[k], bounds[k + 1], k == 0, k + 1 == blocks, scanner, unused,
                         map.data());
                // A comment that holds a row's text was counted as a row.
                if (scanner.rows() != count) throw MisplacedPart{};
            } catch (...) {
                faults[k] = std::current_exception();
                failed = true;
            }
        }
    });
    for (size_t k = 0; k < blocks; ++k) {
        if (!faults[k]) continue;
        try {
            std::rethrow_exception(faults[k]);
        } catch (const MisplacedPart&) {
            return RowsFrom{bounds[k], firstRow[k]};
        }
    }
    rows.finish();
    return std::nullopt;
}

// --- COLUMNDATA ---

/// Reads a COLUMNDATA element (PacketLayout::Columns) from a mapping of the file: a COLUMN per
/// packet field, in field order, each holding ROWS values a line each (an empty line a null).
class ColumnData {
public:
    /// [begin, end): the file from "<COLUMNDATA" on; offsetBase: begin's offset in the file.
    /// `mapped`: the text is a mapping of a file, whose pages read already may be given back.
    ColumnData(const char* begin, const char* end, size_t offsetBase, const std::vector<PacketField>& fields,
               bool mapped)
        : m_begin(begin), m_end(end), m_offsetBase(offsetBase), m_fields(fields), m_mapped(mapped) {
        // Values end at a line break or a '<': the last '<' of the file stops every scan of one.
        m_limit = static_cast<const char*>(::memrchr(begin, '<', static_cast<size_t>(end - begin)));
        if (!m_limit) cutShort();
        std::optional<std::string> rows, repeats;
        bool empty = false;
        const char* p = tag(begin + 11, "ROWS", rows, empty);
        tag(begin + 11, "REPEATS", repeats, empty);
        if (!rows || !readPacketRowCount(*rows, m_rows)) fail(column_fault::badRowCount());
        if (!readPacketRepeats(repeats.value_or(""), m_repeats)) fail(column_fault::badRepeats());
        m_content = empty ? nullptr : p;
        m_afterOpen = p;
        // Every row takes a line in every column, or with repeats memory for its cells: no more
        // rows than the file has room for (which is checked before any room is made for them).
        const size_t room = static_cast<size_t>(end - p);
        if (m_repeats) {
            if (!packetRowsFit(m_rows, fields.size())) fail(column_fault::rowsTooMany(m_rows));
        } else if (m_rows > 0 && (fields.empty() || m_rows - 1 > room / fields.size())) {
            // A file cut short says so.
            if (!::memmem(p, room, "</COLUMNDATA", 12)) cutShort();
            fail(column_fault::badRowCount());
        }
    }

    size_t rows() const { return m_rows; }

    /// One thread reads every COLUMN in turn, with the exact message of the first fault.
    void readAll(Table::BulkAppender& rows) { readFrom(m_afterOpen, 0, rows, nullptr); }

    /// One thread reads on from p, where the COLUMN of field k (or the end of COLUMNDATA) is due,
    /// to the end of the packet; adds the offset of each COLUMN it reads to `starts`, if given.
    void readFrom(const char* p, size_t k, Table::BulkAppender& rows, std::vector<size_t>* starts) {
        if (m_content) {
            while (true) {
                p = skipSpaceAndComments(p);
                if (isElement(p, "COLUMN")) {
                    if (starts) starts->push_back(offset(p));
                    size_t f = 0;
                    p = column(p, k, f, rows);
                    ++k;
                    continue;
                }
                if (isClose(p, "COLUMNDATA")) break;
                if (!std::memchr(p, '>', static_cast<size_t>(m_end - p))) cutShort();
                failAt(p, *p == '<' ? "unexpected element in COLUMNDATA" : "text inside COLUMNDATA");
            }
            p = expectClose(p, "COLUMNDATA");
        }
        if (k < m_fields.size()) fail(column_fault::missingColumn(m_fields[k].name));
        checkEnd(p);
        sizeOthers(rows);
    }

    /// Two threads read the COLUMN elements that start in blocks of about `block` bytes; then the
    /// columns read are followed from the first, each field's in turn, one after the other. Where
    /// that chain ends, a fault of the COLUMN of the field due there is the first in the packet and
    /// is thrown; else one thread reads on from there (readFrom), which ends at the first fault if
    /// there is one. Throws MisplacedPart when a COLUMN was read that the packet's order does not
    /// hold (a comment that holds a column's text): the rows must then all be read again in order.
    void readInParallel(Table::BulkAppender& rows, size_t block) {
        if (!m_content || m_fields.empty()) return readAll(rows);
        const size_t size = static_cast<size_t>(m_end - m_content);
        const size_t blocks = (size + block - 1) / block;
        struct Span {
            size_t start, next, field;
        };
        struct Fault {
            size_t start, field;  ///< field: kNoField when not known
            std::exception_ptr error;
        };
        std::vector<std::vector<Span>> spans(2);
        std::vector<std::vector<Fault>> faults(2);
        std::vector<std::atomic<bool>> claimed(m_fields.size());
        std::atomic<size_t> nextBlock{0};
        std::atomic<bool> failed{false};
        parallel::forEachWorker(2, [&](int worker) {
            const size_t share = static_cast<size_t>(worker);
            for (size_t k = nextBlock++; k < blocks && !failed; k = nextBlock++) {
                const char* const from = m_content + k * block;
                const char* const to = m_content + std::min(size, (k + 1) * block);
                const char* p = k == 0 ? skipSpaceAndComments(m_content) : columnStartIn(from, to);
                while (p && p < to && isElement(p, "COLUMN")) {
                    size_t f = kNoField;
                    try {
                        const char* after = column(p, kNoField, f, rows, &claimed);
                        const char* next = skipSpaceAndComments(after);
                        spans[share].push_back({offset(p), offset(next), f});
                        p = next;
                    } catch (...) {
                        faults[share].push_back({offset(p), f, std::current_exception()});
                        failed = true;
                        break;
                    }
                }
            }
        });
        std::vector<Span> all = spans[0];
        all.insert(all.end(), spans[1].begin(), spans[1].end());
        std::sort(all.begin(), all.end(), [](const Span& a, const Span& b) { return a.start < b.start; });
        // The chain: the columns read that stand in the packet's order from its first on.
        const char* p = skipSpaceAndComments(m_content);
        size_t k = 0;
        std::vector<size_t> starts;
        for (auto at = all.begin(); k < m_fields.size(); ++k) {
            at = std::lower_bound(at, all.end(), offset(p),
                                  [](const Span& s, size_t o) { return s.start < o; });
            if (at == all.end() || at->start != offset(p) || at->field != k) break;
            starts.push_back(at->start);
            p = m_begin + (at->next - m_offsetBase);
        }
        if (k < m_fields.size()) {
            for (const std::vector<Fault>& list : faults) {
                for (const Fault& fault : list) {
                    if (fault.start != offset(p) || fault.field != k) continue;
                    try {
                        std::rethrow_exception(fault.error);
                    } catch (const Error&) {
                        throw;
                    } catch (const MisplacedPart&) {
                        // Field k's column was claimed by a read that the packet's order does not hold.
                    }
                }
            }
        }
        readFrom(p, k, rows, &starts);
        // Cells written by a read of what only looked like a COLUMN are not the packet's.
        const auto chained = [&starts](size_t start) {
            return std::find(starts.begin(), starts.end(), start) != starts.end();
        };
        for (const Span& span : all)
            if (!chained(span.start)) throw MisplacedPart{};
        for (const std::vector<Fault>& list : faults)
            for (const Fault& fault : list)
                if (!chained(fault.start)) throw MisplacedPart{};
    }

    /// Sizes the target's columns that no packet field fills (left null).
    void sizeOthers(Table::BulkAppender& rows) const {
        std::vector<bool> filled(rows.columnCount(), false);
        for (const PacketField& field : m_fields)
            if (field.target >= 0) filled[static_cast<size_t>(field.target)] = true;
        for (size_t t = 0; t < filled.size(); ++t)
            if (!filled[t]) rows.sizeColumn(static_cast<int>(t));
    }

private:
    static constexpr size_t kNoField = std::string::npos;

    [[noreturn]] void failAt(const char* p, const std::string& what) const {
        fail(what + " at offset " + std::to_string(offset(p)));
    }
    [[noreturn]] static void cutShort() { fail("the file ends inside COLUMNDATA (it is cut short)"); }
    size_t offset(const char* p) const { return m_offsetBase + static_cast<size_t>(p - m_begin); }

    bool startsWith(const char* p, std::string_view text) const {
        return static_cast<size_t>(m_end - p) >= text.size() && std::memcmp(p, text.data(), text.size()) == 0;
    }
    /// "<NAME" followed by a blank, '>' or '/'.
    bool isElement(const char* p, std::string_view name) const {
        return static_cast<size_t>(m_end - p) > name.size() + 1 && *p == '<' &&
               std::memcmp(p + 1, name.data(), name.size()) == 0 &&
               (isSpace(p[name.size() + 1]) || p[name.size() + 1] == '>' || p[name.size() + 1] == '/');
    }
    bool isClose(const char* p, std::string_view name) const {
        return static_cast<size_t>(m_end - p) > name.size() + 2 && p[0] == '<' && p[1] == '/' &&
               std::memcmp(p + 2, name.data(), name.size()) == 0 &&
               (isSpace(p[name.size() + 2]) || p[name.size() + 2] == '>');
    }

    const char* skipSpaceAndComments(const char* p) const {
        while (true) {
            while (p < m_end && isSpace(*p)) ++p;
            if (!startsWith(p, "<!--")) return p;
            const char* q = p + 4;
            while (true) {
                q = static_cast<const char*>(std::memchr(q, '-', static_cast<size_t>(m_end - q)));
                if (!q || m_end - q < 3) cutShort();
                if (q[1] == '-' && q[2] == '>') break;
                ++q;
            }
            p = q + 3;
        }
    }

    /// The first "<COLUMN" element start in [p, to), null when none is.
    const char* columnStartIn(const char* p, const char* to) const {
        while ((p = static_cast<const char*>(std::memchr(p, '<', static_cast<size_t>(to - p)))) != nullptr) {
            if (isElement(p, "COLUMN")) return p;
            ++p;
        }
        return nullptr;
    }

    /// "</NAME" seen: its '>' (after optional blanks); returns what follows.
    const char* expectClose(const char* p, std::string_view name) const {
        p += 2 + name.size();
        while (p < m_end && isSpace(*p)) ++p;
        if (p == m_end) cutShort();
        if (*p != '>') failAt(p, "expected </" + std::string(name) + ">");
        return p + 1;
    }

    /// The attributes of an element from just after its name to its '>' ("/>": `empty`); the
    /// value of the attribute `wanted`, with its references replaced. Returns what follows.
    const char* tag(const char* p, std::string_view wanted, std::optional<std::string>& value,
                    bool& empty) const {
        if (p >= m_end) cutShort();
        if (!isSpace(*p) && *p != '>' && *p != '/') failAt(p, "unexpected element");
        while (true) {
            while (p < m_end && isSpace(*p)) ++p;
            if (p >= m_end) cutShort();
            if (*p == '>') {
                empty = false;
                return p + 1;
            }
            if (*p == '/') {
                if (m_end - p < 2) cutShort();
                if (p[1] != '>') failAt(p, "malformed element");
                empty = true;
                return p + 2;
            }
            const char* nameStart = p;
            while (p < m_end && *p != '=' && !isSpace(*p) && *p != '>' && *p != '/') ++p;
            const std::string_view name(nameStart, static_cast<size_t>(p - nameStart));
            while (p < m_end && isSpace(*p)) ++p;
            if (p >= m_end) cutShort();
            if (*p != '=' || name.empty()) failAt(p, "malformed attribute");
            ++p;
            while (p < m_end && isSpace(*p)) ++p;
            if (p >= m_end) cutShort();
            const char quote = *p;
            if (quote != '"' && quote != '\'') failAt(p, "malformed attribute");
            ++p;
            const char* close =
                static_cast<const char*>(std::memchr(p, quote, static_cast<size_t>(m_end - p)));
            if (!close) cutShort();
            if (name == wanted) {
                std::string scratch, error;
                std::string_view decoded;
                if (!decodePacketAttribute(std::string_view(p, static_cast<size_t>(close - p)), scratch,
                                           decoded, error))
                    fail(error);
                value = std::string(decoded);
            }
            p = close + 1;
        }
    }

    /// Reads the COLUMN element at p into the rows' cells of its field: the field `expected` (its
    /// place in the field order), or with kNoField whichever field it names, which `claimed` then
    /// hands to one reader only. Sets f; returns what follows the element.
    const char* column(const char* p, size_t expected, size_t& f, Table::BulkAppender& rows,
                       std::vector<std::atomic<bool>>* claimed = nullptr) const {
        const char* const start = p;
        std::optional<std::string> attrname;
        bool empty = false;
        p = tag(p + 7, "attrname", attrname, empty);
        const std::string found = attrname.value_or("");
        if (expected != kNoField) {
            if (expected >= m_fields.size()) fail(column_fault::wrongColumn(expected, "", found));
            if (found != m_fields[expected].name)
                fail(column_fault::wrongColumn(expected, m_fields[expected].name, found));
            f = expected;
        } else {
            size_t named = 0;
            while (named < m_fields.size() && m_fields[named].name != found) ++named;
            if (named == m_fields.size() || (*claimed)[named].exchange(true)) throw MisplacedPart{};
            f = named;
        }
        const std::string& field = m_fields[f].name;
        const auto quick = m_fields[f].quick;
        // Sized just before it is filled, so that its cells are still in the processor's cache;
        // the cells read in place are written there once, every one of them (or the read fails).
        if (m_fields[f].target >= 0) {
            if (!empty && quick != PacketField::Quick::None)
                rows.sizeColumnUnwritten(m_fields[f].target);
            else
                rows.sizeColumn(m_fields[f].target);
        }
        RowScanner cells(rows, 0, m_rows, m_fields);
        cells.readColumnText();
        size_t r = 0;
        if (empty) {
            // No text: no values when there are no rows, else one null.
            if (m_rows > 0) {
                cells.columnValue(f, {}, 0);
                r = 1;
            }
        } else {
            if (p > m_limit) cutShort();
            if (!(m_rows == 0 && *p == '<')) {
                if (quick == PacketField::Quick::Real)
                    p = realValues(p, f, cells, r);
                else if (quick == PacketField::Quick::Integer)
                    p = integerValues(p, f, cells, r);
                else if (quick == PacketField::Quick::Date)
                    p = dateValues(p, f, cells, r);
                else
                    p = values(p, f, cells, r);
            }
            if (p == m_limit) cutShort();
            if (!isClose(p, "COLUMN")) fail(column_fault::notText(field));
            p = expectClose(p, "COLUMN");
        }
        if (r < m_rows) fail(column_fault::valueCount(field, false, m_rows));
        release(start, p);
        return p;
    }

    /// Drops the mapping's pages within [from, to), read already, from the process (they stay in
    /// the file cache), so that the load's peak memory is the table's rather than the table's and
    /// the file's.
    void release(const char* from, const char* to) const {
        if (m_mapped) FileMapping::releasePages(from, to);
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool endsValue(char c) { return c == '\n' || c == '<' || c == '\r'; }

    /// The end of the value at p: the line break or '<' after it.
    static const char* valueEnd(const char* p) {
        while (!endsValue(*p)) ++p;
        return p;
    }

    /// After a value ending at q (a line break or '<'): where the next value starts, or q itself
    /// at the end of the text ('<').
    static const char* nextValue(const char* q) {
        if (*q == '<') return q;
        const char* p = q + 1;
        if (*q == '\r' && *p == '\n') ++p;
        return p;
    }

    /// Whether the value at q is `length` bytes equal to those at `text` (an earlier value of the
    /// mapping), then ended.
    bool sameText(const char* q, const char* text, size_t length) const {
        // Words of eight bytes where the mapping has them past q (the text before q has them),
        // their first `length` bytes compared.
        if (std::endian::native == std::endian::little && length <= 16 && m_limit - q > 16) {
            uint64_t a[2], b[2];
            std::memcpy(a, q, 16);
            std::memcpy(b, text, 16);
            const uint64_t low = length >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * length)) - 1;
            const uint64_t high = length <= 8    ? 0
                                  : length >= 16 ? ~uint64_t{0}
                                                 : (uint64_t{1} << (8 * (length - 8))) - 1;
            if (((a[0] ^ b[0]) & low) != 0 || ((a[1] ^ b[1]) & high) != 0) return false;
        } else if (m_limit - q <= static_cast<ptrdiff_t>(length) || std::memcmp(q, text, length) != 0) {
            return false;
        }
        return endsValue(q[length]);
    }

    /// Values of any field, each checked and stored by the row reader's cell path; returns the '<'
    /// that ends the text, with r the number of values.
    const char* values(const char* p, size_t f, RowScanner& cells, size_t& r) const {
        bool afterLine = false;  // a repeat must follow a line
        while (true) {
            const char* q = valueEnd(p);
            const std::string_view line(p, static_cast<size_t>(q - p));
            if (m_repeats && *p == '*') {
                // The line before stored the same cell as each of these would.
                const size_t more = repeatCount(line, f, r, afterLine);
                if (cells.target(f) >= 0) cells.out().repeatCell(cells.target(f), r - 1, more);
                r += more;
                afterLine = false;
            } else {
                if (r >= m_rows) fail(column_fault::valueCount(m_fields[f].name, true, m_rows));
                if (q != p) cells.columnValue(f, line, r);
                ++r;
                afterLine = true;
            }
            p = nextValue(q);
            if (p == q) return p;
        }
    }

    /// The count of the repeat `line` in field f at row r (afterLine: a line precedes it), checked.
    size_t repeatCount(std::string_view line, size_t f, size_t r, bool afterLine) const {
        size_t more = 0;
        if (!readPacketRepeat(line, more)) fail(column_fault::badRepeat(m_fields[f].name, line));
        if (!afterLine) fail(column_fault::repeatOfNothing(m_fields[f].name));
        if (more > m_rows - r) fail(column_fault::valueCount(m_fields[f].name, true, m_rows));
        return more;
    }

    /// Values of a field whose common values `read` takes and writes in place: read(q, cell) reads
    /// the value at q that ends at a line break or '<', and when it takes it writes the cell and
    /// moves q to its end. Any other value takes the cell path.
    template <class Cell, class Read>
    const char* valuesInPlace(const char* p, size_t f, RowScanner& cells, size_t& r, Cell* const into,
                              const Read& read) const {
        uint8_t* const null = cells.out().nullFlags(cells.target(f));
        // The last value read in place: a column of a provider's file mostly repeats its line
        // (weekly figures, a region's constants), and the same text gives the same cell.
        const char* last = nullptr;
        size_t lastLength = 0, lastRow = 0;
        bool afterLine = false;
        while (true) {
            const char* q = p;
            if (m_repeats && *q == '*') {
                // N more of the line before: its cell and null state.
                q = valueEnd(p);
                const size_t more =
                    repeatCount(std::string_view(p, static_cast<size_t>(q - p)), f, r, afterLine);
                std::fill_n(into + r, more, into[r - 1]);
                std::fill_n(null + r, more, null[r - 1]);
                r += more;
                afterLine = false;
            } else {
                if (r >= m_rows) fail(column_fault::valueCount(m_fields[f].name, true, m_rows));
                if (endsValue(*q)) {
                    into[r] = Cell{};
                    null[r] = 1;
                } else {
                    if (last && sameText(q, last, lastLength)) {
                        into[r] = into[lastRow];
                        null[r] = 0;
                        q += lastLength;
                    } else if (const char* const start = q; read(q, into[r])) {
                        null[r] = 0;
                        last = start;
                        lastLength = static_cast<size_t>(q - start);
                        lastRow = r;
                    } else {
                        q = valueEnd(p);
                        cells.columnValue(f, std::string_view(p, static_cast<size_t>(q - p)), r);
                    }
                }
                ++r;
                afterLine = true;
            }
            p = nextValue(q);
            if (p == q) return p;
        }
    }

    /// Values of a Double or Currency field stored in a field of its type: plain decimals whose
    /// digits fit in 53 bits are read in place, exactly as detail::quickDecimal reads them.
    const char* realValues(const char* p, size_t f, RowScanner& cells, size_t& r) const {
        return valuesInPlace(p, f, cells, r, cells.out().realCells(cells.target(f)),
                             [](const char*& at, double& cell) {
                                 const char* q = at;
                                 const bool negative = *q == '-';
                                 q += negative;
                                 const char* const digits = q;
                                 uint64_t m = 0;
                                 while (isDigit(*q)) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
                                 const size_t whole = static_cast<size_t>(q - digits);
                                 bool point = false;
                                 size_t fraction = 0;
                                 if (*q == '.') {
                                     point = true;
                                     const char* const first = ++q;
                                     while (isDigit(*q)) m = m * 10 + static_cast<uint64_t>(*q++ - '0');
                                     fraction = static_cast<size_t>(q - first);
                                 }
                                 if (!endsValue(*q) || whole == 0 || (point && fraction == 0) ||
                                     whole + fraction > 19 || m > (uint64_t{1} << 53))
                                     return false;
                                 const double v = static_cast<double>(m) / detail::kPow10[fraction];
                                 cell = negative ? -v : v;
                                 at = q;
                                 return true;
                             });
    }

    /// Values of an Int64 field stored in a field of its type: up to 18 digits with an optional
    /// '-' are read in place.
    const char* integerValues(const char* p, size_t f, RowScanner& cells, size_t& r) const {
        return valuesInPlace(p, f, cells, r, cells.out().integerCells(cells.target(f)),
                             [](const char*& at, int64_t& cell) {
                                 const char* q = at;
                                 const bool negative = *q == '-';
                                 q += negative;
                                 const char* const digits = q;
                                 int64_t v = 0;
                                 while (isDigit(*q) && q - digits < 18) v = v * 10 + (*q++ - '0');
                                 if (!endsValue(*q) || q == digits) return false;
                                 cell = negative ? -v : v;
                                 at = q;
                                 return true;
                             });
    }

    /// Values of a Date field stored in a Date field: "YYYYMMDD" is read in place, to the serial
    /// readPacketDate gives it; the days of one month (a region's dates run on day by day) take
    /// the month's serial from the day before.
    const char* dateValues(const char* p, size_t f, RowScanner& cells, size_t& r) const {
        char month[6] = {};  // the last month read: its "YYYYMM"
        int64_t firstDay = 0;
        int days = 0;
        return valuesInPlace(p, f, cells, r, cells.out().realCells(cells.target(f)),
                             [&](const char*& at, double& cell) {
                                 const char* const q = at;
                                 for (int i = 0; i < 8; ++i)
                                     if (!isDigit(q[i])) return false;
                                 if (!endsValue(q[8])) return false;
                                 if (std::memcmp(q, month, 6) != 0) {
                                     if (!readPacketMonth(std::string_view(q, 6), firstDay, days))
                                         return false;
                                     std::memcpy(month, q, 6);
                                 }
                                 const int day = (q[6] - '0') * 10 + (q[7] - '0');
                                 if (day < 1 || day > days) return false;
                                 cell = static_cast<double>(firstDay + day - 1);
                                 at = q + 8;
                                 return true;
                             });
    }

    /// After "</COLUMNDATA>": "</DATAPACKET>", and nothing but blanks, comments and processing
    /// instructions around it.
    void checkEnd(const char* p) const {
        const auto skipMisc = [this](const char* q) {
            while (true) {
                q = skipSpaceAndComments(q);
                if (!startsWith(q, "<?")) return q;
                const char* close =
                    static_cast<const char*>(std::memchr(q, '>', static_cast<size_t>(m_end - q)));
                if (!close) fail("the file ends before the end of DATAPACKET (it is cut short)");
                q = close + 1;
            }
        };
        p = skipMisc(p);
        if (!std::memchr(p, '>', static_cast<size_t>(m_end - p)))
            fail("the file ends before the end of DATAPACKET (it is cut short)");
        if (!isClose(p, "DATAPACKET")) failAt(p, "expected </DATAPACKET>");
        p = skipMisc(expectClose(p, "DATAPACKET"));
        if (p != m_end) fail("content after the end of DATAPACKET");
    }

    const char* m_begin;
    const char* m_end;
    size_t m_offsetBase;
    const std::vector<PacketField>& m_fields;
    const char* m_limit = nullptr;
    bool m_repeats = false;             ///< REPEATS="1": a line "*N" stands for N more of the line before
    const char* m_content = nullptr;    ///< after "<COLUMNDATA ...>"; null for "<COLUMNDATA .../>"
    const char* m_afterOpen = nullptr;  ///< after the COLUMNDATA start tag
    size_t m_rows = 0;
    bool m_mapped = false;
};

/// Reads COLUMNDATA, from "<COLUMNDATA" at `at` to the end of the file, into `target`: by two
/// threads when it is large (each taking columns as they come), else (and after any fault, for
/// the right message) by one.
void readColumnData(const File& file, size_t at, const std::vector<PacketField>& fields, Table& target) {
    const Mapping map(file, at, file.size(), false);
    const size_t size = file.size() - at;
    ColumnData data(map.data(), map.data() + size, at, fields, map.mapped());
    // Repeated lines make a packet of many cells small: its cells count too.
    const bool large = size >= kParallelFrom || data.rows() * fields.size() >= kParallelCells;
    if (large && parallel::hardwareThreads() >= 2) {
        try {
            Table::BulkAppender rows(target, data.rows(), Table::BulkAppender::kInParts);
            data.readInParallel(rows, kColumnBlock);
            rows.finish();
            return;
        } catch (const MisplacedPart&) {
            // No fault: a comment held a column's text. One thread reads it all in order.
            target.emptyTable();
        } catch (...) {
            target.emptyTable();
            throw;
        }
    }
    try {
        Table::BulkAppender rows(target, data.rows(), Table::BulkAppender::kInParts);
        data.readAll(rows);
        rows.finish();
    } catch (...) {
        // Cells read in place are written once, without zeros before them: rows cut short by a
        // fault are not left behind.
        target.emptyTable();
        throw;
    }
}

}  // namespace

namespace {

/// The one read of a packet, from a file or a text.
void readPacket(const File& file, Table& target, const PacketHandlers& handlers) {
    const size_t fileSize = file.size();
    // The text read so far: a file's copied (headCopy), a text's in place.
    std::string headCopy;
    std::string_view head;
    size_t rowData = std::string::npos;
    // The METADATA's fields: the target's set up from them, then matched to them.
    const auto takeFields = [&](const std::vector<FieldDef>& defs) {
        if (handlers.fields) handlers.fields(defs);
        std::vector<PacketField> fields = matchFields(defs, target);
        if (handlers.missing) {
            for (int f = 0; f < target.fieldCount(); ++f) {
                if (std::none_of(fields.begin(), fields.end(),
                                 [&](const PacketField& p) { return p.target == f; }))
                    handlers.missing(target.field(f).name);
            }
        }
        return fields;
    };
    // The head: everything before the ROWDATA element. A "<ROWDATA" that is not that element (in a
    // comment, a processing instruction or an attribute value) leaves a head that does not parse:
    // the next one is tried, as the element may stand further on.
    std::vector<FieldDef> defs;
    std::string firstFault;
    size_t searchFrom = 0;
    for (int candidate = 0;; ++candidate) {
        while (true) {
            // The rows: a ROWDATA or a COLUMNDATA element, whichever comes first.
            rowData = std::min(head.find("<ROWDATA", searchFrom), head.find("<COLUMNDATA", searchFrom));
            if (rowData != std::string::npos) break;
            searchFrom = head.size() >= 11 ? head.size() - 11 : 0;
            const size_t at = head.size();
            const size_t want = std::min(kChunk, fileSize - at);
            if (want == 0) break;
            if (file.text()) {
                head = std::string_view(file.text(), at + want);
            } else {
                headCopy.resize(at + want);
                const size_t got = file.read(at, headCopy.data() + at, want);
                headCopy.resize(at + got);
                head = headCopy;
                if (got == 0) break;
            }
            if (head.size() > kMaxPrefix) {
                if (!firstFault.empty()) throw Error(firstFault);
                fail("no ROWDATA element in the first " + std::to_string(kMaxPrefix >> 20) + " MB");
            }
        }
        if (rowData == std::string::npos) {
            // No rows at all (or not a packet): the whole text is small; pugixml checks it.
            try {
                defs = readPacketFields(head);
            } catch (const Error&) {
                if (!firstFault.empty()) throw Error(firstFault);
                throw;
            }
            takeFields(defs);
            pugi::xml_document doc;
            const auto result = doc.load_buffer(
                head.data(), head.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
            if (!result)
                fail(std::string(result.description()) + " at offset " + std::to_string(result.offset));
            // Rows before METADATA, where they are not looked for, are refused rather than dropped.
            for (const pugi::xml_node node : doc.child("DATAPACKET").children()) {
                const std::string_view name = node.name();
                if (name == "ROWDATA" || name == "COLUMNDATA")
                    fail("expected </DATAPACKET> after " + std::string(name));
            }
            return;
        }
        try {
            defs = readPacketFields(std::string(head.substr(0, rowData)) + "<ROWDATA/></DATAPACKET>");
            break;
        } catch (const Error& e) {
            if (firstFault.empty()) firstFault = e.what();
            if (candidate >= kMaxRowDataCandidates) throw Error(firstFault);
            searchFrom = rowData + 8;
        }
    }
    const std::vector<PacketField> fields = takeFields(defs);
    if (head.compare(rowData, 11, "<COLUMNDATA") == 0) {
        headCopy = std::string();
        readColumnData(file, rowData, fields, target);
        return;
    }

    // A row count estimate from the rows in the first chunk and the file size.
    size_t perRow = 0;
    {
        const std::string_view rows = head.substr(rowData);
        size_t count = 0;
        for (size_t at = rows.find("<ROW"); at != std::string_view::npos; at = rows.find("<ROW", at + 4))
            ++count;
        if (count > 16) perRow = rows.size() / count;
    }
    // Generous: rows further on may be shorter, and reserved storage costs nothing until it is used.
    const auto estimate = [perRow](size_t bytes) { return perRow ? bytes / perRow * 3 / 2 + 64 : 0; };
    headCopy = std::string();

    std::vector<char> buffer;
    // The rows by one thread, the columns grown as they come.
    const auto readGrowing = [&] {
        RowScanner scanner(target, fields, estimate(fileSize - rowData));
        readPart(file, rowData, fileSize, true, true, scanner, buffer,
                 file.text() ? file.text() + rowData : nullptr);
        scanner.finish();
    };
    // A large ROWDATA is read in blocks of about kBlock bytes by two threads, each block's rows in
    // their place in file order.
    if (fileSize - rowData >= kParallelFrom && parallel::hardwareThreads() >= 2) {
        const std::optional<RowsFrom> rest = readInParallel(file, rowData, fields, target);
        if (!rest) return;
        target.emptyTable();
        if (rest->offset != rowData) {
            // The first fault, if any, is at or after the rest's start: read the rest for it.
            RowScanner scanner(target, fields, 0);
            scanner.numberRowsFrom(rest->rowsBefore);
            readPart(file, rest->offset, fileSize, false, true, scanner, buffer);
            scanner.finish();
            // None: a comment held a row's text, and the rows are read again in order.
            target.emptyTable();
        }
        return readGrowing();
    }
    // Else one thread reads them, counted first so that the target's columns are sized once.
    {
        const Mapping map(file, rowData, fileSize, false);
        const char* const rows = map.data();
        const char* const end = rows + (fileSize - rowData);
        const size_t count = countRowStarts(rows, end, end);
        Table::BulkAppender appender(target, count, Table::BulkAppender::kInParts);
        appender.sizeColumns(0, 1);
        RowScanner scanner(appender, 0, count, fields);
        readPart(file, rowData, fileSize, true, true, scanner, buffer, rows);
        if (scanner.rows() == count) {
            appender.finish();
            return;
        }
    }
    // A comment held a row's text, and was counted as a row.
    target.emptyTable();
    readGrowing();
}

}  // namespace

void readPacketFile(const std::string& path, Table& target, const PacketHandlers& handlers) {
    const File file(path);
    if (file.size() > kSmallFile) return readPacket(file, target, handlers);
    // A small file is read whole and at once: cheaper than a mapping.
    std::string text(file.size(), '\0');
    size_t got = 0;
    for (size_t n; got < text.size() && (n = file.read(got, text.data() + got, text.size() - got)) > 0;)
        got += n;
    text.resize(got);
    readPacket(File(File::InMemory{}, text), target, handlers);
}

void readPacketText(std::string_view xml, Table& target, const PacketHandlers& handlers) {
    readPacket(File(File::InMemory{}, xml), target, handlers);
}

std::vector<FieldDef> readPacketFields(std::string_view packetHead) {
    pugi::xml_document doc;
    const pugi::xml_parse_result result = parsePacket(doc, packetHead.data(), packetHead.size());
    std::vector<FieldDef> fields;
    readFieldsOf(doc, result, fields);
    return fields;
}

}  // namespace morvane
