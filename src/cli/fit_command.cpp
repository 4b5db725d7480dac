#include <atomic>
#include <optional>
#include <sstream>
#include <string>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/table.h"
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
    SearchRanges ranges = SearchRanges::defaults();
    int64_t evaluations = kDefaultFitEvaluations;
    int threads = 0;
};

FitArgs parseFitArgs(int argc, const char* const* argv) {
    FitArgs a;
    parseOptions(argc, argv, a.inputs, [&a](const std::string& opt, const OptionValue& value) {
        if (opt == "--actuals") {
            a.actuals = value();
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
    if (!a.actuals) throw UsageError{"fit needs --actuals FILE"};
    return a;
}

/// The reported 7-day means a fit is measured against and the number of days it runs.
struct FitTarget {
    FitActuals actuals;
    std::string dayCountText;
};

/// The target of the fit from the reported data the options name (now: the --actuals CSV file).
FitTarget fitTarget(const FitArgs& a) {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    loadActualsCsv(*a.actuals, cdsActuals);
    FitTarget target;
    target.dayCountText = dayCountText(cdsActuals, std::nullopt);
    target.actuals = FitActuals::fromTable(cdsActuals);
    return target;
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
        applySets(args.inputs, scenario);
        FitTarget target = fitTarget(args);
        const SearchPlan plan = planSearch(args.ranges, target.dayCountText, kAssumedEvaluationsPerMinute);
        optimiser.emplace(scenario, plan, std::move(target.actuals), fmt);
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
