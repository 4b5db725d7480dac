/*
 * Tests the in-memory Table: its field schema, value conversion, life cycle, cursor and edit
 * buffer, orders and named indexes, key search, ranges, filters, change notifications with
 * subscription handles and suspensions, bulk appends, copies and XML data packets. Most tests
 * build a table of Region, Day and Id with openCases. They then compare visibleRows, each shown
 * row as pipe-joined text, against literal lists. Id counts appends from 0, so an expected list
 * also shows where equal keys kept insertion order. rowCount, valueAt, textAt and the cursor all
 * work on the rows left visible by the current order, range and filter.
 */
#include "core/table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/error.h"

namespace morvane {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Builds a field definition. size matters only for String fields, where it is the cut length; 0
// gives no limit.
FieldDef fieldOf(std::string name, FieldType type, int size = 0) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    return def;
}

// Integer cells of both Int32 and Int64 fields hold int64_t, which is why every integer
// expectation goes through this.
Value n(int64_t v) {
    return Value{v};
}

// Renders a cell for row text: integers in decimal, doubles with %g, strings as they are and null
// as '-'. %g keeps six significant digits, so 43890.5 prints whole but a value like 43977.75 would
// print as 43977.8.
std::string text(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return std::to_string(*i);
    if (const auto* x = std::get_if<double>(&v)) {
        char buf[32];
        return std::string(buf, static_cast<size_t>(std::snprintf(buf, sizeof buf, "%g", *x)));
    }
    if (const auto* s = std::get_if<std::string>(&v)) return *s;
    return "-";
}

// Every visible row as "cell|cell|...", nulls as "-".
std::vector<std::string> visibleRows(const Table& t) {
    std::vector<std::string> rows;
    // p runs over visible positions, so a range or filter shortens the list.
    for (int p = 0; p < t.rowCount(); ++p) {
        std::string row;
        for (int f = 0; f < t.fieldCount(); ++f) row += (f ? "|" : "") + text(t.valueAt(p, f));
        rows.push_back(row);
    }
    return rows;
}

// Region String(10), Day Int32, Id Int32.
void openCases(Table& t, std::initializer_list<std::pair<const char*, int>> rows) {
    t.setFields({fieldOf("Region", FieldType::String, 10), fieldOf("Day", FieldType::Int32),
                 fieldOf("Id", FieldType::Int32)});
    t.open();
    // Ids start at 0 and follow the list, so a row's Id tells when it was appended.
    int64_t id = 0;
    for (const auto& [region, day] : rows) t.appendRecord({Value{std::string(region)}, n(day), n(id++)});
}

// Runs the action and returns the message of the morvane Error it throws, or "no error".
// Exceptions of other types pass through to the test.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

// ---------------------------------------------------------------------------------------------

TEST(TableSchema, NamesCompareWithoutCaseAndTheSchemaIsFixedWhileOpen) {
    Table t("cases");
    t.setFields({fieldOf("Region", FieldType::String, 10), fieldOf("Day", FieldType::Int32)});
    // Field lookup ignores case, so 'REGION' finds Region. An unknown name gives -1 here, while
    // requireField throws with the name in its message.
    EXPECT_EQ(t.fieldIndex("REGION"), 0);
    EXPECT_EQ(t.fieldIndex("day"), 1);
    EXPECT_EQ(t.fieldIndex("Nope"), -1);
    EXPECT_EQ(errorOf([&] { t.requireField("Nope"); }), "Field 'Nope' not found");
    // DAY clashes with Day whatever the case. setFields refuses the same clash within its own
    // list, and it refuses an empty name too.
    EXPECT_THROW(t.addField(fieldOf("DAY", FieldType::Double)), Error);
    EXPECT_THROW(t.setFields({fieldOf("A", FieldType::Double), fieldOf("a", FieldType::Double)}), Error);
    EXPECT_THROW(t.setFields({fieldOf("", FieldType::Double)}), Error);
    // addField returns the new field's index, 2 after Region and Day.
    EXPECT_EQ(t.addField(fieldOf("Cases", FieldType::Double)), 2);

    t.open();
    // While the table is open its field list is fixed. A definition's display label can still be
    // changed through fieldDef, and label() returns it.
    EXPECT_THROW(t.addField(fieldOf("More", FieldType::Double)), Error);
    EXPECT_THROW(t.setFields({}), Error);
    t.fieldDef(2).displayLabel = "Daily cases";
    EXPECT_EQ(t.field(2).label(), "Daily cases");
    t.close();
    // Closing lifts the restriction, so the next field goes in at index 3.
    EXPECT_EQ(t.addField(fieldOf("More", FieldType::Double)), 3);
}

struct ConversionCase {
    FieldType type;
    int size;
    Value input;
    Value stored;
    std::string error;  // empty: no error
};

TEST(TableValues, SetValueConvertsToTheFieldType) {
    // Each case gives the field type, the size, the value passed to setValue, the value stored
    // after post, and the expected error. A double becomes an integer only when it is whole: 4.0
    // gives 4, while 4.5 fails. Integers must also fit, and 3000000000 is beyond Int32's
    // 2147483647. Date floors toward minus infinity (43977.75 gives 43977, -0.5 gives -1), while
    // DateTime keeps the fraction. Numbers turn into text for String fields, and an empty string
    // is stored as null.
    const std::vector<ConversionCase> cases = {
        {FieldType::Int32, 0, n(7), n(7), ""},
        {FieldType::Int32, 0, 4.0, n(4), ""},
        {FieldType::Int32, 0, 4.5, {}, "'4.5' is not a valid integer value"},
        {FieldType::Int32, 0, n(3000000000), {}, "Value out of range"},
        {FieldType::Int32, 0, -3e9, {}, "Value out of range"},
        {FieldType::Int32, 0, std::string("42"), n(42), ""},
        {FieldType::Int32, 0, std::string("4x"), {}, "'4x' is not a valid integer value"},
        {FieldType::Int64, 0, n(3000000000), n(3000000000), ""},
        {FieldType::Int64, 0, 1e19, {}, "Value out of range"},
        {FieldType::Double, 0, n(3), 3.0, ""},
        {FieldType::Double, 0, std::string("2.5"), 2.5, ""},
        {FieldType::Double, 0, std::string("2,5"), {}, "'2,5' is not a valid floating point value"},
        {FieldType::Currency, 0, 1.2345, 1.2345, ""},
        {FieldType::Date, 0, 43977.75, 43977.0, ""},
        {FieldType::Date, 0, -0.5, -1.0, ""},
        {FieldType::Date, 0, n(43977), 43977.0, ""},
        {FieldType::DateTime, 0, 43977.75, 43977.75, ""},
        {FieldType::String, 4, std::string("abcdef"), std::string("abcd"), ""},
        {FieldType::String, 10, n(-12), std::string("-12"), ""},
        {FieldType::String, 10, 2.5, std::string("2.5"), ""},
        {FieldType::String, 10, std::string(""), Value{}, ""},
        {FieldType::Double, 0, Value{}, Value{}, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const ConversionCase& c = cases[i];
        Table t;
        t.setFields({fieldOf("F", c.type, c.size)});
        t.open();
        t.append();
        // A failing setValue is checked on its own and post is never reached, so only the message
        // is compared.
        if (c.error.empty()) {
            t.setValue(0, c.input);
            t.post();
            EXPECT_EQ(t.value(0), c.stored);
            // isNull must agree with the stored value being the empty variant.
            EXPECT_EQ(t.isNull(0), std::holds_alternative<std::monostate>(c.stored));
        } else {
            EXPECT_EQ(errorOf([&] { t.setValue(0, c.input); }), c.error);
        }
    }
}

struct ReaderCase {
    FieldType type;
    Value stored;
    int64_t asInteger;
    double asFloat;
    std::string asString;
};

TEST(TableValues, ReadersConvertAndRoundHalvesToEven) {
    // asInteger rounds halves to even: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. A null reads as
    // 0, 0.0 and "", and a string of digits reads as a number.
    const std::vector<ReaderCase> cases = {
        {FieldType::Double, 2.5, 2, 2.5, "2.5"},
        {FieldType::Double, 3.5, 4, 3.5, "3.5"},
        {FieldType::Double, -2.5, -2, -2.5, "-2.5"},
        {FieldType::Double, 0.1, 0, 0.1, "0.1"},
        {FieldType::Double, 1e21, 0, 1e21, "1e+21"},
        {FieldType::Int64, n(7), 7, 7.0, "7"},
        {FieldType::String, std::string("12"), 12, 12.0, "12"},
        {FieldType::Double, Value{}, 0, 0.0, ""},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const ReaderCase& c = cases[i];
        Table t;
        t.setFields({fieldOf("F", c.type, 10)});
        t.open();
        t.appendRecord({c.stored});
        // 1e21 is beyond the int64 range, so only its float and text readings are checked;
        // asString gives '1e+21'.
        if (c.stored != Value{1e21}) {
            EXPECT_EQ(t.asInteger(0), c.asInteger);
        }
        EXPECT_EQ(t.asFloat(0), c.asFloat);
        EXPECT_EQ(t.asString(0), c.asString);
    }
    Table t;
    t.setFields({fieldOf("F", FieldType::Double)});
    t.open();
    t.appendRecord({1e300});
    // For a double far outside int64, such as 1e300, asInteger throws.
    EXPECT_THROW(t.asInteger(0), Error);
}

// ---------------------------------------------------------------------------------------------

TEST(TableLifeCycle, CloseDropsRowsButKeepsTheOrderAndIndexes) {
    Table t;
    openCases(t, {{"B", 2}, {"A", 1}});
    t.setIndexFieldNames("Region");
    // The third argument marks the index as descending. Both this index and the field-name order
    // must survive close.
    t.addIndex({"ByDay", {"Day"}, true});
    t.close();
    EXPECT_FALSE(t.isOpen());
    EXPECT_EQ(t.state(), Table::State::Inactive);
    EXPECT_EQ(t.rowCount(), 0);
    // Once the table is closed, reading a cell throws instead of returning null.
    EXPECT_EQ(errorOf([&] { t.value(0); }), "Cannot perform this operation on a closed dataset");
    EXPECT_EQ(t.indexFieldNames(), "Region");
    ASSERT_EQ(t.indexDefs().size(), 1u);

    // The reopened table starts empty but already sorts by Region, so C, appended first, shows
    // after A.
    t.open();
    EXPECT_EQ(t.rowCount(), 0);
    t.appendRecord({std::string("C"), n(1), n(0)});
    t.appendRecord({std::string("A"), n(2), n(1)});
    EXPECT_THAT(visibleRows(t), ElementsAre("A|2|1", "C|1|0"));

    // emptyTable drops the rows but keeps the table open and the order. The cursor sits at -1
    // until a row is added, and the next two rows are again shown by Region.
    t.emptyTable();
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.position(), -1);
    t.appendRecord({std::string("Z"), n(1), n(2)});
    t.appendRecord({std::string("M"), n(1), n(3)});
    EXPECT_THAT(visibleRows(t), ElementsAre("M|1|3", "Z|1|2"));
}

