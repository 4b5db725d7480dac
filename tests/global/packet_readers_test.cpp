// The reader of XML data packets, both ways into it: the table's load of a packet text
// (Table::loadFromXmlText, into the packet's own fields) and the global data's read of a file into
// a table of given fields (readPacketFile). Fed the same cells, both take and refuse the same ones,
// with the same values, and refuse with the message recorded for each.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/packet_reader.h"
#include "core/table.h"
#include "global/owid_data.h"
#include "global/owid_store.h"
#include "test_util.h"

namespace morvane {
namespace {

const std::string kHead =
    R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="I4" fieldtype="i4"/><FIELD attrname="I8" fieldtype="i8"/>)"
    R"(<FIELD attrname="R" fieldtype="r8"/><FIELD attrname="M" fieldtype="r8" SUBTYPE="Money"/>)"
    R"(<FIELD attrname="D" fieldtype="date"/><FIELD attrname="T" fieldtype="dateTime"/>)"
    R"(<FIELD attrname="S" fieldtype="string" WIDTH="5"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";

struct CellCase {
    const char* field;
    std::string text;  ///< as written between the quotes
    bool taken;
    /// What a refusal says after "Invalid XML data packet: ", when it is not that row 1 has the
    /// invalid value `text` for `field`.
    std::string refusal = {};
    std::string columnRefusal = {};  ///< the same for the text as a line of a COLUMN, where it differs
};

const std::vector<CellCase>& cellCases() {
    static const std::vector<CellCase> cases = {
        {"I4", "12", true},
        {"I4", "-2147483648", true},
        {"I4", "2147483647", true},
        {"I4", "2147483648", false},
        {"I4", "+5", false},
        {"I4", " 5", false},
        {"I4", "5.0", false},
        {"I4", "1e3", false},
        {"I4", "", false},
        {"I4", "0x10", false},
        {"I4", "&#49;2", true},
        {"I8", "9223372036854775807", true},
        {"I8", "-9223372036854775808", true},
        {"I8", "123456789012345678", true},
        {"I8", "9223372036854775808", false},
        {"I8", "99999999999999999999", false},
        {"I8", "12a", false},
        {"R", "0.25", true},
        {"R", "-1e-05", true},
        {"R", "1.7976931348623157e+308", true},
        {"R", "5e-324", true},
        {"R", "0.1000000000000000055511151231257827", true},
        {"R", "inf", true},
        {"R", "-inf", true},
        {"R", "1e400", false},
        {"R", "1,5", false},
        {"R", "", false},
        {"R", "--1", false},
        {"R", "1.5 ", false},
        {"M", "1234.5678", true},
        {"M", "12.5x", false},
        {"D", "20200101", true},
        {"D", "20200229", true},
        {"D", "99991231", true},
        {"D", "20210229", false},
        {"D", "20201301", false},
        {"D", "00000101", false},
        {"D", "2020-01-01", false},
        {"D", "20200101T12:00:00", false},  // a date has no time of day
        {"D", "2020010", false},
        {"T", "20200101", true},
        {"T", "20200101T12:34:56", true},
        {"T", "20200101T23:59:59999", true},
        {"T", "20200101Txx:yy:zz", false},
        {"T", "20200101T25:61:61", false},
        {"T", "20200101T23:59:60", false},
        {"T", "20200101T24:00:00", false},
        {"T", "20200101T", false},
        {"T", "20200101T12:34:5", false},
        {"T", "20200101T12:34:56.789", false},
        {"T", "20200101 12:34:56", false},
        {"S", "abcdefgh", true},
        {"S", "ab&amp;c&lt;&gt;", true},
        {"S", "caf&#233;s", true},
        {"S", "caf&#xE9;", true},
        {"S", "x&#9;y", true},
        {"S", "tab\there", true},
        {"S", "cr\r\nlf", true},
        {"S", "a&foo;b", false, "unknown entity '&foo;'"},
        {"S", "a&amp", false, "unterminated entity reference"},
        {"S", "a&#0;", false, "invalid character reference '&#0;'"},
        {"S", "a&#xD800;", false, "invalid character reference '&#xD800;'"},
        {"S", "a&#x110000;", false, "invalid character reference '&#x110000;'"},
        {"S", "a<b", false, "'<' inside an attribute value",
         "the COLUMN of field 'S' holds something other than text"},
        {"S", std::string("a\0b", 3), false, "a NUL byte inside an attribute value",
         "a NUL byte inside a COLUMN's text"},
        {"S", "", true},
        {"S", "\xCF\xCF\xCF", true},
    };
    return cases;
}

/// The message that refuses the case's cell, in a ROW's attribute or a COLUMN's line; "" when taken.
std::string refusalOf(const CellCase& c, bool inColumn) {
    if (c.taken) return "";
    std::string detail = inColumn && !c.columnRefusal.empty() ? c.columnRefusal : c.refusal;
    if (detail.empty()) detail = "row 1 has the invalid value '" + c.text + "' for field '" + c.field + "'";
    return "Invalid XML data packet: " + detail;
}

/// How one read ended: its message, or the first row's cells.
struct Outcome {
    std::string error;
    std::vector<Value> row;
    int rows = 0;
    int rowsLeft = 0;  ///< rows the read of a file left in its table after a fault
};

std::string packetWith(const CellCase& c, char quote) {
    std::string xml = kHead + "<ROW " + c.field + "=" + quote + c.text + quote + "/>";
    // More rows behind it, so that the reader's quick path sees the cell too.
    for (int i = 0; i < 20; ++i) xml += R"(<ROW I4="1"/>)";
    return xml + "</ROWDATA></DATAPACKET>";
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

Outcome byTable(const std::string& xml) {
    Outcome out;
    Table t;
    try {
        t.loadFromXmlText(xml);
    } catch (const Error& e) {
        out.error = e.what();
        return out;
    }
    out.rows = t.rowCount();
    for (int f = 0; f < t.fieldCount() && out.rows > 0; ++f) out.row.push_back(t.valueAt(0, f));
    return out;
}

Outcome byStream(const std::string& xml, const std::string& path, const std::string& skipped = {}) {
    test::writeText(path, xml);
    Outcome out;
    Table t;
    std::vector<FieldDef> fields = Table::packetFields(kHead + "</ROWDATA></DATAPACKET>");
    // A field the target lacks: its cells are skipped, but checked as a field it has.
    std::erase_if(fields, [&](const FieldDef& def) { return def.name == skipped; });
    t.setFields(fields);
    t.open();
    try {
        readPacketFile(path, t, {});
    } catch (const Error& e) {
        out.error = e.what();
        out.rowsLeft = t.rowCount();
        return out;
    }
    out.rows = t.rowCount();
    for (int f = 0; f < t.fieldCount() && out.rows > 0; ++f) out.row.push_back(t.valueAt(0, f));
    return out;
}

/// The read of a packet file into `into` (kHead's fields): its message, if any.
std::string streamInto(Table& into, const std::string& xml, const std::string& path) {
    test::writeText(path, xml);
    into.setFields(Table::packetFields(kHead + "</ROWDATA></DATAPACKET>"));
    into.open();
    try {
        readPacketFile(path, into, {});
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

TEST(PacketReaders, TakeAndRefuseTheSameCells) {
    test::TempDir dir;
    for (const CellCase& c : cellCases()) {
        for (const char quote : {'"', '\''}) {
            SCOPED_TRACE(std::string(c.field) + "=" + quote + c.text + quote);
            const std::string xml = packetWith(c, quote);
            const Outcome table = byTable(xml);
            const Outcome stream = byStream(xml, dir.file("cell.xml"));
            EXPECT_EQ(table.error.empty(), c.taken) << table.error;
            EXPECT_EQ(table.error, refusalOf(c, false));
            EXPECT_EQ(stream.error, table.error);
            EXPECT_EQ(stream.rows, table.rows);
            EXPECT_EQ(stream.row, table.row);
            const Outcome skipping = byStream(xml, dir.file("cell.xml"), c.field);
            EXPECT_EQ(skipping.error, stream.error);
        }
    }
}

/// kHead's fields a COLUMN each, over 21 rows: `text` as row 1 of `field`, then "1" in I4 and
/// nulls elsewhere.
std::string columnPacketWith(const CellCase& c) {
    std::string xml = kHead.substr(0, kHead.find("<ROWDATA>")) + R"(<COLUMNDATA ROWS="21">)";
    for (const char* field : {"I4", "I8", "R", "M", "D", "T", "S"}) {
        xml += std::string("\n<COLUMN attrname=\"") + field + "\">";
        xml += field == std::string(c.field) ? c.text : std::string();
        for (int i = 0; i < 20; ++i) xml += field == std::string("I4") ? "\n1" : "\n";
        xml += "</COLUMN>";
    }
    return xml + "\n</COLUMNDATA></DATAPACKET>";
}

TEST(PacketReaders, TakeAndRefuseTheSameCellsInColumns) {
    test::TempDir dir;
    for (const CellCase& c : cellCases()) {
        // A line break ends a value in a column.
        if (c.text.find_first_of("\r\n") != std::string::npos) continue;
        SCOPED_TRACE(std::string(c.field) + ": " + c.text);
        const std::string xml = columnPacketWith(c);
        const Outcome table = byTable(xml);
        const Outcome stream = byStream(xml, dir.file("cell.xml"));
        // An empty value is a null in a column, in any field.
        EXPECT_EQ(table.error.empty(), c.taken || c.text.empty()) << table.error;
        EXPECT_EQ(table.error, c.text.empty() ? "" : refusalOf(c, true));
        EXPECT_EQ(stream.error, table.error);
        EXPECT_EQ(stream.rows, table.rows);
        EXPECT_EQ(stream.row, table.row);
        const Outcome skipping = byStream(xml, dir.file("cell.xml"), c.field);
        EXPECT_EQ(skipping.error, stream.error);
        EXPECT_EQ(stream.rowsLeft, 0);  // no rows cut short by the fault
        if (c.taken && table.error.empty()) {
            // The value a column gives is the value a ROW attribute gives.
            const Outcome rows = byTable(packetWith(c, '"'));
            if (c.text.find('\t') == std::string::npos) {
                EXPECT_EQ(table.row, rows.row);
            }
        }
    }
}

// Both ways refuse a malformed COLUMNDATA with the message recorded (faults of the XML itself add
// where they are), and take the odd forms XML allows.
TEST(PacketReaders, AgreeOnTheShapeOfColumns) {
    test::TempDir dir;
    const std::string head = kHead.substr(0, kHead.find("<ROWDATA>"));
    const auto packet = [&](const std::string& rows, const std::vector<std::string>& texts) {
        std::string xml = head + "<COLUMNDATA" + rows + ">";
        const char* names[] = {"I4", "I8", "R", "M", "D", "T", "S"};
        for (size_t i = 0; i < texts.size(); ++i)
            xml += std::string("<COLUMN attrname=\"") + (i < 7 ? names[i] : "X") + "\">" + texts[i] + "</COLUMN>";
        return xml + "</COLUMNDATA></DATAPACKET>";
    };
    const std::vector<std::string> two = {"1\n2", "3\n", "0.5\n", "\n1.25", "20200101\n", "\n", "a\nb"};
    const auto with = [&](size_t i, const std::string& text) {
        std::vector<std::string> texts = two;
        texts[i] = text;
        return texts;
    };
    struct Case {
        std::string name;
        std::string xml;
        std::string error;  ///< the start of both messages; empty: taken
        int rows;
    };
    const std::vector<Case> cases = {
        {"two rows", packet(R"( ROWS="2")", two), "", 2},
        {"no rows", packet(R"( ROWS="0")", std::vector<std::string>(7)), "", 0},
        {"one null row", packet(R"( ROWS='1')", std::vector<std::string>(7)), "", 1},
        {"CR LF line breaks", packet(R"( ROWS="2")", with(0, "1\r\n2")), "", 2},
        {"an empty COLUMN element",
         replaceFirst(packet(R"( ROWS="1")", std::vector<std::string>(7)),
                      R"(<COLUMN attrname="S"></COLUMN>)", R"(<COLUMN attrname="S"/>)"),
         "", 1},
        {"a comment between columns",
         replaceFirst(packet(R"( ROWS="2")", two), "<COLUMN attrname=\"I8\">",
                      "<!-- x --> <COLUMN attrname=\"I8\">"),
         "", 2},
        {"no ROWS", packet("", two), "Invalid XML data packet: COLUMNDATA has no valid ROWS", 0},
        {"ROWS of -1", packet(R"( ROWS="-1")", two), "Invalid XML data packet: COLUMNDATA has no valid ROWS",
         0},
        {"ROWS of 2^31", packet(R"( ROWS="2147483648")", two),
         "Invalid XML data packet: COLUMNDATA has no valid ROWS", 0},
        // More rows than the columns have lines for: refused before any room is made for them.
        {"ROWS beyond the text", packet(R"( ROWS="2000000000")", two),
         "Invalid XML data packet: COLUMNDATA has no valid ROWS", 0},
        {"a value too many", packet(R"( ROWS="2")", with(1, "1\n2\n3")),
         "Invalid XML data packet: the COLUMN of field 'I8' holds more values than ROWS (2)", 0},
        {"a value too few", packet(R"( ROWS="3")", two),
         "Invalid XML data packet: the COLUMN of field 'I4' holds fewer values than ROWS (3)", 0},
        {"a text with no rows", packet(R"( ROWS="0")", {"", "", "1", "", "", "", ""}),
         "Invalid XML data packet: the COLUMN of field 'R' holds more values than ROWS (0)", 0},
        {"a column missing", packet(R"( ROWS="2")", std::vector<std::string>(two.begin(), two.end() - 1)),
         "Invalid XML data packet: no COLUMN for field 'S'", 0},
        {"a column too many",
         packet(R"( ROWS="2")",
                [&] {
                    auto t = two;
                    t.push_back("1\n2");
                    return t;
                }()),
         "Invalid XML data packet: COLUMN 8 ('X') is beyond the fields", 0},
        {"columns out of order",
         replaceFirst(packet(R"( ROWS="2")", two), "<COLUMN attrname=\"I4\"", "<COLUMN attrname=\"I8\""),
         "Invalid XML data packet: COLUMN 1 is for 'I8', not for field 'I4'", 0},
        {"a name in another case",
         replaceFirst(packet(R"( ROWS="2")", two), "<COLUMN attrname=\"I4\"", "<COLUMN attrname=\"i4\""),
         "Invalid XML data packet: COLUMN 1 is for 'i4', not for field 'I4'", 0},
        {"a comment in a column", packet(R"( ROWS="2")", with(6, "a<!-- x -->\nb")),
         "Invalid XML data packet: the COLUMN of field 'S' holds something other than text", 0},
        {"CDATA in a column", packet(R"( ROWS="2")", with(6, "<![CDATA[a]]>\nb")),
         "Invalid XML data packet: the COLUMN of field 'S' holds something other than text", 0},
        {"an element in a column", packet(R"( ROWS="2")", with(6, "a\n<b/>")),
         "Invalid XML data packet: the COLUMN of field 'S' holds something other than text", 0},
        {"a bad value", packet(R"( ROWS="2")", with(3, "1\n1,5")),
         "Invalid XML data packet: row 2 has the invalid value '1,5' for field 'M'", 0},
        {"text between columns",
         replaceFirst(packet(R"( ROWS="2")", two), "<COLUMN attrname=\"I8\">", "x<COLUMN attrname=\"I8\">"),
         "Invalid XML data packet: text inside COLUMNDATA", 0},
        {"another element",
         replaceFirst(packet(R"( ROWS="2")", two), "<COLUMN attrname=\"I8\">",
                      "<ROW/><COLUMN attrname=\"I8\">"),
         "Invalid XML data packet: unexpected element", 0},
        // With REPEATS="1" a line "*N" stands for N more of the line before it.
        {"repeats",
         packet(R"( ROWS="4" REPEATS="1")",
                {"1\n*3", "\n*3", "0.5\n*2\n2", "1\n1\n*2", "20200101\n*3", "\n\n\n", "a\n*1\n&#42;1\n*1"}),
         "", 4},
        {"no repeats", packet(R"( ROWS="2" REPEATS="0")", with(6, "*1\n*2")), "", 2},
        {"a repeat beyond ROWS", packet(R"( ROWS="2" REPEATS="1")", with(1, "3\n*2")),
         "Invalid XML data packet: the COLUMN of field 'I8' holds more values than ROWS (2)", 0},
        {"repeats too few",
         packet(R"( ROWS="3" REPEATS="1")",
                {"1\n*2", "3\n*1", "0.5\n*2", "1\n*2", "20200101\n*2", "\n\n", "a\n*2"}),
         "Invalid XML data packet: the COLUMN of field 'I8' holds fewer values than ROWS (3)", 0},
        {"a repeat first", packet(R"( ROWS="2" REPEATS="1")", with(1, "*1\n3")),
         "Invalid XML data packet: the COLUMN of field 'I8' has a repeat that follows no line", 0},
        {"a repeat of a repeat", packet(R"( ROWS="3" REPEATS="1")", {"1\n*1\n*1", "", "", "", "", "", ""}),
         "Invalid XML data packet: the COLUMN of field 'I4' has a repeat that follows no line", 0},
        {"a repeat of none", packet(R"( ROWS="2" REPEATS="1")", with(2, "1\n*0")),
         "Invalid XML data packet: the COLUMN of field 'R' has the invalid repeat '*0'", 0},
        {"a repeat of text", packet(R"( ROWS="2" REPEATS="1")", with(6, "a\n*b")),
         "Invalid XML data packet: the COLUMN of field 'S' has the invalid repeat '*b'", 0},
        {"a repeat of a sign", packet(R"( ROWS="2" REPEATS="1")", with(0, "1\n*+1")),
         "Invalid XML data packet: the COLUMN of field 'I4' has the invalid repeat '*+1'", 0},
        {"a huge repeat", packet(R"( ROWS="2" REPEATS="1")", with(0, "1\n*99999999999999999999999")),
         "Invalid XML data packet: the COLUMN of field 'I4' has the invalid repeat "
         "'*99999999999999999999999'",
         0},
        {"REPEATS of 2", packet(R"( ROWS="2" REPEATS="2")", two),
         "Invalid XML data packet: COLUMNDATA has no valid REPEATS", 0},
        // Repeats let a short text hold many rows: refused, before any room is made for them, when
        // memory cannot hold their cells.
        {"ROWS beyond memory",
         packet(R"( ROWS="2000000000" REPEATS="1")", {"1\n*1999999999", "", "", "", "", "", ""}),
         "Invalid XML data packet: COLUMNDATA's 2000000000 ROWS need more memory than this computer can give",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome table = byTable(c.xml);
        const Outcome stream = byStream(c.xml, dir.file("columns.xml"));
        EXPECT_EQ(table.error.rfind(c.error, 0), 0u) << table.error;
        EXPECT_EQ(stream.error.rfind(c.error, 0), 0u) << stream.error;
        if (!c.error.empty()) continue;
        EXPECT_EQ(table.error, "");
        EXPECT_EQ(stream.error, "");
        EXPECT_EQ(table.rows, c.rows);
        EXPECT_EQ(stream.rows, c.rows);
        EXPECT_EQ(stream.row, table.row);
    }
    // Every row of the repeats, both ways: a value's own '*' is a reference.
    {
        const std::string& xml =
            cases[static_cast<size_t>(std::find_if(cases.begin(), cases.end(),
                                                   [](const Case& c) { return c.name == "repeats"; }) -
                                      cases.begin())]
                .xml;
        Table table;
        table.loadFromXmlText(xml);
        test::writeText(dir.file("repeats.xml"), xml);
        Table stream;
        stream.setFields(Table::packetFields(xml));
        stream.open();
        readPacketFile(dir.file("repeats.xml"), stream, {});
        const auto rows = test::allRows(table);
        EXPECT_EQ(test::allRows(stream), rows);
        std::vector<Value> texts, reals;
        for (const auto& row : rows) {
            texts.push_back(row.at(6));
            reals.push_back(row.at(2));
        }
        EXPECT_EQ(texts, (std::vector<Value>{Value(std::string("a")), Value(std::string("a")),
                                             Value(std::string("*1")), Value(std::string("*1"))}));
        EXPECT_EQ(reals, (std::vector<Value>{Value(0.5), Value(0.5), Value(0.5), Value(2.0)}));
    }
    // Both with ROWDATA: refused by both.
    const std::string both = replaceFirst(packet(R"( ROWS="2")", two), "</DATAPACKET>", "<ROWDATA/></DATAPACKET>");
    EXPECT_NE(byTable(both).error, "");
    EXPECT_NE(byStream(both, dir.file("both.xml")).error, "");
}

// Any table written a column per element reads back as it was written a row per element.
TEST(PacketReaders, ColumnsHoldWhatRowsHold) {
    test::TempDir dir;
    Table t;
    for (const FieldDef& def : Table::packetFields(kHead + "</ROWDATA></DATAPACKET>")) t.addField(def);
    t.open();
    const std::vector<std::vector<Value>> rows = {
        {Value(int64_t{-7}), Value(int64_t{1} << 40), Value(0.1), Value(1234.5678), Value(43831.0),
         Value(43831.5), Value(std::string("a\nb"))},
        {Value(), Value(), Value(-0.0), Value(), Value(), Value(), Value(std::string("x\ty&<>\r"))},
        {Value(int64_t{0}), Value(int64_t{-1}), Value(5e-324), Value(-1e300), Value(), Value(44000.25),
         Value(std::string("caf\xC3\xA9"))},
        {Value(), Value(), Value(std::numeric_limits<double>::infinity()), Value(), Value(), Value(),
         Value()},
        // Runs of equal cells, which the columns write once, and texts that start as a repeat does.
        {Value(int64_t{3}), Value(), Value(0.5), Value(), Value(), Value(), Value(std::string("*2"))},
        {Value(int64_t{3}), Value(), Value(0.5), Value(), Value(), Value(), Value(std::string("*2"))},
        {Value(int64_t{3}), Value(), Value(0.5), Value(), Value(), Value(), Value(std::string("*"))},
        {Value(int64_t{3}), Value(), Value(0.25), Value(), Value(), Value(), Value(std::string("*"))},
    };
    for (const auto& row : rows) t.appendRecord(row);
    Table byRows, byColumns;
    byRows.loadFromXmlText(t.toXml(PacketLayout::Rows));
    byColumns.loadFromXmlText(t.toXml(PacketLayout::Columns));
    EXPECT_EQ(test::allRows(byColumns), test::allRows(byRows));
    EXPECT_EQ(test::allRows(byColumns).at(1).at(6), Value(std::string("x\ty&<")));  // cut to WIDTH 5
    const std::string columns = t.toXml(PacketLayout::Columns);
    EXPECT_NE(columns.find("\n*3"), std::string::npos) << columns;  // the run of 3s in I4
    const Outcome stream = byStream(columns, dir.file("columns.xml"));
    EXPECT_EQ(stream.error, "");
    EXPECT_EQ(stream.rows, 8);
    EXPECT_EQ(stream.row, test::allRows(byRows).at(0));
}

// Columns that repeat their lines, as a provider's file does, with texts that share a start with
// the line before, lengths about a machine word, and a repeat as the last line of the file.
TEST(PacketReaders, RepeatedLinesReadToTheirValuesBothWays) {
    const std::vector<std::string> lines = {"12",
                                            "12",
                                            "123",
                                            "12",
                                            "1",
                                            "12",
                                            "13",
                                            "",
                                            "12",
                                            "-12",
                                            "-12",
                                            "12",
                                            "0.5",
                                            "0.5",
                                            "0.50",
                                            "0.5",
                                            "5",
                                            "0.5",
                                            "1234567",
                                            "1234567",
                                            "12345678",
                                            "12345678",
                                            "12345679",
                                            "123456789",
                                            "123456789",
                                            "1234567",
                                            "123456789012345",
                                            "123456789012345",
                                            "1234567890123456",
                                            "1234567890123456",
                                            "1234567890123457",
                                            "12345678901234567",
                                            "12345678901234567",
                                            "123456789012345678",
                                            "123456789012345678",
                                            "1.5e3",
                                            "1.5e3",
                                            "x",
                                            "x",
                                            "7",
                                            "7"};
    std::string xml = kHead.substr(0, kHead.find("<ROWDATA>")) + "<COLUMNDATA ROWS=\"" +
                      std::to_string(lines.size()) + "\">";
    for (const char* field : {"I4", "I8", "R", "M", "D", "T", "S"}) {
        xml += std::string("<COLUMN attrname=\"") + field + "\">";
        for (size_t i = 0; i < lines.size(); ++i) {
            // R takes every line; I8 the whole numbers (and "x"), else a null.
            const std::string& line = lines[i];
            const bool whole = line.find_first_of(".e") == std::string::npos;
            const bool taken = field == std::string("R") || (field == std::string("I8") && whole);
            xml += (i ? "\n" : "") + (taken ? line : std::string());
        }
        xml += "</COLUMN>";
    }
    // Either way stops at "x" (row 38) in I8, the first column that holds it; without it, both read
    // every line.
    test::TempDir dir;
    for (const bool withLetters : {true, false}) {
        SCOPED_TRACE(withLetters);
        std::string packet = xml + "</COLUMNDATA></DATAPACKET>";
        if (!withLetters) {
            for (size_t at; (at = packet.find("\nx\n")) != std::string::npos;) packet.replace(at, 3, "\n8\n");
        }
        Table table;
        std::string tableError;
        try {
            table.loadFromXmlText(packet);
        } catch (const Error& e) {
            tableError = e.what();
        }
        Table stream;
        const std::string streamError = streamInto(stream, packet, dir.file("repeats.xml"));
        EXPECT_EQ(streamError, tableError);
        EXPECT_EQ(tableError, withLetters
                                  ? "Invalid XML data packet: row 38 has the invalid value 'x' for field 'I8'"
                                  : "");
        if (tableError.empty()) {
            ASSERT_EQ(stream.rowCount(), static_cast<int>(lines.size()));
            EXPECT_EQ(test::allRows(stream), test::allRows(table));
            // R holds every line as the decimal it writes.
            for (size_t i = 0; i < lines.size(); ++i) {
                const std::string line = lines[i] == "x" ? "8" : lines[i];
                EXPECT_EQ(stream.valueAt(static_cast<int>(i), 2),
                          line.empty() ? Value() : Value(std::stod(line)))
                    << line;
            }
        }
    }
}

// Runs of dates in a Date column, as a region's days run on: the days of a month, of the months
// around it and of leap years are taken; a day its month lacks is refused after days of that month.
TEST(PacketReaders, ReadDatesInColumnsAlikeBothWays) {
    struct DateCase {
        std::vector<std::string> lines;
        bool taken;
    };
    const std::vector<DateCase> cases = {
        {{"20200130", "20200131", "20200201", "20200228", "20200229", "20200301", "20201231", "20210101"},
         true},
        {{"20200101", "", "20200102", "*1", "20200102", "20200103"}, true},
        {{"00010101", "00010102", "99991231", "20000229", "19000228"}, true},
        {{"20210227", "20210228", "20210229"}, false},
        {{"19000201", "19000229"}, false},
        {{"20200430", "20200431"}, false},
        {{"20200131", "20200132"}, false},
        {{"20200101", "20200100"}, false},
        {{"20201201", "20201301"}, false},
        {{"20200101", "00000101"}, false},
        {{"20200101", "202001011"}, false},
        {{"20200101", "2020010"}, false},
        {{"20200101", "2020010a"}, false},
        {{"20200101", "2020-01-02"}, false},
        {{"20200101", "20200102T00:00:00"}, false},
        {{"20200101", "&#50;0200102"}, true},
    };
    test::TempDir dir;
    for (const DateCase& c : cases) {
        std::string trace;
        for (const std::string& line : c.lines) trace += line + " ";
        SCOPED_TRACE(trace);
        const size_t rows = c.lines.size();  // "*1" stands for one row
        std::string xml = kHead.substr(0, kHead.find("<ROWDATA>")) + R"(<COLUMNDATA ROWS=")" +
                          std::to_string(rows) + R"(" REPEATS="1">)";
        for (const char* field : {"I4", "I8", "R", "M", "D", "T", "S"}) {
            // D holds the lines, the others nulls.
            const bool dates = field == std::string("D");
            xml += std::string("\n<COLUMN attrname=\"") + field + "\">";
            for (size_t i = 0; i < (dates ? c.lines.size() : rows); ++i)
                xml += (i ? "\n" : "") + (dates ? c.lines[i] : std::string());
            xml += "</COLUMN>";
        }
        xml += "\n</COLUMNDATA></DATAPACKET>";
        const Outcome table = byTable(xml);
        Table stream;
        const std::string streamError = streamInto(stream, xml, dir.file("dates.xml"));
        EXPECT_EQ(table.error.empty(), c.taken) << table.error;
        // A refused case's last line is its bad one.
        EXPECT_EQ(table.error, c.taken ? ""
                                       : "Invalid XML data packet: row " + std::to_string(rows) +
                                             " has the invalid value '" + c.lines.back() + "' for field 'D'");
        EXPECT_EQ(streamError, table.error);
        if (table.error.empty() && streamError.empty()) {
            Table t;
            t.loadFromXmlText(xml);
            EXPECT_EQ(test::allRows(stream), test::allRows(t));
        }
    }
}

TEST(PacketReaders, ReadCellsToTheValuesTheWriterWrote) {
    // What the readers make of some cells (the same for both, as the test above shows).
    struct Expected {
        const char* field;
        const char* text;
        Value value;
    };
    const std::vector<Expected> cases = {
        {"I4", "&#49;2", Value(int64_t{12})},
        {"T", "20200101T12:00:00", Value(43831.5)},
        {"D", "20200101", Value(43831.0)},
        {"S", "abcdefgh", Value(std::string("abcde"))},
        {"S", "caf&#233;s", Value(std::string("caf\xC3\xA9"))},  // cut at a whole character
        {"S", "x&#9;y", Value(std::string("x\ty"))},
        // Bytes that are not UTF-8 read as the writer writes them, so that a text loads as it saves.
        {"S", "a\xCF\xCF" "b", Value(std::string("a\xEF\xBF\xBD"))},  // cut to WIDTH 5 at a whole character
        // Control characters XML does not allow, as themselves or by reference, likewise.
        {"S", "a\x08\x08" "b", Value(std::string("a\xEF\xBF\xBD"))},
        {"S", "a&#8;b", Value(std::string("a\xEF\xBF\xBD" "b"))},
        {"S", "tab\there", Value(std::string("tab h"))},  // a raw tab is a blank in XML
        {"S", "cr\r\nlf", Value(std::string("cr lf"))},
        {"S", "", Value()},
    };
    const std::vector<std::string> names = {"I4", "I8", "R", "M", "D", "T", "S"};
    for (const Expected& e : cases) {
        SCOPED_TRACE(e.text);
        const Outcome table = byTable(packetWith({e.field, e.text, true}, '"'));
        ASSERT_EQ(table.error, "");
        const size_t f = static_cast<size_t>(std::find(names.begin(), names.end(), e.field) - names.begin());
        EXPECT_EQ(table.row.at(f), e.value);
    }
}

TEST(PacketReaders, FindTheRowsBehindTextsThatOnlyLookLikeThem) {
    test::TempDir dir;
    const std::string rows = R"(<ROWDATA><ROW I4="1" S="a"/><ROW I4="2" S="b"/></ROWDATA></DATAPACKET>)";
    const std::string fields = kHead.substr(kHead.find("<DATAPACKET"));
    const std::string metadata = fields.substr(0, fields.find("<ROWDATA>"));
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a comment", R"(<?xml version="1.0"?><!-- <ROWDATA> -->)" + metadata + rows},
        {"a processing instruction",
         R"(<?xml version="1.0"?><?note <ROWDATA><ROW I4="9"/> ?>)" + metadata + rows},
        {"a comment in METADATA", replaceFirst(metadata, "<PARAMS/>", "<!--<ROWDATA>--><PARAMS/>") + rows},
        {"no ROWDATA element", R"(<!-- <ROWDATA> -->)" + metadata + "</DATAPACKET>"},
    };
    for (const auto& [what, xml] : cases) {
        SCOPED_TRACE(what);
        const Outcome table = byTable(xml);
        const Outcome stream = byStream(xml, dir.file("look-alike.xml"));
        EXPECT_EQ(table.error, "");
        EXPECT_EQ(stream.error, "");
        EXPECT_EQ(stream.rows, table.rows);
        EXPECT_EQ(stream.row, table.row);
    }
}

// Rows before the fields are refused, not dropped; what stands where the end is due is named
// with its offset, after an empty ROWDATA too.
TEST(PacketReaders, RefuseRowsBeforeTheFieldsAndNameWhatStandsForTheEnd) {
    test::TempDir dir;
    const std::string metadata =
        kHead.substr(kHead.find("<METADATA>"), kHead.find("<ROWDATA>") - kHead.find("<METADATA>"));
    const std::string twice = kHead.substr(0, kHead.find("<ROWDATA>")) + "<ROWDATA/><ROWDATA/></DATAPACKET>";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"<DATAPACKET><ROWDATA><ROW I4=\"1\"/></ROWDATA>" + metadata + "</DATAPACKET>",
         "Invalid XML data packet: expected </DATAPACKET> after ROWDATA"},
        {twice, "Invalid XML data packet: expected </DATAPACKET> at offset " +
                    std::to_string(twice.rfind("<ROWDATA/>"))},
    };
    for (const auto& [xml, message] : cases) {
        SCOPED_TRACE(xml);
        EXPECT_EQ(byTable(xml).error, message);
        EXPECT_EQ(byStream(xml, dir.file("end.xml")).error, message);
    }
}

