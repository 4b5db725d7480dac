/*
 * Runs scenarios from the form defaults end to end and checks what the rows and result hold. The
 * checks cover day 0, the row count, the R schedule across phases, transitions and triggers, and
 * the aged-care blend of admission and fatality rates. They also cover the bed and tracing
 * capacity factors, elimination, and how conversion failures stop a run after a given number of
 * posted rows. Further tests cover the 7-day means, fit-mode statistics against FitActuals, locale
 * independence, the date range, reuse of a result object, and FitActuals lookups.
 */
#include "model/run_scenario.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "core/convert.h"

namespace morvane {
namespace {

using F = PredictField;
const RegionalFormat kFmt = RegionalFormat::c();

// Plain runs pass no actuals; fit-mode tests pass the reported means to compare against.
RunResult run(const Scenario& s, bool fitMode = false, const FitActuals* actuals = nullptr) {
    RunOptions options;
    options.format = kFmt;
    options.fitMode = fitMode;
    options.actuals = actuals;
    return runScenario(s, options);
}

/// The form defaults with capacities no run reaches, so the schedule shows plainly.
Scenario uncappedDefaults() {
    Scenario s = Scenario::formDefaults(kFmt);
    // Tracing and bed capacities this large are never exceeded, so neither capacity factor changes
    // R or the fatality.
    s.texts[Input::edtCapContactTrace] = "1e12";
    s.texts[Input::edtInpatientBeds] = "1e12";
    return s;
}

TEST(RunScenarioTest, DayZeroFromTheFormDefaults) {
    const RunResult r = run(Scenario::formDefaults(kFmt));
    ASSERT_FALSE(r.error) << *r.error;
    const DayRow& d0 = r.rows.at(0);
    EXPECT_DOUBLE_EQ(d0.get(F::Exposed), 70.4);
    EXPECT_NEAR(d0.get(F::AsymptRemoved), 1068, 1e-9);
    // The population less the other day-0 amounts: 4,500,000 − (8 + 1602 + 19 + 80 + 1068 + 70.4)
    // = 4,497,152.6, the same sum the region-start test spells out.
    EXPECT_NEAR(d0.get(F::Susceptible), 4497152.6, 1e-6);
    // Day 0 holds the base R itself. From day 1 it is multiplied by the unknowns' 1.2, giving 2.35
    // × 1.2 = 2.82.
    EXPECT_EQ(d0.get(F::Rt), 2.35);
    EXPECT_EQ(d0.get(F::ActiveCases), 8);
    EXPECT_EQ(d0.get(F::Date), Date::ymd(2020, 5, 26).serial());
    // These fields are left unassigned on day 0; the next three are assigned a real zero.
    for (F nullOnDayZero :
         {F::EstimatedRValue, F::Deaths7DAvg, F::CumulativeCases, F::ModelCheckError, F::Variance7DNew,
          F::EffectiveTinfectious, F::TDoubling, F::NoDaysSinceLastNewCase})
        EXPECT_FALSE(d0.has(nullOnDayZero)) << static_cast<int>(nullOnDayZero);
    for (F zero : {F::ActualNewDeaths7D, F::ActualActiveCases, F::ActualInpatients}) {
        EXPECT_TRUE(d0.has(zero));
        EXPECT_EQ(d0.get(zero), 0);
    }
    EXPECT_EQ(r.population, 4500000);
}

TEST(RunScenarioTest, RowsCoverDayZeroToTheDayCount) {
    // A day count of n gives n + 1 rows; zero or a negative count still posts day 0.
    for (const auto& [days, rows] : {std::pair{"200", 201}, {"0", 1}, {"-5", 1}, {"1", 2}}) {
        Scenario s = Scenario::formDefaults(kFmt);
        s.texts[Input::edtMaxDays] = days;
        const RunResult r = run(s);
        ASSERT_FALSE(r.error);
        ASSERT_EQ(static_cast<int>(r.rows.size()), rows) << days;
        for (int i = 0; i < rows; ++i) EXPECT_EQ(r.rows[i].get(F::DayNo), i);
    }
}

TEST(RunScenarioTest, RateScheduleFollowsThePhases) {
    const RunResult r = run(uncappedDefaults());
    ASSERT_FALSE(r.error);
    auto rt = [&](int day) { return r.rows.at(day).get(F::Rt); };
    // The unknowns raise the base R by p*k + (1-p) = 1.2.
    for (int d = 1; d <= 47; ++d) EXPECT_NEAR(rt(d), 2.82, 1e-12) << d;
    // Days 48 to 50 are a transition that uses the mean of the old and new R: (2.35 + 1.42) / 2 =
    // 1.885, times 1.2.
    for (int d = 48; d <= 50; ++d) EXPECT_NEAR(rt(d), 1.885 * 1.2, 1e-12) << d;
    for (int d = 51; d <= 67; ++d) EXPECT_NEAR(rt(d), 1.704, 1e-12) << d;
    // The next transition, (1.42 + 0.7) / 2 = 1.06, runs over days 68 to 70; from day 71 the rate
    // is 0.7 × 1.2 = 0.84.
    for (int d = 68; d <= 70; ++d) EXPECT_NEAR(rt(d), 1.06 * 1.2, 1e-12) << d;
    EXPECT_NEAR(rt(71), 0.84, 1e-12);

    // Phase 3 (day 130, level 5) starts on the first day whose seven preceding 7-day means are <= 5.
    int triggerDay = -1;
    // Finds the trigger day by the same rule independently, so the expected rates follow from the
    // rows themselves.
    for (int d = 130; d <= 200 && triggerDay < 0; ++d) {
        bool met = true;
        for (int k = d - 7; k < d; ++k) met = met && r.rows[k].get(F::NewCases7DayAvg) <= 5;
        if (met) triggerDay = d;
    }
    for (int d = 130; d <= 200; ++d) {
        // Before the trigger 0.7 holds; after it, days up to 132 use the mean of 0.7 and 1.25, and
        // later days use 1.25.
        const double expected = triggerDay < 0 || d < triggerDay ? 0.7 : d <= 132 ? (0.7 + 1.25) / 2 : 1.25;
        EXPECT_NEAR(rt(d), expected * 1.2, 1e-12) << d;
    }
    ASSERT_TRUE(r.phaseLabels[1]);
    // The label holds either the long date the trigger fired or the text saying it never did.
    EXPECT_EQ(*r.phaseLabels[1],
              triggerDay < 0 ? "Trigger not met"
                             : "Triggered " + Date::ymd(2020, 5, 26).addDays(triggerDay).toLongText(kFmt));
    EXPECT_FALSE(r.phaseLabels[0]);  // phase 2 has no trigger: its label is left alone

    // Where each phase began and each trigger fired, as the chart marks them.
    EXPECT_EQ(r.phaseStartDays[0], std::optional<int32_t>(48));
    EXPECT_EQ(r.phaseStartDays[1], std::optional<int32_t>(68));
    const std::optional<int32_t> fired = triggerDay < 0 ? std::nullopt : std::optional<int32_t>(triggerDay);
    EXPECT_EQ(r.phaseStartDays[2], fired);
    EXPECT_EQ(r.triggerDays[1], fired);
    EXPECT_FALSE(r.triggerDays[0]);  // phase 2 has no trigger
}

// A trigger level of 100 on the second intervention day fires on that day, day 3, although fewer
// than seven daily means precede it.
TEST(RunScenarioTest, TriggerWithinTheFirstWeekFiresOnItsFirstDay) {
    Scenario s = uncappedDefaults();
    s.texts[Input::edtIntervDay] = "1";
    s.texts[Input::EdtIntervDay2] = "3";
    s.texts[Input::edtTrigger2] = "100";
    s.texts[Input::edtMaxDays] = "10";
    const RunResult r = run(s);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.phaseLabels[0], "Triggered " + Date::ymd(2020, 5, 29).toLongText(kFmt));
    // Day 3 is the first transition day, (1.42 + 0.7) / 2, times 1.2.
    EXPECT_NEAR(r.rows[3].get(F::Rt), (1.42 + 0.7) / 2 * 1.2, 1e-12);
    EXPECT_EQ(r.triggerDays[0], std::optional<int32_t>(3));
    EXPECT_EQ(r.phaseStartDays[0], std::optional<int32_t>(1));
    EXPECT_EQ(r.phaseStartDays[1], std::optional<int32_t>(3));
}

TEST(RunScenarioTest, AgedCareBlendsTheRates) {
    const RunResult r = run(uncappedDefaults());
    ASSERT_FALSE(r.error);
    // Admissions = m I / (Thosp 100) and deaths = f H / ((Tdeath - Thosp) 100), with the previous day's I and
    // H.
    auto m = [&](int d) { return r.rows[d].get(F::Admissions) * 8 * 100 / r.rows[d - 1].get(F::Infectious); };
    // The 8 and 10 are the Thosp and Tdeath − Thosp the formula above divides by. Dividing by the
    // previous day's figure recovers the rate m or f used that day.
    auto f = [&](int d) {
        return r.rows[d].get(F::DeltaDeaths) * 10 * 100 / r.rows[d - 1].get(F::Inpatient);
    };
    // Starts at day 2 because day 0 has no inpatients, so f on day 1 would divide by zero.
    for (int d = 2; d <= 54; ++d) {
        EXPECT_NEAR(m(d), 6, 1e-9) << d;
        EXPECT_NEAR(f(d), 21, 1e-9) << d;
    }
    // From day 55 the first aged-care proportion blends the rates; from day 75 the third one does.
    for (int d = 55; d <= 74; ++d) {
        EXPECT_NEAR(m(d), 15.6, 1e-9) << d;
        EXPECT_NEAR(f(d), 29.85, 1e-9) << d;
    }
    for (int d = 75; d <= 200; ++d) {
        EXPECT_NEAR(m(d), 9.2, 1e-9) << d;
        EXPECT_NEAR(f(d), 23.95, 1e-9) << d;
    }
}

// With the second proportion at 0 and the third day out of reach at 1000, only the second day
// changes between the two runs.
TEST(RunScenarioTest, AgedCarePhaseTwoDayRules) {
    Scenario s = uncappedDefaults();
    s.texts[Input::edtAgedProp2] = "0";
    s.texts[Input::edtAgedProp3DayNo] = "1000";
    auto mOn = [](const RunResult& r, int d) {
        return r.rows[d].get(F::Admissions) * 8 * 100 / r.rows[d - 1].get(F::Infectious);
    };
    // A second day of 0 keeps the phase-1 blend of 15.6 on every day checked from 55 on.
    s.texts[Input::edtAgedProp2DayNo] = "0";
    RunResult r = run(s);
    ASSERT_FALSE(r.error);
    for (int d : {55, 100, 200}) EXPECT_NEAR(mOn(r, d), 15.6, 1e-9) << d;
    // Day 60 stops the refresh: phase 1's rates stay, beds never exceeded, so they stay equal.
    s.texts[Input::edtAgedProp2DayNo] = "60";
    r = run(s);
    ASSERT_FALSE(r.error);
    for (int d : {55, 59, 60, 150}) EXPECT_NEAR(mOn(r, d), 15.6, 1e-9) << d;
}

TEST(RunScenarioTest, BedCapacityFactorActsOnTheDayAloneAndNeverPastAllInpatients) {
    Scenario s = uncappedDefaults();
    s.texts[Input::edtInpatientBeds] = "0";
    s.texts[Input::edtAgedProp1DayNo] = "1000";  // no fresh blend of the rates on any day
    s.texts[Input::edtMaxDays] = "6";
    auto f = [](const RunResult& r, int d) {
        return r.rows[d].get(F::DeltaDeaths) * 10 * 100 / r.rows[d - 1].get(F::Inpatient);
    };
    RunResult r = run(s);
    ASSERT_FALSE(r.error);
    // Day 1 starts with no inpatients, so the beds are first exceeded on day 2; the factor does not
    // compound on the days after.
    for (int d = 2; d <= 6; ++d) EXPECT_NEAR(f(r, d), 21 * 1.5, 1e-9) << d;
    // A factor that would take the fatality past 100 % gives 100 %: no one is discharged.
    s.texts[Input::edtCapIPBedsCFRMultiplier] = "10";
    r = run(s);
    ASSERT_FALSE(r.error);
    for (int d = 2; d <= 6; ++d) {
        EXPECT_NEAR(f(r, d), 100, 1e-9) << d;
        EXPECT_EQ(r.rows[d].get(F::Discharges), 0) << d;
    }
}

TEST(RunScenarioTest, ContactTracingRaisesROnlyWhileExceeded) {
    Scenario s = uncappedDefaults();
    s.texts[Input::edtCapContactTrace] = "8";  // day 0 has 8 known infectious: not above capacity
    s.texts[Input::edtMaxDays] = "30";
    const RunResult r = run(s);
    ASSERT_FALSE(r.error);
    for (int d = 1; d <= 30; ++d) {
        // Capacity is judged on the previous day's infectious. R gains a further factor of 1.2
        // only on days after one that was over 8.
        const bool exceeded = r.rows[d - 1].get(F::Infectious) > 8;
        EXPECT_NEAR(r.rows[d].get(F::Rt), exceeded ? 2.82 * 1.2 : 2.82, 1e-12) << d;
    }
}

TEST(RunScenarioTest, PopulationIsConservedUntilElimination) {
    for (const char* infectious : {"5", "5.3"}) {
        Scenario s = uncappedDefaults();
        s.texts[Input::edtInfectious] = infectious;
        s.texts[Input::edtR0] = "0.3";
        s.texts[Input::edtRt] = "0.3";
        s.texts[Input::edtMaxDays] = "150";
        const RunResult r = run(s);
        ASSERT_FALSE(r.error) << *r.error;
        ASSERT_TRUE(r.eliminated) << infectious;
        // Elimination needs four infectious periods without a new case: 4 × 5 = 20 days, and 4 ×
        // 5.3 = 21.2, taken up to 22.
        const int limit = std::string(infectious) == "5" ? 20 : 22;
        int eliminationDay = -1;
        for (int d = 1; d <= 150 && eliminationDay < 0; ++d)
            if (r.rows[d].get(F::NoDaysSinceLastNewCase) == limit) eliminationDay = d;
        ASSERT_GT(eliminationDay, 0);
        // The elimination date is the start date plus the first day whose count reaches the limit.
        EXPECT_EQ(r.eliminationDate, Date::ymd(2020, 5, 26).addDays(eliminationDay));
        for (int d = 1; d < eliminationDay; ++d) EXPECT_EQ(r.rows[d].get(F::ModelCheckError), 0) << d;
        // From elimination on, the incubating, infectious and asymptomatic compartments are
        // emptied and stay empty.
        for (int d = eliminationDay; d <= 150; ++d) {
            EXPECT_EQ(r.rows[d].get(F::Infectious), 0);
            EXPECT_EQ(r.rows[d].get(F::Exposed), 0);
            EXPECT_EQ(r.rows[d].get(F::Asymptomatics), 0);
        }
    }
}

TEST(RunScenarioTest, UnknownsSwitchOffWithZeroProportion) {
    Scenario s = uncappedDefaults();
    s.texts[Input::edtAsymptomatic] = "0";
    // With a zero proportion, the unknowns text is never converted, so this text causes no error.
    s.texts[Input::edtInfectedUnknowns] = "not used";
    const RunResult r = run(s);
    ASSERT_FALSE(r.error) << *r.error;
    for (const DayRow& row : r.rows) {
        EXPECT_EQ(row.get(F::Asymptomatics), 0);
        EXPECT_EQ(row.get(F::AsymptRemoved), 0);
    }
    // With m = 6 %: 0.94 × 5 + 0.06 × 8 = 5.18 days.
    EXPECT_NEAR(r.rows[1].get(F::EffectiveTinfectious), (100 - 6) * 5 / 100.0 + 6 * 8 / 100.0, 1e-12);
}

// rowsPosted is how many rows exist when the error stops the run: days 0 to rowsPosted − 1.
struct FailureCase {
    Input input;
    const char* text;
    const char* message;
    int rowsPosted;
};

TEST(RunScenarioTest, BadInputsStopTheRunOnTheRightDay) {
    // A case posting 48 rows fails on day 48, the first day that reads its field. "3,7" fails
    // because the format's decimal separator is '.'.
    const FailureCase cases[] = {
        // converted at the run start: nothing posted
        {Input::edtIncub, "3,7", "'3,7' is not a valid floating point value", 0},
        {Input::edtInitDeaths, "19.5", "'19.5' is not a valid integer value", 0},
        {Input::edtPop, "", "'' is not a valid floating point value", 0},
        {Input::edtAsymptomatic, "1", "Floating point division by zero", 0},
        {Input::edtPop, "1e308", "Invalid floating point operation", 0},
        // converted when day 0 is built
        {Input::edtInfected, "eight", "'eight' is not a valid floating point value", 0},
        // the day count is read after day 0 is posted
        {Input::edtMaxDays, "200.5", "'200.5' is not a valid integer value", 1},
        {Input::edtMaxDays, "2147483648", "'2147483648' is not a valid integer value", 1},
        // daily fields fail on the first day that reads them
        {Input::EdtIntervDay2, "68.5", "'68.5' is not a valid integer value", 48},
        {Input::edtR0TransitionDays, "", "'' is not a valid integer value", 48},
        {Input::edtTrigger3, "five", "'five' is not a valid integer value", 130},
        {Input::edtAgedProp1DayNo, "x", "'x' is not a valid floating point value", 1},
        {Input::edtAgedProp1, "x", "'x' is not a valid floating point value", 55},
        {Input::edtCapContactTrace, " ", "' ' is not a valid floating point value", 1},
        {Input::edtRt2, "0.7.", "'0.7.' is not a valid floating point value", 68},
        // zero divisors
        {Input::edtIncub, "0", "Floating point division by zero", 1},
        // the day-0 compartments are checked against the population and for their sign
        {Input::edtPop, "0",
         "The initial cases, those incubating, the resolved and the deaths (2847) are more than the "
         "population of 0",
         0},
        {Input::edtPop, "2846",
         "The initial cases, those incubating, the resolved and the deaths (2847) are more than the "
         "population of 2846",
         0},
        {Input::edtInfected, "-1", "The initial infected, unknowns, resolved and deaths cannot be negative",
         0},
        {Input::edtAsymptomatic, "1.5", "Proportion cannot be more than 1 (ie. 100%)", 0},
        {Input::edtAsymptomatic, "-0.1", "Proportion cannot be less than 0 (ie. 0%)", 0},
        {Input::EdtDaystoDeath, "8", "Invalid floating point operation", 1},
        {Input::edtActiveDuration, "5", "Invalid floating point operation", 1},
        {Input::EdtLOS, "0", "Invalid floating point operation", 1},
        {Input::edtInfectious, "0", "Floating point division by zero", 1},
        // a geometric mean can only fail once seven negative values fill its window
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(inputName(c.input)) + "=" + c.text);
        Scenario s = Scenario::formDefaults(kFmt);
        s.texts[c.input] = c.text;
        const RunResult r = run(s);
        ASSERT_TRUE(r.error);
        EXPECT_EQ(*r.error, c.message);
        EXPECT_EQ(static_cast<int>(r.rows.size()), c.rowsPosted);
        // daysRun is one less than the rows posted, so it is -1 when the run fails before day 0 is
        // posted.
        EXPECT_EQ(r.daysRun, c.rowsPosted - 1);
    }
}