TEST(TableLifeCycle, OpeningWithAnOrderOnAMissingFieldFails) {
    Table t;
    t.setFields({fieldOf("Day", FieldType::Int32)});
    t.setIndexFieldNames("Region");
    // The order's field names are checked when the table opens. Region is missing, so the open
    // fails and the table stays closed.
    EXPECT_EQ(errorOf([&] { t.open(); }), "Field 'Region' not found");
    EXPECT_FALSE(t.isOpen());
}

// ---------------------------------------------------------------------------------------------

TEST(TableCursor, AnEmptyTableIsAtBothEnds) {
    Table t;
    openCases(t, {});
    // With no rows, position is -1 and both eof and bof hold. next and last leave everything as it
    // is.
    EXPECT_EQ(t.position(), -1);
    EXPECT_TRUE(t.eof());
    EXPECT_TRUE(t.bof());
    t.next();
    t.last();
    EXPECT_EQ(t.position(), -1);
    // With no row, a cell reads as null instead of throwing.
    EXPECT_TRUE(t.isNull(0));
    EXPECT_EQ(t.value(0), Value{});
}

TEST(TableCursor, WalksBothWaysAndStopsAtTheEnds) {
    Table t;
    openCases(t, {{"A", 1}, {"B", 2}, {"C", 3}});
    t.first();
    EXPECT_EQ(t.position(), 0);
    // eof and bof are flags, not positions. first and prior at the start set bof; last and a next
    // at the end set eof while the cursor stays on the last row.
    EXPECT_TRUE(t.bof());
    EXPECT_FALSE(t.eof());

    std::vector<std::string> seen;
    for (t.first(); !t.eof(); t.next()) seen.push_back(t.asString(0));
    EXPECT_THAT(seen, ElementsAre("A", "B", "C"));
    // The loop ends with the cursor still on row 2, not past it.
    EXPECT_EQ(t.position(), 2);

    t.prior();
    EXPECT_EQ(t.position(), 1);
    // Moving back clears eof.
    EXPECT_FALSE(t.eof());
    t.prior();
    t.prior();
    EXPECT_EQ(t.position(), 0);
    EXPECT_TRUE(t.bof());

    t.last();
    EXPECT_EQ(t.position(), 2);
    EXPECT_TRUE(t.eof());
    t.moveTo(1);
    EXPECT_EQ(t.asString(0), "B");
    EXPECT_FALSE(t.eof() || t.bof());
    // moveTo clamps a position past the end to the last row, 2.
    t.moveTo(99);
    EXPECT_EQ(t.position(), 2);
}

// ---------------------------------------------------------------------------------------------

TEST(TableEditing, CellWritesNeedEditOrInsertMode) {
    Table t;
    openCases(t, {{"A", 1}});
    // In Browse state every cell write throws. post with nothing pending does nothing and adds no
    // row.
    EXPECT_EQ(errorOf([&] { t.setValue(0, std::string("B")); }), "Dataset not in edit or insert mode");
    EXPECT_EQ(errorOf([&] { t.setNull(0); }), "Dataset not in edit or insert mode");
    t.post();  // nothing to post
    EXPECT_EQ(t.rowCount(), 1);
}

TEST(TableEditing, BuffersAreReadBackAndOnlyPostStoresThem) {
    Table t;
    openCases(t, {{"A", 1}, {"B", 2}});

    // insert opens a buffer of nulls that is not yet a stored row, so rowCount stays 2 and cancel
    // discards it.
    t.insert();
    EXPECT_EQ(t.state(), Table::State::Insert);
    for (int f = 0; f < 3; ++f) EXPECT_TRUE(t.isNull(f));
    // setValue also finds the field by name without regard to case.
    t.setValue("region", std::string("X"));
    EXPECT_EQ(t.value(0), Value{std::string("X")});
    EXPECT_EQ(t.rowCount(), 2);
    t.cancel();
    EXPECT_EQ(t.state(), Table::State::Browse);
    EXPECT_THAT(visibleRows(t), ElementsAre("A|1|0", "B|2|1"));

    t.first();
    t.edit();
    EXPECT_EQ(t.value(1), n(1));
    t.setValue(1, n(10));
    EXPECT_EQ(t.value(1), n(10));
    // value reads the edit buffer, while valueAt reads the stored row.
    EXPECT_EQ(t.valueAt(0, 1), n(1));  // the stored row is untouched until post
    t.cancel();
    EXPECT_EQ(t.value(1), n(1));

    t.edit();
    t.setValue(1, n(10));
    t.next();  // moving on posts a modified row
    EXPECT_EQ(t.state(), Table::State::Browse);
    EXPECT_THAT(visibleRows(t), ElementsAre("A|10|0", "B|2|1"));

    // append posts at the end. Unset fields stay null ('-'), and the cursor lands on the new row
    // at 2.
    t.append();
    t.setValue(0, std::string("C"));
    t.post();
    EXPECT_EQ(t.position(), 2);
    EXPECT_THAT(visibleRows(t), ElementsAre("A|10|0", "B|2|1", "C|-|-"));
}

TEST(TableEditing, InsertWithoutAnOrderPlacesTheRowAfterTheCursor) {
    Table t;
    openCases(t, {{"A", 1}, {"B", 2}, {"C", 3}});
    // With no order, insert puts the row after the cursor. With the cursor on A at 0, X is stored
    // at 1 and the cursor follows it there.
    t.first();
    t.insert();
    t.setValue(0, std::string("X"));
    t.post();
    EXPECT_EQ(t.position(), 1);
    EXPECT_THAT(visibleRows(t), ElementsAre("A|1|0", "X|-|-", "B|2|1", "C|3|2"));

    Table empty;
    openCases(empty, {});
    empty.edit();  // editing an empty table inserts
    EXPECT_EQ(empty.state(), Table::State::Insert);
    empty.setValue(1, n(5));
    empty.deleteRow();  // deleting while inserting drops the new row
    EXPECT_EQ(empty.state(), Table::State::Browse);
    EXPECT_EQ(empty.rowCount(), 0);
    // With no row and no pending buffer, deleteRow throws.
    EXPECT_THROW(empty.deleteRow(), Error);
}

struct DeleteCase {
    int rows;
    int deleteAt;
    int position;
    bool eof;
    std::vector<std::string> left;
};

TEST(TableEditing, DeleteKeepsThePositionOrMovesToTheNewLastRow) {
    // Each case gives the row count, the position deleted, the position afterwards, eof afterwards
    // and the rows left. Deleting a first or middle row keeps the position number, which now holds
    // the following row. Deleting the last row moves to the new last row and sets eof, and
    // deleting the only row leaves -1.
    const std::vector<DeleteCase> cases = {
        {3, 1, 1, false, {"A|1|0", "C|3|2"}},
        {3, 0, 0, false, {"B|2|1", "C|3|2"}},
        {3, 2, 1, true, {"A|1|0", "B|2|1"}},
        {1, 0, -1, true, {}},
    };
    for (const DeleteCase& c : cases) {
        SCOPED_TRACE("delete " + std::to_string(c.deleteAt) + " of " + std::to_string(c.rows));
        Table t;
        openCases(t, {});
        const char* regions[] = {"A", "B", "C"};
        for (int i = 0; i < c.rows; ++i) t.appendRecord({std::string(regions[i]), n(i + 1), n(i)});
        t.moveTo(c.deleteAt);
        t.deleteRow();
        EXPECT_EQ(t.position(), c.position);
        EXPECT_EQ(t.eof(), c.eof);
        EXPECT_EQ(visibleRows(t), c.left);
    }
}