// Rows are counted before they are read: a comment between them that holds a row's text is no row.
TEST(PacketReaders, ReadNoRowFromACommentBetweenRows) {
    test::TempDir dir;
    const std::string xml = kHead + R"(<ROW I4="1"/><!-- <ROW I4="9"/> <ROW/> --><ROW I4="2"/></ROWDATA></DATAPACKET>)";
    Table table;
    table.loadFromXmlText(xml);
    test::writeText(dir.file("comment.xml"), xml);
    Table file;
    file.loadFromXml(dir.file("comment.xml"));
    for (const Table* t : {&table, &file}) {
        ASSERT_EQ(t->rowCount(), 2);
        EXPECT_EQ(t->valueAt(0, 0), Value(int64_t{1}));
        EXPECT_EQ(t->valueAt(1, 0), Value(int64_t{2}));
    }
}

// A text large enough for two threads, in either layout, reads as its file does; a bad value near
// its end is named by its row alike.
TEST(PacketReaders, ALargeTextReadsAsItsFile) {
    test::TempDir dir;
    Table t;
    for (const FieldDef& def : Table::packetFields(kHead + "</ROWDATA></DATAPACKET>")) t.addField(def);
    t.open();
    constexpr int kRows = 320000;  // over 16 MB of rows, and over 2 million cells of columns
    {
        Table::BulkAppender out(t, kRows);
        for (int i = 0; i < kRows; ++i) {
            out.addRow();
            out.setInt(0, i);
            out.setInt(1, int64_t{i} * 7919);
            out.setReal(2, i * 0.25);
            if (i % 3 == 0) out.setReal(3, i * 0.5);
            out.setReal(4, 43831.0 + i % 3000);
            out.setReal(5, 43831.5 + i % 1000);
            out.setText(6, "r" + std::to_string(i % 97));
        }
    }
    for (const PacketLayout layout : {PacketLayout::Rows, PacketLayout::Columns}) {
        SCOPED_TRACE(layout == PacketLayout::Rows ? "rows" : "columns");
        std::string xml = t.toXml(layout);
        ASSERT_GT(xml.size(), layout == PacketLayout::Rows ? size_t{16} << 20 : size_t{1} << 20);
        Table table;
        table.loadFromXmlText(xml);
        test::writeText(dir.file("large.xml"), xml);
        Table file;
        ASSERT_EQ(streamInto(file, xml, dir.file("large.xml")), "");
        ASSERT_EQ(table.rowCount(), kRows);
        EXPECT_EQ(test::allRows(table), test::allRows(file));
        EXPECT_EQ(table.valueAt(kRows - 1, 1), Value(int64_t{kRows - 1} * 7919));

        // Row 300,001's I8 made bad: "300000" is its I4, then its I8.
        const std::string i8 = std::to_string(int64_t{300000} * 7919);
        const size_t at =
            layout == PacketLayout::Rows ? xml.find("I8=\"" + i8 + "\"") + 4 : xml.find("\n" + i8 + "\n") + 1;
        xml.insert(at, "x");
        const std::string message =
            "Invalid XML data packet: row 300001 has the invalid value 'x" + i8 + "' for field 'I8'";
        EXPECT_EQ(byTable(xml).error, message);
        Table bad;
        EXPECT_EQ(streamInto(bad, xml, dir.file("large.xml")), message);
    }
}