TEST(RunScenarioTest, ANegativePeriodMovesNoOne) {
    Scenario s = Scenario::formDefaults(kFmt);
    s.geometricMean = true;
    s.texts[Input::edtIncub] = "-3.7";
    const RunResult r = run(s);
    ASSERT_FALSE(r.error) << *r.error;
    // No one leaves E: no new cases, and the geometric means never see a negative window; after 20
    // days without a new case (4 infectious periods) the outbreak counts as eliminated.
    ASSERT_TRUE(r.eliminated);
    // Five-day infectious periods give the 20-day limit, reached on day 20 because no case ever
    // appears.
    EXPECT_EQ(r.eliminationDate, s.startDate.addDays(20));
    for (size_t d = 1; d < 20; ++d) {
        EXPECT_EQ(r.rows[d].get(F::DeltaNewCases), 0) << d;
        EXPECT_GE(r.rows[d].get(F::Exposed), r.rows[d - 1].get(F::Exposed)) << d;
    }
}

TEST(RunScenarioTest, ARegionsStartGivesDayZeroItsIncubatingAndTheMeansTheirEarlierDays) {
    Scenario s = Scenario::formDefaults(kFmt);
    // The region start adds 500 incubating and six earlier days of new cases, oldest first.
    s.regionStart = RegionStart{500, {10, 20, 30, 40, 50, 60}};
    for (bool geometric : {false, true}) {
        s.geometricMean = geometric;
        const RunResult r = run(s);
        ASSERT_FALSE(r.error) << *r.error;
        EXPECT_EQ(r.rows[0].get(F::Exposed), 500);
        EXPECT_DOUBLE_EQ(r.rows[0].get(F::Susceptible), 4500000 - 8 - 1602 - 19 - 80 - 1068 - 500.0);
        // Day 1's new cases leave the 500 incubating over the 3.7-day incubation period, times
        // 0.6.
        EXPECT_DOUBLE_EQ(r.rows[1].get(F::DeltaNewCases), 0.6 * 500 / 3.7);
        // Day 1 takes days -5 to 0 and itself, day 6 day 0 and days 1 to 6.
        const std::array<double, 6> before = {10, 20, 30, 40, 50, 60};
        for (int d = 1; d <= 6; ++d) {
            // Day d's window is the last 7 − d earlier figures followed by days 1 to d, always
            // seven values.
            std::vector<double> window(before.begin() + d - 1, before.end());
            for (int k = 1; k <= d; ++k) window.push_back(r.rows[k].get(F::DeltaNewCases));
            double mean = 0, product = 1;
            for (double v : window) mean += v / 7, product *= v;
            const double want = geometric ? std::pow(product, 1.0 / 7) : mean;
            // Both kinds of mean are rounded half-even before being stored.
            EXPECT_EQ(r.rows[d].get(F::NewCases7DayAvg), roundHalfEven(want)) << d;
        }
    }
}

