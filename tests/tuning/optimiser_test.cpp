/*
 * Tests the Optimiser, which searches inputs within ranges for the lowest objective, against a
 * target the model itself produced from known inputs lying inside those ranges, so a close fit
 * exists. Helpers build preset 3 for 99 days, the target, the ranges and an optimiser, and rerun a
 * scenario to get its objective. The tests require that every returned row gives exactly its
 * objective when run again, that rows are sorted, distinct and inside their ranges, and that a
 * seed fixes the result whatever the thread count. They also pin down the budget, the cancel flag,
 * convergence, empty ranges, unsearched inputs, field precision and best values at a range end.
 */
#include "tuning/optimiser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/error.h"
#include "scenarios/presets.h"

namespace morvane {
namespace {

const RegionalFormat kPoint = RegionalFormat::c();
// A format with a comma decimal separator, so results are checked under it as well as under
// kPoint.
const RegionalFormat kComma{','};
// Day count for every run here: written into edtMaxDays and passed both to planSearch and to the
// bounds-based constructor.
constexpr int kDays = 99;

Scenario presetThree(const RegionalFormat& fmt) {
    Scenario s = Scenario::formDefaults(fmt);
    applyPreset(3, s, fmt);
    // The day count must be set on the scenario so the target run and each optimiser run cover the
    // same days.
    s.texts[Input::edtMaxDays] = std::to_string(kDays);
    return s;
}

/// The model's own 7-day means of new cases every third day, from preset 3 with the searched
/// inputs at the ranges' fixed values and R0, R2 and the multiplier off the grid's points.
FitActuals modelMadeTarget(const RegionalFormat& fmt) {
    Scenario truth = presetThree(fmt);
    const struct {
        Input input;
        double value;
    } values[] = {{Input::edtR0, 2.5137},          {Input::edtRt, 1.52},         {Input::edtIntervDay, 46},
                  {Input::edtRt2, 0.6071},         {Input::EdtIntervDay2, 68},   {Input::edtIncub, 3},
                  {Input::edtInfectious, 7},       {Input::edtAsymptomatic, 0.4}, {Input::edtUnknMultiplier, 1.1363},
                  {Input::edtInfectedUnknowns, 40}};
    // Values go in as text in fmt, as typed into the form, so each format produces its own target.
    for (const auto& v : values) truth.texts[v.input] = floatToStr(v.value, fmt);
    RunOptions options;
    options.fitMode = true;
    options.format = fmt;
    // Empty actuals let the run go in fit mode with nothing to compare against; only its day rows
    // are used.
    const FitActuals none;
    options.actuals = &none;
    const RunResult run = runScenario(truth, options);
    EXPECT_FALSE(run.error) << *run.error;
    FitActuals target;
    for (const DayRow& row : run.rows) {
        const auto day = static_cast<int64_t>(row.get(PredictField::DayNo));
        // Every third day with a positive 7-day mean becomes a target point, so the target holds
        // no zero values.
        if (day % 3 == 0 && row.get(PredictField::NewCases7DayAvg) > 0)
            target.add(day, row.get(PredictField::NewCases7DayAvg));
    }
    return target;
}

/// Ranges round the truth: R0, R2 and the multiplier real, the second day whole.
SearchRanges aroundTheTruth() {
    SearchRanges r = SearchRanges::defaults();
    // In divisor units these are R0 2.40 to 2.60, R2 0.560 to 0.640 and UnknMult 1.05 to 1.20,
    // while Day2 64 to 72 needs no divisor; the truth's 2.5137, 0.6071, 1.1363 and 68 all fall
    // inside.
    r[RangeParam::R0] = {"240", "260", "100"};
    r[RangeParam::R2] = {"560", "640", "1000"};
    r[RangeParam::UnknMult] = {"105", "120", "100"};
    r[RangeParam::Day2] = {"64", "72", ""};
    return r;
}

Optimiser optimiserOf(const SearchRanges& ranges, const RegionalFormat& fmt = kPoint) {
    return Optimiser(presetThree(fmt), planSearch(ranges, std::to_string(kDays), kAssumedEvaluationsPerMinute),
                     modelMadeTarget(fmt), fmt);
}

double objectiveOf(const Scenario& inputs, const FitActuals& actuals, const RegionalFormat& fmt) {
    RunOptions options;
    options.fitMode = true;
    options.actuals = &actuals;
    options.format = fmt;
    // Rows are not kept because only the objective is wanted.
    options.keepRows = false;
    const RunResult run = runScenario(inputs, options);
    EXPECT_FALSE(run.error) << *run.error;
    return run.avgPCVariance7DNewCases;
}

// Runs with no progress callback and a cancel flag that is never set; the seed is 1 unless given.
OptimiserOutcome optimise(const Optimiser& o, int64_t evaluations, int threads,
                          const std::vector<ModelRow>& starts = {}, uint64_t seed = 1) {
    OptimiserOptions options;
    options.evaluations = evaluations;
    options.threads = threads;
    options.seed = seed;
    const std::atomic<bool> cancel{false};
    return o.run(starts, options, {}, cancel);
}

TEST(Optimiser, EveryResultRunAgainGivesExactlyItsObjective) {
    const struct {
        const char* name;
        const RegionalFormat& fmt;
        int threads;
        int64_t evaluations;
    } cases[] = {
        {"point, one thread", kPoint, 1, 240},
        {"point, two threads", kPoint, 2, 240},
        {"comma, one thread", kComma, 1, 180},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Optimiser o = optimiserOf(aroundTheTruth(), c.fmt);
        const FitActuals target = modelMadeTarget(c.fmt);
        const OptimiserOutcome out = optimise(o, c.evaluations, c.threads);
        ASSERT_FALSE(out.error) << *out.error;
        EXPECT_FALSE(out.cancelled);
        ASSERT_FALSE(out.rows.empty());
        ASSERT_TRUE(out.best);
        EXPECT_GT(out.evaluations, 0);
        // The evaluation count may stop short of the budget but must never pass it.
        EXPECT_LE(out.evaluations, c.evaluations);
        // Exact double equality: rerunning the best inputs must reproduce the stored objective bit
        // for bit, not merely closely.
        EXPECT_EQ(objectiveOf(*out.best, target, c.fmt), out.rows.front().avgPCVariance7DNewCases);
        EXPECT_EQ(o.inputsOf(out.rows.front()).texts, out.best->texts);
        for (size_t i = 0; i < out.rows.size(); ++i) {
            const ModelRow& row = out.rows[i];
            EXPECT_EQ(row.source, RowSource::Optimiser);
            if (i > 0) {
                // Rows come out ascending by objective, so the front row is the best.
                EXPECT_LE(out.rows[i - 1].avgPCVariance7DNewCases, row.avgPCVariance7DNewCases);
            }
            EXPECT_EQ(objectiveOf(o.inputsOf(row), target, c.fmt), row.avgPCVariance7DNewCases) << i;
            // No two rows may share inputs, compared by their full texts.
            for (size_t j = 0; j < i; ++j) EXPECT_NE(o.inputsOf(out.rows[j]).texts, o.inputsOf(row).texts) << j << i;
            // Within the ranges, the second day a whole number and the fixed inputs as given.
            EXPECT_GE(row.r0, 2.4);
            EXPECT_LE(row.r0, 2.6);
            EXPECT_GE(row.r2, 0.56);
            EXPECT_LE(row.r2, 0.64);
            EXPECT_GE(row.r2DayNo, 64);
            EXPECT_LE(row.r2DayNo, 72);
            EXPECT_EQ(row.r1DayNo, 46);
            EXPECT_EQ(row.incub, 3);
        }
        // A reals text is the 15-digit general form in the format's separator.
        const std::string& r0 = out.best->texts[Input::edtR0];
        EXPECT_EQ(r0, floatToStr(strToFloat(r0, c.fmt), c.fmt));
        // Under the comma format no point may appear in the text.
        if (&c.fmt == &kComma) {
            EXPECT_EQ(r0.find('.'), std::string::npos) << r0;
        }
    }
}

TEST(Optimiser, SameSeedSameRowsWhateverTheThreads) {
    const Optimiser o = optimiserOf(aroundTheTruth());
    const OptimiserOutcome one = optimise(o, 200, 1);
    ASSERT_FALSE(one.error);
    // The same seed gives identical rows on a repeat and with two threads as with one.
    EXPECT_EQ(optimise(o, 200, 1).rows, one.rows);
    EXPECT_EQ(optimise(o, 200, 2).rows, one.rows);
    EXPECT_EQ(optimise(o, 200, 1).evaluations, one.evaluations);
}

TEST(Optimiser, BeatsItsStartsAndTheGridOfTheSameSize) {
    // The same bounds as aroundTheTruth() in coarser steps: 900 combinations.
    SearchRanges ranges = aroundTheTruth();
    // R0 48 to 52 over 20 is 2.40 to 2.60 in 5 values, R2 28 to 32 over 50 is 0.56 to 0.64 in 5,
    // UnknMult 21 to 24 over 20 is 1.05 to 1.20 in 4, and Day2 64 to 72 has 9, so 5 x 5 x 4 x 9 =
    // 900.
    ranges[RangeParam::R0] = {"48", "52", "20"};
    ranges[RangeParam::R2] = {"28", "32", "50"};
    ranges[RangeParam::UnknMult] = {"21", "24", "20"};
    const Optimiser o = optimiserOf(ranges);
    // The grid runs the optimiser's own plan, so both search the same bounds.
    GridSearch grid(presetThree(kPoint), o.plan(), modelMadeTarget(kPoint), kPoint);
    std::vector<ModelRow> gridRows;
    const std::atomic<bool> cancel{false};
    grid.run(2, [&](const ModelRow& r) { gridRows.push_back(r); }, {}, cancel);
    ASSERT_EQ(gridRows.size(), 900u);
    double gridBest = gridRows.front().avgPCVariance7DNewCases;
    for (const ModelRow& r : gridRows) gridBest = std::min(gridBest, r.avgPCVariance7DNewCases);

    const struct {
        const char* name;
        std::vector<ModelRow> starts;
    } cases[] = {{"from a spread", {}}, {"from grid rows", {gridRows[0], gridRows[gridRows.size() / 2]}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optimiser gets exactly as many evaluations as the grid had rows, over two threads.
        const OptimiserOutcome out = optimise(o, static_cast<int64_t>(gridRows.size()), 2, c.starts);
        ASSERT_FALSE(out.error);
        ASSERT_FALSE(out.rows.empty());
        EXPECT_LT(out.rows.front().avgPCVariance7DNewCases, gridBest);
        for (const ModelRow& start : c.starts)
            EXPECT_LT(out.rows.front().avgPCVariance7DNewCases, start.avgPCVariance7DNewCases);
    }
}

TEST(Optimiser, NeverRunsWhatTheGridSkips) {
    SearchRanges r = aroundTheTruth();
    // Day1 50 to 62 and Day2 55 to 70 overlap, so many day pairs are ones the grid skips; every
    // row must keep Day2 more than 10 days after Day1, and the budget of 150 must still be spent
    // in full.
    r[RangeParam::Day1] = {"50", "62", ""};
    r[RangeParam::Day2] = {"55", "70", ""};
    const Optimiser o = optimiserOf(r);
    const OptimiserOutcome out = optimise(o, 150, 1);
    ASSERT_FALSE(out.error);
    EXPECT_EQ(out.evaluations, 150);
    ASSERT_FALSE(out.rows.empty());
    for (const ModelRow& row : out.rows) EXPECT_LT(row.r1DayNo + 10, row.r2DayNo);
}

TEST(Optimiser, StopsAtTheBudgetOrTheCancel) {
    const Optimiser o = optimiserOf(aroundTheTruth());
    const struct {
        int64_t evaluations;
        bool cancelled;
        int64_t most;
    } cases[] = {{1, false, 1}, {7, false, 7}, {61, false, 61}, {500, true, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.evaluations);
        OptimiserOptions options;
        options.evaluations = c.evaluations;
        options.threads = 2;
        std::vector<int64_t> progress;
        const std::atomic<bool> cancel{c.cancelled};
        const OptimiserOutcome out = o.run({}, options, [&](int64_t n) { progress.push_back(n); }, cancel);
        EXPECT_EQ(out.cancelled, c.cancelled);
        EXPECT_LE(out.evaluations, c.most);
        if (!c.cancelled) {
            EXPECT_EQ(out.evaluations, c.evaluations);
        }
        // Progress is reported at least once even when cancelled, and its last count equals the
        // outcome's count.
        ASSERT_FALSE(progress.empty());
        EXPECT_EQ(progress.back(), out.evaluations);
    }
}

TEST(Optimiser, RefusesAnEmptyRange) {
    SearchRanges r = aroundTheTruth();
    // End 640 before start 560: constructing the optimiser must throw rather than build.
    r[RangeParam::R2] = {"640", "560", "1000"};
    const SearchPlan plan = planSearch(r, std::to_string(kDays), kAssumedEvaluationsPerMinute);
    try {
        Optimiser(presetThree(kPoint), plan, FitActuals{}, kPoint);
        FAIL() << "accepted";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "The R2 range is empty: its end is before its start");
    }
}

/// The optimiser of the model-made target within `ranges` ("NAME=LOW:HIGH"), the others kept from `base`.
Optimiser optimiserWithin(const std::vector<std::string>& ranges, const Scenario& base = presetThree(kPoint),
                          const RegionalFormat& fmt = kPoint) {
    // Each "NAME=LOW:HIGH" text sets one bound; this constructor takes the bounds and the day
    // count directly instead of a plan.
    FitBounds bounds;
    for (const std::string& r : ranges) bounds.set(r);
    return Optimiser(base, bounds, kDays, modelMadeTarget(fmt), fmt);
}

TEST(Optimiser, InputsWithoutARangeKeepTheirTexts) {
    Scenario base = presetThree(kPoint);
    base.texts[Input::edtIncub] = "5.2";
    base.texts[Input::edtIntervDay] = "20";
    base.texts[Input::edtAsymptomatic] = "0.40";  // kept as typed, not rewritten
    const Optimiser o = optimiserWithin({"R0=1:3", "R2=0.5:0.7"}, base);
    const OptimiserOutcome out = optimise(o, 400, 2);
    ASSERT_FALSE(out.error) << *out.error;
    ASSERT_TRUE(out.best);
    for (int i = 0; i < kInputCount; ++i) {
        const Input input = static_cast<Input>(i);
        // R0 and R2 are searched and edtMaxDays is left out of the comparison; every other text
        // must match base exactly.
        if (input != Input::edtR0 && input != Input::edtRt2 && input != Input::edtMaxDays) {
            EXPECT_EQ(out.best->texts[input], base.texts[input]) << inputName(input);
        }
    }
    for (const ModelRow& row : out.rows) {
        EXPECT_EQ(row.incub, 5.2);
        EXPECT_EQ(row.r1DayNo, 20);
        // Row values come from the kept texts: 5.2, 20 and "0.40" read as 0.4.
        EXPECT_EQ(row.unknownProportion, 0.4);
    }
}

TEST(Optimiser, SaysWhetherItConvergedOrReachedTheCap) {
    const Optimiser o = optimiserWithin({"R0=2:3", "R2=0.5:0.7", "UnknMult=1:1.3", "Day2=60:75"});
    const struct {
        int64_t cap;
        OptimiserStop stop;
        const char* text;
    } cases[] = {{200, OptimiserStop::Cap, "Stopped at the cap of 200 runs before converging"},
                 {200000, OptimiserStop::Converged, "Converged after "}};
    std::vector<double> objectives;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cap);
        OptimiserOptions options;
        options.evaluations = c.cap;
        options.threads = 2;
        const std::atomic<bool> cancel{false};
        const OptimiserOutcome out = o.run({}, options, {}, cancel);
        ASSERT_FALSE(out.error);
        EXPECT_EQ(out.stop, c.stop);
        // rfind at position 0 checks only that the text starts with the expected words.
        EXPECT_EQ(optimiserStopText(out, options).rfind(c.text, 0), 0u) << optimiserStopText(out, options);
        if (c.stop == OptimiserStop::Cap) {
            EXPECT_EQ(out.evaluations, c.cap);
        } else {
            EXPECT_LT(out.evaluations, c.cap / 10);
        }
        objectives.push_back(out.rows.front().avgPCVariance7DNewCases);
    }
    // Converged, it is at least as close as the capped search, and ten times the cap changes nothing.
    EXPECT_LE(objectives[1], objectives[0]);
    OptimiserOptions tenTimes;
    tenTimes.evaluations = 2000000;
    tenTimes.threads = 2;
    const std::atomic<bool> cancel{false};
    // Once converged, a cap ten times larger must find the same best objective.
    EXPECT_EQ(o.run({}, tenTimes, {}, cancel).rows.front().avgPCVariance7DNewCases, objectives[1]);
}

