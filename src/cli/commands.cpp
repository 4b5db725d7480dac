/*
 * Helpers shared by the commands. There are option builders whose lambdas write into caller-owned
 * fields by reference, so those fields must outlive the options. Scenarios are assembled from
 * defaults, a preset, a file and then --set texts. The rest covers writing outputs with failures
 * collected, quoting JSON strings and picking a day-count text from the reported table.
 */
#include "commands.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/platform.h"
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
#include "regional_formats.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "tuning/grid_search.h"

namespace morvane {

namespace {

/// Reads --range NAME=START:END[:DIVISOR] into its range (a usage error for a bad one).
void parseRange(const std::string& text, SearchRanges& ranges) {
    // The name before '=' must be a known range. The text after it splits at every ':', e.g.
    // "NAME=1:10:2" gives "1", "10" and "2". The pieces are stored as text and are not parsed
    // here.
    constexpr const char* kForm = "--range takes NAME=START:END[:DIVISOR]";
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw UsageError{kForm};
    const std::string name = text.substr(0, eq);
    const auto range = rangeByName(name);
    if (!range) {
        std::string names;
        for (const SearchedInput& s : kSearchedInputs)
            names += (names.empty() ? "" : ", ") + std::string(s.name);
        throw UsageError{"--range: no range named " + name + " (" + names + ")"};
    }
    std::vector<std::string> parts;
    for (size_t from = eq + 1;;) {
        const auto colon = text.find(':', from);
        // Empty pieces are kept, so "NAME=1:" gives two parts with an empty end.
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    // Two or three parts are accepted; a divisor is only allowed for a range that has one.
    if (parts.size() < 2 || parts.size() > 3) throw UsageError{kForm};
    if (parts.size() == 3 && !rangeHasDivisor(*range))
        throw UsageError{"--range: " + std::string(rangeName(*range)) + " has no divisor"};
    RangeText& r = ranges[*range];
    r.start = parts[0];
    r.end = parts[1];
    // With two parts, any divisor text set earlier is left as it was.
    if (parts.size() == 3) r.divisor = parts[2];
}

/// The date `text` gives `option` (a usage error for anything but YYYY-MM-DD).
Date isoDate(const std::string& option, const std::string& text) {
    const std::optional<Date> date = Date::parseIso(text);
    if (!date) throw UsageError{option + " takes a date YYYY-MM-DD, not " + text};
    return *date;
}

}  // namespace

// The lambdas capture `t` by reference, and --from and --to are checked as YYYY-MM-DD while they
// are read.
std::vector<Option> regionTargetOptions(RegionTarget& t) {
    std::vector<Option> options;
    options.push_back({"--owid", "FILE",
                       "the OWID COVID-19 CSV file, or a global data table saved with owid import --save",
                       [&t](const std::string& v) { t.owid = v; }});
    options.push_back({"--region", "NAME", "the region (location) as the data names it, e.g. France",
                       [&t](const std::string& v) { t.region = v; }});
    options.push_back({"--from", "YYYY-MM-DD", "day 0 of the reported means",
                       [&t](const std::string& v) { t.from = isoDate("--from", v); }});
    options.push_back({"--to", "YYYY-MM-DD", "the last day taken (default: the region's last day)",
                       [&t](const std::string& v) { t.to = isoDate("--to", v); }});
    return options;
}

int presetNumber(const std::string& option, const std::string& text) {
    // Accepts 0 to 6 inclusive; "7", "-1" or "x" is a usage error.
    const auto n = tryStrToInt(text);
    if (!n || *n < 0 || *n > 6) throw UsageError{option + " takes a number from 0 to 6"};
    return *n;
}

std::vector<Option> scenarioOptions(ScenarioArgs& a) {
    std::vector<Option> options;
    options.push_back({"--preset", "N", "apply built-in preset N (0 to 6; 0 changes no input)",
                       [&a](const std::string& v) { a.preset = presetNumber("--preset", v); }});
    options.push_back({"--scenario", "FILE", "load a scenario file after the preset",
                       [&a](const std::string& v) { a.scenarioFile = v; }});
    options.push_back({"--set", "NAME=TEXT",
                       "set one input's text (control name or scenario-file key); repeatable, applied last",
                       [&a](const std::string& v) {
                           // The split is at the first '=', so the text may contain '=': "A=b=c"
                           // gives name "A" and text "b=c". The pairs keep their order.
                           const auto eq = v.find('=');
                           if (eq == std::string::npos) throw UsageError{"--set takes NAME=TEXT"};
                           a.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
                       }});
    options.push_back(
        localeOption("regional format, e.g. en_AU, en_US, de_DE (default: the system's)", a.locale));
    return options;
}

Option localeOption(std::string help, std::optional<std::string>& locale) {
    return {"--locale", "NAME", std::move(help),
            [&locale](const std::string& v) { locale = checkedLocaleName(v); }};
}

Option startOption(std::optional<Date>& start) {
    return {"--start", "YYYY-MM-DD", "start date (day 0)", [&start](const std::string& v) {
                // An unreadable date leaves `start` empty before the usage error is thrown.
                start = Date::parseIso(v);
                if (!start) throw UsageError{"--start takes a date YYYY-MM-DD"};
            }};
}

Option rangeOption(std::string help, SearchRanges& ranges) {
    return {"--range", "NAME=START:END[:DIVISOR]", std::move(help),
            [&ranges](const std::string& v) { parseRange(v, ranges); }};
}

Option threadsOption(int& threads) {
    return {"--threads", "N", "worker threads (default 0: one per core)", [&threads](const std::string& v) {
                const auto n = tryStrToInt(v);
                // Accepts 0 to 1024 inclusive.
                if (!n || *n < 0 || *n > 1024) throw UsageError{"--threads takes a number from 0 to 1024"};
                threads = *n;
            }};
}

std::optional<Input> inputByControlOrKey(const std::string& name) {
    // A control name is tried first, and then a scenario-file key.
    if (auto in = inputByName(name)) return in;
    return inputByScenarioKey(name);
}

std::string checkedLocaleName(const std::string& name) {
    regionalFormatFor(name);
    return name;
}

RegionalFormat formatOf(const ScenarioArgs& a) {
    return regionalFormatFor(a.locale);
}

/// Applies the preset, then the scenario file.
void applyPresetAndFile(const ScenarioArgs& a, Scenario& scenario, const RegionalFormat& fmt) {
    if (a.preset) {
        // When applyPreset reports false, presetIndex is set back to 0.
        if (!applyPreset(*a.preset, scenario, fmt)) scenario.presetIndex = 0;
    }
    // The file is loaded after the preset, so its texts are applied over the preset's.
    if (a.scenarioFile) loadScenarioFile(*a.scenarioFile, scenario, fmt, currentYear());
}

std::string ScenarioEntry::name() const {
    // A preset takes precedence over a file, and its number indexes kPresetNames.
    if (preset) return std::string(kPresetNames[static_cast<size_t>(*preset)]);
    return std::filesystem::path(file).filename().string();
}

Scenario ScenarioEntry::load(const RegionalFormat& fmt) const {
    Scenario scenario = Scenario::formDefaults(fmt);
    if (preset) {
        if (!applyPreset(*preset, scenario, fmt)) scenario.presetIndex = 0;
        return scenario;
    }
    std::error_code ec;
    // The existence check with an error_code gives a missing file this message of its own.
    if (!std::filesystem::exists(file, ec))
        throw Error("The file '" + file + "' is not a scenario file: it does not exist");
    loadScenarioFile(file, scenario, fmt, currentYear());
    return scenario;
}

/// Applies the --set texts, last of all.
void applySets(const ScenarioArgs& a, Scenario& scenario) {
    for (const auto& [name, text] : a.sets) {
        const auto input = inputByControlOrKey(name);
        if (!input) throw UsageError{"--set: no input named " + name};
        // A later --set for the same input overwrites an earlier one, because the pairs are
        // applied in order.
        scenario.texts[*input] = text;
    }
}

void writeOutput(const std::string& path, const std::string& content) {
    // A nonzero code from writeOutputFile becomes an Error with a message for that path.
    if (const int error = writeOutputFile(path, content)) throw Error(outputFailure(path, error));
}

void writeTableOutput(const Table& table, const std::optional<std::string>& path, std::ostream& out) {
    // Without a path the table goes to `out`, and a failed flush is reported as a standard-output
    // failure.
    if (!path) {
        writeTableCsv(table, out);
        if (!out.flush()) throw Error(kStandardOutputFailure);
        return;
    }
    OutputFile file(*path);
    // Failures of both open() and commit() throw with the file's failure message.
    if (!file.open()) throw Error(outputFailure(file));
    writeTableCsv(table, file.stream());
    if (!file.commit()) throw Error(outputFailure(file));
}

std::vector<std::string> checkOutputs(std::initializer_list<const std::optional<std::string>*> paths) {
    std::vector<std::string> failures;
    for (const std::optional<std::string>* path : paths) {
        if (!*path) continue;
        if (const int error = OutputFile::probe(**path)) failures.push_back(outputFailure(**path, error));
    }
    return failures;
}

void Failures::attempt(const std::function<void()>& write) {
    try {
        // Only Error is caught and recorded; any other exception passes through to the caller.
        write();
    } catch (const Error& e) {
        messages.push_back(e.what());
    }
}

int Failures::status(std::ostream& err) const {
    for (const std::string& message : messages) err << message << '\n';
    return messages.empty() ? kCliOk : kCliFailed;
}

std::string jsonString(std::string_view s) {
    std::string out = "\"";
    for (unsigned char c : s) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// An empty table gives an empty text. With no row the last row is used, and a row at or past the
// count is an Error. The table's current row is moved as a side effect.
std::string dayCountText(Table& cdsActuals, std::optional<int> row) {
    const int rows = cdsActuals.rowCount();
    if (rows == 0) return {};
    if (!row) {
        cdsActuals.last();
    } else if (*row < rows) {
        cdsActuals.moveTo(*row);
    } else {
        throw Error("--day-count-row " + std::to_string(*row) + ": the reported data has " +
                    std::to_string(rows) + " rows, numbered from 0");
    }
    return cdsActuals.asString(cdsActuals.requireField("DayNo"));
}

}  // namespace morvane
