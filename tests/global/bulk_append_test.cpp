// The bulk path of the in-memory table (Table::BulkAppender, takeRowsFrom, appendRowsFrom) that the
// import and the packet reader fill the global data table through.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "core/table.h"
#include "test_util.h"

namespace morvane {
namespace {

// Name is limited to 5 characters, so longer text is cut. Only the ordered form sorts, by Name and
// then by Day; otherwise rows keep the order in which they were added.
void makeTable(Table& t, bool ordered = true) {
    const auto def = [](const char* name, FieldType type, int size = 0) {
        FieldDef d;
        d.name = name;
        d.type = type;
        d.size = size;
        return d;
    };
    t.setFields({def("Name", FieldType::String, 5), def("Small", FieldType::Int32),
                 def("Big", FieldType::Int64), def("Real", FieldType::Double), def("Day", FieldType::Date)});
    if (ordered) t.setIndexFieldNames("Name;Day");
    t.open();
}

// Returns the Name of each row in table order, separated by spaces, with "-" for a null Name.
std::string names(Table& t) {
    std::string out;
    for (int p = 0; p < t.rowCount(); ++p) {
        const Value v = t.valueAt(p, 0);
        out += (p ? " " : "") + (std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "-");
    }
    return out;
}

TEST(BulkAppender, AppendsTypedRowsAndSortsThemOnce) {
    Table t("t");
    makeTable(t);
    // An existing row, so that the bulk rows have to sort in among it.
    t.appendRecord({std::string("m"), int64_t{1}});
    int resets = 0, others = 0;
    const auto view =
        t.subscribe([&](Table::Change c, int) { (c == Table::Change::Reset ? resets : others)++; });
    {
        Table::BulkAppender out(t, 10);
        // Controls stay disabled for as long as the appender lives.
        EXPECT_TRUE(t.controlsDisabled());
        for (const char* n : {"z", "a", "mm"}) {
            out.addRow();
            out.setText(0, n);
        }
        // The setters write to the current row, the last one added ("mm"); "z" and "a" keep null
        // in these fields.
        out.setInt(1, 7);
        out.setInt(2, int64_t{1} << 40);
        out.setReal(3, 2.5);
        // A Date field drops the fraction: 44000.75 is stored as 44000.0.
        out.setReal(4, 44000.75);  // a date keeps whole days
        EXPECT_EQ(out.rows(), 3u);
    }  // the destructor finishes
    EXPECT_FALSE(t.controlsDisabled());
    // Finishing sends one Reset and nothing else, and sorts all four rows once, giving "a m mm z".
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(others, 0);
    EXPECT_EQ(names(t), "a m mm z");
    EXPECT_EQ(t.position(), 0);
    ASSERT_TRUE(t.findKey({Value(std::string("mm"))}));
    EXPECT_EQ(t.value(1), Value(int64_t{7}));
    EXPECT_EQ(t.value(2), Value(int64_t{1} << 40));
    EXPECT_EQ(t.value(3), Value(2.5));
    EXPECT_EQ(t.value(4), Value(44000.0));
    ASSERT_TRUE(t.findKey({Value(std::string("z"))}));
    EXPECT_TRUE(t.isNull(1));
    // The table goes on as usual afterwards.
    t.appendRecord({std::string("b")});
    EXPECT_EQ(names(t), "a b m mm z");
}

TEST(BulkAppender, CutsTextRefusesOversizedInt32AndDropsARow) {
    Table t("t");
    makeTable(t, false);
    Table::BulkAppender out(t);
    out.addRow();
    out.setText(0, "abcdefgh");
    // 2^31 is one past the Int32 maximum, so it is refused, while -2^31 is the minimum and is
    // accepted.
    EXPECT_THROW(out.setInt(1, int64_t{1} << 31), Error);
    out.setInt(1, -(int64_t{1} << 31));
    out.addRow();
    out.setText(0, "gone");
    // dropRow removes the current row, "gone", so it is never stored.
    out.dropRow();
    out.addRow();
    out.setText(0, "");               // empty text stays null
    for (int i = 0; i < 5000; ++i) {  // more than one block of rows
        out.addRow();
        out.setReal(3, i);
    }
    out.finish();
    // 5002 rows are the first row, the empty-text row and the 5000 loop rows; row 5001 holds the
    // last loop value, 4999.
    EXPECT_EQ(t.rowCount(), 5002);
    EXPECT_EQ(t.valueAt(0, 0), Value(std::string("abcde")));
    EXPECT_EQ(t.valueAt(0, 1), Value(-(int64_t{1} << 31)));
    EXPECT_EQ(t.valueAt(1, 0), Value());
    EXPECT_EQ(t.valueAt(5001, 3), Value(4999.0));
}

TEST(BulkAppender, ConvertsAcrossKinds) {
    Table t("t");
    makeTable(t, false);
    Table::BulkAppender out(t);
    out.addRow();
    out.setInt(0, 42);       // to text
    out.setText(1, "17");    // to an integer
    out.setReal(2, 3.0);     // a whole real to an integer
    out.setText(3, "1.25");  // to a real
    // 2.5 has a fraction, so it cannot go into the integer field and is refused, while 3.0 above
    // is accepted.
    EXPECT_THROW(out.setReal(1, 2.5), Error);
    out.finish();
    EXPECT_EQ(t.valueAt(0, 0), Value(std::string("42")));
    EXPECT_EQ(t.valueAt(0, 1), Value(int64_t{17}));
    EXPECT_EQ(t.valueAt(0, 2), Value(int64_t{3}));
    EXPECT_EQ(t.valueAt(0, 3), Value(1.25));
}

TEST(BulkAppender, TakeAndAppendRowsMoveWithoutCopying) {
    Table a("a"), b("b"), target("target");
    makeTable(a, false);
    makeTable(b, false);
    // target has no fields yet; takeRowsFrom gives it a's layout, which is signalled by one Layout
    // change.
    target.setIndexFieldNames("Name");
    for (const char* n : {"c", "a"}) a.appendRecord({std::string(n), int64_t{1}});
    for (const char* n : {"d", "b", "x"}) b.appendRecord({std::string(n), int64_t{2}});
    b.first();
    // Deletes "d" after first(), so only "b" and "x" move to target.
    b.deleteRow();  // "d": deleted rows do not travel
    int layouts = 0;
    const auto view = target.subscribe([&](Table::Change c, int) { layouts += c == Table::Change::Layout; });
    target.takeRowsFrom(a);
    EXPECT_EQ(layouts, 1);
    // a is left closed with its fields kept; after a.open() below it holds no rows.
    EXPECT_FALSE(a.isOpen());
    EXPECT_EQ(a.fieldCount(), 5);
    EXPECT_EQ(names(target), "a c");
    // appendRowsFrom keeps b open and empties it, while target stays sorted on Name.
    target.appendRowsFrom(b);
    EXPECT_TRUE(b.isOpen());  // open and empty, ready for the next block
    EXPECT_EQ(b.rowCount(), 0);
    EXPECT_EQ(names(target), "a b c x");
    EXPECT_EQ(target.indexFieldNames(), "Name");
    a.open();  // the emptied table can be used again
    EXPECT_EQ(a.rowCount(), 0);

    Table other("other");
    FieldDef otherField;
    otherField.name = "Other";
    other.setFields({otherField});
    other.open();
    // other's layout differs from target's, so appending from it throws.
    EXPECT_THROW(target.appendRowsFrom(other), Error);
}

TEST(BulkAppender, AppendedBlocksKeepEveryCellsNullState) {
    // Block sizes chosen so that blocks start and end anywhere relative to a machine word.
    const std::vector<int> blocks{1, 63, 65, 2, 130, 7};
    Table target("target"), block("block");
    makeTable(target, false);
    makeTable(block, false);
    int next = 0;
    for (const int size : blocks) {
        for (int i = 0; i < size; ++i, ++next) {
            // Small is null on every third row and Real on every fifth. Big is always null, and
            // Day is never given.
            const Value small = next % 3 == 0 ? Value{} : Value{int64_t{next}};
            const Value real = next % 5 == 0 ? Value{} : Value{next + 0.5};
            block.appendRecord({std::to_string(next), small, Value{}, real});
        }
        // Each append empties block, so the next loop refills it from zero.
        target.appendRowsFrom(block);
    }
    ASSERT_EQ(target.rowCount(), next);
    for (int p = 0; p < next; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(target.valueAt(p, 0), Value(std::to_string(p)));
        EXPECT_EQ(target.valueAt(p, 1), p % 3 == 0 ? Value{} : Value{int64_t{p}});
        EXPECT_EQ(target.valueAt(p, 2), Value{});
        EXPECT_EQ(target.valueAt(p, 3), p % 5 == 0 ? Value{} : Value{p + 0.5});
    }
}

}  // namespace
}  // namespace morvane