TEST(PacketReaders, RefuseAUtf16PacketInsteadOfLoadingNothing) {
    test::TempDir dir;
    Table data("cdsOwidData");
    createOwidDataTable(data);
    data.appendRecord(
        {Value(std::string("FRA")), Value(std::string("Europe")), Value(std::string("France"))});
    data.saveToXml(dir.file("utf8.xml"));
    const std::string xml = test::readText(dir.file("utf8.xml"));
    std::string utf16 = "\xFF\xFE";
    for (const char c : xml) {
        utf16.push_back(c);
        utf16.push_back('\0');
    }
    test::writeText(dir.file("utf16.xml"), utf16);

    const std::string message =
        "Invalid XML data packet: the file is UTF-16 or UTF-32 text, not a data packet in UTF-8";
    Table loaded("cdsOwidData");
    createOwidDataTable(loaded);
    loaded.appendRecord({Value(std::string("X")), Value(), Value(std::string("Before"))});
    try {
        loadOwidData(loaded, dir.file("utf16.xml"));
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    EXPECT_EQ(loaded.rowCount(), 1);  // the rows stay

    Table table;
    try {
        table.loadFromXml(dir.file("utf16.xml"));
        ADD_FAILURE() << "loaded";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), message);
    }
    loadOwidData(loaded, dir.file("utf8.xml"));
    EXPECT_EQ(test::allRows(loaded).at(0).at(kOwidRegion), Value(std::string("France")));
}

