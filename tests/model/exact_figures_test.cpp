// The exact figures of runs over every preset: each run's rows and results are reduced to one
// digest of their bits, so that a change in the last digit of any figure on any day shows. The
// expected digests were taken from the model as it stands; a change to the model's arithmetic that
// moves a figure must update them knowingly.
#include <gtest/gtest.h>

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

enum class Mode { Interactive, FitWithRows, FitFiguresOnly };

struct Variant {
    const char* name;
    std::vector<std::pair<Input, const char*>> texts;
    bool geometric = false;
};

/// Inputs that lead the run down each of its branches: triggers (the zero trigger of phase 4
/// included), capacities exceeded, no unknowns, the aged-care schedule with transition days over a
/// long run, geometric means, and an input that stops the run part-way.
const std::vector<Variant>& variants() {
    static const std::vector<Variant> all = {
        {"preset", {}},
        {"geometric", {}, true},
        {"triggers", {{Input::edtTrigger2, "50"}, {Input::edtTrigger3, "20"}, {Input::edtTrigger4, "0"}}},
        {"capacities", {{Input::edtCapContactTrace, "100"}, {Input::edtInpatientBeds, "10"}}},
        {"no unknowns", {{Input::edtAsymptomatic, "0"}}},
        {"aged care, long",
         {{Input::edtAgedProp0, "5"},
          {Input::edtAgedProp1DayNo, "10"},
          {Input::edtAgedProp1, "20"},
          {Input::edtAgedProp2DayNo, "30"},
          {Input::edtAgedProp2, "0"},
          {Input::edtAgedProp3DayNo, "90"},
          {Input::edtAgedProp3, "40"},
          {Input::edtR0TransitionDays, "5"},
          {Input::edtMaxDays, "1200"}}},
        {"bad input", {{Input::edtRt3, "abc"}}},
    };
    return all;
}

RunResult runCase(int preset, const Variant& variant, Mode mode) {
    Scenario s = Scenario::formDefaults(kFmt);
    applyPreset(preset, s, kFmt);
    for (const auto& [input, text] : variant.texts) s.texts[input] = text;
    s.geometricMean = variant.geometric;
    RunOptions options;
    options.format = kFmt;
    if (mode == Mode::Interactive) {
        options.loadReportedDay = [&s](int32_t day, DayRow& row) {
            LoadReportedDay(day, false, s.presetIndex, row);
        };
    } else {
        options.fitMode = true;
        options.actuals = &seedActuals();
        options.keepRows = mode == Mode::FitWithRows;
    }
    return runScenario(s, options);
}

// Rows: preset 1 to 6; columns: the variants in order; each cell the digest of the interactive
// run, the fit-mode run with rows and the fit-mode run without them.
constexpr uint64_t kExpected[6][7][3] = {
#include "exact_figures_expected.inc"
};

TEST(ExactFiguresTest, EveryPresetAndBranchGivesTheSameBits) {
    std::string mismatches;
    for (int preset = 1; preset <= 6; ++preset) {
        for (size_t v = 0; v < variants().size(); ++v) {
            for (Mode mode : {Mode::Interactive, Mode::FitWithRows, Mode::FitFiguresOnly}) {
                const RunResult r = runCase(preset, variants()[v], mode);
                const uint64_t got = digestOf(r);
                const uint64_t want = kExpected[preset - 1][v][static_cast<int>(mode)];
                if (got == want) continue;
                char line[200];
                std::snprintf(line, sizeof line,
                              "preset %d, %s, mode %d: 0x%016" PRIX64 " (expected 0x%016" PRIX64
                              "), avg variance %a, final removed %a\n",
                              preset, variants()[v].name, static_cast<int>(mode), got, want,
                              r.avgPCVariance7DNewCases, r.finalRemoved);
                mismatches += line;
            }
        }
    }
    EXPECT_TRUE(mismatches.empty()) << mismatches;
}

TEST(ExactFiguresTest, FiguresOnlyRunsMatchTheRunsThatKeepRows) {
    for (int preset = 1; preset <= 6; ++preset) {
        for (const Variant& variant : variants()) {
            RunResult withRows = runCase(preset, variant, Mode::FitWithRows);
            const RunResult bare = runCase(preset, variant, Mode::FitFiguresOnly);
            EXPECT_TRUE(bare.rows.empty());
            withRows.rows.clear();
            EXPECT_EQ(digestOf(bare), digestOf(withRows)) << preset << ", " << variant.name;
        }
    }
}

}  // namespace
}  // namespace morvane
