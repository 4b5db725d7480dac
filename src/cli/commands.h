#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command.h"
#include "core/date.h"
#include "core/regional_format.h"
#include "model/scenario.h"
#include "option.h"
#include "usage_error.h"

// Pieces the commands of the command-line tool share.
namespace morvane {

class Table;
struct SearchRanges;

/// The options every command makes its inputs from.
struct ScenarioArgs {
    std::optional<int> preset;
    std::optional<std::string> scenarioFile, locale;
    std::vector<std::pair<std::string, std::string>> sets;
};

/// A scenario the command line names by a preset index or a scenario file: one that `compare`
/// sets beside others, or a report's pinned run.
struct ScenarioEntry {
    std::optional<int> preset;
    std::string file;
    /// The preset's name, or the file's name.
    std::string name() const;
    /// Its inputs. A file that does not exist is an error (a mistyped name would give the defaults).
    Scenario load(const RegionalFormat& fmt) const;
};

/// A region's reported data that a fit is measured against: the options of `actuals`, and of `fit`
/// in place of --actuals.
struct RegionTarget {
    std::optional<std::string> owid, region;
    std::optional<Date> from, to;
    /// True when any of the options was given.
    bool any() const { return owid || region || from || to; }
};

/// --owid FILE, --region NAME, --from YYYY-MM-DD and --to YYYY-MM-DD, read into `t`.
std::vector<Option> regionTargetOptions(RegionTarget& t);
/// --preset N, --scenario FILE, --set NAME=TEXT and --locale NAME, read into `a`: the inputs of
/// every run of `run`, `report`, `tune` and `fit`.
std::vector<Option> scenarioOptions(ScenarioArgs& a);
/// --locale NAME with its help, read into `locale` (a usage error for a name no regional format has).
Option localeOption(std::string help, std::optional<std::string>& locale);
/// --start YYYY-MM-DD: the scenario's start date (day 0).
Option startOption(std::optional<Date>& start);
/// --range NAME=START:END[:DIVISOR] with its help, read into `ranges`.
Option rangeOption(std::string help, SearchRanges& ranges);
/// --threads N: the worker threads of a search (0: one per core).
Option threadsOption(int& threads);
/// The preset number `text` gives `option` (a usage error for anything but 0 to 6).
int presetNumber(const std::string& option, const std::string& text);
/// The input named by a control name or a scenario-file key.
std::optional<Input> inputByControlOrKey(const std::string& name);
/// The regional format the options ask for (the system's by default).
RegionalFormat formatOf(const ScenarioArgs& a);
/// Applies --preset and then --scenario.
void applyPresetAndFile(const ScenarioArgs& a, Scenario& scenario, const RegionalFormat& fmt);
/// Applies the --set options in order.
void applySets(const ScenarioArgs& a, Scenario& scenario);
/// Writes a whole output file, replacing it in one step; throws "Unable to write to PATH".
void writeOutput(const std::string& path, const std::string& content);
/// Writes a table as CSV into a file (as writeOutput) or, without a path, to `out`; throws when
/// any of it could not be written.
void writeTableOutput(const Table& table, const std::optional<std::string>& path, std::ostream& out);
/// Before the work starts: "Unable to write to PATH: reason" for each output given that could not
/// be written.
std::vector<std::string> checkOutputs(std::initializer_list<const std::optional<std::string>*> paths);

/// The failures of a command, each reported on its own line; any one makes the status kCliFailed.
struct Failures {
    std::vector<std::string> messages;
    /// Runs one output's write; an Error it throws is recorded and the next output still runs.
    void attempt(const std::function<void()>& write);
    /// Writes every message to `err`; kCliOk when there is none, else kCliFailed.
    int status(std::ostream& err) const;
};
/// The message of a failed write to standard output.
inline constexpr const char* kStandardOutputFailure = "Unable to write to standard output";
/// A --locale name, or a usage error when no regional format has that name.
std::string checkedLocaleName(const std::string& name);
/// A JSON string literal of a text.
std::string jsonString(std::string_view s);
/// The DayNo of a reported row (the last one when none is named) as text: the number of days a
/// search runs; empty for no rows.
std::string dayCountText(Table& cdsActuals, std::optional<int> row);
/// Fills cdsOwidData (defined beforehand) from the provider's CSV file, read in the regional format
/// `locale` names (the system's by default), or from an XML data packet saved by `owid import
/// --save`; throws Error with the reader's message.
void readGlobalData(const std::string& file, bool packet, const std::optional<std::string>& locale,
                    Table& cdsOwidData);
/// True when the file starts as an XML document does (after a byte-order mark and blanks): a
/// saved data packet rather than the provider's CSV. Anything but a regular file, or a file that
/// cannot be read, gives false (the CSV reader then says why, or reads the pipe).
bool looksLikeDataPacket(const std::string& file);

/// Every command of the tool, in the order its list of commands shows them: what their usage, a
/// reference page or a manual page is made from.
std::vector<std::unique_ptr<Command>> allCommands();
/// `run`: one scenario run with its table, summary, JSON, workbook, chart and scenario file.
std::unique_ptr<Command> makeRunCommand();
/// `report`: one scenario run written as a PDF report (inputs, chart, summary, fit, comparison with
/// pinned runs, daily table).
std::unique_ptr<Command> makeReportCommand();
/// `compare`: the comparison figures of several scenarios, one CSV row each.
std::unique_ptr<Command> makeCompareCommand();
/// `tune`: the parameter grid search against reported 7-day means.
std::unique_ptr<Command> makeTuneCommand();
/// `fit`: the optimiser against reported 7-day means.
std::unique_ptr<Command> makeFitCommand();
/// `owid import` and `owid load`: the global data table and its region table.
std::unique_ptr<Command> makeOwidCommand();
/// `actuals`: a region's reported smoothed new cases as the 7-day means a fit is measured against.
std::unique_ptr<Command> makeActualsCommand();

}  // namespace morvane
