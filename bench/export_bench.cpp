// Speed of the spreadsheet export: the prediction table of a run and a large table of models.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "core/table.h"
#include "exchange/spreadsheet.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Puts the process id in the name, so two benchmark processes running at once write different
// files. With pid 4242 and name "predict" the path ends in morvane-bench-4242-predict.xlsx.
fs::path outputFile(const char* name) {
    return fs::temp_directory_path() / ("morvane-bench-" + std::to_string(::getpid()) + "-" + name + ".xlsx");
}

/// Exports the table once per iteration; reports rows per second and the file size.
void exportRepeatedly(benchmark::State& state, Table& table, const char* name) {
    const fs::path file = outputFile(name);
    int32_t rows = 0;
    // Each iteration overwrites the same file, and rows keeps the count that the last export
    // returned.
    for (auto _ : state) rows = exportTableToXlsx(table, file.string());
    // Items are rows, so the reported rate is rows per second: 5 iterations of 201 rows count 1005
    // items.
    state.SetItemsProcessed(state.iterations() * rows);
    state.counters["rows"] = rows;
    state.counters["fields"] = table.fieldCount();
    // Read after the loop, so the size is that of the last export; std::filesystem::file_size
    // throws if no file was written.
    state.counters["file_bytes"] = static_cast<double>(fs::file_size(file));
    // Removed only after its size has been read for the counter.
    fs::remove(file);
}

/// cdsPredictData of a preset-3 run: 201 rows x 41 fields.
void BM_ExportPredictTable(benchmark::State& state) {
    // Everything up to exportRepeatedly runs once and outside the timed loop, so only the export
    // itself is measured.
    const RegionalFormat fmt = RegionalFormat::c();
    Scenario s = Scenario::formDefaults(fmt);
    applyPreset(3, s, fmt);
    RunOptions options;
    options.format = fmt;
    // The callback holds s by reference; s lives until this function returns, after runScenario
    // has finished with it.
    options.loadReportedDay = [&s](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, s.presetIndex, row);
    };
    const RunResult result = runScenario(s, options);
    Table cdsPredictData("cdsPredictData");
    createPredictTable(cdsPredictData);
    fillPredictTable(cdsPredictData, result.rows);
    exportRepeatedly(state, cdsPredictData, "predict");
}
BENCHMARK(BM_ExportPredictTable)->Unit(benchmark::kMillisecond);

// Sets only the name and the type; every other member of FieldDef keeps its default.
FieldDef modelField(const char* name, FieldType type) {
    FieldDef f;
    f.name = name;
    f.type = type;
    return f;
}

/// A grid search's table of models: 100,000 rows x 19 fields (integers, reals and a date).
void BM_ExportModelsTable(benchmark::State& state) {
    Table cdsModels("cdsModels");
    cdsModels.setFields(
        {modelField("ModelNo", FieldType::Int32), modelField("R0", FieldType::Double),
         modelField("Interv1Day", FieldType::Int32), modelField("Interv1Rt", FieldType::Double),
         modelField("Interv2Day", FieldType::Int32), modelField("Interv2Rt", FieldType::Double),
         modelField("Interv3Day", FieldType::Int32), modelField("Interv3Rt", FieldType::Double),
         modelField("Interv4Day", FieldType::Int32), modelField("Interv4Rt", FieldType::Double),
         modelField("UnknMultiplier", FieldType::Double), modelField("Infected", FieldType::Int32),
         modelField("Seeded", FieldType::Double), modelField("StartDate", FieldType::Date),
         modelField("MaxPCVariance7DNewCases", FieldType::Double),
         modelField("SumPCVariance7DNewCases", FieldType::Double),
         modelField("AvgPCVariance7DNewCases", FieldType::Double),
         modelField("NumberVariances", FieldType::Int32), modelField("PeakNewCases", FieldType::Double)});
    // disableControls brackets the bulk append below, and enableControls follows it before the
    // export.
    cdsModels.open();
    cdsModels.disableControls();
    const int rows = static_cast<int>(state.range(0));
    for (int i = 0; i < rows; ++i) {
        // x rises from 0 to about 13.7 at the last of 100,000 rows (99,999 x 0.000137), so each
        // Double field varies from row to row.
        const double x = i * 0.000137;
        // The 19 values follow the field order: int64_t for the Int32 fields, double for the
        // Double ones and for StartDate. Row 35, for one, gets Interv1Day 10 + 35 % 30 = 15.
        cdsModels.appendRecord({int64_t{i + 1}, 1.5 + x, int64_t{10 + i % 30}, 0.9 - x / 7,
                                int64_t{40 + i % 20}, 0.7 + x / 3, int64_t{60 + i % 10}, 1.1 - x / 11,
                                int64_t{90 + i % 5}, 0.8 + x / 13, 1.0 + (i % 50) * 0.01, int64_t{5 + i % 3},
                                100.0 + i % 17, 44409.0 + i % 60, x * 123.456, x * 9876.54321, x * 3.14159,
                                int64_t{i % 7}, 1234.5 + i * 0.25});
    }
    cdsModels.enableControls();
    exportRepeatedly(state, cdsModels, "models");
}
// The argument reaches the body as state.range(0), the row count.
BENCHMARK(BM_ExportModelsTable)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

// Supplies main, which runs both registered benchmarks.
BENCHMARK_MAIN();