TEST(TableEditing, DeletingWhileWalkingVisitsEveryRowAndStorageStaysInOrder) {
    Table t;
    t.setFields({fieldOf("Id", FieldType::Int32), fieldOf("Name", FieldType::String, 12)});
    t.open();
    constexpr int kRows = 10000;
    for (int64_t i = 0; i < kRows; ++i) t.appendRecord({n(i), "row " + std::to_string(i)});

    // Deleting leaves the cursor on the row that followed, so next is called only after a kept
    // row. Row 9999 is odd, and deleting it sets eof, which ends the loop.
    t.first();
    while (!t.eof()) {
        if (t.asInteger(0) % 2 == 1) {
            t.deleteRow();
        } else {
            t.next();
        }
    }
    // Of 10000 rows, the 5000 odd ones are gone. The survivor at p has Id 2p and the text "row
    // 2p", so the remaining storage kept its order.
    ASSERT_EQ(t.rowCount(), kRows / 2);
    for (int p = 0; p < t.rowCount(); ++p) {
        ASSERT_EQ(t.valueAt(p, 0), n(2 * p));
        ASSERT_EQ(t.valueAt(p, 1), Value{"row " + std::to_string(2 * p)});
    }

    // A row appended after the deletions must also come last in the packet, at index 5000.
    t.appendRecord({n(kRows), std::string("last")});
    Table copy;
    copy.loadFromXmlText(t.toXml());
    ASSERT_EQ(copy.rowCount(), kRows / 2 + 1);
    EXPECT_EQ(copy.valueAt(1, 0), n(2));
    EXPECT_EQ(copy.valueAt(kRows / 2, 1), Value{std::string("last")});
}

// ---------------------------------------------------------------------------------------------

TEST(TableOrder, SortsNullsFirstNumbersByValueTextByBytesAndKeepsTiesInInsertionOrder) {
    Table t;
    t.setFields({fieldOf("Name", FieldType::String, 5), fieldOf("Num", FieldType::Double),
                 fieldOf("Id", FieldType::Int32)});
    t.open();
    // The row Ids are 0 to 7 in list order. Under Name, nulls come first, then text by byte value,
    // so '10' precedes '9' and 'B' precedes 'a'; equal names keep insertion order (b|10|0 before
    // b|9|6). Under Num, nulls come first, then -1, 9, 10. Under 'Num; Name' the second field
    // breaks ties, and a space after the separator is accepted.
    const std::vector<std::pair<Value, Value>> rows = {
        {std::string("b"), 10.0}, {Value{}, 9.0},           {std::string("B"), Value{}},
        {std::string("a"), -1.0}, {std::string("10"), 9.0}, {std::string("9"), 10.0},
        {std::string("b"), 9.0},  {Value{}, -1.0},
    };
    int64_t id = 0;
    for (const auto& [name, num] : rows) t.appendRecord({name, num, n(id++)});

    t.setIndexFieldNames("Name");
    EXPECT_THAT(visibleRows(t),
                ElementsAre("-|9|1", "-|-1|7", "10|9|4", "9|10|5", "B|-|2", "a|-1|3", "b|10|0", "b|9|6"));
    t.setIndexFieldNames("Num");
    EXPECT_THAT(visibleRows(t),
                ElementsAre("B|-|2", "a|-1|3", "-|-1|7", "-|9|1", "10|9|4", "b|9|6", "b|10|0", "9|10|5"));
    t.setIndexFieldNames("Num; Name");
    EXPECT_THAT(visibleRows(t),
                ElementsAre("B|-|2", "-|-1|7", "a|-1|3", "-|9|1", "10|9|4", "b|9|6", "9|10|5", "b|10|0"));
    // An empty list drops the order, and rows show as stored, with b|10|0 first.
    t.setIndexFieldNames("");
    EXPECT_EQ(visibleRows(t).front(), "b|10|0");
    // A list naming a missing field throws and leaves the previous empty order in place.
    EXPECT_THROW(t.setIndexFieldNames("Num;Missing"), Error);
    EXPECT_EQ(t.indexFieldNames(), "");
}

TEST(TableOrder, ALargeOrderIsSortedWhereverItsRowsAreOutOfPlace) {
    // Large enough for the check to be split in halves: rows out of place in the first half,
    // in the second, or only across the middle (each half in order).
    const int rows = 1 << 17;
    // rows is 131072. Each case maps the append position i to a key, and every key from 0 to
    // rows-1 occurs once, so after sorting the key at position p must be p.
    const std::vector<std::pair<const char*, std::function<int(int)>>> cases = {
        {"in order", [](int i) { return i; }},
        {"halves swapped", [](int i) { return (i + rows / 2) % rows; }},
        {"first half reversed", [](int i) { return i < rows / 2 ? rows / 2 - 1 - i : i; }},
        {"last two swapped", [](int i) { return i < rows - 2 ? i : (i == rows - 2 ? rows - 1 : rows - 2); }},
    };
    for (const auto& [name, keyOf] : cases) {
        SCOPED_TRACE(name);
        Table t;
        t.setFields({fieldOf("Key", FieldType::Int32)});
        t.open();
        {
            // The appender ends at the closing brace below, before the order is set.
            Table::BulkAppender out(t, rows);
            for (int i = 0; i < rows; ++i) {
                out.addRow();
                out.setInt(0, keyOf(i));
            }
        }
        t.setIndexFieldNames("Key");
        // Checking both ends and both sides of the middle catches a sort that set only one half in
        // order or missed the swap across the halves.
        for (const int p : {0, rows / 2 - 1, rows / 2, rows - 2, rows - 1}) EXPECT_EQ(t.valueAt(p, 0), n(p));
    }
}

TEST(TableOrder, PostedRowsGoAfterEqualKeysAndTheCursorFollowsThem) {
    Table t;
    openCases(t, {});
    // The order is set before any row exists, so each appendRecord places its row by Day and the
    // cursor follows it.
    t.setIndexFieldNames("Day");
    t.appendRecord({std::string("a"), n(1), n(0)});
    t.appendRecord({std::string("b"), n(2), n(1)});
    t.appendRecord({std::string("c"), n(2), n(2)});
    t.appendRecord({std::string("d"), n(3), n(3)});
    // e has Day 2, so it goes after b and c, the earlier Day 2 rows, and before d. That puts the
    // cursor at 3.
    t.appendRecord({std::string("e"), n(2), n(4)});
    EXPECT_EQ(t.position(), 3);
    EXPECT_THAT(visibleRows(t), ElementsAre("a|1|0", "b|2|1", "c|2|2", "e|2|4", "d|3|3"));

    t.moveTo(1);  // b, key unchanged: goes after c and e
    t.edit();
    t.setValue(0, std::string("b2"));
    t.post();
    EXPECT_EQ(t.position(), 3);
    EXPECT_EQ(t.asString(0), "b2");
    EXPECT_THAT(visibleRows(t), ElementsAre("a|1|0", "c|2|2", "e|2|4", "b2|2|1", "d|3|3"));

    t.first();  // a moves to the end
    t.edit();
    t.setValue(1, n(3));
    t.post();
    // a now has Day 3, so it goes after d, the other Day 3 row, at position 4.
    EXPECT_EQ(t.position(), 4);
    EXPECT_THAT(visibleRows(t), ElementsAre("c|2|2", "e|2|4", "b2|2|1", "d|3|3", "a|3|0"));

    t.insert();  // placed by key, not by cursor
    t.setValue(1, n(0));
    t.post();
    EXPECT_EQ(t.position(), 0);
}

TEST(TableOrder, PostsWhileControlsAreDisabledEndInTheSameOrder) {
    // A fixed seed gives the same 3000 keys in 0 to 49 on every run, and the many ties test
    // placement among equal keys.
    std::mt19937 random(7);
    std::vector<int64_t> keys(3000);
    for (auto& k : keys) k = static_cast<int64_t>(random() % 50);

    Table immediate;
    Table deferred;
    for (Table* t : {&immediate, &deferred}) {
        t->setFields({fieldOf("Key", FieldType::Int64), fieldOf("Seq", FieldType::Int32)});
        t->setIndexFieldNames("Key");
        t->open();
    }
    // Only the deferred table has its views suspended. Both tables get the same appends, and the
    // lookups in between must find each key in either one.
    deferred.disableControls();
    for (size_t i = 0; i < keys.size(); ++i) {
        for (Table* t : {&immediate, &deferred}) {
            t->appendRecord({n(keys[i]), n(static_cast<int64_t>(i))});
            // Now and then a lookup needs the order in between.
            if (i % 700 == 699 || (i > 1000 && i < 1100 && i % 3 == 0)) {
                ASSERT_TRUE(t->findKey({n(keys[i])}));
                EXPECT_EQ(t->value(0), n(keys[i]));
            }
        }
    }
    deferred.enableControls();

    std::vector<std::pair<int64_t, int64_t>> expected;
    for (size_t i = 0; i < keys.size(); ++i) expected.emplace_back(keys[i], static_cast<int64_t>(i));
    // stable_sort on the key alone keeps equal keys in the order they were posted, and each table
    // must show its rows in that order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (Table* t : {&immediate, &deferred}) {
        ASSERT_EQ(t->rowCount(), static_cast<int>(keys.size()));
        for (int p = 0; p < t->rowCount(); ++p) {
            ASSERT_EQ(t->valueAt(p, 0), n(expected[static_cast<size_t>(p)].first)) << p;
            ASSERT_EQ(t->valueAt(p, 1), n(expected[static_cast<size_t>(p)].second)) << p;
        }
        EXPECT_EQ(t->value(1), n(static_cast<int64_t>(keys.size() - 1)));  // the last posted row is current
    }
}

