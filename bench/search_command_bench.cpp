// The grid search as a user runs it: `morvane-cli tune` from the search's start (the line
// "total=N skipped=K estimate=M" it prints when the start-up, the inputs and the speed measurement are done)
// to the results file written, beside the model's own rate (the fit-mode run that BM_FitModeRun/0
// times), on 1 and 2 threads side by side; the start before the search is reported apart.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/table.h"
#include "model/run_scenario.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

/// A folder for the seed file and the results, removed at exit.
struct Scratch {
    fs::path dir = fs::temp_directory_path() / ("morvane-search-bench-" + std::to_string(::getpid()));
    Scratch() {
        fs::create_directories(dir);
        // The 27 seed rows of reported means (the last, day 140, is row 26).
        std::ofstream seed(dir / "seed.csv");
        seed << "DayNo,NewCases7DAvg\n";
        const int rows[][2] = {{0, 5},    {20, 6},   {30, 20},  {35, 45},  {40, 77},  {45, 155}, {60, 365},
                               {70, 512}, {71, 573}, {75, 482}, {77, 451}, {79, 379}, {81, 344}, {82, 328},
                               {83, 322}, {84, 307}, {85, 279}, {87, 246}, {90, 195}, {92, 175}, {93, 156},
                               {97, 115}, {100, 95}, {103, 81}, {110, 49}, {120, 23}, {140, 11}};
        for (const auto& r : rows) seed << r[0] << ',' << r[1] << '\n';
    }
    ~Scratch() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Scratch& scratch() {
    static Scratch s;
    return s;
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct ModelRate {
    double perSecond = 0;     ///< of elapsed time
    double perCpuSecond = 0;  ///< of the thread's processor time: what other programs' load leaves alone
};

/// BM_FitModeRun/0's run: preset 3 in fit mode against the seed rows, without day rows.
struct FitModeRun {
    Scenario scenario;
    FitActuals actuals;
    RunOptions options;
    RunResult result;

    FitModeRun() {
        const RegionalFormat fmt = RegionalFormat::c();
        scenario = Scenario::formDefaults(fmt);
        applyPreset(3, scenario, fmt);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        insertSeedActuals(cdsActuals);
        actuals = FitActuals::fromTable(cdsActuals);
        options.fitMode = true;
        options.actuals = &actuals;
        options.keepRows = false;
    }
    FitModeRun(const FitModeRun&) = delete;
    FitModeRun& operator=(const FitModeRun&) = delete;
    void run() { runScenario(scenario, options, result); }
};

/// The fit-mode runs a second of one thread: BM_FitModeRun/0's loop, timed once for the ratios.
ModelRate modelRate() {
    static const ModelRate rate = [] {
        FitModeRun fit;
        for (int i = 0; i < 2000; ++i) fit.run();
        int runs = 0;
        const double cpuStart = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        std::chrono::duration<double> elapsed{};
        do {
            for (int i = 0; i < 1000; ++i) fit.run();
            runs += 1000;
            elapsed = std::chrono::steady_clock::now() - start;
        } while (elapsed.count() < 1.5);
        return ModelRate{runs / elapsed.count(), runs / (threadCpuSeconds() - cpuStart)};
    }();
    return rate;
}

/// The ranges of each size, as the command line takes them.
std::vector<std::string> rangesOf(int64_t combinations) {
    if (combinations == 45100)
        return {"--range", "R0=250:349:100", "--range", "R2=580:620:100", "--range", "UnknMult=110:120:100"};
    std::vector<std::string> r = {"--range", "R0=200:299:100", "--range", "R1=140:149:100",
                                  "--range", "R2=500:599:100", "--range", "UnknMult=110:110:100",
                                  "--range", "Day1=40:49"};
    r.push_back("--range");
    r.push_back(combinations == 8000000 ? "Incub=2:9:1" : "Incub=2:2:1");
    return r;
}

struct Outcome {
    double seconds = 0;        ///< from spawn to exit
    double searchSeconds = 0;  ///< from the first line of standard output (the search's start) to exit
    double cpuSeconds = 0;     ///< user and system time of the process and its children
    double peakMB = 0;
    int status = -1;
};

/// Runs `program` with `args` and times it from spawn to exit, and from its first line of standard
/// output (read through a pipe and otherwise dropped) to exit.
Outcome runProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    Outcome o;
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return o;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const bool spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    std::optional<std::chrono::steady_clock::time_point> firstLine;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        if (!firstLine && std::find(buffer, buffer + n, '\n') != buffer + n)
            firstLine = std::chrono::steady_clock::now();
    }
    ::close(pipeEnds[0]);
    if (spawned) {
        int status = 0;
        rusage usage{};
        ::wait4(pid, &status, 0, &usage);
        const auto end = std::chrono::steady_clock::now();
        o.seconds = std::chrono::duration<double>(end - start).count();
        o.searchSeconds = std::chrono::duration<double>(end - firstLine.value_or(start)).count();
        o.peakMB = static_cast<double>(usage.ru_maxrss) / 1024;
        o.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
        o.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return o;
}

Outcome runCli(const std::vector<std::string>& args) {
    return runProgram(MORVANE_CLI, args);
}

/// The peak resident memory of a search of one combination: what the process needs besides rows.
double baselineMB() {
    static const double mb = [] {
        const std::string seed = (scratch().dir / "seed.csv").string();
        return runCli({"tune", "--preset", "3", "--actuals", seed, "--day-count-row", "26", "--range",
                       "R0=250:250", "--range", "R2=600:600", "--range", "UnknMult=110:110", "--threads", "1",
                       "--locale", "C", "--out", (scratch().dir / "one.csv").string()})
            .peakMB;
    }();
    return mb;
}

/// The arguments of `tune` over `combinations` on `threads` threads, the rows written to `out`,
/// with `top` > 0 only that many best rows kept (--top).
std::vector<std::string> tuneArgs(int64_t combinations, int threads, int64_t top, const std::string& out) {
    std::vector<std::string> args = {
        "tune", "--preset", "3", "--actuals", (scratch().dir / "seed.csv").string(), "--day-count-row", "26"};
    for (const std::string& r : rangesOf(combinations)) args.push_back(r);
    for (const std::string& a : {std::string("--threads"), std::to_string(threads), std::string("--locale"),
                                 std::string("C"), std::string("--out"), out})
        args.push_back(a);
    if (top > 0) {
        args.push_back("--top");
        args.push_back(std::to_string(top));
    }
    return args;
}

/// The rows written to a file (replaced by each run, through the program's safe write: temporary
/// file, sync, rename), or to /dev/null.
std::string outputOf(bool toFile) {
    return toFile ? (scratch().dir / "models.csv").string() : "/dev/null";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

/// `tune` of state.range(0) combinations on 1 and on 2 threads side by side: each iteration runs
/// both, in turn first, so that the machine's drifting speed weighs on both alike; the speed-up is
/// the ratio of their median times. With state.range(1) == 0 the rows go to /dev/null.
void BM_SearchCommandPair(benchmark::State& state) {
    const int64_t combinations = state.range(0);
    const bool toFile = state.range(1) != 0;
    const ModelRate rate = modelRate();
    const double baseline = baselineMB();
    const std::vector<std::string> one = tuneArgs(combinations, 1, 0, outputOf(toFile)),
                                   two = tuneArgs(combinations, 2, 0, outputOf(toFile));
    std::vector<double> seconds[2], cpu[2], starts;
    double peak = 0;
    bool twoFirst = false;
    for (auto _ : state) {
        double elapsed = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn == 0) == twoFirst ? 1 : 0;  // 0: one thread, 1: two
            const Outcome o = runCli(which == 0 ? one : two);
            if (o.status != 0) {
                state.SkipWithError("morvane-cli tune failed");
                return;
            }
            seconds[which].push_back(o.searchSeconds);
            cpu[which].push_back(o.cpuSeconds);
            starts.push_back(o.seconds - o.searchSeconds);
            peak = std::max(peak, o.peakMB);
            elapsed += o.searchSeconds;
        }
        twoFirst = !twoFirst;
        state.SetIterationTime(elapsed);
    }
    const double n = static_cast<double>(combinations);
    const double t1 = median(seconds[0]), t2 = median(seconds[1]);
    state.counters["combinations"] = n;
    state.counters["t1_ms"] = t1 * 1e3;
    state.counters["t2_ms"] = t2 * 1e3;
    state.counters["start_ms"] = median(starts) * 1e3;
    state.counters["speed_up"] = t1 / t2;
    state.counters["model_per_second"] = rate.perSecond;
    state.counters["t1_of_model_rate"] = n / t1 / rate.perSecond;
    state.counters["t2_of_model_rate_per_thread"] = n / t2 / 2 / rate.perSecond;
    // Against processor time: the share of the work that is the model's, whatever the load.
    state.counters["t2_of_model_rate_per_cpu_second"] = n / median(cpu[1]) / rate.perCpuSecond;
    state.counters["peak_MB"] = peak;
    state.counters["bytes_per_kept_row"] = (peak - baseline) * 1024 * 1024 / n;
}
// The 45,100 pair also as the command was first measured, with --out /dev/null: the search, sort
// and formatting without the file's sync.
BENCHMARK(BM_SearchCommandPair)
    ->ArgNames({"combinations", "file"})
    ->Args({45100, 1})
    ->Args({45100, 0})
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchCommandPair)
    ->ArgNames({"combinations", "file"})
    ->Args({1000000, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/// `tune` of state.range(0) combinations on state.range(1) threads keeping only the state.range(2)
/// best rows, written to a file.
void BM_SearchCommand(benchmark::State& state) {
    const int64_t combinations = state.range(0);
    const int threads = static_cast<int>(state.range(1));
    const int64_t top = state.range(2);
    const ModelRate rate = modelRate();
    const std::vector<std::string> args = tuneArgs(combinations, threads, top, outputOf(true));
    double peak = 0, seconds = 0;
    for (auto _ : state) {
        const Outcome o = runCli(args);
        if (o.status != 0) {
            state.SkipWithError("morvane-cli tune failed");
            return;
        }
        state.SetIterationTime(o.searchSeconds);
        peak = std::max(peak, o.peakMB);
        seconds += o.searchSeconds;
    }
    const double perSecond =
        static_cast<double>(combinations) * static_cast<double>(state.iterations()) / seconds;
    state.counters["combinations"] = static_cast<double>(combinations);
    state.counters["per_second"] = perSecond;
    state.counters["of_model_rate_per_thread"] = perSecond / threads / rate.perSecond;
    state.counters["peak_MB"] = peak;
}
// Only the 100 best rows kept of 8,000,000 combinations: memory stays flat.
BENCHMARK(BM_SearchCommand)
    ->ArgNames({"combinations", "threads", "top"})
    ->Args({8000000, 2, 100})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

#ifdef MORVANE_MPIEXEC
/// `tune --mpi` of 1,000,000 combinations keeping the 100 best on 1 and on 2 ranks of one thread,
/// side by side as BM_SearchCommandPair runs its threads: the speed-up is the ratio of the medians.
/// With state.range(0) == 1 the ranks talk through shared memory only (the transports a single
/// machine needs): Open MPI's default start probes for network fabrics, which costs each run about
/// 0.2 s on this machine whatever the number of ranks.
void BM_SharedSearchPair(benchmark::State& state) {
    const bool sharedMemory = state.range(0) != 0;
    const auto argsFor = [sharedMemory](int ranks) {
        std::vector<std::string> args = {"--oversubscribe", "--allow-run-as-root"};
        if (sharedMemory)
            for (const char* a : {"--mca", "pml", "ob1", "--mca", "btl", "self,vader"}) args.push_back(a);
        for (const std::string& a :
             {std::string("-np"), std::to_string(ranks), std::string(MORVANE_CLI), std::string("tune"),
              std::string("--mpi"), std::string("--preset"), std::string("3"), std::string("--actuals"),
              (scratch().dir / "seed.csv").string(), std::string("--day-count-row"), std::string("26")})
            args.push_back(a);
        for (const std::string& r : rangesOf(1000000)) args.push_back(r);
        for (const char* a : {"--threads", "1", "--top", "100", "--locale", "C", "--out"}) args.push_back(a);
        args.push_back((scratch().dir / "shared.csv").string());
        return args;
    };
    const std::vector<std::string> args[2] = {argsFor(1), argsFor(2)};
    std::vector<double> seconds[2], cpu[2];
    bool twoFirst = false;
    for (auto _ : state) {
        double elapsed = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const int which = (turn == 0) == twoFirst ? 1 : 0;  // 0: one rank, 1: two
            const Outcome o = runProgram(MORVANE_MPIEXEC, args[which]);
            if (o.status != 0) {
                state.SkipWithError("mpirun morvane-cli tune --mpi failed");
                return;
            }
            seconds[which].push_back(o.seconds);
            cpu[which].push_back(o.cpuSeconds);
            elapsed += o.seconds;
        }
        twoFirst = !twoFirst;
        state.SetIterationTime(elapsed);
    }
    const double t1 = median(seconds[0]), t2 = median(seconds[1]);
    state.counters["t1_s"] = t1;
    state.counters["t2_s"] = t2;
    state.counters["per_second_2_ranks"] = 1e6 / t2;
    state.counters["cpu_seconds_1_rank"] = median(cpu[0]);
    state.counters["cpu_seconds_2_ranks"] = median(cpu[1]);
    state.counters["speed_up"] = t1 / t2;
}
BENCHMARK(BM_SharedSearchPair)
    ->ArgName("shared_memory")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

/// BM_FitModeRun/0 again, so that the model's own rate stands beside the command's in one run.
void BM_FitModeRun(benchmark::State& state) {
    FitModeRun fit;
    for (auto _ : state) {
        fit.run();
        benchmark::DoNotOptimize(fit.result.avgPCVariance7DNewCases);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FitModeRun)->Arg(0);

}  // namespace
}  // namespace morvane

BENCHMARK_MAIN();
