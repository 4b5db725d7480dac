#include "commands.h"

#include <filesystem>
#include <cstdio>
#include <atomic>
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

const char* const kUsage =
    "usage: morvane-cli run [options]\n"
    "  --preset N             apply built-in preset N (0 to 6; 0 changes no input)\n"
    "  --scenario FILE        load a scenario file after the preset\n"
    "  --days N               number of days to run\n"
    "  --start YYYY-MM-DD     start date (day 0)\n"
    "  --geometric            geometric 7-day means\n"
    "  --show-reported yes|no show the built-in reported data for the user scenario (default no)\n"
    "  --set NAME=TEXT        set one input's text (control name or scenario-file key); repeatable\n"
    "  --fit-actuals FILE     run in fit mode against a CSV file \"DayNo,NewCases7DAvg\"\n"
    "  --locale NAME          regional format, e.g. en_AU, en_US, de_DE (default: the system's)\n"
    "  --table FILE           write the prediction table as CSV\n"
    "  --xlsx FILE            write the prediction table as a workbook, as the export writes it\n"
    "  --summary              print the run summary\n"
    "  --json FILE            write the fit statistics, phase captions, elimination and peaks as JSON\n"
    "  --save-scenario FILE   save the inputs as a scenario file after the run\n"
    "  --chart FILE           draw the run's chart as the window draws it: PNG, or SVG for a .svg name\n"
    "  --chart-size WxH       the chart's size in pixels (default 1600x900, at least 1200x700)\n"
    "  --figure NAME          the chart's figure: new-cases (default), admissions, infectious, active,\n"
    "                         inpatients, deaths, total-deaths, total-cases or r (R over time)\n"
    "  --events               mark the phases, the triggers and the days over the capacities\n"
    "usage: morvane-cli report [the options of run] --pdf FILE\n"
    "  --pdf FILE             write the run's report: inputs, chart, summary, fit, daily table\n"
    "  --figure NAME, --events\n"
    "                         the chart's figure and events, as for run --chart\n"
    "  --pin-preset N, --pin-scenario FILE\n"
    "                         a run to compare with this one and draw beside it; repeatable, up to 8\n"
    "  --name TEXT            the scenario's name in the report (default: the preset's or the file's)\n"
    "usage: morvane-cli compare (--preset N | --scenario FILE)... [--locale NAME] --out FILE.csv\n"
    "  --preset N, --scenario FILE\n"
    "                         one scenario each, run as run runs it; repeatable, in the order given\n"
    "  --locale NAME          regional format of the presets and scenario files (default: the system's)\n"
    "  --out FILE.csv         one row per scenario: Scenario,PeakNewCases,PeakNewCasesDate,\n"
    "                         PeakInpatients,PeakInpatientsDate,TotalDeaths,PercentInfected,\n"
    "                         DaysOverBeds,DaysOverTracing,EliminationDate (dates YYYY-MM-DD; empty\n"
    "                         when none). A day is over the beds when its inpatients exceed\n"
    "                         edtInpatientBeds, over the tracing when its infectious cases exceed\n"
    "                         edtCapContactTrace. When any scenario cannot be read or run, no file is\n"
    "                         written.\n"
    "usage: morvane-cli tune [options]\n"
    "  --actuals FILE         the reported 7-day means to fit, CSV \"DayNo,NewCases7DAvg\" (required)\n"
    "  --day-count-row K      the reported row (0-based, in day order) whose day is the number of days\n"
    "                         to run (default: the last row)\n"
    "  --range NAME=START:END[:DIVISOR]\n"
    "                         one searched range of whole numbers (values k/DIVISOR); NAME is R0, R1,\n"
    "                         R2, Day1, Day2, Incub, Infect, UnknProp, UnknMult or UnknInit (the day\n"
    "                         ranges and UnknInit have no divisor); repeatable; others keep their defaults\n"
    "  --threads N            worker threads (default 0: one per core)\n"
    "  --out FILE             write the recorded models as CSV (default: standard output)\n"
    "  --top K                keep and write only the K best models (K from 1): the first K rows of the\n"
    "                         whole results, in memory of K rows whatever the number of combinations\n"
    "  --all-out FILE         also write every recorded model as CSV while the search runs, in\n"
    "                         iteration order\n"
    "  --mpi                  under mpirun: share the search over the ranks (each with --threads\n"
    "                         workers); rank 0 writes the same --out as one process would (not with\n"
    "                         --all-out or --landscape)\n"
    "  --checkpoint FILE      with --mpi and --top: record the blocks done and the best rows in FILE;\n"
    "                         started again with the same inputs, the search resumes after them\n"
    "  --landscape X,Y        with --landscape-out FILE: write the fit landscape over two range names,\n"
    "                         one CSV line \"X,Y,AvgPCVariance7DNewCases\" per pair of their values, with\n"
    "                         the best objective over every other input\n"
    "  --preset N, --scenario FILE, --set NAME=TEXT, --locale NAME\n"
    "                         the inputs of every run, as for run\n"
    "  Prints \"total=N estimate=M\" (M minutes at the measured speed) and searches without asking.\n"
    "usage: morvane-cli fit [options]\n"
    "  --actuals FILE         the reported 7-day means to fit, CSV \"DayNo,NewCases7DAvg\";\n"
    "                         the DayNo of its last row is the number of days to run\n"
    "  --owid FILE --region NAME --from YYYY-MM-DD [--to YYYY-MM-DD]\n"
    "                         instead of --actuals: the region's reported means, as actuals makes\n"
    "                         them; the scenario starts on --from with the region's population\n"
    "  --range NAME=START:END[:DIVISOR]\n"
    "                         the bounds of one searched input, as for tune; the inputs with a divisor\n"
    "                         take any real number between START/DIVISOR and END/DIVISOR, the others\n"
    "                         whole numbers; a range of one value keeps its input fixed\n"
    "  --evaluations N        model runs in all (default 5000)\n"
    "  --threads N            worker threads (default 0: one per core)\n"
    "  --json FILE            write the best objective, the runs made, the start date and every input\n"
    "                         by control name as JSON\n"
    "  --save-scenario FILE   save the best inputs as a scenario file\n"
    "  --preset N, --scenario FILE, --set NAME=TEXT, --locale NAME\n"
    "                         the inputs of every run, as for run\n"
    "  Prints \"objective=X evaluations=N\".\n"
    "usage: morvane-cli owid import FILE.csv [--save FILE.xml] [--regions FILE.csv] [--locale NAME]\n"
    "       morvane-cli owid load FILE.xml [--regions FILE.csv]\n"
    "  import                 read the OWID COVID-19 CSV file into the global data table\n"
    "  load                   read a global data table saved with --save (an XML data packet)\n"
    "  --save FILE.xml        then save the global data table as an XML data packet\n"
    "  --regions FILE.csv     write the region table (22 fields) as CSV (default: standard output)\n"
    "  --locale NAME          regional format of the CSV's numbers and dates (default: the system's)\n"
    "usage: morvane-cli actuals --owid FILE --region NAME --from YYYY-MM-DD [--to YYYY-MM-DD] [--out FILE]\n"
    "  --owid FILE            the OWID COVID-19 CSV file, or a global data table saved with owid --save\n"
    "  --region NAME          the region (location) as the data names it, e.g. France\n"
    "  --from YYYY-MM-DD      day 0 of the reported means\n"
    "  --to YYYY-MM-DD        the last day taken (default: the region's last day)\n"
    "  --out FILE             write \"DayNo,NewCases7DAvg\" (read by --fit-actuals and --actuals), one\n"
    "                         row per day with a smoothed figure (default: standard output)\n"
    "  --locale NAME          regional format of the CSV's numbers and dates (default: the system's)\n";