// What may stand between the rows and the end of the packet: both ways agree on each.
TEST(PacketReaders, AgreeOnWhatFollowsTheRows) {
    test::TempDir dir;
    const std::string rows = kHead + R"(<ROW I4="1"/></ROWDATA>)";
    const std::vector<std::pair<std::string, bool>> tails = {
        {"</DATAPACKET>", true},
        {" <!-- a note --> </DATAPACKET>", true},
        {"<?note x?></DATAPACKET>", true},
        {"&amp;</DATAPACKET>", false},
        {"text</DATAPACKET>", false},
        {"<ROWDATA/></DATAPACKET>", false},
        {"<![CDATA[x]]></DATAPACKET>", false},
        {"</DATAPACKET>\n", true},
        {"</DATAPACKET>g", false},
        {"</DATAPACKET><!-- a note --><?note x?>", true},
    };
    for (const auto& [tail, taken] : tails) {
        SCOPED_TRACE(tail);
        const Outcome table = byTable(rows + tail);
        const Outcome stream = byStream(rows + tail, dir.file("tail.xml"));
        EXPECT_EQ(table.error.empty(), taken) << table.error;
        EXPECT_EQ(stream.error.empty(), taken) << stream.error;
        EXPECT_EQ(stream.rows, table.rows);
    }
}

}  // namespace
}  // namespace morvane
