/*
 * Tests that applyPreset fills a Scenario's texts, start date and region start for preset indexes
 * 1 to 6, and that index 0 leaves the Scenario unchanged. Each preset is then run through
 * runScenario. runPreset connects the run to that preset's reported-figure table through the
 * loadReportedDay callback, keyed by the scenario's presetIndex. The runs are repeated under three
 * regional formats, and their last rows must match the point-format reference. So a format changes
 * only how the preset's numbers are written as text, never the values read back.
 */
#include "scenarios/presets.h"

#include <gtest/gtest.h>

#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "scenarios/reported_data.h"

namespace morvane {
namespace {

using F = PredictField;
const RegionalFormat kPoint = RegionalFormat::c();
// kComma writes decimals with a comma and dates with points, day first. kMonthFirst keeps the
// point decimal but puts the month first. Together with kPoint, the three change both number and
// date reading.
const RegionalFormat kComma{',', '.', RegionalFormat::DateOrder::DayMonthYear};
const RegionalFormat kMonthFirst{'.', '/', RegionalFormat::DateOrder::MonthDayYear};

RunResult runPreset(const Scenario& s, const RegionalFormat& fmt) {
    RunOptions options;
    options.format = fmt;
    // The lambda captures s by reference, so s must outlive the run. Passing false means only the
    // table chosen by presetIndex is read, and index 0 gets no reported rows.
    options.loadReportedDay = [&s](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, s.presetIndex, row);
    };
    return runScenario(s, options);
}

TEST(PresetsTest, UserScenarioChangesNothing) {
    Scenario s = Scenario::formDefaults(kPoint);
    s.presetIndex = 3;
    const Scenario before = s;
    // Index 0 returns false, and the scenario must still equal its copy, including the presetIndex
    // of 3 set beforehand.
    EXPECT_FALSE(applyPreset(0, s, kPoint));
    EXPECT_EQ(s, before);
}

TEST(PresetsTest, PresetsOverwriteEveryInputButTheUntouchedOnes) {
    Scenario s;
    // Every text starts as "marker", so the markers left afterwards show which inputs the preset
    // did not write. edtTrigger2 holds "5" to show that the preset empties it rather than leaving
    // it.
    for (int i = 0; i < kInputCount; ++i) s.texts[static_cast<Input>(i)] = "marker";
    s.texts[Input::edtTrigger2] = "5";
    ASSERT_TRUE(applyPreset(3, s, kPoint));
    EXPECT_EQ(s.presetIndex, 3);
    EXPECT_EQ(s.startDate, Date::ymd(2021, 8, 1));
    EXPECT_EQ(s.texts[Input::edtRt3], "0.95 ");
    EXPECT_EQ(s.texts[Input::edtTrigger2], "");
    int untouched = 0;
    for (int i = 0; i < kInputCount; ++i)
        if (s.texts[static_cast<Input>(i)] == "marker") ++untouched;
    EXPECT_EQ(untouched, 2);  // edtMaxDays and edtAgedCarePop
    EXPECT_EQ(s.texts[Input::edtMaxDays], "marker");
}

TEST(PresetsTest, APresetStartsFromItsOwnDayZeroNotARegions) {
    Scenario s = Scenario::formDefaults(kPoint);
    // A region start set beforehand must be cleared, because a preset supplies its own day 0.
    s.regionStart = RegionStart{1000, {1, 2, 3, 4, 5, 6}};
    ASSERT_TRUE(applyPreset(2, s, kPoint));
    EXPECT_FALSE(s.regionStart);
}

TEST(PresetsTest, PresetsOneAndTwoDifferOnlyInTheirPhases) {
    Scenario a, b;
    applyPreset(1, a, kPoint);
    applyPreset(2, b, kPoint);
    // Collects the name of every input whose text differs. Both lists are sorted before the
    // comparison, so the enumeration order of the inputs does not matter.
    std::vector<std::string> differing;
    for (int i = 0; i < kInputCount; ++i)
        if (a.texts[static_cast<Input>(i)] != b.texts[static_cast<Input>(i)])
            differing.emplace_back(inputName(static_cast<Input>(i)));
    const std::vector<std::string> expected = {
        "edtActiveDuration", "edtIntervDay", "edtRt",         "EdtIntervDay2", "edtRt2",
        "edtIntervDay3",     "edtRt3",       "edtIntervDay4", "edtRt4",        "edtAgedProp3DayNo",
        "edtAgedProp3"};
    std::vector<std::string> sortedExpected = expected, sortedDiffering = differing;
    std::sort(sortedExpected.begin(), sortedExpected.end());
    std::sort(sortedDiffering.begin(), sortedDiffering.end());
    EXPECT_EQ(sortedDiffering, sortedExpected);
}

TEST(PresetsTest, EveryPresetRunsUnderEveryRegionalFormat) {
    // For each preset, the point-format run is the reference. The other two formats start from
    // their own form defaults, and their last row's values must equal the reference's.
    for (int index = 1; index <= 6; ++index) {
        Scenario point = Scenario::formDefaults(kPoint);
        applyPreset(index, point, kPoint);
        const RunResult reference = runPreset(point, kPoint);
        ASSERT_FALSE(reference.error) << index << ": " << *reference.error;
        for (const auto& fmt : {kComma, kMonthFirst}) {
            Scenario s = Scenario::formDefaults(fmt);
            applyPreset(index, s, fmt);
            EXPECT_EQ(s.startDate, point.startDate);
            const RunResult r = runPreset(s, fmt);
            ASSERT_FALSE(r.error) << index << ": " << *r.error;
            EXPECT_EQ(r.rows.back().values, reference.rows.back().values) << index;
        }
    }
    Scenario comma = Scenario::formDefaults(kComma);
    applyPreset(3, comma, kComma);
    // Under the comma format the same preset text is written with a comma, and the trailing space
    // is kept.
    EXPECT_EQ(comma.texts[Input::edtRt3], "0,95 ");
}

TEST(PresetsTest, ReportedPointsAndComparisonFollowThePreset) {
    for (int index = 1; index <= 6; ++index) {
        Scenario s = Scenario::formDefaults(kPoint);
        applyPreset(index, s, kPoint);
        const RunResult r = runPreset(s, kPoint);
        ASSERT_FALSE(r.error);
        int compared = 0;
        for (const DayRow& row : r.rows)
            if (row.get(F::DayNo) > 0 && row.get(F::ActualNewCases7D) > 0) ++compared;
        EXPECT_EQ(r.numberVariances, compared) << index;
        EXPECT_GT(compared, 0) << index;
    }
}

}  // namespace
}  // namespace morvane
