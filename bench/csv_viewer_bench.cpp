// Speed and memory of the CSV viewer's reader: a file of 40 MB of short plain rows, and one of
// 40 MB of rows with quoted cells that hold commas, doubled quotes and line ends.
//
// Counters: MB/s of the file; ExtraMB the growth of the peak resident memory over the memory
// before the read (the table included), measured in a child process; ExtraxFile that growth over
// the file's size.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "process_memory.h"
#include "core/table.h"
#include "exchange/csv_reader.h"

namespace morvane {
using bench::extraPeakMB;

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFileBytes = 40u << 20;

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("morvane-csv-viewer-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string makeFile(const std::string& name, const std::function<std::string(int)>& row) {
    const fs::path path = folder() / name;
    if (!fs::exists(path)) {
        std::string text = "iso_code,location,date,total_cases,note\r\n";
        for (int i = 0; text.size() < kFileBytes; ++i) text += row(i);
        std::ofstream(path, std::ios::binary) << text;
    }
    return path.string();
}

std::string plainRows() {
    return makeFile("plain.csv", [](int i) {
        return "AUS,Australia,2021-03-" + std::to_string(10 + i % 20) + "," + std::to_string(i) + ",\r\n";
    });
}
std::string quotedRows() {
    return makeFile("quoted.csv", [](int i) {
        return "AUS,\"Australia, \"\"mainland\"\"\",2021-03-01," + std::to_string(i) +
               ", \"first line\r\nsecond line\nthird\" \r\n";
    });
}

void read(const std::string& path) {
    Table table;
    readCsvFile(path, table);
    benchmark::DoNotOptimize(table.rowCount());
}

void run(benchmark::State& state, const std::string& path) {
    for (auto _ : state) read(path);
    const double fileMB = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
    const double extra = extraPeakMB([&] { read(path); });
    state.counters["ExtraMB"] = extra;
    state.counters["ExtraxFile"] = extra / fileMB;
}

void BM_CsvViewerPlainRows(benchmark::State& state) {
    run(state, plainRows());
}
void BM_CsvViewerQuotedRows(benchmark::State& state) {
    run(state, quotedRows());
}

BENCHMARK(BM_CsvViewerPlainRows)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CsvViewerQuotedRows)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(morvane::folder());
    return 0;
}
