#include <algorithm>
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
#include "tuning/fit_bounds.h"
#include "tuning/grid_search.h"
#include "tuning/optimiser.h"

namespace morvane {

namespace {

/// The most model runs a fit makes when not told.
constexpr int64_t kDefaultFitEvaluations = 50000;

struct FitArgs {
    ScenarioArgs inputs;
    std::optional<Date> start;
    std::optional<std::string> actuals, json, saveScenario;
    // The alternative to --actuals: a region of the provider's data from a date.
    RegionTarget target;
    FitBounds bounds;  ///< the --range intervals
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

/// True when --set gives `input` a text.
bool setByUser(const FitArgs& a, Input input) {
    return std::any_of(a.inputs.sets.begin(), a.inputs.sets.end(),
                       [&](const auto& nameText) { return inputByControlOrKey(nameText.first) == input; });
}

/// A region's scenario runs on its own: the phases after the second start past the fitted window and
/// the tracing and bed capacities are left off (set to the population, which no figure exceeds), unless
/// --set gives them. A preset's capacities were made for its own region.
void freeOfThePreset(const FitArgs& a, int days, Scenario& scenario) {
    const std::pair<Input, std::string> values[] = {
        {Input::edtIntervDay3, std::to_string(days + 1)},
        {Input::edtIntervDay4, std::to_string(days + 2)},
        {Input::edtCapContactTrace, scenario.texts[Input::edtPop]},
        {Input::edtInpatientBeds, scenario.texts[Input::edtPop]},
    };
    for (const auto& [input, text] : values)
        if (!setByUser(a, input)) scenario.texts[input] = text;
}

/// The intervals searched: those given; with none, for a region the intervals sized for its window
/// (`regionFitBounds`), else the window's default ranges that hold more than one value; never an input
/// --set gives.
FitBounds searchedBounds(const FitArgs& a, int days) {
    if (!a.bounds.empty()) return a.bounds;
    if (!a.actuals) {
        FitBounds bounds = regionFitBounds(days);
        for (const SearchedInput& s : kSearchedInputs)
            if (setByUser(a, s.input)) bounds.intervals[static_cast<int>(s.param)].reset();
        return bounds;
    }
    const SearchRanges defaults = SearchRanges::defaults();
    FitBounds bounds;
    for (const SearchedInput& s : kSearchedInputs) {
        const RangeText& r = defaults[s.param];
        if (setByUser(a, s.input) || r.start == r.end) continue;
        bounds.set(s.param, r.start + ":" + r.end + (s.hasDivisor ? ":" + r.divisor : ""));
    }
    return bounds;
}

/// The best objective, the runs made, the start date and every input's text by control name.
std::string fitJson(const OptimiserOutcome& outcome) {
    const Scenario& best = *outcome.best;
    std::ostringstream j;
    j << "{\n"
      << "  \"objective\": " << floatToRoundTrip(outcome.rows.front().avgPCVariance7DNewCases) << ",\n"
      << "  \"evaluations\": " << outcome.evaluations << ",\n"
      << "  \"stop\": " << jsonString(optimiserStopName(outcome.stop)) << ",\n"
      << "  \"atBounds\": [";
    for (size_t i = 0; i < outcome.atBounds.size(); ++i)
        j << (i ? ", " : "") << jsonString(boundHitMessage(outcome.atBounds[i]));
    j << "],\n"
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
        const int days = strToInt(goal.dayCountText);
        if (!args.actuals) freeOfThePreset(args, days, scenario);
        applySets(args.inputs, scenario);  // ...which --set may still change
        optimiser.emplace(scenario, searchedBounds(args, days), days, std::move(goal.actuals), fmt);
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
            << " evaluations=" << outcome.evaluations << " stop=" << optimiserStopName(outcome.stop) << '\n';
        for (const BoundHit& hit : outcome.atBounds) out << boundHitMessage(hit) << '\n';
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
        add({"--range", "NAME=LOW:HIGH",
             "the interval of one searched input (R0, R1, R2, Day1, Day2, Incub, Infect, UnknProp, UnknMult "
             "or "
             "UnknInit), e.g. R0=0.5:4; decimals for the reals, searched to 0.001 or the finer decimals of "
             "the bounds; whole numbers for the days and UnknInit. The grid's form START:END:DIVISOR also "
             "serves. Repeatable; the inputs without a range keep their values (preset, scenario file, "
             "--set). With no --range: R0 2.5:2.55, R2 0.58:0.62 and UnknMult 1.1:1.2, but for the inputs "
             "--set gives",
             [&a](const std::string& v) {
                 try {
                     a.bounds.set(v);
                 } catch (const Error& e) {
                     throw UsageError{std::string("--range: ") + e.what()};
                 }
             }});
        add({"--evaluations", "N",
             "the most model runs in all (default 50000); the fit stops sooner when every start has "
             "converged (its best improved by less than 0.01 over its last 300 runs)",
             [&a](const std::string& v) {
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
        setNotes(
            "Prints \"objective=X evaluations=N stop=converged\" (or stop=cap when the runs ran out first), "
            "then a line for each best value at an end of its range, e.g. \"R1 at its upper bound: widen "
            "the range\".");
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
