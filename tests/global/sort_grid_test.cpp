/*
 * Tests SortGridByColumn on a region table of four rows whose names and case figures are in
 * different orders. On first use for a direction, a call adds an index named after the field with
 * __IdxA or __IdxD and selects it. Repeated calls on one column toggle the direction, and a
 * different column starts ascending again. An unknown name returns false and changes nothing.
 * Names are matched regardless of case, and the indexes outlast rebuildRegionTable.
 */
#include "global/sort_grid.h"

#include <gtest/gtest.h>

#include "global/owid_import.h"
#include "global/regions.h"
#include "test_util.h"

namespace morvane {
namespace {

class SortGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        createOwidRegionTable(regions);
        // The case figures give an ascending order (Chad, Benin, Denmark, Aruba) that differs from
        // both the alphabetical order and its reverse.
        for (const auto& [name, cases] : std::vector<std::pair<const char*, double>>{
                 {"Chad", 5.0}, {"Aruba", 30.0}, {"Benin", 10.0}, {"Denmark", 20.0}}) {
            regions.append();
            regions.setValue(kRegRegion, std::string(name));
            regions.setValue(kRegCumCasesPerMillion, cases);
            regions.post();
        }
    }
    /// The region names in the table's order.
    std::string order() const {
        std::string out;
        for (int p = 0; p < regions.rowCount(); ++p)
            out += (p ? " " : "") + std::get<std::string>(regions.valueAt(p, kRegRegion));
        return out;
    }
    std::vector<std::string> indexNames() const {
        std::vector<std::string> out;
        for (const IndexDef& d : regions.indexDefs()) out.push_back(d.name);
        return out;
    }
    Table regions{"cdsOwidRegions"};
};

TEST_F(SortGridTest, RepeatedClicksToggleBetweenAscendingAndDescending) {
    EXPECT_EQ(order(), "Aruba Benin Chad Denmark");  // the initial index on Region
    // The first click yields ascending even though the default index already orders by Region, and
    // it adds its own index beside the default one.
    ASSERT_TRUE(SortGridByColumn(regions, "Region"));
    EXPECT_EQ(regions.indexName(), "Region__IdxA");
    EXPECT_EQ(order(), "Aruba Benin Chad Denmark");
    EXPECT_EQ(indexNames(), (std::vector<std::string>{"cdsOwidRegionsIndex3", "Region__IdxA"}));
    ASSERT_TRUE(SortGridByColumn(regions, "Region"));
    EXPECT_EQ(regions.indexName(), "Region__IdxD");
    EXPECT_EQ(order(), "Denmark Chad Benin Aruba");
    EXPECT_EQ(indexNames(),
              (std::vector<std::string>{"cdsOwidRegionsIndex3", "Region__IdxA", "Region__IdxD"}));
    ASSERT_TRUE(SortGridByColumn(regions, "Region"));
    EXPECT_EQ(regions.indexName(), "Region__IdxA");
    EXPECT_EQ(order(), "Aruba Benin Chad Denmark");
    EXPECT_EQ(indexNames().size(), 3u);  // nothing added the third time
}

TEST_F(SortGridTest, AnotherColumnStartsAscendingAndSoDoesTheFirstAgain) {
    SortGridByColumn(regions, "Region");
    SortGridByColumn(regions, "Region");  // descending by Region
    // The earlier descending Region state does not carry over: a new column starts with __IdxA.
    ASSERT_TRUE(SortGridByColumn(regions, "CumCasesPerMillion"));
    EXPECT_EQ(regions.indexName(), "CumCasesPerMillion__IdxA");
    EXPECT_EQ(order(), "Chad Benin Denmark Aruba");
    ASSERT_TRUE(SortGridByColumn(regions, "CumCasesPerMillion"));
    EXPECT_EQ(order(), "Aruba Denmark Benin Chad");
    ASSERT_TRUE(SortGridByColumn(regions, "Region"));  // ascending, not descending
    EXPECT_EQ(regions.indexName(), "Region__IdxA");
    EXPECT_EQ(order(), "Aruba Benin Chad Denmark");
    regions.first();
    EXPECT_EQ(regions.value(kRegRegion), Value(std::string("Aruba")));
}

TEST_F(SortGridTest, AnUnknownFieldDoesNothing) {
    EXPECT_FALSE(SortGridByColumn(regions, "NoSuchField"));
    EXPECT_EQ(regions.indexName(), "cdsOwidRegionsIndex3");
    EXPECT_EQ(indexNames().size(), 1u);
}

TEST_F(SortGridTest, TheIndexNameUsesTheFieldsOwnSpelling) {
    // Lower-case and upper-case spellings both resolve to the field "Region", and the second call
    // toggles that same field to descending.
    ASSERT_TRUE(SortGridByColumn(regions, "region"));
    EXPECT_EQ(regions.indexName(), "Region__IdxA");
    ASSERT_TRUE(SortGridByColumn(regions, "REGION"));
    EXPECT_EQ(regions.indexName(), "Region__IdxD");
}

TEST_F(SortGridTest, IndexesSurviveARebuildOfTheRegionTable) {
    SortGridByColumn(regions, "CumCasesPerMillion");
    SortGridByColumn(regions, "CumCasesPerMillion");
    Table data("cdsOwidData");
    ASSERT_TRUE(importOwidCsv(test::dataFile("owid-2021-excerpt.csv"), data, RegionalFormat::c()).ok());
    // The rebuild replaces the rows with the excerpt's 10 regions but must keep the descending
    // cases index selected and order the new rows by it.
    rebuildRegionTable(regions, data);
    EXPECT_EQ(regions.indexName(), "CumCasesPerMillion__IdxD");
    ASSERT_EQ(regions.rowCount(), 10);
    double previous = 1e300;
    for (int p = 0; p < regions.rowCount(); ++p) {
        const double v = std::get<double>(regions.valueAt(p, kRegCumCasesPerMillion));
        EXPECT_LE(v, previous);
        previous = v;
    }
}

}  // namespace
}  // namespace morvane