TEST(RunScenarioTest, GeometricMeansStayZeroForTheFirstSixDays) {
    Scenario s = Scenario::formDefaults(kFmt);
    s.geometricMean = true;
    const RunResult r = run(s);
    ASSERT_FALSE(r.error);
    // The geometric window reaches back before day 1 until day 7, and these six days stay at zero
    // for both cases and deaths.
    for (int d = 1; d <= 6; ++d) {
        EXPECT_EQ(r.rows[d].get(F::NewCases7DayAvg), 0);
        EXPECT_EQ(r.rows[d].get(F::Deaths7DAvg), 0);
    }
    EXPECT_GT(r.rows[7].get(F::NewCases7DayAvg), 0);
}

TEST(RunScenarioTest, ArithmeticMeansAreWholeForCasesAndRealForDeaths) {
    const RunResult r = run(Scenario::formDefaults(kFmt));
    ASSERT_FALSE(r.error);
    double cases = 0, deaths = 0;
    for (int d = 1; d <= 200; ++d) {
        // A running 7-day sum: add today's figure, and from day 8 drop the figure from seven days
        // before.
        cases += r.rows[d].get(F::DeltaNewCases) - (d > 7 ? r.rows[d - 7].get(F::DeltaNewCases) : 0);
        deaths += r.rows[d].get(F::DeltaDeaths) - (d > 7 ? r.rows[d - 7].get(F::DeltaDeaths) : 0);
        // The case mean is rounded half-even to a whole number; the death mean is left unrounded.
        EXPECT_EQ(r.rows[d].get(F::NewCases7DayAvg), static_cast<double>(roundHalfEven(cases / 7))) << d;
        EXPECT_NEAR(r.rows[d].get(F::Deaths7DAvg), deaths / 7, 1e-9) << d;
    }
}

