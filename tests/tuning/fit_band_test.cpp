/*
 * Checks the fit-band helpers: fitQualityWord's thresholds, bestPositions choosing the rows of a
 * models table with the lowest average error, scenarioOfRow turning a row back into input texts,
 * and fitBand taking each day's lowest and highest value of one figure across several rows' runs.
 * A fixture runs a twelve-combination grid search in a decimal-comma format and appends every row
 * to cdsModels. The band tests read rows back through bestPositions and modelRowAt, then rebuild
 * the band by hand from separate runScenario calls and compare it with fitBand's result day by
 * day.
 */
#include "tuning/fit_band.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "core/convert.h"
#include "core/table.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "tuning/grid_search.h"

namespace morvane {
namespace {

// A comma as the decimal separator, so any number written back into a text must contain ',' rather
// than '.'.
const RegionalFormat kComma{','};

// The cases pin the two cut-offs: 9.999 is still "good" and 10 is "fair"; 30 is still "fair" and
// 30.001 is "poor", so the upper cut-off is inclusive.
TEST(FitQuality, WordsAtTheBoundaries) {
    struct Case {
        double error;
        const char* word;
    };
    for (const Case& c : {Case{0, "good"}, Case{9.999, "good"}, Case{10, "fair"}, Case{29.99, "fair"},
                          Case{30, "fair"}, Case{30.001, "poor"}, Case{250, "poor"}})
        EXPECT_EQ(fitQualityWord(c.error), c.word) << c.error;
}

/// A small search (R0 x R2 x UnknMult, 3 x 2 x 2) in a format with a decimal comma, recorded into
/// cdsModels sorted as the window sorts it.
class FitBandTest : public ::testing::Test {
protected:
    // Preset 3 supplies every input the search does not vary; it is built in the comma format so
    // its texts parse with that separator.
    void SetUp() override {
        base = Scenario::formDefaults(kComma);
        applyPreset(3, base, kComma);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        insertSeedActuals(cdsActuals);
        SearchRanges r = SearchRanges::defaults();
        // Each range is START:END:DIVISOR in whole numbers: 250..252 over 100 gives R0 = 2.50,
        // 2.51, 2.52, three values.
        r[RangeParam::R0] = {"250", "252", "100"};
        // 600..601 over 1000 gives R2 = 0.6 and 0.601, and the next line gives UnknMult = 1.1 and
        // 1.11, so 3 x 2 x 2 = 12 combinations.
        r[RangeParam::R2] = {"600", "601", "1000"};
        r[RangeParam::UnknMult] = {"110", "111", "100"};
        // The day count "140" is the model length the plan is built against.
        GridSearch search(base, planSearch(r, "140", kAssumedEvaluationsPerMinute), FitActuals::fromTable(cdsActuals),
                          kComma);
        createModelsTable(cdsModels);
        const std::atomic<bool> cancel{false};
        // One thread, no progress callback and a cancel flag that is never set, so all twelve rows
        // are appended in sequence order.
        search.run(1, [this](const ModelRow& row) { appendModelRow(cdsModels, row); }, {}, cancel);
    }
    Scenario base;
    Table cdsModels{"cdsModels"};
};

TEST_F(FitBandTest, BestPositionsAndTheirRows) {
    // Twelve rows means no combination was skipped or failed.
    ASSERT_EQ(cdsModels.rowCount(), 12);
    // The first five positions, which must come out in ascending order of AvgPCVariance7DNewCases
    // as the loop below checks.
    const std::vector<int> best = bestPositions(cdsModels, 5);
    ASSERT_EQ(best.size(), 5u);
    const int objective = cdsModels.requireField("AvgPCVariance7DNewCases");
    for (size_t i = 1; i < best.size(); ++i)
        EXPECT_LE(modelRowAt(cdsModels, best[i - 1]).avgPCVariance7DNewCases,
                  modelRowAt(cdsModels, best[i]).avgPCVariance7DNewCases);
    // No row left out is better than the fifth.
    for (int pos = 0; pos < cdsModels.rowCount(); ++pos) {
        // A position outside the chosen five may tie with the fifth but never beat it.
        if (std::find(best.begin(), best.end(), pos) == best.end()) {
            EXPECT_GE(std::get<double>(cdsModels.valueAt(pos, objective)),
                      modelRowAt(cdsModels, best.back()).avgPCVariance7DNewCases);
        }
    }
    // Asking for more rows than exist returns every row, not an error or padding.
    EXPECT_EQ(bestPositions(cdsModels, 40).size(), 12u);

    // The row's inputs go into the texts as the window writes them.
    const ModelRow row = modelRowAt(cdsModels, best[0]);
    // The row's numbers are written into the scenario's texts with the comma separator, so R0 =
    // 2.5 becomes "2,5".
    const Scenario s = scenarioOfRow(base, row, kComma);
    EXPECT_EQ(s.texts[Input::edtR0], floatToStr(row.r0, kComma));
    EXPECT_NE(s.texts[Input::edtR0].find(','), std::string::npos);
    // Day numbers are whole, so they are written as plain integers with no separator.
    EXPECT_EQ(s.texts[Input::edtIntervDay], std::to_string(row.r1DayNo));
}

TEST_F(FitBandTest, EnvelopeEqualsTheSeparateRuns) {
    RunOptions options;
    options.format = kComma;
    // Three figures times three row counts; 12 takes every row of the table.
    for (const PredictField figure : {PredictField::NewCases7DayAvg, PredictField::Inpatient, PredictField::Died}) {
        for (const int count : {1, 4, 12}) {
            std::vector<ModelRow> rows;
            for (const int pos : bestPositions(cdsModels, count)) rows.push_back(modelRowAt(cdsModels, pos));
            const FitBand band = fitBand(base, rows, figure, options);
            EXPECT_EQ(band.runs, count);
            // Each run on its own, then the lowest and highest of every day.
            std::map<double, std::pair<double, double>> days;
            for (const ModelRow& row : rows) {
                const RunResult run = runScenario(scenarioOfRow(base, row, kComma), options);
                ASSERT_FALSE(run.error) << *run.error;
                for (const DayRow& d : run.rows) {
                    const double day = d.get(PredictField::DayNo), v = d.get(figure);
                    // The first run to reach a day seeds both low and high with its value; later
                    // runs can only lower the low or raise the high.
                    auto [it, added] = days.try_emplace(day, v, v);
                    it->second.first = std::min(it->second.first, v);
                    it->second.second = std::max(it->second.second, v);
                }
            }
            // The band must have exactly one entry per day seen in any run.
            ASSERT_EQ(band.day.size(), days.size());
            size_t i = 0;
            bool spread = false;
            for (const auto& [day, range] : days) {
                EXPECT_EQ(band.day[i], day);
                EXPECT_EQ(band.low[i], range.first) << day;
                EXPECT_EQ(band.high[i], range.second) << day;
                spread = spread || range.first < range.second;
                ++i;
            }
            // With one row low equals high on every day; with four or twelve different inputs at
            // least one day must differ.
            EXPECT_EQ(spread, count > 1);
        }
    }
}

}  // namespace
}  // namespace morvane
