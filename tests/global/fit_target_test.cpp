/*
 * Checks how a fit target is cut from imported global data. The fixture imports a small two-region
 * CSV into a fresh data table, and each test then calls makeFitTarget, fitTargetDates or
 * writeFitTarget on that table. A fit target holds a region, a first and last date, the region's
 * population and rows that pair a day offset from the first date with that day's smoothed new
 * cases. The tests pin the offsets and the last date that is filled in, the error texts when a
 * region or range gives nothing, the effect of a region filter on the table, and how writing
 * replaces the rows of another table.
 */
#include "global/fit_target.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/error.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/regions.h"

namespace morvane {
namespace {

// Two regions as the provider writes them: empty cells where a day has no smoothed mean yet.
constexpr const char* kCsv =
    "location,date,new_cases_smoothed,population\n"
    "Avalon,2021-01-01,,1000\n"
    "Avalon,2021-01-02,5.5,1000\n"
    "Avalon,2021-01-03,,1000\n"
    "Avalon,2021-01-04,7.25,1000\n"
    "Avalon,2021-01-05,0.1,1000\n"
    "Brill,2021-01-01,100,\n"
    "Brill,2021-01-02,200,2000\n"
    "Brill,2021-01-03,,2000\n";

// Every fixture date lies in 2021, so the cases name only the month and the day.
Date day(int month, int d) {
    return Date::ymd(2021, month, d);
}

// Builds one field definition for the hand-made actuals tables of the writing test.
FieldDef field(const char* name, FieldType type) {
    FieldDef f;
    f.name = name;
    f.type = type;
    return f;
}

class FitTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        defineOwidDataTable(data);
        const ImportResult result = importOwidCsvText(kCsv, data, RegionalFormat::c());
        // Each test starts from a fresh import; if the import fails, the test stops here and no
        // case runs against a half-filled table.
        ASSERT_TRUE(result.ok()) << result.message;
    }
    Table data{"cdsOwidData"};
};

TEST_F(FitTargetTest, TakesTheDatesWithAValueCountingDaysFromTheFirstDate) {
    // When a last date is given, lastDate is that date, even one far past the data such as 1
    // March. Otherwise it is the date of the region's last row: for Brill that is 3 January,
    // although that row has no value.
    struct Case {
        const char* region;
        Date from;
        std::optional<Date> to;
        std::vector<FitTargetRow> rows;
        Date lastDate;
    };
    // Avalon from 1 January has values on 2, 4 and 5 January, which give offsets 1, 3 and 4.
    // Starting on 30 December 2020, the value of 2 January sits at offset 3. The empty 1 and 3
    // January rows give no row.
    const Case cases[] = {
        {"Avalon", day(1, 1), std::nullopt, {{1, 5.5}, {3, 7.25}, {4, 0.1}}, day(1, 5)},
        {"Avalon", day(1, 2), day(1, 4), {{0, 5.5}, {2, 7.25}}, day(1, 4)},
        {"Avalon", day(1, 3), day(1, 4), {{1, 7.25}}, day(1, 4)},
        {"Avalon", Date::ymd(2020, 12, 30), day(1, 2), {{3, 5.5}}, day(1, 2)},
        {"Avalon", day(1, 5), day(1, 5), {{0, 0.1}}, day(1, 5)},
        {"Avalon", day(1, 4), day(3, 1), {{0, 7.25}, {1, 0.1}}, day(3, 1)},
        {"Brill", day(1, 1), std::nullopt, {{0, 100}, {1, 200}}, day(1, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.region) + " from " + c.from.toIso());
        const FitTarget target = makeFitTarget(data, c.region, c.from, c.to);
        EXPECT_EQ(target.region, c.region);
        EXPECT_EQ(target.from, c.from);
        EXPECT_EQ(target.to, c.lastDate);
        EXPECT_EQ(target.rows, c.rows);
    }
}

TEST_F(FitTargetTest, PopulationIsTheEarliestRowThatHasOne) {
    EXPECT_EQ(makeFitTarget(data, "Avalon", day(1, 1)).population, 1000);
    // Brill's 1 January row has an empty population, so its 2000 comes from 2 January.
    EXPECT_EQ(makeFitTarget(data, "Brill", day(1, 1)).population, 2000);
}