TEST(RunScenarioTest, FitModeComparesAgainstTheGivenMeans) {
    Scenario s = Scenario::formDefaults(kFmt);
    s.texts[Input::edtMaxDays] = "50";
    FitActuals actuals;
    actuals.add(0, 5);     // day 0 never counts
    actuals.add(10, 2.5);  // rounds to 2
    actuals.add(10, 999);  // a second row for the same day is not used
    actuals.add(20, 0.4);  // rounds to 0: not compared
    actuals.add(30, 100);
    actuals.add(60, 100);  // beyond the run
    const RunResult r = run(s, true, &actuals);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.rows[10].get(F::ActualNewCases7D), 2);
    // Day 20's reported mean rounds to 0, so it is stored but no variance is computed.
    EXPECT_TRUE(r.rows[20].has(F::ActualNewCases7D));
    EXPECT_FALSE(r.rows[20].has(F::Variance7DNew));
    EXPECT_FALSE(r.rows[11].has(F::ActualNewCases7D));
    // Only days 10 and 30 count: day 0 never counts, day 20 rounds to 0, and day 60 lies beyond
    // the 50-day run.
    EXPECT_EQ(r.numberVariances, 2);
    // Each variance is the absolute difference from the reported mean, as a percent of that mean.
    const double v10 = std::fabs((r.rows[10].get(F::NewCases7DayAvg) - 2) * 100 / 2);
    const double v30 = std::fabs((r.rows[30].get(F::NewCases7DayAvg) - 100) * 100 / 100);
    EXPECT_DOUBLE_EQ(r.rows[10].get(F::Variance7DNew), v10);
    EXPECT_DOUBLE_EQ(r.sumPCVariance7DNewCases, v10 + v30);
    EXPECT_DOUBLE_EQ(r.avgPCVariance7DNewCases, (v10 + v30) / 2);
    EXPECT_DOUBLE_EQ(r.maxPCVariance7DNewCases, std::max(v10, v30));
}

