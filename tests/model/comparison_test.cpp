#include "model/comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/error.h"
#include "model/summary.h"
#include "scenarios/presets.h"

namespace morvane {
namespace {

using F = PredictField;
const RegionalFormat kFmt = RegionalFormat::c();

struct Case {
    int preset;
    std::vector<std::pair<Input, std::string>> sets;  ///< texts changed after the preset
};

Scenario scenarioOf(const Case& c) {
    Scenario s = Scenario::formDefaults(kFmt);
    applyPreset(c.preset, s, kFmt);
    for (const auto& [input, text] : c.sets) s.texts[input] = text;
    return s;
}

RunResult runOf(const Scenario& s) {
    RunOptions options;
    options.format = kFmt;
    return runScenario(s, options);
}

Date dateOf(const DayRow& row) {
    return Date(static_cast<int32_t>(row.get(F::Date)));
}

/// Checks a peak against the largest value of a field over the rows: its rounded value, set on a
/// day whose value rounds to it.
void expectPeakOf(const Peak& peak, const std::vector<DayRow>& rows, F field, const std::string& what) {
    double largest = 0;
    for (const DayRow& row : rows) largest = std::max(largest, row.get(field));
    EXPECT_EQ(peak.value, roundHalfEven(largest)) << what;
    const auto on = std::find_if(rows.begin(), rows.end(), [&](const DayRow& row) {
        return dateOf(row) == peak.date;
    });
    ASSERT_NE(on, rows.end()) << what;
    EXPECT_EQ(roundHalfEven(on->get(field)), peak.value) << what;
}

TEST(ComparisonTest, FiguresAgreeWithTheRunsRows) {
    const std::vector<Case> cases = {
        {1, {}},
        {3, {}},
        {6, {}},
        // Capacities well inside the wave, so that both counts have days to count.
        {3, {{Input::edtInpatientBeds, "1500"}, {Input::edtCapContactTrace, "20000"}}},
        {0, {{Input::edtInpatientBeds, "100"}, {Input::edtCapContactTrace, "50"}}},
    };
    for (const Case& c : cases) {
        const std::string what = "preset " + std::to_string(c.preset) + " with " + std::to_string(c.sets.size()) +
                                 " inputs changed";
        const Scenario s = scenarioOf(c);
        const RunResult run = runOf(s);
        ASSERT_FALSE(run.error) << what << ": " << *run.error;
        ASSERT_EQ(run.rows.size(), static_cast<size_t>(run.daysRun) + 1) << what;
        const Comparison cmp = compareRun(s, run, kFmt);

        expectPeakOf(cmp.peakNewCases, run.rows, F::DeltaNewCases, what + ", new cases");
        expectPeakOf(cmp.peakInpatients, run.rows, F::Inpatient, what + ", inpatients");

        const DayRow& last = run.rows.back();
        EXPECT_EQ(cmp.totalDeaths, roundHalfEven(last.get(F::Died))) << what;
        EXPECT_NEAR(cmp.percentInfected, last.get(F::Removed) * 100 / static_cast<double>(run.population), 0.05)
            << what;
        EXPECT_EQ(cmp.percentInfected * 10, std::round(cmp.percentInfected * 10)) << what;

        const double beds = std::stod(s.texts[Input::edtInpatientBeds]);
        const double tracing = std::stod(s.texts[Input::edtCapContactTrace]);
        int overBeds = 0, overTracing = 0;
        for (const DayRow& row : run.rows) {
            overBeds += row.get(F::Inpatient) > beds;
            overTracing += row.get(F::Infectious) > tracing;
        }
        EXPECT_EQ(cmp.daysOverBeds, overBeds) << what;
        EXPECT_EQ(cmp.daysOverTracing, overTracing) << what;
        // A peak above a capacity means at least one day over it.
        if (cmp.peakInpatients.value > beds + 1) {
            EXPECT_GT(cmp.daysOverBeds, 0) << what;
        } else if (cmp.peakInpatients.value < beds) {
            EXPECT_EQ(cmp.daysOverBeds, 0) << what;
        }

        ASSERT_EQ(cmp.eliminationDate.has_value(), run.eliminated) << what;
        if (run.eliminated) {
            // Elimination clears the infectious cases on its day and they stay cleared.
            EXPECT_EQ(*cmp.eliminationDate, run.eliminationDate) << what;
            const auto day = std::find_if(run.rows.begin(), run.rows.end(),
                                          [&](const DayRow& row) { return dateOf(row) == run.eliminationDate; });
            ASSERT_NE(day, run.rows.end()) << what;
            EXPECT_EQ(day->get(F::Infectious), 0) << what;
            EXPECT_GT(std::prev(day)->get(F::Infectious), 0) << what;
        }
    }
}

TEST(ComparisonTest, SharesTheSummarysRounding) {
    const Scenario s = scenarioOf({3, {}});
    const RunResult run = runOf(s);
    const Comparison cmp = compareRun(s, run, kFmt);
    std::vector<std::string> lines;
    writeSummary(run, 3, kFmt, lines);
    const auto has = [&](const std::string& text) {
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    };
    EXPECT_TRUE(has("Percent of susceptible population infected by end of time period = " +
                    floatToStr(cmp.percentInfected, kFmt) + "%"));
    EXPECT_TRUE(has("Peak daily new cases = " + std::to_string(cmp.peakNewCases.value) + " on " +
                    cmp.peakNewCases.date.toShortText(kFmt)));
    EXPECT_TRUE(has("Peak inpatients = " + std::to_string(cmp.peakInpatients.value) + " on " +
                    cmp.peakInpatients.date.toShortText(kFmt)));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("Total number Covid deaths = " + std::to_string(cmp.totalDeaths) + " peaked on ", 0) == 0;
    }));
}

TEST(ComparisonTest, RefusesWhatCannotBeCompared) {
    // A failed run gives its own message.
    Scenario bad = scenarioOf({3, {{Input::EdtIntervDay2, "68.5"}}});
    RunResult failed = runOf(bad);
    ASSERT_TRUE(failed.error);
    try {
        compareRun(bad, failed, kFmt);
        ADD_FAILURE() << "a failed run compared";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), *failed.error);
    }
    // A capacity the run never read (no day after day 0) is still read for the counts.
    Scenario noDays = scenarioOf({3, {{Input::edtMaxDays, "0"}, {Input::edtInpatientBeds, "many"}}});
    const RunResult day0 = runOf(noDays);
    ASSERT_FALSE(day0.error) << *day0.error;
    EXPECT_THROW(compareRun(noDays, day0, kFmt), Error);
}

}  // namespace
}  // namespace morvane
