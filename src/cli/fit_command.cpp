#include <atomic>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/table.h"
#include "global/fit_target.h"
#include "global/owid_data.h"
#include "model/run_scenario.h"
#include "scenarios/actuals.h"
#include "scenarios/scenario_file.h"
#include "tuning/grid_search.h"
#include "tuning/optimiser.h"

namespace morvane {

namespace {

/// The most model runs a fit makes when not told.
constexpr int64_t kDefaultFitEvaluations = 5000;

struct FitArgs {
    ScenarioArgs inputs;
    std::optional<Date> start;
    std::optional<std::string> actuals, json, saveScenario;
    // The alternative to --actuals: a region of the provider's data from a date.
    RegionTarget target;
    SearchRanges ranges = SearchRanges::defaults();
    int64_t evaluations = kDefaultFitEvaluations;
    int threads = 0;
};

/// The reported 7-day means a fit is measured against and the number of days it runs.
struct FitGoal {
    FitActuals actuals;
    std::string dayCountText;
};

/// The goal of the fit from the reported data the options name: the --actuals CSV file, or a
/// region's smoothed new cases from --from on, which also set the scenario's day 0 (start date,
/// population, infected, unknowns, incubating, resolved and deaths) as the window's "Use as fit
/// target" does.
FitGoal fitGoal(const FitArgs& a, Scenario& scenario, const RegionalFormat& fmt) {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    if (a.actuals) {
        loadActualsCsv(*a.actuals, cdsActuals);
    } else {
        Table cdsOwidData("cdsOwidData");
        defineOwidDataTable(cdsOwidData);
        readGlobalData(*a.target.owid, looksLikeDataPacket(*a.target.owid), a.inputs.locale, cdsOwidData);
        const FitTarget target = makeFitTarget(cdsOwidData, *a.target.region, *a.target.from, a.target.to);
        writeFitTarget(target, cdsActuals);
        // Day 0 by the periods the run will have, --set included (which may still change day 0 itself).
        Scenario withSets = scenario;
        applySets(a.inputs, withSets);
        startAtRegion(target, regionDayZero(target, withSets, fmt), scenario, fmt);
    }
    FitGoal goal;
    goal.dayCountText = dayCountText(cdsActuals, std::nullopt);
    goal.actuals = FitActuals::fromTable(cdsActuals);
    return goal;
}

/// The best objective, the runs made, the start date and every input's text by control name.
std::string fitJson(const OptimiserOutcome& outcome) {
    const Scenario& best = *outcome.best;
    std::ostringstream j;
    j << "{\n"
      << "  \"objective\": " << floatToRoundTrip(outcome.rows.front().avgPCVariance7DNewCases) << ",\n"
      << "  \"evaluations\": " << outcome.evaluations << ",\n"
      << "  \"start\": " << jsonString(best.startDate.toIso()) << ",\n"
      << "  \"inputs\": {\n";
    for (int i = 0; i < kInputCount; ++i) {
        const Input input = static_cast<Input>(i);
        j << "    " << jsonString(inputName(input)) << ": " << jsonString(best.texts[input])
          << (i + 1 < kInputCount ? ",\n" : "\n");
    }
    j << "  }\n}\n";
    return j.str();
}

/// Runs the optimiser and writes its outputs.
int fit(const FitArgs& args, std::ostream& out, std::ostream& err) {
    const RegionalFormat fmt = formatOf(args.inputs);

    Failures failures;
    failures.messages = checkOutputs({&args.json, &args.saveScenario});
    if (!failures.messages.empty()) return failures.status(err);

    std::optional<Optimiser> optimiser;
    try {
        Scenario scenario = Scenario::formDefaults(fmt);
        applyPresetAndFile(args.inputs, scenario, fmt);
        if (args.start) scenario.startDate = *args.start;
        FitGoal goal = fitGoal(args, scenario, fmt);  // a region sets day 0...
        applySets(args.inputs, scenario);             // ...which --set may still change
        const SearchPlan plan = planSearch(args.ranges, goal.dayCountText, kAssumedEvaluationsPerMinute);
        optimiser.emplace(scenario, plan, std::move(goal.actuals), fmt);
    } catch (const Error& e) {
        err << e.what() << '\n';
        return kCliFailed;
    }

    OptimiserOptions options;
    options.evaluations = args.evaluations;
    options.threads = args.threads;
    const std::atomic<bool> cancel{false};
    const OptimiserOutcome outcome = optimiser->run({}, options, {}, cancel);
    if (outcome.error) failures.messages.push_back(*outcome.error);
    if (!outcome.best) {
        if (!outcome.error)
            failures.messages.push_back(
                "No combination within the ranges could be run: the second day must be "
                "more than 10 days after the first");
        return failures.status(err);
    }

    failures.attempt([&] {
        out << "objective=" << floatToRoundTrip(outcome.rows.front().avgPCVariance7DNewCases)
            << " evaluations=" << outcome.evaluations << '\n';
        if (!out.flush()) throw Error(kStandardOutputFailure);
    });
    if (args.json) failures.attempt([&] { writeOutput(*args.json, fitJson(outcome)); });
    if (args.saveScenario)
        failures.attempt([&] { saveScenarioFile(*args.saveScenario, *outcome.best, fmt); });
    return failures.status(err);
}

/// `fit`: the optimiser within the ranges against reported 7-day means.
class FitCommand final : public Command {
public:
    FitCommand()
        : Command("fit", {"fit [options]"}, "the optimiser of the inputs against reported 7-day means") {
        FitArgs& a = m_args;
        add({"--actuals", "FILE",
             "the reported 7-day means to fit, CSV \"DayNo,NewCases7DAvg\"; the DayNo of its last row is the "
             "number of days to run. Instead of it, --owid, --region, --from and --to: the region's reported "
             "means, as actuals makes them; the scenario then starts on --from with the region's day 0 (as "
             "actuals --state gives it)",
             [&a](const std::string& v) { a.actuals = v; }});
        add(regionTargetOptions(a.target));
        add(rangeOption(
            "the bounds of one searched input, as for tune; the inputs with a divisor take any real "
            "number between START/DIVISOR and END/DIVISOR, the others whole numbers; a range of one "
            "value keeps its input fixed",
            a.ranges));
        add({"--evaluations", "N", "model runs in all (default 5000)", [&a](const std::string& v) {
                 const auto n = tryStrToInt(v);
                 if (!n || *n < 1) throw UsageError{"--evaluations takes a number from 1"};
                 a.evaluations = *n;
             }});
        add(threadsOption(a.threads));
        add({"--json", "FILE",
             "write the best objective, the runs made, the start date and every input by control name as "
             "JSON",
             [&a](const std::string& v) { a.json = v; }});
        add({"--save-scenario", "FILE", "save the best inputs as a scenario file",
             [&a](const std::string& v) { a.saveScenario = v; }});
        add(startOption(a.start));
        add(scenarioOptions(a.inputs));
        setNotes("Prints \"objective=X evaluations=N\".");
    }

    int run(std::ostream& out, std::ostream& err) override { return fit(m_args, out, err); }

private:
    void check() override {
        const FitArgs& a = m_args;
        if (a.actuals && a.target.any())
            throw UsageError{"fit takes either --actuals FILE or --owid FILE --region NAME --from DATE"};
        if (!a.actuals && !(a.target.owid && a.target.region && a.target.from))
            throw UsageError{
                "fit needs --actuals FILE, or --owid FILE --region NAME --from YYYY-MM-DD [--to YYYY-MM-DD]"};
        if (a.start && !a.actuals)
            throw UsageError{"--start goes with --actuals: with --owid the scenario starts on --from"};
    }

    FitArgs m_args;
};

}  // namespace

std::unique_ptr<Command> makeFitCommand() {
    return std::make_unique<FitCommand>();
}

}  // namespace morvane
