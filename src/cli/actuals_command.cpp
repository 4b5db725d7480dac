/*
 * Implements the `actuals` command. Its options fill a region target, scenario inputs and output
 * paths, and check() then requires --owid, --region and --from. writeActuals probes the outputs
 * first and reads the global data, using a look at the file's first bytes to choose how it is
 * read. It then builds the fit target and writes it as a table, and optionally writes the region's
 * day 0 as option lines or as JSON. A failure while reading or building stops the command before
 * anything is written, while a failure in either write is collected so the other write is still
 * attempted.
 */
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/date.h"
#include "core/error.h"
#include "core/table.h"
#include "global/fit_target.h"
#include "global/owid_data.h"
#include "scenarios/actuals.h"

namespace morvane {

// Answers by the file's first non-blank character: only a '<' counts, and only a regular file is
// opened. Example: "  \n<..." is true, while an empty or all-blank head is false.
bool looksLikeDataPacket(const std::string& file) {
    // Only a regular file is looked into: a pipe would lose what was read.
    std::error_code error;
    // The error_code overload makes a missing or unreadable path a plain false instead of an
    // exception.
    if (!std::filesystem::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    char head[64] = {};
    in.read(head, sizeof head);
    // gcount() is the number of bytes actually read, so for a file shorter than 64 bytes the zero
    // padding of `head` never enters the view.
    std::string_view text(head, static_cast<size_t>(in.gcount()));
    // The three-byte prefix is dropped before looking, so it does not hide the first real
    // character.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == '<';
}

namespace {

/// The region's day 0 as options of `run`: "--start DATE" and one "--set NAME=TEXT" a line.
std::string stateLines(const FitTarget& target, const RegionDayZero& dayZero, const RegionalFormat& fmt) {
    // Each input becomes one "--set NAME=VALUE" line in the order regionInputs returns them, so
    // the text can be fed back to `run` as options; values are not quoted.
    std::string text = "--start " + target.from.toIso() + "\n";
    for (const auto& [input, value] : regionInputs(target, dayZero, fmt))
        text += "--set " + std::string(inputName(input)) + "=" + value + "\n";
    return text;
}

/// The region's day 0 as JSON: the start date, the inputs by control name, and what goes with the
/// scenario besides them (those incubating, the new cases of days -5 to 0).
std::string stateJson(const FitTarget& target, const RegionDayZero& dayZero, const RegionalFormat& fmt) {
    // The JSON is built by hand: strings go through jsonString for escaping and numbers through
    // floatToRoundTrip.
    std::ostringstream j;
    j << "{\n  \"region\": " << jsonString(target.region)
      << ",\n  \"start\": " << jsonString(target.from.toIso()) << ",\n  \"inputs\": {\n";
    const auto inputs = regionInputs(target, dayZero, fmt);
    // Every entry but the last is followed by a comma, so the object stays valid JSON; no inputs
    // gives an empty object.
    for (size_t i = 0; i < inputs.size(); ++i)
        j << "    " << jsonString(inputName(inputs[i].first)) << ": " << jsonString(inputs[i].second)
          << (i + 1 < inputs.size() ? ",\n" : "\n");
    j << "  },\n  \"incubating\": " << floatToRoundTrip(dayZero.start.exposed)
      << ",\n  \"newCasesBefore\": [";
    // The separator comes before every value but the first; an empty list gives [].
    for (size_t k = 0; k < dayZero.start.newCases.size(); ++k)
        j << (k ? ", " : "") << floatToRoundTrip(dayZero.start.newCases[k]);
    j << "]\n}\n";
    return j.str();
}

// Only the path's character is lowered before comparing it with the lowercase literal, so
// "DAY0.JSON" matches too. The size check guards the end()-5 arithmetic, so a path shorter than
// five characters is simply false.
bool endsWithJson(const std::string& path) {
    return path.size() >= 5 && std::equal(path.end() - 5, path.end(), ".json", [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

/// `actuals`: reads the global data as `owid` does, makes the region's fit target and writes it as
/// the CSV file "DayNo,NewCases7DAvg" that `run --fit-actuals` and `tune --actuals` read; with a
/// state file, also the region's day 0 for the scenario the options make.
int writeActuals(const RegionTarget& target, const std::optional<std::string>& outFile,
                 const std::optional<std::string>& stateFile, const ScenarioArgs& inputs,
                 const std::optional<std::string>& locale, std::ostream& out, std::ostream& err) {
    Failures failures;
    // Both destinations are probed before any data is read, so an unwritable path fails at once;
    // an unset path is skipped.
    failures.messages = checkOutputs({&outFile, &stateFile});
    if (!failures.messages.empty()) return failures.status(err);
    Table cdsActuals("cdsActuals");
    std::string state;
    try {
        Table cdsOwidData("cdsOwidData");
        defineOwidDataTable(cdsOwidData);
        // The packet test on the same path picks the reader's format.
        readGlobalData(*target.owid, looksLikeDataPacket(*target.owid), locale, cdsOwidData);
        createActualsTable(cdsActuals);
        const FitTarget fitTarget = makeFitTarget(cdsOwidData, *target.region, *target.from, target.to);
        writeFitTarget(fitTarget, cdsActuals);
        // The scenario is only built when a state file is asked for. It is built in the same order
        // as for `run`: form defaults, then preset and scenario file, then the --set texts.
        if (stateFile) {
            ScenarioArgs args = inputs;
            // The command's single --locale serves both the CSV and the scenario inputs.
            args.locale = locale;
            const RegionalFormat fmt = formatOf(args);
            Scenario scenario = Scenario::formDefaults(fmt);
            applyPresetAndFile(args, scenario, fmt);
            applySets(args, scenario);
            const RegionDayZero dayZero = regionDayZero(fitTarget, scenario, fmt);
            state = endsWithJson(*stateFile) ? stateJson(fitTarget, dayZero, fmt)
                                             : stateLines(fitTarget, dayZero, fmt);
        }
    } catch (const Error& e) {
        // Any Error while reading or building ends the command here, before either output is
        // written.
        failures.messages.push_back(e.what());
        return failures.status(err);
    }
    // Each write is attempted on its own, so a failed table write still lets the state file be
    // written, and both messages are printed by status().
    failures.attempt([&] { writeTableOutput(cdsActuals, outFile, out); });
    if (stateFile) failures.attempt([&] { writeOutput(*stateFile, state); });
    return failures.status(err);
}

/// `actuals`: a region's fit target from the provider's data.
class ActualsCommand final : public Command {
public:
    ActualsCommand()
        : Command("actuals", {"actuals --owid FILE --region NAME --from YYYY-MM-DD [options]"},
                  "a region's reported smoothed new cases as the 7-day means a fit is measured against") {
        add(regionTargetOptions(m_target));
        add({"--out", "FILE",
             "write \"DayNo,NewCases7DAvg\" (read by --fit-actuals and --actuals), one row per day with a "
             "smoothed figure (default: standard output)",
             [this](const std::string& v) { m_out = v; }});
        add({"--state", "FILE",
             "also write the region's day 0 for the scenario that --preset, --scenario and --set make: the "
             "start date and the inputs (edtPop, edtPercentPop, edtInfected, edtInfectedUnknowns, "
             "edtInitResolved, edtInitDeaths) as --start and --set lines, or, for a FILE ending in .json, "
             "as JSON with those incubating and the new cases of days -5 to 0 besides",
             [this](const std::string& v) { m_state = v; }});
        // scenarioOptions brings its own --locale, which is dropped here; the single --locale is
        // added below with help that covers the CSV.
        for (Option& option : scenarioOptions(m_inputs))
            if (option.name != "--locale")
                add(std::move(option));  // one --locale reads the CSV and the inputs
        add(localeOption("regional format of the CSV's numbers and dates (default: the system's)", m_locale));
    }

    int run(std::ostream& out, std::ostream& err) override {
        return writeActuals(m_target, m_out, m_state, m_inputs, m_locale, out, err);
    }

private:
    void check() override {
        // An empty --owid value counts as missing.
        if (!m_target.owid || m_target.owid->empty()) throw UsageError{"actuals needs --owid FILE"};
        if (!m_target.region) throw UsageError{"actuals needs --region NAME"};
        if (!m_target.from) throw UsageError{"actuals needs --from YYYY-MM-DD"};
    }

    RegionTarget m_target;
    ScenarioArgs m_inputs;
    std::optional<std::string> m_out, m_state, m_locale;
};

}  // namespace

std::unique_ptr<Command> makeActualsCommand() {
    return std::make_unique<ActualsCommand>();
}

}  // namespace morvane
