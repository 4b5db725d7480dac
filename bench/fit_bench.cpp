// How close the optimiser comes to a model-made target with as many runs as the grid search makes.
// Each target is the model's own 7-day means of new cases every third day, from inputs that lie
// between the grid's points; the grid searches ranges round them, then the optimiser gets as many
// model runs as the grid had combinations. Counters: the grid's best AvgPCVariance7DNewCases and
// its combinations, the optimiser's best and its runs, and their ratio (the aim: 0.5 or less).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "core/convert.h"
#include "scenarios/presets.h"
#include "tuning/grid_search.h"
#include "tuning/optimiser.h"

namespace morvane {
namespace {

const RegionalFormat kFormat = RegionalFormat::c();
constexpr int kDays = 120;

/// One searched input of a target: its true value and the grid's range round it.
struct Truth {
    RangeParam param;
    double value;
    RangeText range;  ///< a range of one value keeps the input fixed at it
};

struct Target {
    const char* name;
    std::vector<Truth> inputs;  ///< all ten
};

const Target kTargets[] = {
    {"three reals",
     {{RangeParam::R0, 2.5137, {"240", "260", "100"}},
      {RangeParam::R1, 1.52, {"152", "152", "100"}},
      {RangeParam::Day1, 46, {"46", "46", ""}},
      {RangeParam::R2, 0.6071, {"56", "64", "100"}},
      {RangeParam::Day2, 68, {"68", "68", ""}},
      {RangeParam::Incub, 3, {"30", "30", "10"}},
      {RangeParam::Infect, 7, {"70", "70", "10"}},
      {RangeParam::UnknProp, 0.4, {"40", "40", "100"}},
      {RangeParam::UnknMult, 1.1363, {"105", "120", "100"}},
      {RangeParam::UnknInit, 40, {"40", "40", ""}}}},
    {"five reals",
     {{RangeParam::R0, 2.4731, {"46", "52", "20"}},
      {RangeParam::R1, 1.5588, {"14", "17", "10"}},
      {RangeParam::Day1, 46, {"46", "46", ""}},
      {RangeParam::R2, 0.6423, {"11", "14", "20"}},
      {RangeParam::Day2, 68, {"68", "68", ""}},
      {RangeParam::Incub, 3.27, {"5", "7", "2"}},
      {RangeParam::Infect, 7, {"70", "70", "10"}},
      {RangeParam::UnknProp, 0.4, {"40", "40", "100"}},
      {RangeParam::UnknMult, 1.1837, {"21", "25", "20"}},
      {RangeParam::UnknInit, 40, {"40", "40", ""}}}},
    {"six reals and two days",
     {{RangeParam::R0, 2.5419, {"24", "27", "10"}},
      {RangeParam::R1, 1.4862, {"13", "16", "10"}},
      {RangeParam::Day1, 47, {"44", "50", ""}},
      {RangeParam::R2, 0.5934, {"11", "13", "20"}},
      {RangeParam::Day2, 70, {"66", "72", ""}},
      {RangeParam::Incub, 3, {"30", "30", "10"}},
      {RangeParam::Infect, 6.63, {"6", "8", "1"}},
      {RangeParam::UnknProp, 0.437, {"3", "5", "10"}},
      {RangeParam::UnknMult, 1.1226, {"10", "13", "10"}},
      {RangeParam::UnknInit, 40, {"40", "40", ""}}}},
};

Scenario presetThree() {
    Scenario s = Scenario::formDefaults(kFormat);
    applyPreset(3, s, kFormat);
    s.texts[Input::edtMaxDays] = std::to_string(kDays);
    return s;
}

/// The model's 7-day means of new cases every third day, run from the target's true inputs.
FitActuals targetActuals(const Target& t) {
    Scenario truth = presetThree();
    for (const Truth& in : t.inputs) truth.texts[searchedInput(in.param).input] = floatToStr(in.value, kFormat);
    RunOptions options;
    options.fitMode = true;
    options.format = kFormat;
    const FitActuals none;
    options.actuals = &none;
    const RunResult run = runScenario(truth, options);
    FitActuals actuals;
    for (const DayRow& row : run.rows) {
        const auto day = static_cast<int64_t>(row.get(PredictField::DayNo));
        if (day % 3 == 0 && row.get(PredictField::NewCases7DayAvg) > 0)
            actuals.add(day, row.get(PredictField::NewCases7DayAvg));
    }
    return actuals;
}

/// state.range(0): the target; state.range(1): the local method.
void BM_GridAgainstOptimiser(benchmark::State& state) {
    const Target& target = kTargets[state.range(0)];
    const auto method = static_cast<LocalMethod>(state.range(1));
    state.SetLabel(std::string(target.name) +
                   (method == LocalMethod::Subplex      ? ", subplex"
                    : method == LocalMethod::NelderMead ? ", Nelder-Mead"
                                                        : ", BOBYQA"));
    SearchRanges ranges;
    for (const Truth& in : target.inputs) ranges[in.param] = in.range;
    const SearchPlan plan = planSearch(ranges, std::to_string(kDays), kAssumedEvaluationsPerMinute);
    const FitActuals actuals = targetActuals(target);
    const std::atomic<bool> cancel{false};

    double gridBest = 0, optimiserBest = 0;
    int64_t runs = 0;
    for (auto _ : state) {
        GridSearch grid(presetThree(), plan, actuals, kFormat);
        bool first = true;
        const SearchOutcome searched = grid.run(
            2,
            [&](const ModelRow& row) {
                if (first || row.avgPCVariance7DNewCases < gridBest) gridBest = row.avgPCVariance7DNewCases;
                first = false;
            },
            {}, cancel);
        if (searched.error) state.SkipWithError(searched.error->c_str());

        const Optimiser optimiser(presetThree(), plan, actuals, kFormat);
        OptimiserOptions options;
        options.evaluations = plan.total;
        options.threads = 2;
        options.method = method;
        const OptimiserOutcome found = optimiser.run({}, options, {}, cancel);
        if (found.error || found.rows.empty()) state.SkipWithError("the optimiser found nothing");
        optimiserBest = found.rows.empty() ? 0 : found.rows.front().avgPCVariance7DNewCases;
        runs = found.evaluations;
    }
    state.counters["combinations"] = static_cast<double>(plan.total);
    state.counters["grid_best"] = gridBest;
    state.counters["optimiser_runs"] = static_cast<double>(runs);
    state.counters["optimiser_best"] = optimiserBest;
    state.counters["ratio"] = gridBest > 0 ? optimiserBest / gridBest : 0;
}
BENCHMARK(BM_GridAgainstOptimiser)
    ->ArgsProduct({{0, 1, 2},
                   {static_cast<int>(LocalMethod::Subplex), static_cast<int>(LocalMethod::NelderMead),
                    static_cast<int>(LocalMethod::Bobyqa)}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
