#include "global/region_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "core/table.h"

namespace morvane {
namespace {

FieldDef fieldOf(std::string name, FieldType type, int size = 0) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    return def;
}

// Regions in the order of the region table's index ("Region").
class RegionSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_table.setFields({fieldOf("Region", FieldType::String, 35),
                           fieldOf("ISO_Code", FieldType::String, 10),
                           fieldOf("Population", FieldType::Int64), fieldOf("MedianAge", FieldType::Double),
                           fieldOf("Updated", FieldType::Date)});
        m_table.setIndexFieldNames("Region");
        m_table.open();
        using S = std::string;
        auto day = [](int y, int m, int d) {
            return Value{static_cast<double>(Date::ymd(y, m, d).serial())};
        };
        m_table.appendRecord({S("Austria"), S("AUT"), int64_t{9043072}, 44.4, day(2021, 2, 1)});
        m_table.appendRecord({S("Australia"), S("AUS"), int64_t{25788217}, 37.9, day(2021, 3, 1)});
        m_table.appendRecord({S("Iceland"), S("ISL"), int64_t{341250}, 37.3, {}});
        m_table.appendRecord({S("Finland"), S("FIN"), int64_t{5548361}, 42.8, day(2020, 12, 31)});
        m_table.appendRecord({S("international"), {}, {}, {}, {}});
        m_table.appendRecord({S("World"), S("OWID_WRL"), int64_t{7874965730}, 30.9, {}});
        // Order (by byte value): 0 Australia, 1 Austria, 2 Finland, 3 Iceland, 4 World, 5 international.
    }

    Table m_table{"cdsOwidRegions"};
};

TEST_F(RegionSearchTest, LocateFindsTheFirstRowFromAPositionWhoseTextStartsWithTheValue) {
    struct Case {
        const char* field;
        const char* value;
        int from;
        RegionalFormat format;
        int found;
    };
    RegionalFormat german;
    german.decimalSeparator = ',';
    german.dateSeparator = '.';
    const RegionalFormat c = RegionalFormat::c();
    const std::vector<Case> cases = {
        {"Region", "Aus", 0, c, 0},
        {"Region", "Aus", 1, c, 1},
        {"Region", "Aus", 2, c, -1},
        {"Region", "aus", 0, c, 0},
        {"Region", "AUSTRIA", 0, c, 1},
        {"Region", "I", 0, c, 3},
        {"Region", "in", 0, c, 5},
        {"Region", "stria", 0, c, -1},  // only the start of the text counts
        {"Region", "Austrian", 0, c, -1},
        {"Region", "", 2, c, 2},        // an empty value matches every row
        {"Region", "World", -1, c, 4},  // no current row: from the top
        {"Region", "World", 6, c, -1},  // past the last row
        {"ISO_Code", "owid", 0, c, 4},
        {"ISO_Code", "X", 0, c, -1},  // a null cell reads as empty text
        {"Population", "55", 0, c, 2},
        {"MedianAge", "37.", 0, c, 0},
        {"MedianAge", "37,3", 0, german, 3},
        {"MedianAge", "37.3", 0, german, -1},
        {"Updated", "31/12", 0, c, 2},
        {"Updated", "01.03.2021", 0, german, 0},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(RegionSearch::locate(m_table, m_table.requireField(k.field), k.value, k.from, k.format),
                  k.found)
            << k.field << " '" << k.value << "' from " << k.from;
    }
}

TEST_F(RegionSearchTest, SearchNextRepeatsTheLastSearchAfterTheCurrentRow) {
    RegionSearch search;
    EXPECT_FALSE(search.hasSearched());  // "Search Next" must open the dialog
    EXPECT_EQ(search.field(), "Region");

    m_table.moveTo(3);
    EXPECT_EQ(search.findFirst(m_table, "Region", "a"), 0);  // from the top, whatever the current row
    EXPECT_TRUE(search.hasSearched());
    EXPECT_EQ(search.value(), "a");

    // The caller moves the cursor to each match; the next search starts after it.
    std::vector<int> visited;
    m_table.moveTo(0);
    for (int p = search.findNext(m_table); p >= 0; p = search.findNext(m_table)) {
        visited.push_back(p);
        m_table.moveTo(p);
    }
    EXPECT_EQ(visited, std::vector<int>({1}));

    // The dialog's own find-next also starts after the current row and becomes the new search.
    m_table.moveTo(2);
    EXPECT_EQ(search.findNext(m_table, "iso_code", "i"), 3);
    EXPECT_EQ(search.field(), "iso_code");
    m_table.moveTo(3);
    EXPECT_EQ(search.findNext(m_table), -1);
}

TEST_F(RegionSearchTest, AnUnknownFieldIsReportedAndForgetsNothing) {
    RegionSearch search;
    search.findFirst(m_table, "Region", "Fin");
    try {
        search.findFirst(m_table, "Country", "Fin");
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Field 'Country' not found");
    }
    EXPECT_EQ(search.field(), "Region");
    EXPECT_EQ(search.value(), "Fin");
}

}  // namespace
}  // namespace morvane
