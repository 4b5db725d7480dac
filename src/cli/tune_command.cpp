/*
 * Defines the tune command, a grid search of scenario inputs against a file of reported 7-day
 * means. TuneCommand gathers options into TuneArgs, and check refuses combinations that do not go
 * together. tune then checks the output paths and prepares one GridSearch from the scenario, plan,
 * actuals and measured speed, then prints the plan's counts. The search runs either shared over
 * MPI ranks, where rank 0 writes --out, or in this process, where each batch of rows feeds the
 * kept rows, the landscape and the --all-out stream before the outputs are written.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/table.h"
#include "core/table_csv.h"
#include "exchange/spreadsheet.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "model/summary.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "tune_shared.h"
#include "tuning/grid_search.h"
#include "tuning/landscape.h"
#include "tuning/search_results.h"

namespace morvane {

namespace {

// ranges starts from SearchRanges::defaults(), so each --range changes one range and leaves the
// others as they were.
struct TuneArgs {
    ScenarioArgs inputs;
    std::optional<Date> start;
    std::optional<std::string> actuals, out, landscapeOut, allOut;
    std::optional<int64_t> top;
    std::optional<std::string> checkpoint;
    bool mpi = false;
    // The two range axes of --landscape; check makes them come only together with --landscape-out.
    std::optional<std::pair<RangeParam, RangeParam>> landscape;
    std::optional<int> dayCountRow;
    SearchRanges ranges = SearchRanges::defaults();
    int threads = 0;
};

using Writer = std::function<bool(std::string_view)>;

/// Writes an output through `produce`, which hands its text to a writer and says whether every
/// write succeeded: into a file through the safe-write path, or without a path to `out`.
void writeRowsOutput(const std::optional<std::string>& path, std::ostream& out,
                     const std::function<bool(const Writer&)>& produce) {
    // Without a path the text goes to out. A failed write seen by produce, or a failed final
    // flush, becomes the standard output failure.
    if (!path) {
        const bool ok = produce([&out](std::string_view text) {
            out.write(text.data(), static_cast<std::streamsize>(text.size()));
            return static_cast<bool>(out);
        });
        if (!ok || !out.flush()) throw Error(kStandardOutputFailure);
        return;
    }
    // The file is opened before produce writes anything, so a path that cannot be opened throws
    // before any rows are formatted; commit comes only after produce returns.
    OutputFile file(*path);
    if (!file.open()) throw Error(outputFailure(file));
    produce([&file](std::string_view text) { return file.write(text); });
    if (!file.commit()) throw Error(outputFailure(file));
}

/// Runs the search and writes its outputs.
int tune(const TuneArgs& args, std::ostream& out, std::ostream& err) {
    // Shared over MPI ranks, rank 0 alone writes the outputs and says what failed.
    const std::unique_ptr<MpiSession> mpi = args.mpi ? startMpi() : nullptr;
    // Without MPI this process is its own root.
    const bool root = !mpi || mpi->root();
    const RegionalFormat fmt = formatOf(args.inputs);

    // An output that cannot be written is found before the search, not after it.
    Failures failures;
    // Only rank 0 checks the paths. rootSays carries its verdict to every rank, so all ranks stop
    // together on a bad path, each returning kCliFailed.
    if (root)
        failures.messages = checkOutputs({&args.out, &args.landscapeOut, &args.allOut, &args.checkpoint});
    if (mpi && !mpi->rootSays(failures.messages.empty())) {
        failures.status(err);
        return kCliFailed;
    }
    if (!failures.messages.empty()) return failures.status(err);

    // Everything before the search fails like the window's handler: message and status 3.
    std::optional<GridSearch> search;
    // Stays 0 without MPI. With it, every rank computes it from the same scenario, plan, actuals
    // and top, and hands it to the shared search.
    uint64_t fingerprint = 0;
    std::optional<std::string> prepared;
    try {
        Scenario scenario = Scenario::formDefaults(fmt);
        applyPresetAndFile(args.inputs, scenario, fmt);
        if (args.start) scenario.startDate = *args.start;
        applySets(args.inputs, scenario);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        loadActualsCsv(*args.actuals, cdsActuals);
        // With --top no memory per kept row is planned for (0), otherwise kBytesPerKeptRow per
        // row. The day count comes from the reported row --day-count-row names, or from the
        // default row.
        SearchPlan plan = planSearch(args.ranges, dayCountText(cdsActuals, args.dayCountRow),
                                     kAssumedEvaluationsPerMinute, args.top ? 0 : kBytesPerKeptRow);
        FitActuals actuals = FitActuals::fromTable(cdsActuals);
        // The plan's estimate is given the speed measured with this scenario, these actuals, the
        // plan's day count and the chosen thread count.
        estimate(plan, measureEvaluationsPerMinute(scenario, actuals, fmt, plan.dayCount, args.threads));
        if (mpi) fingerprint = searchFingerprint(scenario, plan, actuals, args.top);
        // actuals is moved into the search only after the fingerprint has read it.
        search.emplace(scenario, plan, std::move(actuals), fmt);
    } catch (const Error& e) {
        // The error is kept instead of returned, so that under MPI the ranks can first agree
        // whether every one of them prepared.
        prepared = e.what();
    }
    // Every rank prepares the same search; any that cannot stops them all.
    if (mpi && !mpi->allOk(!prepared)) {
        // Rank 0 tells what failed; another rank only what rank 0 did not meet.
        const bool rootFailed = !mpi->rootSays(!prepared);
        if (prepared && (root || !rootFailed)) err << *prepared << '\n';
        return kCliFailed;
    }
    if (prepared) {
        err << *prepared << '\n';
        return kCliFailed;
    }
    if (root) {
        // Sent at once, so that a pipe or a log hears of the search while it runs.
        out << "total=" << search->plan().total << " skipped=" << search->plan().skipped
            << " estimate=" << search->plan().estimateMinutes << std::endl;
    }

    if (mpi) {
        const SharedOutcome shared =
            mpi->runSearch(*search, SharedSearchOptions{.threads = args.threads,
                                                        .top = args.top,
                                                        .checkpoint = args.checkpoint,
                                                        .fingerprint = fingerprint});
        // Ranks other than 0 write nothing; their status is only whether the shared search failed.
        if (!root) return shared.error ? kCliFailed : kCliOk;
        // A shared error is counted, but rank 0 still writes the rows it received.
        if (shared.error) failures.messages.push_back(*shared.error);
        failures.attempt([&] {
            writeRowsOutput(args.out, out, [&](const Writer& write) {
                return writeModelsCsv(*search, shared.rows, args.threads, write);
            });
        });
        return failures.status(err);
    }

    // While the search runs, its rows are kept compactly (all, or only the best K), gathered into the
    // landscape and streamed to --all-out in sequence order.
    std::optional<SearchResults> all;
    std::optional<TopRows> best;
    // With --top only the best K rows are kept; without it, SearchResults is sized from the plan's
    // total number of combinations.
    if (args.top)
        best.emplace(*args.top);
    else
        all.emplace(search->plan().total);
    std::optional<SearchLandscape> landscape;
    if (args.landscape) landscape.emplace(*search, args.landscape->first, args.landscape->second);
    std::optional<OutputFile> allOut;
    std::optional<ModelsCsvStream> stream;
    std::optional<std::string> allOutFailure;
    if (args.allOut) {
        allOut.emplace(*args.allOut);
        // A --all-out file that cannot be opened does not stop the search: no stream is made, and
        // the failure is reported after the other outputs.
        if (allOut->open())
            stream.emplace(*search, [&allOut](std::string_view text) { return allOut->write(text); });
        else
            allOutFailure = outputFailure(*allOut);
    }
    // Never set, so nothing here cancels the search.
    const std::atomic<bool> cancel{false};
    const SearchOutcome outcome = search->runBatches(
        args.threads,
        [&](std::span<const ModelRow> rows) {
            if (all) all->add(rows);
            if (best) best->add(rows);
            if (landscape) landscape->add(rows);
            if (stream) stream->add(rows);
        },
        {}, cancel);
    std::vector<KeptRow> bestRows;
    // The rows are sorted after the search: either all of them, or the K best in the order sorted
    // gives.
    if (all) all->sort(args.threads);
    if (best) bestRows = best->sorted();
    const std::span<const KeptRow> rows = all ? all->rows() : std::span<const KeptRow>(bestRows);

    // The rows recorded before a failure are written all the same.
    if (outcome.error) failures.messages.push_back(stoppedMessage(outcome));
    failures.attempt([&] {
        writeRowsOutput(args.out, out, [&](const Writer& write) {
            return writeModelsCsv(*search, rows, args.threads, write);
        });
    });
    if (landscape)
        failures.attempt([&] {
            // The landscape is built from every batch it was given and written to its own file,
            // committed only after the whole CSV is written.
            const Landscape l = landscape->result();
            OutputFile file(*args.landscapeOut);
            if (!file.open()) throw Error(outputFailure(file));
            writeLandscapeCsv(l, file.stream());
            if (!file.commit()) throw Error(outputFailure(file));
        });
    if (allOutFailure) failures.messages.push_back(*allOutFailure);
    if (stream)
        failures.attempt([&] {
            // finish writes what the stream still holds before the file is committed.
            stream->finish();
            if (!allOut->commit()) throw Error(outputFailure(*allOut));
        });
    return failures.status(err);
}

/// `tune`: the grid search over the ranges against reported 7-day means.
class TuneCommand final : public Command {
public:
    TuneCommand()
        : Command("tune", {"tune [options]"}, "the grid search of the inputs against reported 7-day means") {
        TuneArgs& a = m_args;
        add({"--actuals", "FILE", "the reported 7-day means to fit, CSV \"DayNo,NewCases7DAvg\" (required)",
             [&a](const std::string& v) { a.actuals = v; }});
        add({"--day-count-row", "K",
             "the reported row (0-based, in day order) whose day is the number of days to run (default: the "
             "last "
             "row)",
             [&a](const std::string& v) {
                 const auto k = tryStrToInt(v);
                 // 0 is allowed, since rows count from 0 in day order.
                 if (!k || *k < 0) throw UsageError{"--day-count-row takes a row number from 0"};
                 a.dayCountRow = *k;
             }});
        add(rangeOption(
            "one searched range of whole numbers (values k/DIVISOR); NAME is R0, R1, R2, Day1, Day2, "
            "Incub, Infect, UnknProp, UnknMult or UnknInit (the day ranges and UnknInit have no "
            "divisor); repeatable; others keep their defaults",
            a.ranges));
        add(threadsOption(a.threads));
        add({"--out", "FILE", "write the recorded models as CSV (default: standard output)",
             [&a](const std::string& v) { a.out = v; }});
        add({"--top", "K",
             "keep and write only the K best models (K from 1): the first K rows of the whole results, in "
             "memory "
             "of K rows whatever the number of combinations",
             [&a](const std::string& v) {
                 const auto k = tryStrToInt(v);
                 // --top 0 or a negative count is refused.
                 if (!k || *k < 1) throw UsageError{"--top takes a number of rows from 1"};
                 a.top = *k;
             }});
        add({"--all-out", "FILE",
             "also write every recorded model as CSV while the search runs, in iteration order",
             [&a](const std::string& v) { a.allOut = v; }});
        add({"--mpi", "",
             "under mpirun: share the search over the ranks (each with --threads workers); rank 0 writes the "
             "same "
             "--out as one process would (not with --all-out or --landscape)",
             [&a](const std::string&) { a.mpi = true; }});
        add({"--checkpoint", "FILE",
             "with --mpi and --top: record the blocks done and the best rows in FILE; started again with the "
             "same "
             "inputs, the search resumes after them",
             [&a](const std::string& v) { a.checkpoint = v; }});
        add({"--landscape", "X,Y",
             "with --landscape-out: the fit landscape over two range names, with the best objective over "
             "every "
             "other input",
             [&a](const std::string& v) {
                 // An empty result, for any X,Y it cannot read as two different range names, is
                 // refused.
                 a.landscape = landscapeAxesByName(v);
                 if (!a.landscape) throw UsageError{"--landscape takes X,Y: two different range names"};
             }});
        add({"--landscape-out", "FILE",
             "write the landscape as CSV, one line \"X,Y,AvgPCVariance7DNewCases\" per pair of their values",
             [&a](const std::string& v) { a.landscapeOut = v; }});
        add(startOption(a.start));
        add(scenarioOptions(a.inputs));
        setNotes(
            "Prints \"total=N skipped=K estimate=M\" (K of the N combinations are never run: their second "
            "day is not more than 10 days after the first; M minutes at the measured speed) and searches "
            "without asking. A search an error stops writes the rows before it and says \"Stopped after N "
            "of M combinations: MESSAGE (at R0=..., ...)\".");
    }

    int run(std::ostream& out, std::ostream& err) override { return tune(m_args, out, err); }

private:
    void check() override {
        const TuneArgs& a = m_args;
        if (!a.actuals) throw UsageError{"tune needs --actuals FILE"};
        if (a.landscape.has_value() != a.landscapeOut.has_value())
            throw UsageError{"--landscape and --landscape-out go together"};
        // Under MPI only rank 0 writes, and only --out, so the per-batch outputs are refused up
        // front.
        if (a.mpi && (a.allOut || a.landscape))
            throw UsageError{"--mpi writes neither --all-out nor --landscape"};
        // A checkpoint records the best rows of a shared search, so it needs both --mpi and --top.
        if (a.checkpoint && (!a.mpi || !a.top)) throw UsageError{"--checkpoint goes with --mpi and --top"};
        // Refused before anything runs when this build has no MPI support.
        if (a.mpi && !hasMpi()) throw UsageError{"--mpi: this morvane-cli was built without MPI"};
    }

    TuneArgs m_args;
};

}  // namespace

std::unique_ptr<Command> makeTuneCommand() {
    return std::make_unique<TuneCommand>();
}

}  // namespace morvane
