/*
 * Checks the comparison figures, the summary text, the run events and the comparison CSV against
 * runs of several presets in the C format. Each scenario starts from the form defaults, takes a
 * preset, then takes its own input texts. The tests recompute each figure from the run's rows: the
 * peaks, deaths, share infected, days over each capacity and elimination. They then check that the
 * marker and span lists match the phase starts, triggers and capacity days, and that a failed run
 * or an unreadable capacity is refused. The CSV test uses hand-set figures to pin the exact text,
 * including the change columns measured against the first row.
 */
#include "model/comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/error.h"
#include "model/run_events.h"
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

// The order matters: the preset overwrites the defaults, and only then do the case's texts
// override the preset.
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

// Rows store the date as a double, so it is cast back to the int32 value Date is built from.
Date dateOf(const DayRow& row) {
    return Date(static_cast<int32_t>(row.get(F::Date)));
}

/// Checks a peak against the largest value of a field over the rows: its rounded value, set on a
/// day whose value rounds to it.
void expectPeakOf(const Peak& peak, const std::vector<DayRow>& rows, F field, const std::string& what) {
    // Starting at 0 makes the largest value 0 when every value is at or below zero.
    double largest = 0;
    for (const DayRow& row : rows) largest = std::max(largest, row.get(field));
    EXPECT_EQ(peak.value, roundHalfEven(largest)) << what;
    // The peak's date must be one of the run's days, and that day's own value must round to the
    // peak. For a tie, any day rounding to the same value will do.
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
        // The tolerance of 0.05 allows for rounding to one decimal. For example, a raw 2.46 is
        // reported as 2.5.
        EXPECT_NEAR(cmp.percentInfected, last.get(F::Removed) * 100 / static_cast<double>(run.population), 0.05)
            << what;
        // Multiplying by 10 must give a whole number, so the percent has at most one decimal.
        EXPECT_EQ(cmp.percentInfected * 10, std::round(cmp.percentInfected * 10)) << what;

        const double beds = std::stod(s.texts[Input::edtInpatientBeds]);
        const double tracing = std::stod(s.texts[Input::edtCapContactTrace]);
        int overBeds = 0, overTracing = 0;
        for (const DayRow& row : run.rows) {
            // The comparison adds up to 1 for each day strictly over the capacity.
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
            // The day before still had infectious cases, so the date is the first cleared day.
            EXPECT_GT(std::prev(day)->get(F::Infectious), 0) << what;
        }
    }
}

// The summary lines must contain texts built from the comparison's figures. This only holds if
// both round the same way.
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
    // Only the start of the deaths line is matched, since the line goes on with a date.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.rfind("Total number Covid deaths = " + std::to_string(cmp.totalDeaths) + " peaked on ", 0) == 0;
    }));
}

