// Runs pushed past every capacity and rate a scenario can set: each day of each run is checked for
// people the population could not have. No compartment goes below zero, no flow takes more than
// its compartment held the day before, the fatality stays within 100 %, and the compartments add
// up to the population until elimination takes its persons out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "model/run_scenario.h"
#include "model/summary.h"
#include "scenarios/presets.h"

namespace morvane {
namespace {

using F = PredictField;
const RegionalFormat kFmt = RegionalFormat::c();

struct OverloadCase {
    const char* name;
    int preset;  ///< 0: the form defaults
    std::vector<std::pair<Input, const char*>> texts;
    bool takesAll;  ///< some flow takes all its compartment holds, or the fatality reaches 100 %
};

const std::vector<OverloadCase>& overloadCases() {
    static const std::vector<OverloadCase> all = {
        {"huge R",
         3,
         {{Input::edtR0, "60"}, {Input::edtRt, "40"}, {Input::edtRt2, "30"}, {Input::edtRt3, "30"}},
         true},
        {"R past any day's reach", 0, {{Input::edtR0, "1e300"}, {Input::edtRt, "1e300"}}, true},
        {"a large country on a small region's beds",
         3,
         {{Input::edtPop, "83800000"},
          {Input::edtInpatientBeds, "5000"},
          {Input::edtAgedProp1DayNo, "1000"},
          {Input::edtR0, "3"},
          {Input::edtRt, "2.5"},
          {Input::edtRt2, "2"},
          {Input::edtRt3, "2"}},
         false},
        {"no beds, a huge bed factor",
         0,
         {{Input::edtInpatientBeds, "0"}, {Input::edtCapIPBedsCFRMultiplier, "1e6"}},
         true},
        {"no tracing, a huge tracing factor",
         0,
         {{Input::edtCapContactTrace, "0"}, {Input::edtCapContactMultiplier, "50"}},
         true},
        {"a population just above the starting figures", 0, {{Input::edtPop, "3000"}}, false},
        {"periods under a day",
         0,
         {{Input::edtIncub, "0.2"},
          {Input::edtInfectious, "0.3"},
          {Input::edtActiveDuration, "0.5"},
          {Input::edtDaysToHosp, "0.1"},
          {Input::EdtDaystoDeath, "0.15"},
          {Input::EdtLOS, "0.2"}},
         true},
        {"rates past 100 %",
         0,
         {{Input::EdtHospRate, "250"},
          {Input::EdtCFR, "180"},
          {Input::edtAgedProp1, "900"},
          {Input::edtAgedProp3, "-500"}},
         true},
        {"negative periods, R and factors",
         0,
         {{Input::edtIncub, "-2"},
          {Input::EdtLOS, "-3"},
          {Input::EdtDaystoDeath, "1"},
          {Input::edtRt, "-2"},
          {Input::edtCapContactTrace, "0"},
          {Input::edtCapContactMultiplier, "-3"},
          {Input::edtInpatientBeds, "0"},
          {Input::edtCapIPBedsCFRMultiplier, "-4"}},
         true},
    };
    return all;
}

constexpr F kCompartments[] = {F::Susceptible,   F::Exposed,       F::Infectious,
                               F::Asymptomatics, F::AsymptRemoved, F::NonInfectious,
                               F::Inpatient,     F::Removed,       F::Died};

double sumOf(const DayRow& row) {
    double sum = 0;
    for (F f : kCompartments) sum += row.get(f);
    return sum;
}

/// Within what `holding` held, but for rounding.
bool within(double flow, double holding) {
    return flow >= 0 && flow <= holding * (1 + 1e-12) + 1e-9;
}

/// A flow that took all of a compartment that held someone.
bool tookAll(double flow, double holding) {
    return holding > 0 && flow >= holding * (1 - 1e-9);
}

Scenario scenarioOf(const OverloadCase& c) {
    Scenario s = Scenario::formDefaults(kFmt);
    if (c.preset > 0) applyPreset(c.preset, s, kFmt);
    s.texts[Input::edtMaxDays] = "400";
    for (const auto& [input, text] : c.texts) s.texts[input] = text;
    return s;
}

TEST(LimitsTest, OverloadedRunsKeepEveryDayWithinThePopulation) {
    for (const OverloadCase& c : overloadCases()) {
        SCOPED_TRACE(c.name);
        RunOptions options;
        options.format = kFmt;
        const RunResult r = runScenario(scenarioOf(c), options);
        ASSERT_FALSE(r.error) << *r.error;
        ASSERT_EQ(r.rows.size(), 401u);
        const double N = static_cast<double>(r.population);
        bool bound = false;
        double afterElimination = -1;  // what the compartments hold from elimination on
        for (size_t d = 0; d < r.rows.size(); ++d) {
            const DayRow& row = r.rows[d];
            for (F f : kCompartments)
                ASSERT_GE(row.get(f), 0) << "day " << d << " field " << static_cast<int>(f);
            ASSERT_LE(row.get(F::Died), N) << d;
            if (d == 0) continue;
            const DayRow& prev = r.rows[d - 1];
            const double entering = row.get(F::DeltaNewCases) + row.get(F::DeltaAsymptomatics);
            const double endInfectious = row.get(F::DeltaNonInf) + row.get(F::DeltaRemoved);
            const double leavingH = row.get(F::DeltaDeaths) + row.get(F::Discharges);
            ASSERT_TRUE(within(-row.get(F::DeltaSusc), prev.get(F::Susceptible))) << d;
            ASSERT_TRUE(within(row.get(F::DeltaNewCases), entering) && within(entering, prev.get(F::Exposed)))
                << d;
            ASSERT_TRUE(within(row.get(F::Admissions), prev.get(F::Infectious))) << d;
            ASSERT_TRUE(within(endInfectious + row.get(F::Admissions), prev.get(F::Infectious))) << d;
            ASSERT_GE(endInfectious, -1e-9) << d;
            ASSERT_TRUE(within(row.get(F::DeltaRemoved), prev.get(F::NonInfectious))) << d;
            ASSERT_TRUE(within(row.get(F::DeltaAsympRemoved), prev.get(F::Asymptomatics))) << d;
            // Discharges are (1 - f / 100) of the inpatients' way out: never below 0, so f <= 100 %.
            ASSERT_GE(row.get(F::Discharges), 0) << d;
            ASSERT_TRUE(within(row.get(F::DeltaDeaths), leavingH) && within(leavingH, prev.get(F::Inpatient)))
                << d;
            bound = bound || tookAll(-row.get(F::DeltaSusc), prev.get(F::Susceptible)) ||
                    tookAll(entering, prev.get(F::Exposed)) ||
                    tookAll(endInfectious + row.get(F::Admissions), prev.get(F::Infectious)) ||
                    tookAll(leavingH, prev.get(F::Inpatient)) ||
                    (prev.get(F::Inpatient) > 0 && row.get(F::Discharges) == 0);

            // Conservation: exact but for rounding until elimination, which takes persons out of E, I
            // and A once; nothing enters or leaves after.
            const bool eliminated = r.eliminated && row.get(F::Date) >= r.eliminationDate.serial();
            if (!eliminated) {
                ASSERT_EQ(row.get(F::ModelCheckError), 0) << d;
                ASSERT_NEAR(sumOf(row), N, N * 1e-12) << d;
            } else {
                if (afterElimination < 0) afterElimination = sumOf(row);
                ASSERT_LE(afterElimination, N * (1 + 1e-12)) << d;
                ASSERT_NEAR(sumOf(row), afterElimination, N * 1e-12) << d;
            }
        }
        EXPECT_EQ(bound, c.takesAll);
        EXPECT_LE(summaryPercentInfected(r), 100);
    }
}

TEST(LimitsTest, TheSummaryGivesTheDaysOverTheBeds) {
    const OverloadCase& large = overloadCases()[2];
    RunOptions options;
    options.format = kFmt;
    const RunResult r = runScenario(scenarioOf(large), options);
    ASSERT_FALSE(r.error) << *r.error;
    // The spans are the days that ended over the beds, as the rows show them.
    std::vector<DaySpan> spans;
    for (const DayRow& row : r.rows)
        if (row.get(F::Inpatient) > 5000) addDay(spans, static_cast<int32_t>(row.get(F::DayNo)));
    ASSERT_EQ(spans.size(), 1u);
    ASSERT_EQ(r.overBeds.size(), 1u);
    EXPECT_EQ(r.overBeds[0].first, spans[0].first);
    EXPECT_EQ(r.overBeds[0].last, spans[0].last);
    std::vector<std::string> lines;
    writeSummary(r, 3, kFmt, lines);
    const std::string expected =
        "Inpatient beds exceeded from " +
        Date(static_cast<int32_t>(r.rows[spans[0].first].get(F::Date))).toShortText(kFmt) + " for " +
        std::to_string(spans[0].days()) + " days";
    EXPECT_NE(std::find(lines.begin(), lines.end(), expected), lines.end());
    // Deaths stay within the population, however long the beds are exceeded.
    EXPECT_LE(summaryTotalDeaths(r), r.population);
}

}  // namespace
}  // namespace morvane
