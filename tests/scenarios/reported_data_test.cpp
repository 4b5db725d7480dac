/*
 * Checks the reported-figure tables behind LoadReportedDay and the per-table loaders. The checks
 * cover which days from 0 to 400 each preset fills, and that preset 0 gets the Vic2020 table only
 * when the flag is true. They also check that each entry sets just the fields it carries. A row
 * whose assigned value stays 0 received no figures, and has() separates a figure set to zero from
 * one never set.
 */
#include "scenarios/reported_data.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using F = PredictField;

// Expected facts for one preset's table: how many days carry figures, and the first and last such
// day.
struct TableFacts {
    int presetIndex;
    int entries;
    int firstDay;
    int lastDay;
};

TEST(ReportedDataTest, EachPresetDrawsItsTable) {
    const TableFacts facts[] = {{1, 39, 0, 164}, {2, 39, 0, 164}, {3, 30, 2, 170},
                                {4, 9, 0, 100},  {5, 26, 0, 179}, {6, 6, 1, 50}};
    for (const auto& t : facts) {
        int entries = 0, first = -1, last = -1;
        // Scans to day 400, past every expected last day, so stray entries beyond a table's end
        // would be counted. first stays -1 until a day with figures is found.
        for (int day = 0; day <= 400; ++day) {
            DayRow row;
            LoadReportedDay(day, false, t.presetIndex, row);
            if (row.assigned == 0) continue;
            ++entries;
            if (first < 0) first = day;
            last = day;
        }
        EXPECT_EQ(entries, t.entries) << t.presetIndex;
        EXPECT_EQ(first, t.firstDay) << t.presetIndex;
        EXPECT_EQ(last, t.lastDay) << t.presetIndex;
    }
}

TEST(ReportedDataTest, UserScenarioDrawsVic2020OnlyWhenAsked) {
    DayRow no, yes;
    LoadReportedDay(60, false, 0, no);
    LoadReportedDay(60, true, 0, yes);
    EXPECT_EQ(no.assigned, 0u);
    EXPECT_EQ(yes.get(F::ActualNewCases7D), 365);
    DayRow other;
    // With the flag set, an index outside the presets still gets nothing; the flag applies only to
    // index 0.
    LoadReportedDay(60, true, 7, other);
    EXPECT_EQ(other.assigned, 0u);
}

TEST(ReportedDataTest, EntriesWriteOnlyTheirFigures) {
    DayRow vic0;
    LoadVic2020Day(0, vic0);
    EXPECT_EQ(vic0.get(F::ActualNewCases), 5);
    EXPECT_EQ(vic0.get(F::ActualNewCases7D), 2);
    EXPECT_EQ(vic0.get(F::SHEDHRCovid7D), 14);
    EXPECT_FALSE(vic0.has(F::ActualInpatients));

    DayRow vic164;
    LoadVic2020Day(164, vic164);
    // The table's last day sets its 7-day figures explicitly to zero, so has() is true while get()
    // returns 0.
    EXPECT_TRUE(vic164.has(F::ActualNewCases7D));
    EXPECT_EQ(vic164.get(F::ActualNewCases7D), 0);
    EXPECT_EQ(vic164.get(F::ActualNewDeaths7D), 0);
    EXPECT_EQ(vic164.get(F::ActualCumulativeCases), 21782);

    DayRow nsw0;
    LoadNsw2021Day(0, nsw0);
    EXPECT_TRUE(nsw0.has(F::ActualNewCases7D));
    EXPECT_EQ(nsw0.get(F::ActualCumulativeCases), 0);
    EXPECT_FALSE(nsw0.has(F::ActualCumulativeDeaths));

    DayRow nsw2020;
    LoadNsw2020Day(63, nsw2020);
    EXPECT_EQ(nsw2020.get(F::ActualInpatients), 11);
    EXPECT_EQ(nsw2020.get(F::ActualNewDeaths7D), 0);
    EXPECT_TRUE(nsw2020.has(F::ActualNewDeaths7D));

    // One row goes through several loader calls on days without entries, and nothing is assigned,
    // so those calls write no fields.
    DayRow none;
    LoadVic2021Day(0, none);
    LoadNsw2022Day(0, none);
    LoadVic2021Day(3, none);
    EXPECT_EQ(none.assigned, 0u);

    DayRow nsw2022;
    LoadNsw2022Day(50, nsw2022);
    EXPECT_EQ(nsw2022.get(F::ActualCumulativeCases), 830954);
}

}  // namespace
}  // namespace morvane
