/*
 * Checks the lines writeSummary produces for a run: a preset's notes, milestone lines for days 45,
 * 60 and 80 when the run reaches them, a blank line, then the totals and peaks, any capacity
 * overruns, and the largest variation last. Each test builds a RunResult with syntheticRun,
 * changes a few fields, and compares the lines whole or by position. Halves round to even: 45.5
 * shows as 46, 60.5 as 60, 819.5 as 820 and 42.5 as 42.
 */
#include "model/summary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/error.h"

namespace morvane {
namespace {

using F = PredictField;
// The c() format writes '.' decimals and day/month/year dates, as the expected lines show.
const RegionalFormat kFmt = RegionalFormat::c();

// Builds days+1 rows, days 0 through days, so a run of 50 has no row for day 60 or 80. Day d has a
// 7-day mean of 2d and d+0.5 infectious, so day 45 gives 90 and 46.
RunResult syntheticRun(int days) {
    RunResult r;
    const Date start = Date::ymd(2020, 5, 26);
    for (int d = 0; d <= days; ++d) {
        DayRow row;
        row.set(F::DayNo, d);
        row.set(F::Date, start.addDays(d).serial());
        row.set(F::NewCases7DayAvg, d * 2.0);
        row.set(F::Infectious, d + 0.5);  // rounds half to even
        r.rows.push_back(row);
    }
    // The percent line is finalRemoved over population: 123456 / 4500000 is 2.74%, shown as 2.7%.
    r.population = 4500000;
    r.finalRemoved = 123456;
    r.finalDied = 819.5;
    r.peakNewCases = {725, Date::ymd(2020, 8, 5)};
    r.peakInpatients = {675, Date::ymd(2020, 8, 19)};
    r.maxPCVariance7DNewCases = 42.5;
    return r;
}

TEST(SummaryTest, LinesOfAPresetOneRun) {
    RunResult r = syntheticRun(100);
    r.eliminated = true;
    r.eliminationDate = Date::ymd(2020, 11, 1);
    std::vector<std::string> lines;
    writeSummary(r, 1, kFmt, lines);
    const std::vector<std::string> expected = {
        "Scenario successfully eliminated the pathogen on 01/11/20",
        "Scenario starts when cases had reached a nadir and breaches in hotel quarantine led to an occult "
        "community spread via 3 confirmed cases in hotel workers.",
        "Stage 4 restrictions 2nd Aug to 28th Sept at the earliest; this scenario assumes full compliance "
        "with "
        "restrictions - increase the 3rd phase R value to see what could happen with lower public compliance "
        "levels.",
        "By day 45 on 10/07/20 7 day avg new cases = 90 Number active cases = 46",
        "By day 60 on 25/07/20 7 day avg new cases = 120 Number active cases = 60",
        "Day 68: Victorian Stage 4 restrictions announced with 7 day average new cases hitting 518",
        "By day 80 on 14/08/20 7 day avg  new cases = 160 Number active cases = 80",
        "",
        "Percent of susceptible population infected by end of time period = 2.7%",
        "Peak daily new cases = 725 on 05/08/20",
        "Total number Covid deaths = 820 peaked on 30/12/99 at 0 per day",
        "Peak inpatients = 675 on 19/08/20",
        "Maximum variation between actual vs model 7D average new cases = 42%",
    };
    EXPECT_EQ(lines, expected);
}

TEST(SummaryTest, PresetNotesAndShortRuns) {
    std::vector<std::string> lines;
    // A ',' decimal separator and '.' between date parts change both the dates and the percent, as
    // the checks below show.
    writeSummary(syntheticRun(50), 4, RegionalFormat{',', '.', RegionalFormat::DateOrder::DayMonthYear},
                 lines);
    ASSERT_EQ(lines.size(), 3u + 1 + 1 + 5);  // three notes, the day-45 line only, a blank, five totals
    EXPECT_EQ(lines[2], "System capacity measures not yet factored into model for USA");
    EXPECT_EQ(lines[3], "By day 45 on 10.07.20 7 day avg new cases = 90 Number active cases = 46");
    EXPECT_EQ(lines[5], "Percent of susceptible population infected by end of time period = 2,7%");

    // The same vector is passed again, so a blank first line shows that writeSummary replaces what
    // lines held and that preset 3 adds no notes.
    writeSummary(syntheticRun(0), 3, kFmt, lines);
    EXPECT_EQ(lines.front(), "");
    EXPECT_EQ(lines.back(), "Maximum variation between actual vs model 7D average new cases = 42%");
}

TEST(SummaryTest, DaysOverTheCapacitiesFollowThePeaks) {
    struct Case {
        std::vector<DaySpan> beds, tracing;
        std::vector<std::string> lines;  ///< the lines between the peaks and the variation
    };
    // A span counts both ends: {10, 39} is 30 days, and with {50, 54} it makes 35 days in all over
    // 2 times. The start day is looked up among the rows to print its date.
    const Case cases[] = {
        {{}, {}, {}},
        {{{10, 10}}, {}, {"Inpatient beds exceeded from 05/06/20 for 1 day"}},
        {{{10, 39}, {50, 54}},
         {{0, 3}},
         {"Inpatient beds exceeded from 05/06/20 for 30 days; 2 times, 35 days in all",
          "Contact tracing capacity exceeded from 26/05/20 for 4 days"}},
        // a span whose first day has no row (a run cut short) gives no line
        {{}, {{101, 120}}, {}},
    };
    for (const Case& c : cases) {
        RunResult r = syntheticRun(100);
        r.overBeds = c.beds;
        r.overTracing = c.tracing;
        std::vector<std::string> lines;
        writeSummary(r, 0, kFmt, lines);
        ASSERT_GE(lines.size(), 6u + c.lines.size());
        const auto peaks = std::find(lines.begin(), lines.end(), "Peak inpatients = 675 on 19/08/20");
        ASSERT_NE(peaks, lines.end());
        // Compares only the lines after the peak inpatients line and before the final variation
        // line.
        EXPECT_EQ(std::vector<std::string>(peaks + 1, lines.end() - 1), c.lines);
        EXPECT_EQ(lines.back(), "Maximum variation between actual vs model 7D average new cases = 42%");
    }
}

TEST(SummaryTest, ZeroPopulationStopsAtThePercentLine) {
    RunResult r = syntheticRun(0);
    r.population = 0;
    std::vector<std::string> lines;
    try {
        writeSummary(r, 0, kFmt, lines);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Floating point division by zero");
    }
    // The blank line is written before the percent is computed, so it survives when 123456 over 0
    // throws.
    EXPECT_EQ(lines, std::vector<std::string>{""});
    // 0 over 0 is reported as an invalid operation, not as a division by zero.
    r.finalRemoved = 0;
    try {
        writeSummary(r, 0, kFmt, lines);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Invalid floating point operation");
    }
}

}  // namespace
}  // namespace morvane
