// Speed of the daily model: fit-mode runs (as the grid search makes them) and interactive runs.
#include <benchmark/benchmark.h>

#include "core/table.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "model/summary.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"

namespace morvane {
namespace {

Scenario presetThree() {
    const RegionalFormat fmt = RegionalFormat::c();
    Scenario s = Scenario::formDefaults(fmt);
    applyPreset(3, s, fmt);
    return s;
}

FitActuals seedActuals() {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    insertSeedActuals(cdsActuals);
    return FitActuals::fromTable(cdsActuals);
}

/// One grid-search evaluation: a fit-mode run of preset 3 over 200 days against the seed rows.
void BM_FitModeRun(benchmark::State& state) {
    const Scenario s = presetThree();
    const FitActuals actuals = seedActuals();
    RunOptions options;
    options.fitMode = true;
    options.actuals = &actuals;
    options.keepRows = state.range(0) != 0;
    RunResult result;
    for (auto _ : state) {
        runScenario(s, options, result);
        benchmark::DoNotOptimize(result.avgPCVariance7DNewCases);
    }
    if (result.error) state.SkipWithError(result.error->c_str());
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(options.keepRows ? "with day rows" : "statistics only");
}
BENCHMARK(BM_FitModeRun)->Arg(0)->Arg(1);

/// What Run Scenario does: the run, the prediction table and the summary.
void BM_InteractiveRun(benchmark::State& state) {
    const Scenario s = presetThree();
    const RegionalFormat fmt = RegionalFormat::c();
    RunOptions options;
    options.format = fmt;
    options.loadReportedDay = [&s](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, s.presetIndex, row);
    };
    Table cdsPredictData("cdsPredictData");
    createPredictTable(cdsPredictData);
    RunResult result;
    std::vector<std::string> lines;
    for (auto _ : state) {
        runScenario(s, options, result);
        fillPredictTable(cdsPredictData, result.rows);
        writeSummary(result, s.presetIndex, fmt, lines);
        benchmark::DoNotOptimize(lines.data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_InteractiveRun);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