TEST(Optimiser, RealsAreSearchedAtTheStepAFieldShowsWhole) {
    for (const RegionalFormat* fmt : {&kPoint, &kComma}) {
        const Optimiser o =
            optimiserWithin({"R0=2:3", "R2=0.5:0.7", "UnknMult=1:1.3", "Incub=2:4"}, presetThree(*fmt), *fmt);
        const OptimiserOutcome out = optimise(o, 600, 2);
        ASSERT_FALSE(out.error);
        for (const ModelRow& row : out.rows) {
            const Scenario inputs = o.inputsOf(row);
            for (const Input input :
                 {Input::edtR0, Input::edtRt2, Input::edtUnknMultiplier, Input::edtIncub}) {
                const std::string& text = inputs.texts[input];
                const size_t separator = text.find(fmt->decimalSeparator);
                // At most three digits may follow the separator, the step at which a field shows
                // the value whole.
                EXPECT_TRUE(separator == std::string::npos || text.size() - separator - 1 <= 3) << text;
                // What a field shows of the row's value is the text that ran.
                EXPECT_EQ(floatToStr(strToFloat(text, *fmt), *fmt), text);
            }
            // Each row's values written back as text must give exactly the texts that ran.
            EXPECT_EQ(floatToStr(row.r0, *fmt), inputs.texts[Input::edtR0]);
            EXPECT_EQ(floatToStr(row.r2, *fmt), inputs.texts[Input::edtRt2]);
        }
    }
}

TEST(Optimiser, NamesTheBestValuesAtAnEndOfTheirRange) {
    // The truth's R0 is 2.5137, far above this range.
    const Optimiser o = optimiserWithin({"R0=1:1.5"});
    const OptimiserOutcome out = optimise(o, 3000, 2);
    ASSERT_FALSE(out.error);
    ASSERT_EQ(out.atBounds.size(), 1u);
    EXPECT_EQ(boundHitMessage(out.atBounds[0]), "R0 at its upper bound: widen the range");
    // With the truth above the range, the best R0 sits exactly on the upper end, 1.5.
    EXPECT_EQ(out.rows.front().r0, 1.5);
}

}  // namespace
}  // namespace morvane