TEST(TableOrder, NamedIndexesSortEitherWayAndReplaceTheFieldList) {
    Table t;
    openCases(t, {{"B", 1}, {"A", 2}, {"C", 1}, {"A", 1}});
    // ByDayDesc sorts Day descending and ByRegionDay ascends on two fields. A duplicate index name
    // or an unknown field is refused, leaving two indexes.
    t.addIndex({"ByDayDesc", {"Day"}, true});
    t.addIndex({"ByRegionDay", {"Region", "Day"}, false});
    EXPECT_THROW(t.addIndex({"ByDayDesc", {"Region"}, false}), Error);
    EXPECT_THROW(t.addIndex({"Bad", {"Missing"}, false}), Error);
    ASSERT_EQ(t.indexDefs().size(), 2u);
    EXPECT_EQ(t.indexDefs()[1].fields, (std::vector<std::string>{"Region", "Day"}));

    t.setIndexFieldNames("Region");
    // Choosing a named index clears the field-name order. Setting field names at 950 clears the
    // index name the same way.
    t.setIndexName("ByDayDesc");
    EXPECT_EQ(t.indexName(), "ByDayDesc");
    EXPECT_EQ(t.indexFieldNames(), "");
    // Even under the descending index, ties keep insertion order: A (Day 2) first, then B, C and A
    // of Day 1 as appended.
    EXPECT_THAT(visibleRows(t), ElementsAre("A|2|1", "B|1|0", "C|1|2", "A|1|3"));

    t.setIndexName("ByRegionDay");
    EXPECT_THAT(visibleRows(t), ElementsAre("A|1|3", "A|2|1", "B|1|0", "C|1|2"));

    // Index names, unlike field names, are matched with case, so 'byregionday' is not found. The
    // current index stays as it was.
    EXPECT_EQ(errorOf([&] { t.setIndexName("byregionday"); }), "Index 'byregionday' not found");
    EXPECT_EQ(t.indexName(), "ByRegionDay");

    // An empty index name drops the order, and rows show as stored.
    t.setIndexName("");
    EXPECT_EQ(t.indexName(), "");
    EXPECT_THAT(visibleRows(t), ElementsAre("B|1|0", "A|2|1", "C|1|2", "A|1|3"));

    t.setIndexName("ByDayDesc");
    t.setIndexFieldNames("Region");
    EXPECT_EQ(t.indexName(), "");
    EXPECT_THAT(visibleRows(t), ElementsAre("A|2|1", "A|1|3", "B|1|0", "C|1|2"));
}

// ---------------------------------------------------------------------------------------------

TEST(TableFindKey, FindsTheFirstEqualKeyUnderTheOrder) {
    Table t;
    openCases(t, {{"B", 2}, {"A", 1}, {"B", 1}, {"A", 1}, {"C", 5}});
    // Under Region;Day the rows are A1 (Id 1), A1 (Id 3), B1 (Id 2), B2 (Id 0), C5 (Id 4). Fewer
    // values than order fields match on the leading fields only, and the cursor goes to the first
    // match.
    t.setIndexFieldNames("Region;Day");
    ASSERT_TRUE(t.findKey({std::string("A")}));
    EXPECT_EQ(t.position(), 0);
    EXPECT_EQ(t.value("Id"), n(1));
    ASSERT_TRUE(t.findKey({std::string("B"), n(2)}));
    EXPECT_EQ(t.value("Id"), n(0));
    ASSERT_TRUE(t.findKey({std::string("B"), 1.0}));  // converted to the Int32 field
    EXPECT_EQ(t.value("Id"), n(2));

    // A failed search leaves the cursor at 4. Passing more values than the order has fields
    // throws.
    t.moveTo(4);
    EXPECT_FALSE(t.findKey({std::string("B"), n(3)}));
    EXPECT_FALSE(t.findKey({std::string("Z")}));
    EXPECT_EQ(t.position(), 4);
    EXPECT_THROW(t.findKey({std::string("A"), n(1), n(1)}), Error);

    // Under Region descending the order is C, B (Id 0), B (Id 2), A, A. Ties keep insertion order,
    // so the first B is at 1 with Id 0.
    t.addIndex({"Desc", {"Region"}, true});
    t.setIndexName("Desc");
    ASSERT_TRUE(t.findKey({std::string("B")}));
    EXPECT_EQ(t.position(), 1);
    EXPECT_EQ(t.value("Id"), n(0));

    t.setIndexName("");  // no order: the leading fields
    ASSERT_TRUE(t.findKey({std::string("A"), n(1)}));
    EXPECT_EQ(t.value("Id"), n(1));
}

TEST(TableFindKey, ConvertsKeysToRealFields) {
    Table t;
    t.setFields({fieldOf("Rate", FieldType::Double), fieldOf("Id", FieldType::Int32)});
    t.setIndexFieldNames("Rate");
    t.open();
    // The rates run from 9.5 down to 0 in halves, so Id 13 holds (19 - 13) / 2 = 3.0. The integer
    // key 3 is converted to the Double field to match it.
    for (int64_t i = 0; i < 20; ++i) t.appendRecord({static_cast<double>(19 - i) / 2, n(i)});
    ASSERT_TRUE(t.findKey({n(3)}));
    EXPECT_EQ(t.value(0), Value{3.0});
    EXPECT_EQ(t.value(1), n(13));
    // 30 is above every rate, so nothing is found.
    EXPECT_FALSE(t.findKey({n(30)}));
}

// ---------------------------------------------------------------------------------------------

struct RangeCase {
    const char* order;
    bool descending;
};

TEST(TableRange, ShowsOnlyMatchingRowsUnderAnyOrder) {
    // The same range on Region must work under an ascending and a descending two-field index,
    // under an index whose first field is not Region, and with no index at all.
    const std::vector<RangeCase> cases = {
        {"Region;Day", false}, {"Region;Day", true}, {"Day", false}, {"", false}};
    for (const RangeCase& c : cases) {
        SCOPED_TRACE(std::string(c.order) + (c.descending ? " desc" : ""));
        Table t;
        openCases(t, {{"B", 3}, {"A", 3}, {"B", 1}, {"C", 2}, {"B", 2}, {"A", 1}, {"B", 1}});
        if (*c.order) {
            t.addIndex({"Idx", {c.order}, c.descending});
            t.setIndexName("Idx");
        }
        std::vector<std::string> expected;
        // The expected rows are the B rows in whatever order the table shows them before the range
        // is set.
        for (const std::string& row : visibleRows(t)) {
            if (row[0] == 'B') expected.push_back(row);
        }

        // The range field is also matched without regard to case, and setting the range puts the
        // cursor on its first row.
        t.setRange({"region"}, {std::string("B")});
        EXPECT_EQ(visibleRows(t), expected);
        for (int p = 0; p < t.rowCount(); ++p) EXPECT_EQ(t.textAt(p, 0), "B");
        EXPECT_EQ(t.position(), 0);
        t.last();
        // The range holds four B rows (Ids 0, 2, 4, 6), at positions 0 to 3.
        EXPECT_EQ(t.position(), 3);
        EXPECT_EQ(t.asString(0), "B");

        const bool dayFirst = std::string(c.order) == "Day";
        // Under Day alone the key is just a Day. The B rows with Day 1 are Ids 2 and 6, and Id 2
        // comes first under every order tried here.
        ASSERT_TRUE(dayFirst ? t.findKey({n(1)}) : t.findKey({std::string("B"), n(1)}));
        EXPECT_EQ(t.asString(0), "B");
        EXPECT_EQ(t.value("Id"), n(2));
        if (!dayFirst) {
            // A key outside the range is not found, even though A rows are stored.
            EXPECT_FALSE(t.findKey({std::string("A")}));
        }

        // A posted row inside the range joins the view, making 5 rows, and becomes current. A row
        // outside the range is stored but not shown, so the count stays at 5.
        t.appendRecord({std::string("B"), n(9), n(7)});
        EXPECT_EQ(t.rowCount(), 5);
        EXPECT_EQ(t.value("Id"), n(7));
        t.appendRecord({std::string("A"), n(9), n(8)});
        EXPECT_EQ(t.rowCount(), 5);
        t.moveTo(2);
        t.deleteRow();
        EXPECT_EQ(t.rowCount(), 4);

        t.moveTo(1);
        const Value current = t.value("Id");
        // Cancelling the range shows all 8 stored rows: the 7 first ones plus 2 appended, less 1
        // deleted. The current row stays current.
        t.cancelRange();
        EXPECT_EQ(t.rowCount(), 8);
        EXPECT_EQ(t.value("Id"), current);
    }
}

