// Speed and peak memory of the global data engine on a full-size OWID file: the import into
// cdsOwidData with the region rebuild, the XML save and the XML load (with the region rebuild).
// BM_RegionRebuild/N needs no file: the region rebuild (UpdateRegions and UpdateRegionFigures)
// over a data table of N regions with one row each, which must grow about linearly with N.
//
// The file: python3 bench/make_owid_csv.py --layout 2024 --out /tmp/owid-full.csv
// (about 430,000 lines, 103 MB). Its path comes from --owid-csv=PATH or MORVANE_OWID_CSV, else
// /tmp/owid-full.csv; without it the benchmarks are skipped. The XML packet goes to
// --owid-xml=PATH or MORVANE_OWID_XML, else the CSV's path with ".bench.xml".
//
// Peak memory (VmHWM of /proc/self/status) cannot be reset within a process, so without a
// --benchmark_filter the program runs each benchmark in a process of its own; the load's packet is
// written beforehand by a separate process too. Counters: VmHWM_MB the process's peak after the
// phase, HWMxCSV that peak over the CSV's size; the save reports its peak before (after the
// import that it needs) and after.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "process_memory.h"
#include "core/regional_format.h"
#include "core/table.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/owid_store.h"
#include "global/regions.h"

namespace morvane {
using bench::statusMB;

namespace {

std::string g_csv;
std::string g_xml;

bool exists(const std::string& path) {
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

double fileMB(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / (1024.0 * 1024.0) : 0.0;
}

void importFull(Table& data, Table& regions) {
    const ImportResult result = importOwidCsv(g_csv, data, RegionalFormat::c());
    if (!result.ok()) throw std::runtime_error(result.message);
    rebuildRegionTable(regions, data);
}

bool needCsv(benchmark::State& state) {
    if (exists(g_csv)) return true;
    state.SkipWithError(
        ("no OWID CSV file at " + g_csv +
         " (python3 bench/make_owid_csv.py --layout 2024 --out /tmp/owid-full.csv)")
            .c_str());
    return false;
}

void setMemoryCounters(benchmark::State& state) {
    const double hwm = statusMB("VmHWM");
    state.counters["VmHWM_MB"] = hwm;
    state.counters["CSV_MB"] = fileMB(g_csv);
    state.counters["HWMxCSV"] = hwm / fileMB(g_csv);
}

/// The import of the CSV file into cdsOwidData, then UpdateRegions and UpdateRegionFigures.
void BM_OwidImport(benchmark::State& state) {
    if (!needCsv(state)) return;
    int64_t rows = 0;
    for (auto _ : state) {
        Table data("cdsOwidData"), regions("cdsOwidRegions");
        defineOwidDataTable(data);
        createOwidRegionTable(regions);
        importFull(data, regions);
        data.cancelRange();
        rows = data.rowCount();
        state.PauseTiming();
        {
            // Destroying the tables is not part of the import.
            Table sink1, sink2;
            sink1.takeRowsFrom(data);
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetBytesProcessed(static_cast<int64_t>(fileMB(g_csv) * 1024 * 1024) * state.iterations());
    setMemoryCounters(state);
}
BENCHMARK(BM_OwidImport)->Unit(benchmark::kMillisecond)->Iterations(3);

/// "Save download as app xml" of the imported table (the import runs once, untimed).
void BM_OwidSaveXml(benchmark::State& state) {
    if (!needCsv(state)) return;
    Table data("cdsOwidData"), regions("cdsOwidRegions");
    defineOwidDataTable(data);
    createOwidRegionTable(regions);
    importFull(data, regions);
    const double before = statusMB("VmHWM");
    for (auto _ : state) saveOwidData(data, g_xml);
    state.counters["HWMbefore_MB"] = before;
    state.counters["XML_MB"] = fileMB(g_xml);
    setMemoryCounters(state);
}
BENCHMARK(BM_OwidSaveXml)->Unit(benchmark::kMillisecond)->Iterations(3);

/// "Load data from saved app XML" of that packet, then UpdateRegions and UpdateRegionFigures.
void BM_OwidLoadXml(benchmark::State& state) {
    if (!needCsv(state)) return;
    if (!exists(g_xml)) {
        state.SkipWithError(("no packet at " + g_xml + " (run BM_OwidSaveXml first)").c_str());
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        Table data("cdsOwidData"), regions("cdsOwidRegions");
        defineOwidDataTable(data);
        createOwidRegionTable(regions);
        loadOwidData(data, g_xml);
        rebuildRegionTable(regions, data);
        data.cancelRange();
        rows = data.rowCount();
        state.PauseTiming();
        {
            Table sink;
            sink.takeRowsFrom(data);
        }
        state.ResumeTiming();
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["XML_MB"] = fileMB(g_xml);
    setMemoryCounters(state);
}
BENCHMARK(BM_OwidLoadXml)->Unit(benchmark::kMillisecond)->Iterations(3);

/// rebuildRegionTable over N regions of one data row each (names that sort as they are appended,
/// as the provider's file does); the data table is built untimed, in memory.
void BM_RegionRebuild(benchmark::State& state) {
    const int regionsWanted = static_cast<int>(state.range(0));
    Table data("cdsOwidData");
    createOwidDataTable(data);
    {
        Table::BulkAppender out(data, static_cast<size_t>(regionsWanted));
        char name[32];
        for (int i = 0; i < regionsWanted; ++i) {
            out.addRow();
            std::snprintf(name, sizeof name, "Region %07d", i);
            out.setText(kOwidRegion, name);
            out.setText(kOwidISO_Code, "SYN");
            out.setReal(kOwidDate, 44197.0 + i % 365);
            out.setReal(kOwidNewCasesPerMillion, i * 0.5);
            out.setReal(kOwidCumCasesPerMillion, i * 2.0);
            out.setInt(kOwidPopulation, 1000 + i);
        }
    }
    int regionRows = 0;
    for (auto _ : state) {
        Table regions("cdsOwidRegions");
        createOwidRegionTable(regions);
        rebuildRegionTable(regions, data);
        regionRows = regions.rowCount();
    }
    state.counters["regions"] = static_cast<double>(regionRows);
    state.SetItemsProcessed(static_cast<int64_t>(regionsWanted) * state.iterations());
}
BENCHMARK(BM_RegionRebuild)
    ->Arg(40000)
    ->Arg(320000)
    ->Arg(1000000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

/// Runs this program again with one more argument and waits; the exit status.
int runSelf(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        std::_Exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) < 0) return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace
}  // namespace morvane

int main(int argc, char** argv) {
    using namespace morvane;
    std::vector<std::string> passOn;
    bool filtered = false;
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--owid-csv=", 0) == 0) {
            g_csv = a.substr(11);
        } else if (a.rfind("--owid-xml=", 0) == 0) {
            g_xml = a.substr(11);
        } else {
            filtered = filtered || a.rfind("--benchmark_filter=", 0) == 0 ||
                       a.rfind("--benchmark_list_tests", 0) == 0;
            passOn.push_back(a);
        }
    }
    if (g_csv.empty()) {
        const char* env = std::getenv("MORVANE_OWID_CSV");
        g_csv = env && *env ? env : "/tmp/owid-full.csv";
    }
    if (g_xml.empty()) {
        const char* env = std::getenv("MORVANE_OWID_XML");
        g_xml = env && *env ? env : g_csv + ".bench.xml";
    }
    if (!filtered) {
        // One process per phase, so that each VmHWM is that phase's own peak.
        int status = 0;
        for (const char* name : {"BM_OwidImport", "BM_OwidSaveXml", "BM_OwidLoadXml", "BM_RegionRebuild"}) {
            std::vector<std::string> args = passOn;
            args.push_back("--owid-csv=" + g_csv);
            args.push_back("--owid-xml=" + g_xml);
            args.push_back(std::string("--benchmark_filter=^") + name + "(/|$)");
            status |= runSelf(args);
            std::fflush(stdout);
        }
        return status;
    }
    std::vector<char*> args;
    for (std::string& a : passOn) args.push_back(a.data());
    int n = static_cast<int>(args.size());
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