TEST(RunScenarioTest, NoReportedMeansLeavesTheFitStatisticsAtZero) {
    const RunResult r = run(Scenario::formDefaults(kFmt));
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.numberVariances, 0);
    EXPECT_EQ(r.maxPCVariance7DNewCases, 0);
    EXPECT_EQ(r.avgPCVariance7DNewCases, 0);
}

TEST(RunScenarioTest, FitModeWithoutRowsGivesTheSameStatistics) {
    Scenario s = Scenario::formDefaults(kFmt);
    FitActuals actuals;
    for (int d = 5; d <= 200; d += 5) actuals.add(d, d);
    RunOptions options;
    options.format = kFmt;
    options.fitMode = true;
    options.actuals = &actuals;
    const RunResult withRows = runScenario(s, options);
    // Without rows, the statistics and peaks must still come out the same, so they cannot depend
    // on the stored rows.
    options.keepRows = false;
    const RunResult bare = runScenario(s, options);
    EXPECT_TRUE(bare.rows.empty());
    EXPECT_EQ(bare.avgPCVariance7DNewCases, withRows.avgPCVariance7DNewCases);
    EXPECT_EQ(bare.maxPCVariance7DNewCases, withRows.maxPCVariance7DNewCases);
    EXPECT_EQ(bare.peakInpatients.date, withRows.peakInpatients.date);
}