TEST(TableRange, EmptyRangeAndMismatchedArguments) {
    Table t;
    openCases(t, {{"A", 1}});
    t.setIndexFieldNames("Region");
    // A range that matches nothing leaves an empty view, with the cursor at -1 and eof set.
    t.setRange({"Region"}, {std::string("Q")});
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.position(), -1);
    EXPECT_TRUE(t.eof());
    EXPECT_THROW(t.textAt(0, 0), Error);  // no row in the range
    t.cancelRange();
    t.appendRecord({Value{}, n(2), n(2)});
    EXPECT_EQ(t.textAt(0, 0), "");  // null, ordered first
    EXPECT_EQ(t.textAt(1, 0), "A");
    // textAt reads only String fields, and it throws for a position past the visible rows.
    EXPECT_THROW(t.textAt(0, 1), Error);  // not a string field
    EXPECT_THROW(t.textAt(2, 0), Error);
    t.setRange({"Region"}, {std::string("Q")});
    // A range needs exactly one value per field, and every field must exist.
    EXPECT_THROW(t.setRange({"Region", "Day"}, {std::string("A")}), Error);
    EXPECT_THROW(t.setRange({"Missing"}, {std::string("A")}), Error);
    // The range on Q is still set while the table is emptied and the Q row is added, leaving one
    // visible row.
    t.emptyTable();
    t.appendRecord({std::string("Q"), n(1), n(1)});
    EXPECT_EQ(t.rowCount(), 1);
}

// ---------------------------------------------------------------------------------------------

using Event = std::pair<Table::Change, int>;

// Rows whose Day is odd.
Table::RowFilter oddDays() {
    // Day is field 1, and a null Day fails the filter. The cell is read as int64_t, the type Int32
    // cells hold.
    return [](const Table::Row& row) { return !row.isNull(1) && std::get<int64_t>(row.value(1)) % 2 != 0; };
}

// Walks the cursor from first to eof: the Id of every row it stops at.
std::vector<int64_t> walkedIds(Table& t) {
    std::vector<int64_t> ids;
    // Field 2 is Id.
    for (t.first(); !t.eof(); t.next()) ids.push_back(t.asInteger(2));
    return ids;
}

struct FilterCase {
    const char* order;
    bool descending;
    const char* range;  // a Region the rows are limited to, or nullptr
};

TEST(TableFilter, TheCursorCountsPositionsAndKeysSeeOnlyPassingRows) {
    // Each case pairs an order with an optional range on Region B. The filter applies on top of
    // both, so positions, moves and findKey must count only the rows that pass everything.
    const std::vector<FilterCase> cases = {
        {"", false, nullptr},    {"Region;Day", false, nullptr}, {"Region;Day", true, nullptr},
        {"Day", false, nullptr}, {"Region;Day", false, "B"},     {"Day", false, "B"},
    };
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(std::string(c.order) + (c.descending ? " desc" : "") + (c.range ? " range" : ""));
        Table t;
        openCases(t, {{"B", 3}, {"A", 3}, {"B", 2}, {"C", 1}, {"B", 1}, {"A", 2}, {"B", 5}});
        if (*c.order) {
            t.addIndex({"Idx", {c.order}, c.descending});
            t.setIndexName("Idx");
        }
        if (c.range) t.setRange({"Region"}, {std::string(c.range)});
        const std::vector<std::string> all = visibleRows(t);
        std::vector<std::string> expected;
        std::vector<int64_t> expectedIds;
        for (const std::string& row : all) {
            // Every Region here is one letter, so substr(2) starts at the Day digits, and stoi
            // stops at the next '|'.
            if (std::stoi(row.substr(2)) % 2 == 0) continue;
            expected.push_back(row);
            expectedIds.push_back(std::stoll(row.substr(row.rfind('|') + 1)));
        }
        // Some visible row must fail the filter, or the checks below could not tell a filtered
        // view from an unfiltered one.
        ASSERT_LT(expected.size(), all.size());

        t.setFilter(oddDays());
        EXPECT_TRUE(t.isFiltered());
        EXPECT_EQ(visibleRows(t), expected);
        EXPECT_EQ(walkedIds(t), expectedIds);
        t.last();
        EXPECT_EQ(t.position(), static_cast<int>(expected.size()) - 1);
        EXPECT_EQ(t.asInteger(2), expectedIds.back());
        t.prior();
        EXPECT_EQ(t.asInteger(2), expectedIds[expectedIds.size() - 2]);
        t.moveTo(1000);  // clamped to the last passing row
        EXPECT_EQ(t.asInteger(2), expectedIds.back());

        // A key of a row the filter hides is not found; one of a passing row is.
        if (std::string(c.order) == "Region;Day") {
            // B2 (Id 2) is stored but has an even Day, so it is hidden. B5 is Id 6.
            EXPECT_FALSE(t.findKey({std::string("B"), n(2)}));
            ASSERT_TRUE(t.findKey({std::string("B"), n(5)}));
            EXPECT_EQ(t.value("Id"), n(6));
        }

        // Posted rows are filtered; an edited row that no longer passes goes out of sight.
        const int shown = t.rowCount();
        // Day 4 fails the filter, so this row is stored but not shown. The Day 7 row passes and
        // becomes current.
        t.appendRecord({std::string("B"), n(4), n(7)});
        EXPECT_EQ(t.rowCount(), shown);
        t.appendRecord({std::string("B"), n(7), n(8)});
        EXPECT_EQ(t.rowCount(), shown + 1);
        EXPECT_EQ(t.value("Id"), n(8));
        // Changing the current row's Day to 8 makes it fail, so after post it drops out of the
        // view.
        t.edit();
        t.setValue("Day", n(8));
        t.post();
        EXPECT_EQ(t.rowCount(), shown);
        for (int p = 0; p < t.rowCount(); ++p) EXPECT_NE(t.valueAt(p, 2), n(8));

        // Without the filter every row is back and the current row stays current.
        t.moveTo(1);
        const Value current = t.value("Id");
        // An empty function clears the filter.
        t.setFilter({});
        EXPECT_FALSE(t.isFiltered());
        EXPECT_EQ(t.rowCount(), static_cast<int>(all.size()) + 2);  // with the two posted rows
        EXPECT_EQ(t.value("Id"), current);
        if (c.range) {
            t.cancelRange();
            // The 7 first rows plus the 2 posted ones make 9.
            EXPECT_EQ(t.rowCount(), 9);
        }
    }
}

TEST(TableFilter, KeepsThePassingCurrentRowElseTakesTheFirstAndTellsTheViewsOnce) {
    Table t;
    openCases(t, {{"A", 1}, {"B", 2}, {"C", 3}, {"D", 4}});
    std::vector<Event> events;
    Table::Subscription view = t.subscribe([&](Table::Change c, int p) { events.emplace_back(c, p); });
    t.moveTo(2);  // C, day 3: passes
    events.clear();
    // C passes, so it stays current. Among the passing rows, A (Day 1) and C (Day 3), it sits at
    // position 1. The views hear one Reset carrying that position.
    t.setFilter(oddDays());
    EXPECT_EQ(t.asString(0), "C");
    EXPECT_EQ(t.position(), 1);
    EXPECT_THAT(events, ElementsAre(Event{Table::Change::Reset, 1}));

    t.setFilter({});
    t.moveTo(3);  // D, day 4: does not pass
    // D fails, so the cursor moves to the first passing row, A.
    t.setFilter(oddDays());
    EXPECT_EQ(t.asString(0), "A");
    EXPECT_EQ(t.position(), 0);
    EXPECT_FALSE(t.bof() && t.eof());

    // Nothing passes: no current row.
    t.setFilter([](const Table::Row&) { return false; });
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(t.position(), -1);
    EXPECT_TRUE(t.eof() && t.bof());
    // Clearing the filter from an empty view puts the cursor on row 0.
    t.setFilter({});
    EXPECT_EQ(t.rowCount(), 4);
    EXPECT_EQ(t.position(), 0);
}

TEST(TableFilter, HoldsThroughNewRowsOfTheSameFieldsAndEndsWithANewFieldList) {
    Table t;
    openCases(t, {{"A", 1}, {"B", 2}});
    t.setFilter(oddDays());
    EXPECT_EQ(t.rowCount(), 1);

    // The filter survives emptyTable, so of C (Day 2) and D (Day 3) only D is shown.
    t.emptyTable();
    t.appendRecord({std::string("C"), n(2), n(0)});
    t.appendRecord({std::string("D"), n(3), n(1)});
    EXPECT_EQ(visibleRows(t), std::vector<std::string>{"D|3|1"});

    // Rows taken over from a table of the same fields, and a copy of one.
    Table other;
    openCases(other, {{"E", 5}, {"F", 6}, {"G", 7}});
    Table copy;
    openCases(copy, {{"H", 8}, {"I", 9}});
    t.copyFrom(copy);
    EXPECT_EQ(visibleRows(t), std::vector<std::string>{"I|9|1"});
    t.takeRowsFrom(other);
    EXPECT_EQ(visibleRows(t), (std::vector<std::string>{"E|5|0", "G|7|2"}));
    EXPECT_TRUE(t.isFiltered());

    // Bulk appends are filtered as they are placed.
    {
        // Of Days 10 to 13, the odd ones 11 and 13 pass, and with E and G they make 4.
        Table::BulkAppender out(t);
        for (int day = 10; day < 14; ++day) {
            out.addRow();
            out.setText(0, "J");
            out.setInt(1, day);
        }
    }
    EXPECT_EQ(t.rowCount(), 4);

    // A copy of other fields drops the filter, as does a new field list.
    Table wider;
    wider.setFields({fieldOf("Region", FieldType::String, 10), fieldOf("Note", FieldType::String, 10)});
    wider.open();
    wider.appendRecord({std::string("K"), std::string("x")});
    wider.appendRecord({std::string("L"), std::string("y")});
    // wider has Region and Note, not the same fields, so the copy takes over its field list and
    // the filter is dropped.
    t.copyFrom(wider);
    EXPECT_FALSE(t.isFiltered());
    EXPECT_EQ(t.rowCount(), 2);

    t.copyFrom(copy);
    t.setFilter(oddDays());
    t.close();
    // A new field list set on a closed table ends the filter as well.
    t.setFields({fieldOf("Region", FieldType::String, 10)});
    EXPECT_FALSE(t.isFiltered());
}