TEST_F(FitTargetTest, RefusesWhatGivesNoTarget) {
    struct Case {
        const char* region;
        Date from;
        std::optional<Date> to;
        const char* message;
    };
    // Region names match with case counted, so "avalon" is unknown. An empty range names both
    // dates when a last date is given and says "on" when the range is open-ended; Brill from 3
    // January meets only an empty row.
    const Case cases[] = {
        {"Camelot", day(1, 1), std::nullopt, "There is no region named 'Camelot' in the global data"},
        {"avalon", day(1, 1), std::nullopt, "There is no region named 'avalon' in the global data"},
        {"Avalon", day(1, 4), day(1, 2),
         "The first date of the fit target (2021-01-04) is after its last date (2021-01-02)"},
        {"Avalon", day(1, 3), day(1, 3),
         "The region 'Avalon' has no smoothed new cases from 2021-01-03 to 2021-01-03"},
        {"Avalon", day(1, 6), std::nullopt,
         "The region 'Avalon' has no smoothed new cases from 2021-01-06 on"},
        {"Brill", day(1, 3), std::nullopt, "The region 'Brill' has no smoothed new cases from 2021-01-03 on"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The try block checks the exact message text, which EXPECT_THROW alone would not.
        try {
            makeFitTarget(data, c.region, c.from, c.to);
            ADD_FAILURE() << "no error";
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

TEST_F(FitTargetTest, ReadsOnlyTheRowsTheTableShows) {
    // The window links the data table to the chosen region: the other regions are out of sight.
    Table regions("cdsOwidRegions");
    // Once the region table is rebuilt, the data table shows only Avalon's rows. Brill is then not
    // found although it was imported, and the table's cursor must come back where it was.
    rebuildRegionTable(regions, data);
    const int cursor = data.position();
    EXPECT_EQ(makeFitTarget(data, "Avalon", day(1, 1)).rows.size(), 3u);
    EXPECT_THROW(makeFitTarget(data, "Brill", day(1, 1)), Error);
    EXPECT_EQ(data.position(), cursor);

    Table closed("cdsOwidData");
    defineOwidDataTable(closed);
    // A table that is defined but never opened or filled is refused as well.
    EXPECT_THROW(makeFitTarget(closed, "Avalon", day(1, 1)), Error);
}

TEST_F(FitTargetTest, DatesSpanTheValues) {
    // The span covers only dates with a value: Avalon starts on 2 January because 1 January is
    // empty, and Brill ends on 2 January although a 3 January row exists.
    const auto avalon = fitTargetDates(data, "Avalon");
    ASSERT_TRUE(avalon);
    EXPECT_EQ(avalon->first, day(1, 2));
    EXPECT_EQ(avalon->last, day(1, 5));
    const auto brill = fitTargetDates(data, "Brill");
    ASSERT_TRUE(brill);
    EXPECT_EQ(brill->first, day(1, 1));
    EXPECT_EQ(brill->last, day(1, 2));
    EXPECT_FALSE(fitTargetDates(data, "Camelot"));
}

TEST_F(FitTargetTest, WritingReplacesTheReportedRows) {
    Table actuals("cdsActuals");
    actuals.setFields({field("DayNo", FieldType::Int32), field("NewCases7DAvg", FieldType::Double)});
    actuals.setIndexFieldNames("DayNo");
    actuals.open();
    // Four rows at days 0, 2, 9 and 40, which the write must remove rather than merge with.
    for (int64_t d : {0, 2, 9, 40}) actuals.appendRecord({Value{d}, Value{1.0}});
    int resets = 0;
    // Counts the Reset and Layout notifications: the write must send exactly one and leave the
    // cursor on the first row.
    const Table::Subscription view = actuals.subscribe([&](Table::Change change, int) {
        if (change == Table::Change::Reset || change == Table::Change::Layout) ++resets;
    });

    writeFitTarget(makeFitTarget(data, "Avalon", day(1, 1)), actuals);
    ASSERT_EQ(actuals.rowCount(), 3);
    const std::vector<std::pair<int64_t, double>> expected{{1, 5.5}, {3, 7.25}, {4, 0.1}};
    for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(actuals.valueAt(p, 0), Value{expected[static_cast<size_t>(p)].first});
        EXPECT_EQ(actuals.valueAt(p, 1), Value{expected[static_cast<size_t>(p)].second});
    }
    EXPECT_EQ(actuals.position(), 0);
    EXPECT_EQ(resets, 1);

    Table other("other");
    other.setFields({field("Day", FieldType::Int32)});
    // A table without the DayNo and NewCases7DAvg fields is refused.
    EXPECT_THROW(writeFitTarget(makeFitTarget(data, "Avalon", day(1, 1)), other), Error);
}

}  // namespace
}  // namespace morvane