bool parseScenarioOption(const std::string& opt, const std::function<std::string()>& value, ScenarioArgs& a) {
    if (opt == "--preset") {
        const std::string v = value();
        const auto n = tryStrToInt(v);
        if (!n || *n < 0 || *n > 6) throw UsageError{"--preset takes a number from 0 to 6"};
        a.preset = *n;
    } else if (opt == "--scenario") {
        a.scenarioFile = value();
    } else if (opt == "--set") {
        const std::string v = value();
        const auto eq = v.find('=');
        if (eq == std::string::npos) throw UsageError{"--set takes NAME=TEXT"};
        a.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
    } else if (opt == "--locale") {
        a.locale = checkedLocaleName(value());
    } else {
        return false;
    }
    return true;
}

void parseOptions(int argc, const char* const* argv, ScenarioArgs& inputs,
                  const std::function<bool(const std::string& opt, const OptionValue& value)>& option) {
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        const OptionValue value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (!parseScenarioOption(opt, value, inputs) && !option(opt, value))
            throw UsageError{"unknown option " + opt};
    }
}

std::optional<Input> inputByControlOrKey(const std::string& name) {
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
        if (!applyPreset(*a.preset, scenario, fmt)) scenario.presetIndex = 0;
    }
    if (a.scenarioFile) loadScenarioFile(*a.scenarioFile, scenario, fmt, currentYear());
}

std::string ScenarioEntry::name() const {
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
        scenario.texts[*input] = text;
    }
}

void writeOutput(const std::string& path, const std::string& content) {
    if (const int error = writeOutputFile(path, content)) throw Error(outputFailure(path, error));
}

void writeTableOutput(const Table& table, const std::optional<std::string>& path, std::ostream& out) {
    if (!path) {
        writeTableCsv(table, out);
        if (!out.flush()) throw Error(kStandardOutputFailure);
        return;
    }
    OutputFile file(*path);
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

void parseRange(const std::string& text, SearchRanges& ranges) {
    constexpr const char* kForm = "--range takes NAME=START:END[:DIVISOR]";
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw UsageError{kForm};
    const std::string name = text.substr(0, eq);
    const auto range = rangeByName(name);
    if (!range) {
        std::string names;
        for (const SearchedInput& s : kSearchedInputs) names += (names.empty() ? "" : ", ") + std::string(s.name);
        throw UsageError{"--range: no range named " + name + " (" + names + ")"};
    }
    std::vector<std::string> parts;
    for (size_t from = eq + 1;;) {
        const auto colon = text.find(':', from);
        parts.push_back(text.substr(from, colon == std::string::npos ? std::string::npos : colon - from));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    if (parts.size() < 2 || parts.size() > 3) throw UsageError{kForm};
    if (parts.size() == 3 && !rangeHasDivisor(*range))
        throw UsageError{"--range: " + std::string(rangeName(*range)) + " has no divisor"};
    RangeText& r = ranges[*range];
    r.start = parts[0];
    r.end = parts[1];
    if (parts.size() == 3) r.divisor = parts[2];
}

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