TEST(TableBulk, PartsFilledSideBySideLandInOrderBehindTheRows) {
    Table t;
    openCases(t, {{"A", 1}});
    {
        // Five rows in two parts, written by two threads in no set order; the last row is left.
        Table::BulkAppender rows(t, 5, Table::BulkAppender::kInParts);
        const auto fill = [&rows](size_t from, size_t count, const char* region) {
            // A part covers the reserved rows from, from+1 … from+count-1 of the outer appender,
            // and it is filled here on its own thread.
            Table::BulkAppender part(rows, from, count);
            for (size_t i = 0; i < count; ++i) {
                part.addRow();
                part.setText(0, region);
                part.setInt(1, static_cast<int64_t>(10 + from + i));
                part.setInt(2, static_cast<int64_t>(from + i));
            }
            // One row past the part's end would overwrite the next part's first row.
            EXPECT_THROW(part.addRow(), Error);
        };
        std::thread second([&] {
            // The two sizeColumns calls run at the same time on two threads, and both finish
            // before any part is filled.
            rows.sizeColumns(1, 2);
        });
        rows.sizeColumns(0, 2);
        second.join();
        std::thread later([&] { fill(2, 2, "C"); });
        fill(0, 2, "B");
        later.join();
        // A part from 4 with 2 rows would end at 6, past the 5 reserved rows, so it is refused.
        EXPECT_THROW(Table::BulkAppender(rows, 4, 2), Error);
    }
    // The parts land after the existing A row in reserved order, whichever thread finished first.
    // The unfilled fifth row stays, all null.
    EXPECT_EQ(visibleRows(t),
              (std::vector<std::string>{"A|1|0", "B|10|0", "B|11|1", "C|12|2", "C|13|3", "-|-|-"}));
}

TEST(TableFilter, ARowHandsOverItsCells) {
    Table t;
    openCases(t, {{"A", 1}});
    t.appendRecord({Value{}, n(2), n(1)});
    std::vector<std::string> seen;
    // setFilter runs the predicate over the stored rows at once. A Row gives its cells by index
    // and throws for index 3, past the last field.
    t.setFilter([&](const Table::Row& row) {
        seen.push_back(row.isNull(0) ? "null" : std::get<std::string>(row.value(0)));
        EXPECT_THROW(row.value(3), Error);
        return true;
    });
    // The test does not depend on the order in which rows are handed over, so the names are sorted
    // first.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "null"}));
}

// ---------------------------------------------------------------------------------------------

TEST(TableNotifications, ViewsHearOfEachKindOfChange) {
    Table t;
    std::vector<Event> events;
    Table::Subscription view = t.subscribe([&](Table::Change c, int p) { events.emplace_back(c, p); });
    openCases(t, {{"A", 1}});
    t.appendRecord({std::string("B"), n(2), n(1)});
    t.first();
    t.next();
    t.next();  // already last: no move
    t.setIndexFieldNames("Day");
    t.first();
    t.deleteRow();
    t.close();
    using C = Table::Change;
    // openCases gives two Layout events. Each append gives a RowChanged and a CursorMoved at the
    // new position, and first and next give one CursorMoved each. The order change gives a Reset
    // carrying the cursor's position 1. Deleting row 0 gives RowChanged 0 with no move, and close
    // gives a Layout. A position of -1 means no row applies.
    EXPECT_THAT(events,
                ElementsAre(Event{C::Layout, -1}, Event{C::Layout, -1}, Event{C::RowChanged, 0},
                            Event{C::CursorMoved, 0}, Event{C::RowChanged, 1}, Event{C::CursorMoved, 1},
                            Event{C::CursorMoved, 0}, Event{C::CursorMoved, 1}, Event{C::Reset, 1},
                            Event{C::CursorMoved, 0}, Event{C::RowChanged, 0}, Event{C::Layout, -1}));

    events.clear();
    // Once the handle is reset, the listener is gone, and reopening sends nothing.
    view.reset();
    t.open();
    EXPECT_TRUE(events.empty());
}

TEST(TableNotifications, SuspendedChangesBecomeOneResetAtTheLastResume) {
    Table t;
    openCases(t, {{"A", 1}});
    std::vector<Event> events;
    const auto view = t.subscribe([&](Table::Change c, int p) { events.emplace_back(c, p); });

    // A disable/enable pair with no change in between sends nothing at all.
    t.disableControls();
    t.enableControls();
    EXPECT_TRUE(events.empty());  // nothing changed

    // Disables nest, so only the enable matching the first disable sends anything: one Reset
    // carrying the final position, 0.
    t.disableControls();
    t.disableControls();
    EXPECT_TRUE(t.controlsDisabled());
    t.appendRecord({std::string("B"), n(2), n(1)});
    t.first();
    t.enableControls();
    EXPECT_TRUE(events.empty());
    t.enableControls();
    EXPECT_FALSE(t.controlsDisabled());
    EXPECT_THAT(events, ElementsAre(Event{Table::Change::Reset, 0}));
}

// A view that records what it hears.
struct Recorder {
    std::vector<Event> events;
    Table::Listener listener() {
        // The listener captures this, so the Recorder must outlive any subscription that holds it.
        return [this](Table::Change c, int p) { events.emplace_back(c, p); };
    }
};

