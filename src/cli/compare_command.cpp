/*
 * Runs several scenarios one after another and writes their comparison figures as one CSV row
 * each. Each --preset or --scenario adds a ScenarioEntry to CompareArgs in the order typed, and
 * check() insists on at least one entry and on --out. run() hands the arguments to
 * compareScenarios. That function checks that the output can be written, runs every entry through
 * compareEntry, and writes the file only when no entry failed. Failures gathers the messages and
 * turns them into the exit status.
 */
#include <memory>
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

// The entries keep command-line order, so the CSV rows follow the order the options were typed.
struct CompareArgs {
    std::vector<ScenarioEntry> entries;
    std::optional<std::string> locale, outFile;
};

/// Runs one scenario as `run` runs it (no reported-data question asked) and compares it.
Comparison compareEntry(const ScenarioEntry& e, const RegionalFormat& fmt) {
    // load throws Error for a scenario file that does not exist; compareScenarios records that
    // under the entry's name.
    const Scenario scenario = e.load(fmt);
    const RunResult result = runScenario(scenario, reportedRunOptions(scenario.presetIndex, false, fmt));
    return compareRun(scenario, result, fmt);
}

// Only err is used: the figures go to the --out file and the messages go to err.
int compareScenarios(const CompareArgs& args, std::ostream& err) {
    ScenarioArgs formatArgs;
    formatArgs.locale = args.locale;
    const RegionalFormat fmt = formatOf(formatArgs);

    Failures failures;
    // The output is checked before any scenario runs, so an unwritable --out fails at once instead
    // of after every run.
    failures.messages = checkOutputs({&args.outFile});
    if (!failures.messages.empty()) return failures.status(err);

    std::vector<NamedComparison> rows;
    // One failing entry does not stop the rest: with three entries where the second fails, the
    // first and third still run, every failure is reported, no file is written and the status is
    // kCliFailed.
    for (const ScenarioEntry& e : args.entries) {
        const std::string name = e.name();
        try {
            rows.push_back({name, compareEntry(e, fmt)});
        } catch (const Error& e) {
            // The name is taken before the try so the message can carry it; this e shadows the
            // loop's ScenarioEntry e.
            failures.messages.push_back(name + ": " + e.what());
        }
    }
    // A comparison missing a scenario is not written at all: the file stays as it was.
    if (failures.messages.empty())
        failures.attempt([&] { writeOutput(*args.outFile, comparisonCsv(rows, false)); });
    return failures.status(err);
}

/// `compare`: the scenarios' comparison figures, one CSV row each, or no file at all.
class CompareCommand final : public Command {
public:
    CompareCommand()
        : Command("compare", {"compare (--preset N | --scenario FILE)... [--locale NAME] --out FILE.csv"},
                  "the comparison figures of several scenarios, one CSV row each") {
        CompareArgs& a = m_args;
        add({"--preset", "N",
             "one scenario: built-in preset N (0 to 6), run as run runs it; repeatable, in the order given",
             [&a](const std::string& v) {
                 // presetNumber throws a usage error for anything but 0 to 6; the empty file marks
                 // a preset entry.
                 a.entries.push_back({presetNumber("--preset", v), {}});
             }});
        add({"--scenario", "FILE",
             "one scenario: a scenario file, run as run runs it; repeatable, in the order given",
             [&a](const std::string& v) {
                 // An absent preset marks a file entry, whose name and inputs come from the file.
                 a.entries.push_back({std::nullopt, v});
             }});
        add(localeOption("regional format of the presets and scenario files (default: the system's)",
                         a.locale));
        add({"--out", "FILE.csv",
             "one row per scenario, with the fields Scenario, PeakNewCases, PeakNewCasesDate, "
             "PeakInpatients, "
             "PeakInpatientsDate, TotalDeaths, PercentInfected, DaysOverBeds, DaysOverTracing and "
             "EliminationDate "
             "(dates YYYY-MM-DD; empty "
             "when none). A day is over the beds when its inpatients exceed edtInpatientBeds, over the "
             "tracing "
             "when its infectious cases exceed edtCapContactTrace. When any scenario cannot be read or run, "
             "no "
             "file is written.",
             [&a](const std::string& v) { a.outFile = v; }});
    }

    // The stdout stream goes unused because the rows go only to the --out file.
    int run(std::ostream& /*out*/, std::ostream& err) override { return compareScenarios(m_args, err); }

private:
    void check() override {
        // These checks run after parsing, so the order of the options does not matter.
        if (m_args.entries.empty()) throw UsageError{"compare needs at least one --preset or --scenario"};
        if (!m_args.outFile) throw UsageError{"compare needs --out FILE"};
    }

    CompareArgs m_args;
};

}  // namespace

std::unique_ptr<Command> makeCompareCommand() {
    return std::make_unique<CompareCommand>();
}

}  // namespace morvane
