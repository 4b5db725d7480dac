// Runs whose inputs fail or overflow part-way: every daily input, and the start inputs the days
// divide by, given texts that do not convert or that convert to values a later day cannot carry.
// Each case runs over every preset in four ways (interactive and fit mode, each with and without
// rows) and both kinds of 7-day mean. The expected digests were taken from the model as it stood
// before its day was written once, and taken again where a limit of docs/model.md binds (a value out
// of any sensible range); the runs with and without rows must agree with each other, and
// the interactive runs with the fit-mode runs on everything but the reported figures.
#include <gtest/gtest.h>

#include <array>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "core/table.h"
#include "model/run_scenario.h"
#include "run_digest.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"

namespace morvane {
namespace {

const RegionalFormat kFmt = RegionalFormat::c();

/// An input to give each hostile text, with the texts that make the run read it.
struct Case {
    Input input;
    std::vector<std::pair<Input, const char*>> context;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all = {
        {Input::edtRt2, {}},
        {Input::edtRt3, {}},
        {Input::edtRt4, {}},
        {Input::EdtIntervDay2, {}},
        {Input::edtIntervDay3, {}},
        {Input::edtIntervDay4, {}},
        {Input::edtR0TransitionDays, {}},
        {Input::edtTrigger2, {}},
        {Input::edtTrigger3, {}},
        {Input::edtTrigger4, {}},
        {Input::edtAgedProp1DayNo, {}},
        {Input::edtAgedProp1, {}},
        {Input::edtAgedProp2DayNo, {}},
        {Input::edtAgedProp2, {}},
        {Input::edtAgedProp3DayNo, {}},
        {Input::edtAgedProp3, {}},
        {Input::edtCapContactTrace, {}},
        {Input::edtCapContactMultiplier, {{Input::edtCapContactTrace, "0"}}},
        {Input::edtInpatientBeds, {}},
        {Input::edtCapIPBedsCFRMultiplier, {{Input::edtInpatientBeds, "0"}}},
        {Input::edtInfectious, {}},
        {Input::edtIncub, {}},
        {Input::EdtLOS, {}},
        {Input::edtActiveDuration, {}},
        {Input::EdtDaystoDeath, {}},
        {Input::edtAsymptomatic, {}},
        {Input::edtPop, {}},
        {Input::edtMaxDays, {}},
    };
    return all;
}

/// Texts that do not convert, and texts that convert to values that can stop a later day.
constexpr const char* kTexts[] = {"abc", "", "1e400", "nan", "-1", "0", "0.5", "50", "1e300", "99999999999"};
constexpr size_t kTextCount = std::size(kTexts);

/// The four results of one scenario: interactive and fit mode, each with rows and without.
struct Runs {
    RunResult interactive, interactiveBare, fit, fitBare;
};

Runs runAll(const Scenario& s) {
    RunOptions interactive;
    interactive.format = kFmt;
    interactive.loadReportedDay = [&s](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, s.presetIndex, row);
    };
    RunOptions fit;
    fit.format = kFmt;
    fit.fitMode = true;
    fit.actuals = &seedActuals();
    Runs runs;
    runs.interactive = runScenario(s, interactive);
    runs.fit = runScenario(s, fit);
    interactive.keepRows = fit.keepRows = false;
    runs.interactiveBare = runScenario(s, interactive);
    runs.fitBare = runScenario(s, fit);
    return runs;
}

/// The result without its rows.
RunResult withoutRows(RunResult r) {
    r.rows.clear();
    return r;
}

// One row per case and text, in order; the columns: arithmetic and geometric means. Each digest
// covers the four runs of all six presets.
constexpr uint64_t kExpected[][2] = {
#include "failing_inputs_expected.inc"
};

TEST(FailingInputsTest, RunsThatStopPartWayGiveTheSameBitsAndAgreeAcrossModes) {
    ASSERT_EQ(std::size(kExpected), cases().size() * kTextCount);
    std::string mismatches;
    int stoppedAfterDayZero = 0;
    for (size_t c = 0; c < cases().size(); ++c) {
        const Case& theCase = cases()[c];
        for (size_t t = 0; t < kTextCount; ++t) {
            std::array<uint64_t, 2> got{};
            for (bool geometric : {false, true}) {
                Digest digest;
                for (int preset = 1; preset <= 6; ++preset) {
                    Scenario s = Scenario::formDefaults(kFmt);
                    applyPreset(preset, s, kFmt);
                    s.texts[Input::edtMaxDays] = "300";
                    for (const auto& [input, text] : theCase.context) s.texts[input] = text;
                    s.texts[theCase.input] = kTexts[t];
                    s.geometricMean = geometric;
                    const Runs runs = runAll(s);
                    const std::string where = std::string(inputName(theCase.input)) + " \"" + kTexts[t] +
                                              "\", preset " + std::to_string(preset) +
                                              (geometric ? ", geometric" : "");

                    EXPECT_TRUE(runs.interactiveBare.rows.empty()) << where;
                    EXPECT_TRUE(runs.fitBare.rows.empty()) << where;
                    EXPECT_EQ(digestOf(runs.fitBare), digestOf(withoutRows(runs.fit))) << where;
                    EXPECT_EQ(digestOf(runs.interactiveBare), digestOf(withoutRows(runs.interactive)))
                        << where;
                    EXPECT_EQ(digestOf(runs.interactive, ~kReportedFields, false),
                              digestOf(runs.fit, ~kReportedFields, false))
                        << where;
                    EXPECT_EQ(runs.fit.rows.size(), static_cast<size_t>(runs.fit.daysRun + 1)) << where;
                    if (runs.fit.error && runs.fit.daysRun > 0) ++stoppedAfterDayZero;

                    for (const RunResult* r :
                         {&runs.interactive, &runs.interactiveBare, &runs.fit, &runs.fitBare})
                        digest.add(digestOf(*r));
                }
                got[geometric] = digest.value();
            }
            const size_t row = c * kTextCount + t;
            if (got[0] == kExpected[row][0] && got[1] == kExpected[row][1]) continue;
            char line[200];
            std::snprintf(line, sizeof line, "    {0x%016" PRIX64 ", 0x%016" PRIX64 "},  // %s \"%s\"\n",
                          got[0], got[1], std::string(inputName(theCase.input)).c_str(), kTexts[t]);
            mismatches += line;
        }
    }
    EXPECT_TRUE(mismatches.empty()) << "digests that differ, as they are now:\n" << mismatches;
    // The table is about runs that stop on a later day, not only before or on day 0.
    EXPECT_GT(stoppedAfterDayZero, 100);
}

}  // namespace
}  // namespace morvane
