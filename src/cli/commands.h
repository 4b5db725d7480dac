#pragma once

#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regional_format.h"
#include "model/scenario.h"

// Pieces the commands of the command-line tool share.
namespace morvane {

class Table;
struct SearchRanges;

/// The usage text of every command.
extern const char* const kUsage;

/// A command line that cannot be understood: the tool prints it with the usage and exits 2.
struct UsageError {
    std::string message;
};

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

/// Gives the value that follows an option (a usage error when there is none).
using OptionValue = std::function<std::string()>;

/// Walks the options from argv[2] on: the shared input options go into `inputs`, every other one to
/// `option`, which returns false for one it does not know (a usage error).
void parseOptions(int argc, const char* const* argv, ScenarioArgs& inputs,
                  const std::function<bool(const std::string& opt, const OptionValue& value)>& option);

/// Reads one of the shared input options; false when `opt` is none of them.
bool parseScenarioOption(const std::string& opt, const std::function<std::string()>& value, ScenarioArgs& a);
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
/// Reads --range NAME=START:END[:DIVISOR] into its range (a usage error for a bad one).
void parseRange(const std::string& text, SearchRanges& ranges);
/// The DayNo of a reported row (the last one when none is named) as text: the number of days a
/// search runs; empty for no rows.
std::string dayCountText(Table& cdsActuals, std::optional<int> row);
/// `run`: one scenario run with its table, summary, JSON, workbook and scenario file.
int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
/// `report`: one scenario run written as a PDF report (inputs, chart, summary, fit, comparison with
/// pinned runs, daily table).
int reportCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
/// `compare`: the comparison figures of several scenarios, one CSV row each.
int compareCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
/// `tune`: the parameter grid search against reported 7-day means.
int tuneCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
/// Fills cdsOwidData (defined beforehand) from the provider's CSV file, read in the regional format
/// `locale` names (the system's by default), or from an XML data packet saved by `owid import
/// --save`; throws Error with the reader's message.
void readGlobalData(const std::string& file, bool packet, const std::optional<std::string>& locale,
                    Table& cdsOwidData);
/// True when the file starts as an XML document does (after a byte-order mark and blanks): a
/// saved data packet rather than the provider's CSV. Anything but a regular file, or a file that
/// cannot be read, gives false (the CSV reader then says why, or reads the pipe).
bool looksLikeDataPacket(const std::string& file);
/// `actuals`: a region's reported smoothed new cases as the 7-day means a fit is measured against.
int actualsCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
/// `fit`: the optimiser against reported 7-day means.
int fitCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);
/// `owid import` and `owid load`: the global data table and its region table.
int owidCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace morvane
