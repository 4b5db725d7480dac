// Speed and memory of the line readers of scenario and reported-data files, on files at the size
// limits: a scenario file of 10 MB of blank lines before its section, one of 16 MB of key lines
// (the INI layer's largest file, four million keys), a scenario in UTF-16, and a reported-data file
// of 4 MB (its largest, about 340,000 rows).
//
// Counters: MB/s of the file; ExtraMB the growth of the peak resident memory over the memory
// before the load, measured in a child process that does one load after giving back the memory
// freed before and resetting its peak; ExtraxFile that growth over the file's size.
//
// Also a table's load of a small saved packet (a year and a half of days, as the window's tables
// hold), from a file and from a text, in either layout.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "core/table.h"
#include "process_memory.h"
#include "scenarios/actuals.h"
#include "scenarios/ini_file.h"
#include "scenarios/scenario_file.h"

namespace morvane {
using bench::extraPeakMB;

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("morvane-readers-bench-" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string makeFile(const std::string& name, const std::function<std::string()>& content) {
    const fs::path path = folder() / name;
    if (!fs::exists(path)) std::ofstream(path, std::ios::binary) << content();
    return path.string();
}

const std::string kScenario = "[Morvane]\r\nPop=5000000\r\nR0=2.4\r\nStartDate=26/05/2020\r\n";

std::string blankLines() {
    return makeFile("blank.qmv", [] { return std::string(10'000'000, '\n') + kScenario; });
}
std::string keyLines() {
    return makeFile("keys.qmv", [] {
        std::string text = kScenario;
        while (text.size() + 4 <= IniFile::kLimits.maxFileBytes) text += "a=b\n";
        return text;
    });
}
std::string utf16Scenario() {
    return makeFile("utf16.qmv", [] {
        std::string text = "\xFF\xFE";
        for (int i = 0; i < 200; ++i)
            for (const char c : kScenario + "; a comment line of the scenario file\r\n")
                text += std::string{c, '\0'};
        return text;
    });
}
std::string actualsRows() {
    return makeFile("actuals.csv", [] {
        std::string text = "DayNo,NewCases7DAvg\r\n";
        for (int day = 0; text.size() + 16 <= kActualsLimits.maxFileBytes; ++day)
            text += std::to_string(day) + "," + std::to_string(day % 9000) + ".5\r\n";
        return text;
    });
}

void loadScenario(const std::string& path) {
    Scenario s = Scenario::formDefaults(RegionalFormat::c());
    loadScenarioFile(path, s, RegionalFormat::c(), 2026);
    benchmark::DoNotOptimize(s);
}

void loadActuals(const std::string& path) {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    loadActualsCsv(path, cdsActuals);
    benchmark::DoNotOptimize(cdsActuals.rowCount());
}

/// The packet of a table of 550 days: a day number, a date, five figures and a note on some days.
std::string daysPacket(PacketLayout layout) {
    Table t("days");
    const auto add = [&t](const char* name, FieldType type, int size = 0) {
        FieldDef def;
        def.name = name;
        def.type = type;
        def.size = size;
        t.addField(def);
    };
    add("DayNo", FieldType::Int32);
    add("Date", FieldType::Date);
    for (const char* name : {"Susceptible", "Infected", "Recovered", "Deaths", "NewCases7DAvg"})
        add(name, FieldType::Double);
    add("Note", FieldType::String, 40);
    t.open();
    for (int day = 0; day < 550; ++day) {
        const double x = day * 0.731;
        t.appendRecord({Value(int64_t{day}), Value(44000.0 + day), Value(5e6 - x * 1000), Value(x * 13.25),
                        Value(x * 101.5), Value(x / 7), Value(x * 3.5 + 0.125),
                        day % 30 == 0 ? Value(std::string("month ") + std::to_string(day / 30)) : Value()});
    }
    return t.toXml(layout);
}

/// Table::loadFromXml (argument 0) or loadFromXmlText (1) of the days' packet in rows (layout 0)
/// or columns (1).
void BM_TablePacketOfDays(benchmark::State& state) {
    const PacketLayout layout = state.range(1) == 0 ? PacketLayout::Rows : PacketLayout::Columns;
    const bool fromText = state.range(0) == 1;
    const std::string xml = daysPacket(layout);
    const std::string path =
        makeFile(layout == PacketLayout::Rows ? "days-rows.xml" : "days-columns.xml", [&] { return xml; });
    for (auto _ : state) {
        Table t;
        if (fromText)
            t.loadFromXmlText(xml);
        else
            t.loadFromXml(path);
        benchmark::DoNotOptimize(t.rowCount());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}

void run(benchmark::State& state, const std::string& path, void (*load)(const std::string&)) {
    for (auto _ : state) load(path);
    const double fileMB = static_cast<double>(fs::file_size(path)) / (1024.0 * 1024.0);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fs::file_size(path)));
    const double extra = extraPeakMB([&] { load(path); });
    state.counters["ExtraMB"] = extra;
    state.counters["ExtraxFile"] = extra / fileMB;
}

void BM_ScenarioOfBlankLines(benchmark::State& state) {
    run(state, blankLines(), loadScenario);
}
void BM_ScenarioOfKeyLines(benchmark::State& state) {
    run(state, keyLines(), loadScenario);
}
void BM_ScenarioInUtf16(benchmark::State& state) {
    run(state, utf16Scenario(), loadScenario);
}
void BM_ActualsAtTheLimit(benchmark::State& state) {
    run(state, actualsRows(), loadActuals);
}

BENCHMARK(BM_ScenarioOfBlankLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScenarioOfKeyLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScenarioInUtf16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ActualsAtTheLimit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TablePacketOfDays)
    ->ArgNames({"text", "columns"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(morvane::folder());
    return 0;
}