TEST(RunScenarioTest, LargePopulationsAreNotWrapped) {
    Scenario s = Scenario::formDefaults(kFmt);
    // A population beyond the 32-bit range must survive conversion whole.
    s.texts[Input::edtPop] = "7794798729";
    const RunResult r = run(s);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.population, 7794798729);
    EXPECT_GT(r.rows[0].get(F::Susceptible), 7.7e9);
}

TEST(RunScenarioTest, ADayCountBeyondMemoryIsRefused) {
    Scenario s = Scenario::formDefaults(kFmt);
    // The largest int32 day count is refused after day 0 is posted, so one row remains.
    s.texts[Input::edtMaxDays] = "2147483647";
    const RunResult r = run(s);
    ASSERT_TRUE(r.error);
    EXPECT_NE(r.error->find("Too many days to run"), std::string::npos) << *r.error;
    EXPECT_EQ(r.rows.size(), 1u);
}

TEST(RunScenarioTest, CommaLocaleRunsLikeThePointLocale) {
    // Comma decimals and day-month-year dates: the form defaults in this format must give the same
    // final values.
    const RegionalFormat comma{',', '.', RegionalFormat::DateOrder::DayMonthYear};
    RunOptions options;
    options.format = comma;
    const RunResult a = runScenario(Scenario::formDefaults(comma), options);
    const RunResult b = run(Scenario::formDefaults(kFmt));
    ASSERT_FALSE(a.error);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    EXPECT_EQ(a.rows.back().values, b.rows.back().values);
}

