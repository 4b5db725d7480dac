// Speed of the parameter grid search: the window's default search and a million combinations
// recorded into cdsModels.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>

#include "core/table.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "tuning/grid_search.h"

namespace morvane {
namespace {

const RegionalFormat kFormat = RegionalFormat::c();

Scenario presetThree() {
    Scenario s = Scenario::formDefaults(kFormat);
    applyPreset(3, s, kFormat);
    return s;
}

/// The 27 seed rows and the day count they give (the DayNo of the last one, 140).
FitActuals seedActuals(std::string& dayCountText) {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    insertSeedActuals(cdsActuals);
    cdsActuals.last();
    dayCountText = cdsActuals.asString(cdsActuals.requireField("DayNo"));
    return FitActuals::fromTable(cdsActuals);
}

/// The peak resident memory of this process so far, in kB (VmHWM).
double peakResidentKb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6));
    return 0;
}

/// The default 2706-combination search against the seed rows, preset 3 as the base.
void BM_DefaultSearch(benchmark::State& state) {
    std::string dayCount;
    const FitActuals actuals = seedActuals(dayCount);
    const SearchPlan plan = planSearch(SearchRanges::defaults(), dayCount, kAssumedEvaluationsPerMinute);
    GridSearch search(presetThree(), plan, actuals, kFormat);
    const std::atomic<bool> cancel{false};
    int64_t rows = 0;
    for (auto _ : state) {
        const SearchOutcome outcome = search.run(
            static_cast<int>(state.range(0)), [&rows](const ModelRow&) { ++rows; }, {}, cancel);
        if (outcome.error) state.SkipWithError(outcome.error->c_str());
    }
    state.SetItemsProcessed(rows);
    state.counters["combinations"] = static_cast<double>(plan.total);
}
BENCHMARK(BM_DefaultSearch)->Arg(1)->Arg(2)->UseRealTime()->Unit(benchmark::kMillisecond);

/// A million combinations on two threads, every row recorded into cdsModels as the window does.
void BM_MillionCombinations(benchmark::State& state) {
    std::string dayCount;
    const FitActuals actuals = seedActuals(dayCount);
    SearchRanges ranges = SearchRanges::defaults();
    ranges[RangeParam::R0] = {"200", "299", "100"};
    ranges[RangeParam::R2] = {"500", "999", "1000"};
    ranges[RangeParam::UnknMult] = {"110", "129", "100"};
    const SearchPlan plan = planSearch(ranges, dayCount, kAssumedEvaluationsPerMinute);
    GridSearch search(presetThree(), plan, actuals, kFormat);
    const std::atomic<bool> cancel{false};
    int rows = 0;
    for (auto _ : state) {
        Table cdsModels("cdsModels");
        createModelsTable(cdsModels);
        cdsModels.disableControls();
        const SearchOutcome outcome = search.run(
            2, [&cdsModels](const ModelRow& row) { appendModelRow(cdsModels, row); }, {}, cancel);
        cdsModels.enableControls();
        if (outcome.error) state.SkipWithError(outcome.error->c_str());
        rows = cdsModels.rowCount();
    }
    state.counters["combinations"] = static_cast<double>(plan.total);
    state.counters["rows"] = rows;
    state.counters["peak_MB"] = peakResidentKb() / 1024;
}
BENCHMARK(BM_MillionCombinations)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
