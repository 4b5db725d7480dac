#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/error.h"
#include "model/comparison.h"
#include "model/run_scenario.h"
#include "scenarios/reported_data.h"

namespace morvane {

namespace {

struct CompareArgs {
    std::vector<ScenarioEntry> entries;
    std::optional<std::string> locale, outFile;
};

CompareArgs parseCompareArgs(int argc, const char* const* argv) {
    CompareArgs a;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (opt == "--preset") {
            const std::string v = value();
            const auto n = tryStrToInt(v);
            if (!n || *n < 0 || *n > 6) throw UsageError{"--preset takes a number from 0 to 6"};
            a.entries.push_back({*n, {}});
        } else if (opt == "--scenario") {
            a.entries.push_back({std::nullopt, value()});
        } else if (opt == "--locale") {
            a.locale = checkedLocaleName(value());
        } else if (opt == "--out") {
            a.outFile = value();
        } else {
            throw UsageError{"unknown option " + opt};
        }
    }
    if (a.entries.empty()) throw UsageError{"compare needs at least one --preset or --scenario"};
    if (!a.outFile) throw UsageError{"compare needs --out FILE"};
    return a;
}

/// Runs one scenario as `run` runs it (no reported-data question asked) and compares it.
Comparison compareEntry(const ScenarioEntry& e, const RegionalFormat& fmt) {
    const Scenario scenario = e.load(fmt);
    const RunResult result = runScenario(scenario, reportedRunOptions(scenario.presetIndex, false, fmt));
    return compareRun(scenario, result, fmt);
}

}  // namespace

int compareCommand(int argc, const char* const* argv, std::ostream& /*out*/, std::ostream& err) {
    const CompareArgs args = parseCompareArgs(argc, argv);
    ScenarioArgs formatArgs;
    formatArgs.locale = args.locale;
    const RegionalFormat fmt = formatOf(formatArgs);

    Failures failures;
    failures.messages = checkOutputs({&args.outFile});
    if (!failures.messages.empty()) return failures.status(err);

    std::vector<NamedComparison> rows;
    for (const ScenarioEntry& e : args.entries) {
        const std::string name = e.name();
        try {
            rows.push_back({name, compareEntry(e, fmt)});
        } catch (const Error& e) {
            failures.messages.push_back(name + ": " + e.what());
        }
    }
    // A comparison missing a scenario is not written at all: the file stays as it was.
    if (failures.messages.empty()) failures.attempt([&] { writeOutput(*args.outFile, comparisonCsv(rows, false)); });
    return failures.status(err);
}

}  // namespace morvane