TEST(ComparisonTest, RefusesWhatCannotBeCompared) {
    // A failed run gives its own message.
    Scenario bad = scenarioOf({3, {{Input::EdtIntervDay2, "68.5"}}});
    // The intervention-day text makes the run fail. compareRun must then throw that same message
    // instead of comparing.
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

TEST(RunEventsTest, MarkersAndSpansFollowTheRun) {
    const std::vector<Case> cases = {
        {3, {{Input::edtInpatientBeds, "1500"}, {Input::edtCapContactTrace, "20000"}}},
        {6, {}},
        {0, {{Input::edtInpatientBeds, "100"}, {Input::edtCapContactTrace, "50"}}},
    };
    for (const Case& c : cases) {
        const std::string what = "preset " + std::to_string(c.preset);
        const Scenario s = scenarioOf(c);
        const RunResult run = runOf(s);
        ASSERT_FALSE(run.error) << what;
        const RunEvents events = runEvents(s, run, kFmt);

        // One marker per phase reached and per trigger fired, on the run's own days, in day order.
        std::vector<std::pair<int32_t, std::string>> expected;
        // Phase labels carry the rate text as typed, not a reformatted number.
        const Input rates[] = {Input::edtRt, Input::edtRt2, Input::edtRt3, Input::edtRt4};
        for (int k = 0; k < 4; ++k)
            if (run.phaseStartDays[k])
                expected.push_back({*run.phaseStartDays[k],
                                    "Phase " + std::to_string(k + 1) + ": R " + s.texts[rates[k]]});
        // There are three triggers, labelled 2 to 4 because the first phase has none.
        for (int k = 0; k < 3; ++k)
            if (run.triggerDays[k])
                expected.push_back({*run.triggerDays[k], "Trigger " + std::to_string(k + 2) + " met"});
        // Equal sizes and every expected marker present mean no extra markers.
        ASSERT_EQ(events.markers.size(), expected.size()) << what;
        for (const auto& [day, label] : expected)
            EXPECT_TRUE(std::any_of(events.markers.begin(), events.markers.end(),
                                    [&](const RunMarker& m) { return m.day == day && m.label == label; }))
                << what << ": " << label << " on day " << day;
        EXPECT_TRUE(std::is_sorted(events.markers.begin(), events.markers.end(),
                                   [](const RunMarker& a, const RunMarker& b) { return a.day < b.day; }))
            << what;

        // The spans cover exactly the days over each capacity, joined where they touch.
        const double beds = std::stod(s.texts[Input::edtInpatientBeds]);
        const double tracing = std::stod(s.texts[Input::edtCapContactTrace]);
        // Spans are inclusive at both ends.
        const auto covered = [](const std::vector<DaySpan>& spans, int32_t day) {
            return std::any_of(spans.begin(), spans.end(),
                               [day](const DaySpan& sp) { return sp.first <= day && day <= sp.last; });
        };
        for (const DayRow& row : run.rows) {
            const auto day = static_cast<int32_t>(row.get(F::DayNo));
            EXPECT_EQ(covered(events.overBeds, day), row.get(F::Inpatient) > beds) << what << " day " << day;
            EXPECT_EQ(covered(events.overTracing, day), row.get(F::Infectious) > tracing) << what << " day " << day;
        }
        // Each span must start at least two days after the last one ended. For example, spans
        // 10–12 and 13–15 would fail; they must be joined as 10–15.
        for (const auto* spans : {&events.overBeds, &events.overTracing})
            for (size_t i = 1; i < spans->size(); ++i)
                EXPECT_GT((*spans)[i].first, (*spans)[i - 1].last + 1) << what;
        const Comparison cmp = compareRun(s, run, kFmt);
        // The days covered by the spans must add up to the comparison's counts.
        EXPECT_EQ(spanDays(events.overBeds), cmp.daysOverBeds) << what;
        EXPECT_EQ(spanDays(events.overTracing), cmp.daysOverTracing) << what;
    }
    // The capacity-heavy case has days over both, so the checks above were not vacuous.
    const Scenario s = scenarioOf(cases[0]);
    const RunEvents events = runEvents(s, runOf(s), kFmt);
    EXPECT_FALSE(events.overBeds.empty());
    EXPECT_FALSE(events.overTracing.empty());
    EXPECT_GE(events.markers.size(), 2u);
}

TEST(ComparisonTest, CsvWithChangesFromTheFirstRow) {
    Comparison a, b;
    a.peakNewCases = {1000, Date::fromYmd(2020, 8, 5).value()};
    a.peakInpatients = {300, Date::fromYmd(2020, 8, 10).value()};
    a.totalDeaths = 50;
    a.percentInfected = 2.5;
    a.daysOverBeds = 4;
    a.daysOverTracing = 10;
    b = a;
    b.peakNewCases = {1200, Date::fromYmd(2020, 8, 12).value()};
    // An empty peak has value 0 and no date, so its date cell is blank and its days change is
    // blank.
    b.peakInpatients = {};  // no day with an inpatient
    b.totalDeaths = 45;
    b.percentInfected = 2.7;
    b.daysOverTracing = 7;
    b.eliminationDate = Date::fromYmd(2020, 11, 1).value();
    // A title with a comma is quoted. In the first row every change is 0, and its elimination days
    // are blank. In the second row, changes are b minus a: 1200−1000 = +200, 5 to 12 August = +7
    // days, 0−300 = −300, 45−50 = −5, 2.7−2.5 = +0.2, beds 4−4 = 0, tracing 7−10 = −3. Elimination
    // days stay blank because the first row has no date.
    const std::string csv = comparisonCsv({{"Base, as pinned", a}, {"Later", b}}, true);
    EXPECT_EQ(csv,
              "Scenario,PeakNewCases,PeakNewCasesDate,PeakInpatients,PeakInpatientsDate,TotalDeaths,PercentInfected,"
              "DaysOverBeds,DaysOverTracing,EliminationDate,PeakNewCasesChange,PeakNewCasesDays,"
              "PeakInpatientsChange,PeakInpatientsDays,TotalDeathsChange,PercentInfectedChange,DaysOverBedsChange,"
              "DaysOverTracingChange,EliminationDays\n"
              "\"Base, as pinned\",1000,2020-08-05,300,2020-08-10,50,2.5,4,10,,0,0,0,0,0,0,0,0,\n"
              "Later,1200,2020-08-12,0,,45,2.7,4,7,2020-11-01,+200,+7,-300,,-5,+0.2,0,-3,\n");
}

}  // namespace
}  // namespace morvane