TEST(TableSubscriptions, TheHandleUnsubscribesWhenItGoes) {
    using C = Table::Change;
    // How each case lets go of its first subscription; the table then gets one more row.
    const struct {
        const char* name;
        std::function<void(Table::Subscription&)> letGo;
    } cases[] = {
        {"destroyed", [](Table::Subscription& s) { const Table::Subscription dropped(std::move(s)); }},
        {"reset", [](Table::Subscription& s) { s.reset(); }},
        {"assigned over", [](Table::Subscription& s) { s = Table::Subscription(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        openCases(t, {});
        Recorder gone, kept;
        Table::Subscription first = t.subscribe(gone.listener());
        const Table::Subscription second = t.subscribe(kept.listener());
        EXPECT_TRUE(first.active());
        t.appendRecord({std::string("A"), n(1), n(1)});
        // Each way of letting go must end delivery to gone only, while the second subscription
        // keeps hearing.
        c.letGo(first);
        EXPECT_FALSE(first.active());
        EXPECT_TRUE(second.active());
        t.appendRecord({std::string("B"), n(2), n(2)});
        // gone heard only the first append, of row 0, while kept heard both.
        EXPECT_THAT(gone.events, ElementsAre(Event{C::RowChanged, 0}, Event{C::CursorMoved, 0}));
        EXPECT_THAT(kept.events, ElementsAre(Event{C::RowChanged, 0}, Event{C::CursorMoved, 0},
                                             Event{C::RowChanged, 1}, Event{C::CursorMoved, 1}));
        first.reset();  // twice: nothing more
        EXPECT_FALSE(first.active());
    }
    {
        Table t;
        Recorder view;
        { const Table::Subscription scoped = t.subscribe(view.listener()); }
        openCases(t, {{"A", 1}});
        // A subscription dropped before any change hears nothing.
        EXPECT_TRUE(view.events.empty());
    }
}

TEST(TableSubscriptions, MovingTheHandleKeepsOneSubscription) {
    Table t;
    openCases(t, {});
    Recorder view, other;
    Table::Subscription a = t.subscribe(view.listener());
    // Moving the handle moves the subscription: a is left empty and b owns the listener.
    Table::Subscription b(std::move(a));
    EXPECT_FALSE(a.active());  // NOLINT(bugprone-use-after-move): a moved-from handle is empty
    EXPECT_TRUE(b.active());
    a.reset();  // the moved-from handle no longer owns the listener
    t.appendRecord({std::string("A"), n(1), n(1)});
    EXPECT_EQ(view.events.size(), 2u);

    // Assigning a handle over another drops the listener the target held.
    Table::Subscription c = t.subscribe(other.listener());
    // Move-assigning b into c drops c's own listener, so other hears nothing, while view keeps
    // hearing through c.
    c = std::move(b);
    t.appendRecord({std::string("B"), n(2), n(2)});
    // Each append sends two events, so two appends make 4.
    EXPECT_EQ(view.events.size(), 4u);
    EXPECT_EQ(other.events.size(), 0u);
}

TEST(TableSubscriptions, AHandleMayOutliveItsTable) {
    Recorder view;
    Table::Subscription s;
    {
        Table t;
        s = t.subscribe(view.listener());
        openCases(t, {{"A", 1}});
        EXPECT_TRUE(s.active());
    }
    // When the table is destroyed, the handle it issued becomes inactive.
    EXPECT_FALSE(s.active());
    s.reset();  // the table is gone: nothing to remove, nothing touched
    EXPECT_FALSE(view.events.empty());
}

TEST(TableSubscriptions, AConstTableTakesViews) {
    Table t;
    const Table& watched = t;
    Recorder view;
    // subscribe can be called through a const reference, and the view still hears every change
    // made through t.
    const Table::Subscription s = watched.subscribe(view.listener());
    openCases(t, {{"A", 1}});
    EXPECT_THAT(view.events,
                ElementsAre(Event{Table::Change::Layout, -1}, Event{Table::Change::Layout, -1},
                            Event{Table::Change::RowChanged, 0}, Event{Table::Change::CursorMoved, 0}));
}

TEST(TableViewSuspension, ResumesTheViewsOnEveryWayOut) {
    using C = Table::Change;
    // Each case leaves a ViewSuspension in a different way. Every one must re-enable the views and
    // send one Reset.
    const struct {
        const char* name;
        std::function<void(Table&)> run;  // changes the table inside a suspension
    } cases[] = {
        {"end of scope",
         [](Table& t) {
             const Table::ViewSuspension s(t);
             t.appendRecord({std::string("B"), n(2), n(2)});
             EXPECT_TRUE(t.controlsDisabled());
         }},
        {"exception",
         [](Table& t) {
             try {
                 const Table::ViewSuspension s(t);
                 t.appendRecord({std::string("B"), n(2), n(2)});
                 // A string in the Int32 Day field fails conversion, so this append throws and
                 // unwinds the suspension. The first append stays, which makes 2 rows.
                 t.appendRecord({std::string("C"), std::string("not a day"), n(3)});
                 ADD_FAILURE() << "the append should have failed";
             } catch (const Error&) {
                 EXPECT_FALSE(t.controlsDisabled());
             }
         }},
        {"early resume",
         [](Table& t) {
             Table::ViewSuspension s(t);
             t.appendRecord({std::string("B"), n(2), n(2)});
             s.resume();
             EXPECT_FALSE(t.controlsDisabled());
             s.resume();  // once only
         }},
        {"nested",
         [](Table& t) {
             const Table::ViewSuspension outer(t);
             {
                 // The inner suspension ending does not resume the views while the outer one is
                 // still alive.
                 const Table::ViewSuspension inner(t);
                 t.appendRecord({std::string("B"), n(2), n(2)});
             }
             EXPECT_TRUE(t.controlsDisabled());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Table t;
        openCases(t, {{"A", 1}});
        Recorder view;
        const auto s = t.subscribe(view.listener());
        c.run(t);
        EXPECT_FALSE(t.controlsDisabled());
        EXPECT_EQ(t.rowCount(), 2);
        // One Reset for everything that happened while suspended (the cursor is on the new row);
        // the views hear again after it.
        EXPECT_THAT(view.events, ElementsAre(Event{C::Reset, 1}));
        // After the Reset, ordinary events flow again.
        t.first();
        EXPECT_THAT(view.events, ElementsAre(Event{C::Reset, 1}, Event{C::CursorMoved, 0}));
    }
}

TEST(TableViewSuspension, AViewFailingOnResumeDoesNotHideTheFirstError) {
    Table t;
    openCases(t, {{"A", 1}});
    // This view throws on every event, including the Reset sent on resume.
    const auto s = t.subscribe([](Table::Change, int) { throw std::runtime_error("view failed"); });
    // Left by an exception: that exception goes on, the views are resumed all the same.
    EXPECT_EQ(errorOf([&] {
                  // The suspension resumes while "first" is unwinding. The view's own exception
                  // must not escape then, because a second exception leaving a destructor during
                  // unwinding terminates the program.
                  const Table::ViewSuspension suspended(t);
                  t.appendRecord({std::string("B"), n(2), n(2)});
                  throw Error("first");
              }),
              "first");
    EXPECT_FALSE(t.controlsDisabled());
    // Left normally: the view's failure is the caller's to see.
    EXPECT_THROW(
        {
            const Table::ViewSuspension suspended(t);
            t.appendRecord({std::string("C"), n(3), n(3)});
        },
        std::runtime_error);
    // Even when the view throws, the suspension is over.
    EXPECT_FALSE(t.controlsDisabled());
}

// ---------------------------------------------------------------------------------------------

TEST(TableCopy, CopiesFieldsAndStoredRowsAndAppliesItsOwnOrder) {
    Table source;
    openCases(source, {{"C", 1}, {"A", 2}, {"B", 3}, {"A", 4}});
    // Under Day the rows are C1, A2, B3, A4, so position 2 is B3 (Id 2), and deleting it leaves
    // C1, A2, A4.
    source.setIndexFieldNames("Day");
    source.moveTo(2);
    source.deleteRow();

    Table target;
    target.setIndexFieldNames("region");
    // The target keeps its own order by region. The copy brings the fields and rows, opens the
    // target and puts the cursor at 0.
    target.copyFrom(source);
    EXPECT_TRUE(target.isOpen());
    ASSERT_EQ(target.fieldCount(), 3);
    EXPECT_EQ(target.field(0).size, 10);
    EXPECT_EQ(target.indexFieldNames(), "region");
    // The two A rows keep their stored order, Id 1 then Id 3.
    EXPECT_THAT(visibleRows(target), ElementsAre("A|2|1", "A|4|3", "C|1|0"));
    EXPECT_EQ(target.position(), 0);

    Table other;
    other.setFields({fieldOf("X", FieldType::Int32)});
    other.setIndexFieldNames("X");
    // other's order names X, which the copied fields lack, so the order is cleared and the rows
    // show as stored: C, A, A.
    other.copyFrom(source);
    EXPECT_EQ(other.indexFieldNames(), "");
    EXPECT_THAT(visibleRows(other), ElementsAre("C|1|0", "A|2|1", "A|4|3"));
}

// ---------------------------------------------------------------------------------------------

constexpr double kMay26 = 43977;  // 26 May 2020

void openAllTypes(Table& t) {
    t.setFields({fieldOf("DayNo", FieldType::Int32), fieldOf("Total", FieldType::Int64),
                 fieldOf("Rate", FieldType::Double), fieldOf("Cost", FieldType::Currency),
                 fieldOf("Day", FieldType::Date), fieldOf("Stamp", FieldType::DateTime),
                 fieldOf("Name", FieldType::String, 8)});
    t.open();
}

TEST(TableXml, WritesTheDataPacketLayout) {
    Table t;
    openAllTypes(t);
    // 13.5 hours plus half a second, as a fraction of the day. It is written as
    // 20200526T13:30:00500, whose last five digits are the seconds (00) and milliseconds (500).
    const double stamp = kMay26 + (13.5 * 3600 + 0.5) / 86400;
    t.appendRecord({n(0), n(5000000000), 0.1, 12.5, kMay26, stamp, std::string("a<b&\"c")});
    // A record with fewer values than fields leaves the rest null.
    t.appendRecord({n(1)});
    // The types are written as i4, i8, r8, r8 with SUBTYPE Money, date, dateTime, and string with
    // WIDTH; dates are written as yyyymmdd. <, & and " are escaped as entities, and null cells are
    // left out of their ROW.
    EXPECT_EQ(
        t.toXml(),
        R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="DayNo" fieldtype="i4"/><FIELD attrname="Total" fieldtype="i8"/>)"
        R"(<FIELD attrname="Rate" fieldtype="r8"/><FIELD attrname="Cost" fieldtype="r8" SUBTYPE="Money"/>)"
        R"(<FIELD attrname="Day" fieldtype="date"/><FIELD attrname="Stamp" fieldtype="dateTime"/>)"
        R"(<FIELD attrname="Name" fieldtype="string" WIDTH="8"/></FIELDS><PARAMS/></METADATA><ROWDATA>)"
        R"(<ROW DayNo="0" Total="5000000000" Rate="0.1" Cost="12.5" Day="20200526")"
        R"( Stamp="20200526T13:30:00500" Name="a&lt;b&amp;&quot;c"/><ROW DayNo="1"/></ROWDATA></DATAPACKET>)");
}

TEST(TableXml, RoundTripsEveryFieldTypeWithNullsAndAwkwardText) {
    Table t;
    t.setFields({fieldOf("DayNo", FieldType::Int32), fieldOf("Total", FieldType::Int64),
                 fieldOf("Rate", FieldType::Double), fieldOf("Cost", FieldType::Currency),
                 fieldOf("Day", FieldType::Date), fieldOf("Stamp", FieldType::DateTime),
                 fieldOf("Name", FieldType::String, 40), fieldOf("Daily cases", FieldType::Int32),
                 fieldOf("7day_x", FieldType::Double)});
    t.open();
    const double i32min = std::numeric_limits<int32_t>::min();
    // The edge values are the int32 and int64 extremes, the largest negative double, 1e-300 and
    // the smallest subnormal double. There are also day numbers from -693593 to 2958465 plus its
    // last millisecond, a negative DateTime (-0.75), markup, control characters and UTF-8 text.
    // The last row is all null.
    const std::vector<std::vector<Value>> rows = {
        {n(std::numeric_limits<int32_t>::max()), n(std::numeric_limits<int64_t>::min()), 0.1, 1234.5678,
         kMay26, kMay26 + 0.75, std::string("<tag attr=\"x\">&amp; 'q' ]]>"), n(1), 1e-300},
        {n(static_cast<int64_t>(i32min)), n(std::numeric_limits<int64_t>::max()), -1.7976931348623157e308,
         -0.01, -693593.0, 2958465.0 + 86399999.0 / 86400000, std::string("\ttab\nline\r\x01 end  "), n(-5),
         5e-324},
        {Value{}, Value{}, Value{}, Value{}, 0.0, -1.0 + 0.25, std::string("caf\xC3\xA9 \xE2\x82\xAC"),
         Value{}, Value{}},
        {},
    };
    for (const auto& row : rows) t.appendRecord(std::span<const Value>(row));

    const std::string xml = t.toXml();
    Table back;
    back.loadFromXmlText(xml);
    ASSERT_EQ(back.fieldCount(), t.fieldCount());
    for (int f = 0; f < t.fieldCount(); ++f) {
        EXPECT_EQ(back.field(f).name, t.field(f).name);
        EXPECT_EQ(back.field(f).type, t.field(f).type);
        if (t.field(f).type == FieldType::String) {
            // The width of 40 comes back from the WIDTH attribute.
            EXPECT_EQ(back.field(f).size, 40);
        }
    }
    ASSERT_EQ(back.rowCount(), 4);
    for (int p = 0; p < 4; ++p) {
        for (int f = 0; f < t.fieldCount(); ++f) {
            Value expected = t.valueAt(p, f);
            // XML has no form for U+0001, not even a reference: it comes back as U+FFFD.
            if (p == 1 && f == 6) expected = std::string("\ttab\nline\r\xEF\xBF\xBD end  ");
            EXPECT_EQ(back.valueAt(p, f), expected) << "row " << p << " field " << f;
        }
    }
    // Saving what was loaded gives the same packet byte for byte, so a second round trip changes
    // no value.
    EXPECT_EQ(back.toXml(), xml);
}

TEST(TableXml, RefusesMalformedPacketsAndKeepsTheTable) {
    const std::string head =
        R"(<?xml version="1.0"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
        R"(<FIELD attrname="N" fieldtype="i4"/><FIELD attrname="S" fieldtype="string" WIDTH="5"/>)"
        R"(<FIELD attrname="D" fieldtype="dateTime"/></FIELDS><PARAMS/></METADATA><ROWDATA>)";
    const std::string tail = "</ROWDATA></DATAPACKET>";
    // The cases cover bad structure, bad field definitions, bad cells and entity declarations.
    // head.substr(21) drops the 21-character XML declaration so that a DOCTYPE can go before the
    // root.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty", ""},
        {"not XML", "hello"},
        {"other root", "<TABLE/>"},
        {"two roots", head + tail + "<DATAPACKET/>"},
        {"no fields", "<DATAPACKET><ROWDATA/></DATAPACKET>"},
        {"unknown type", R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="X" fieldtype="blob"/></FIELDS>)"
                         R"(</METADATA></DATAPACKET>)"},
        {"no width", R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="X" fieldtype="string"/></FIELDS>)"
                     R"(</METADATA></DATAPACKET>)"},
        {"no name",
         R"(<DATAPACKET><METADATA><FIELDS><FIELD fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)"},
        {"same name twice", R"(<DATAPACKET><METADATA><FIELDS><FIELD attrname="X" fieldtype="i4"/>)"
                            R"(<FIELD attrname="x" fieldtype="i4"/></FIELDS></METADATA></DATAPACKET>)"},
        {"bad integer", head + R"(<ROW N="12a"/>)" + tail},
        {"integer too large", head + R"(<ROW N="3000000000"/>)" + tail},
        {"empty integer", head + R"(<ROW N=""/>)" + tail},
        {"bad date", head + R"(<ROW D="20201332"/>)" + tail},
        {"bad time", head + R"(<ROW D="20200526T25:00:00000"/>)" + tail},
        {"unknown cell", head + R"(<ROW N="1" Nope="2"/>)" + tail},
        {"repeated cell", head + R"(<ROW N="1" N="2"/>)" + tail},
        {"other element", head + R"(<ROW N="1"/><ROWX/>)" + tail},
        {"text in rows", head + "junk" + tail},
        {"entity expansion",
         R"(<?xml version="1.0"?><!DOCTYPE DATAPACKET [<!ENTITY a "aaaaaaaaaa"><!ENTITY b "&a;&a;&a;&a;">]>)" +
             head.substr(21) + R"(<ROW S="&b;"/>)" + tail},
        {"external entity", R"(<!DOCTYPE DATAPACKET [<!ENTITY e SYSTEM "file:///etc/passwd">]>)" +
                                head.substr(21) + R"(<ROW S="&e;"/>)" + tail},
    };
    Table t;
    openCases(t, {{"A", 1}});
    for (const auto& [what, xml] : cases) {
        SCOPED_TRACE(what);
        // Every bad packet throws an error beginning 'Invalid XML data packet', and none of them
        // changes the open table.
        EXPECT_THAT(errorOf([&] { t.loadFromXmlText(xml); }), StartsWith("Invalid XML data packet"));
    }
    EXPECT_THAT(visibleRows(t), ElementsAre("A|1|0"));

    // A valid packet loaded into an open table of other fields replaces both its fields and rows.
    // 'abcdefgh' is cut to WIDTH 5, and noon on 29 February 2020 reads as day 43890.5, which is 87
    // days before kMay26.
    t.loadFromXmlText(head + R"(<ROW N="1" S="abcdefgh" D="20200229T12:00:00000"/><ROW/>)" + tail);
    EXPECT_THAT(visibleRows(t), ElementsAre("1|abcde|43890.5", "-|-|-"));
}

TEST(TableXml, RefusesEveryTruncatedPacket) {
    Table t;
    openAllTypes(t);
    t.appendRecord({n(1), n(2), 0.5, 1.25, kMay26, kMay26, std::string("x&y")});
    t.appendRecord({n(2)});
    const std::string xml = t.toXml();
    Table back;
    // Every proper prefix, the empty one included, must throw. back stays usable and then loads
    // the whole packet.
    for (size_t len = 0; len < xml.size(); ++len) {
        EXPECT_THROW(back.loadFromXmlText(std::string_view(xml).substr(0, len)), Error) << "length " << len;
    }
    back.loadFromXmlText(xml);
    EXPECT_EQ(back.rowCount(), 2);
}

class TableXmlFile : public ::testing::Test {
protected:
    void TearDown() override { std::filesystem::remove(m_path); }
    // The process id in the name keeps test processes that run at once from sharing the file.
    // TearDown removes it whatever the outcome.
    std::string m_path = (std::filesystem::temp_directory_path() /
                          ("morvane_table_test_" + std::to_string(::getpid()) + ".xml"))
                             .string();
};

TEST_F(TableXmlFile, ALargeTableRoundTripsAndTheLoaderKeepsItsOrder) {
    Table t;
    t.setFields({fieldOf("Region", FieldType::String, 16), fieldOf("DayNo", FieldType::Int32),
                 fieldOf("Day", FieldType::Date), fieldOf("Cases", FieldType::Double),
                 fieldOf("Total", FieldType::Int64), fieldOf("Cost", FieldType::Currency),
                 fieldOf("Stamp", FieldType::DateTime)});
    t.open();
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> real(-1e6, 1e6);
    constexpr int kRows = 20000;
    // The views are suspended for the 20000 appends. Every 17th row gets a null Cases, and Cost is
    // rounded to cents.
    t.disableControls();
    for (int i = 0; i < kRows; ++i) {
        const bool gap = i % 17 == 0;
        t.appendRecord({"Region " + std::to_string(random() % 40), n(i), kMay26 + i % 400,
                        gap ? Value{} : Value{real(random)}, n(static_cast<int64_t>(random() >> 1)),
                        std::round(real(random) * 100) / 100,
                        kMay26 + static_cast<double>(random() % 86400000) / 86400000});
    }
    t.enableControls();
    t.saveToXml(m_path);

    Table back;
    // The order set before loading is kept, so the loaded rows come out sorted by Region and
    // DayNo.
    back.setIndexFieldNames("Region;DayNo");
    back.loadFromXml(m_path);
    EXPECT_EQ(back.indexFieldNames(), "Region;DayNo");
    ASSERT_EQ(back.rowCount(), kRows);
    // Sorting the source the same way lines the rows up by position. DayNo is unique, so
    // Region;DayNo has no ties that could differ between the two tables.
    t.setIndexFieldNames("Region;DayNo");
    for (int p = 0; p < kRows; ++p) {
        for (int f = 0; f < t.fieldCount(); ++f)
            ASSERT_EQ(back.valueAt(p, f), t.valueAt(p, f)) << p << "," << f;
    }

    Table unordered;
    // An order naming a field the packet lacks is dropped on load, and the rows stay in file
    // order, so the last row has DayNo 19999.
    unordered.setIndexFieldNames("Province");
    unordered.loadFromXml(m_path);
    EXPECT_EQ(unordered.indexFieldNames(), "");
    EXPECT_EQ(unordered.valueAt(kRows - 1, 1), n(kRows - 1));
}

TEST_F(TableXmlFile, FileErrorsAreReported) {
    Table t;
    // The fixture's file does not exist yet, so the load fails to open it.
    EXPECT_THAT(errorOf([&] { t.loadFromXml(m_path); }), StartsWith("Cannot open file"));
    openCases(t, {});
    EXPECT_THAT(errorOf([&] { t.saveToXml("/nonexistent-dir/x.xml"); }), StartsWith("Unable to write to /nonexistent-dir/x.xml: "));
    // A cut-short packet on disk fails as a packet, not as a file error.
    std::ofstream(m_path) << "<DATAPACKET><METADATA><FIELDS>";
    EXPECT_THAT(errorOf([&] { t.loadFromXml(m_path); }), StartsWith("Invalid XML data packet"));
    t.close();
    // Saving a closed table throws.
    EXPECT_THROW(t.saveToXml(m_path), Error);
}

}  // namespace
}  // namespace morvane
