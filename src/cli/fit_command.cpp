#include <atomic>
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
    std::optional<std::string> actuals, json, saveScenario;
    // The alternative to --actuals: a region of the provider's data from a date.
    std::optional<std::string> owid, region;
    std::optional<Date> from, to;
    SearchRanges ranges = SearchRanges::defaults();
    int64_t evaluations = kDefaultFitEvaluations;
    int threads = 0;
};

FitArgs parseFitArgs(int argc, const char* const* argv) {
    FitArgs a;
    parseOptions(argc, argv, a.inputs, [&a](const std::string& opt, const OptionValue& value) {
        if (opt == "--actuals") {
            a.actuals = value();
        } else if (opt == "--owid") {
            a.owid = value();
        } else if (opt == "--region") {
            a.region = value();
        } else if (opt == "--from" || opt == "--to") {
            const std::string text = value();
            const std::optional<Date> date = Date::parseIso(text);
            if (!date) throw UsageError{opt + " takes a date YYYY-MM-DD, not " + text};
            (opt == "--from" ? a.from : a.to) = *date;
        } else if (opt == "--range") {
            parseRange(value(), a.ranges);
        } else if (opt == "--evaluations") {
            const auto n = tryStrToInt(value());
            if (!n || *n < 1) throw UsageError{"--evaluations takes a number from 1"};
            a.evaluations = *n;
        } else if (opt == "--threads") {
            const auto n = tryStrToInt(value());
            if (!n || *n < 0 || *n > 1024) throw UsageError{"--threads takes a number from 0 to 1024"};
            a.threads = *n;
        } else if (opt == "--json") {
            a.json = value();
        } else if (opt == "--save-scenario") {
            a.saveScenario = value();
        } else {
            return false;
        }
        return true;
    });
    if (a.actuals && (a.owid || a.region || a.from || a.to))
        throw UsageError{"fit takes either --actuals FILE or --owid FILE --region NAME --from DATE"};
    if (!a.actuals && !(a.owid && a.region && a.from))
        throw UsageError{"fit needs --actuals FILE, or --owid FILE --region NAME --from YYYY-MM-DD [--to YYYY-MM-DD]"};
    return a;
}

/// The reported 7-day means a fit is measured against and the number of days it runs.
struct FitGoal {
    FitActuals actuals;
    std::string dayCountText;
};

/// The goal of the fit from the reported data the options name: the --actuals CSV file, or a
/// region's smoothed new cases from --from on, which also set the scenario's start date and its
/// population as the window's "Use as fit target" does.
FitGoal fitGoal(const FitArgs& a, Scenario& scenario) {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    if (a.actuals) {
        loadActualsCsv(*a.actuals, cdsActuals);
    } else {
        Table cdsOwidData("cdsOwidData");
        defineOwidDataTable(cdsOwidData);
        readGlobalData(*a.owid, looksLikeDataPacket(*a.owid), a.inputs.locale, cdsOwidData);
        const FitTarget target = makeFitTarget(cdsOwidData, *a.region, *a.from, a.to);
        writeFitTarget(target, cdsActuals);
        scenario.startDate = *a.from;
        if (target.population) scenario.texts[Input::edtPop] = std::to_string(*target.population);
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

}  // namespace

int fitCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const FitArgs args = parseFitArgs(argc, argv);
    const RegionalFormat fmt = formatOf(args.inputs);

    Failures failures;
    failures.messages = checkOutputs({&args.json, &args.saveScenario});
    if (!failures.messages.empty()) return failures.status(err);

    std::optional<Optimiser> optimiser;
    try {
        Scenario scenario = Scenario::formDefaults(fmt);
        applyPresetAndFile(args.inputs, scenario, fmt);
        FitGoal goal = fitGoal(args, scenario);  // a region sets the start and the population...
        applySets(args.inputs, scenario);         // ...which --set may still change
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
            failures.messages.push_back("No combination within the ranges could be run: the second day must be "
                                        "more than 10 days after the first");
        return failures.status(err);
    }

    failures.attempt([&] {
        out << "objective=" << floatToRoundTrip(outcome.rows.front().avgPCVariance7DNewCases)
            << " evaluations=" << outcome.evaluations << '\n';
        if (!out.flush()) throw Error(kStandardOutputFailure);
    });
    if (args.json) failures.attempt([&] { writeOutput(*args.json, fitJson(outcome)); });
    if (args.saveScenario) failures.attempt([&] { saveScenarioFile(*args.saveScenario, *outcome.best, fmt); });
    return failures.status(err);
}

}  // namespace morvane