TEST(RunScenarioTest, DatesStopAtTheLastDayOf9999) {
    Scenario s = Scenario::formDefaults(kFmt);
    s.texts[Input::edtMaxDays] = "213";
    // 1 June 9999 plus 213 days is 31 December 9999, the last date a run may reach.
    s.startDate = Date::ymd(9999, 6, 1);
    const RunResult last = run(s);
    ASSERT_FALSE(last.error) << *last.error;
    EXPECT_EQ(Date(static_cast<int32_t>(last.rows.back().values[static_cast<int>(PredictField::Date)])),
              Date::ymd(9999, 12, 31));
    s.startDate = Date::ymd(9999, 12, 31);
    const RunResult past = run(s);
    ASSERT_TRUE(past.error);
    // A prefix test: the message must start with this text.
    EXPECT_EQ(past.error->rfind("The run would pass 31/12/9999", 0), 0u) << *past.error;
}

// A result object used again (as a search does) carries nothing over from the run before.
TEST(RunScenarioTest, AReusedResultStartsAfresh) {
    RunOptions options;
    options.format = kFmt;
    RunResult result;
    runScenario(Scenario::formDefaults(kFmt), options, result);
    ASSERT_FALSE(result.error);
    ASSERT_GT(result.peakNewCases.value, 0);
    Scenario broken = Scenario::formDefaults(kFmt);
    broken.texts[Input::edtPop] = "abc";
    runScenario(broken, options, result);
    ASSERT_TRUE(result.error);
    EXPECT_TRUE(result.rows.empty());
    EXPECT_EQ(result.peakNewCases.value, 0);
    EXPECT_EQ(result.peakInpatients.date, Date());
    EXPECT_EQ(result.numberVariances, 0);
    // A failure before day 0 resets daysRun to -1, as for a fresh result.
    EXPECT_EQ(result.daysRun, -1);
    EXPECT_FALSE(result.eliminated);
}

// Reported days anywhere in the range of a day number, in any order, near and far: each lookup
// gives the first value of its day, as a plain map of the same entries does.
TEST(FitActualsTest, LookupsMatchAMapWhateverTheDayNumbers) {
    // Includes day numbers near and far, repeated days, negative days and the int32 extremes.
    const std::vector<std::vector<int64_t>> dayLists = {
        {0, 1, 2, 140},                                  // an outbreak's first months
        {2147483647},                                    // the largest day a file can hold
        {100000000, 5, 100000000, 99999999},             // a far day, repeated
        {-1, -2147483648LL, 3},                          // negative days are never run
        {4000, 5000, 6000, 7000, 70000, 4096, 4095, 8},  // around the directly held days
    };
    for (const auto& days : dayLists) {
        FitActuals actuals;
        std::map<int64_t, int64_t> expected;
        double value = 1.25;
        for (const int64_t day : days) {
            actuals.add(day, value);
            // Negative days are left out of the map, and emplace keeps each day's first value.
            // Values rounded half-even give 1.25 → 1, 8.25 → 8 and so on.
            if (day >= 0) expected.emplace(day, roundHalfEven(value));
            value += 7;
        }
        EXPECT_EQ(actuals.size(), expected.size());
        for (const int64_t day : days)
            for (const int64_t probe : {day - 1, day, day + 1}) {
                const auto found = expected.find(probe);
                EXPECT_EQ(actuals.at(probe),
                          found == expected.end() ? std::nullopt : std::optional<int64_t>(found->second))
                    << "day " << probe;
            }
    }
}

// The last day of a file far beyond the run is held without the days before it: a run in fit
// mode against it ends normally.
TEST(FitActualsTest, AFarDayDoesNotStopTheRun) {
    FitActuals actuals;
    actuals.add(0, 5);
    // Holding the int32 maximum day alongside day 0 must not stop the run.
    actuals.add(2147483647, 5);
    const RunResult r = run(Scenario::formDefaults(kFmt), true, &actuals);
    EXPECT_FALSE(r.error) << *r.error;
    EXPECT_GT(r.rows.size(), 100u);
}

}  // namespace
}  // namespace morvane
