#include "cli.h"

#include <QLocale>
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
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
#include "regional/system_format.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "tuning/grid_search.h"

namespace morvane {

namespace {

constexpr const char* kUsage =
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
    "  --preset N, --scenario FILE, --set NAME=TEXT, --locale NAME\n"
    "                         the inputs of every run, as for run\n"
    "  Prints \"total=N estimate=M\" (M minutes at the measured speed) and searches without asking.\n"
    "usage: morvane-cli owid import FILE.csv [--save FILE.xml] [--regions FILE.csv] [--locale NAME]\n"
    "       morvane-cli owid load FILE.xml [--regions FILE.csv]\n"
    "  import                 read the OWID COVID-19 CSV file into the global data table\n"
    "  load                   read a global data table saved with --save (an XML data packet)\n"
    "  --save FILE.xml        then save the global data table as an XML data packet\n"
    "  --regions FILE.csv     write the region table (22 fields) as CSV (default: standard output)\n"
    "  --locale NAME          regional format of the CSV's numbers and dates (default: the system's)\n";

struct UsageError {
    std::string message;
};

/// The options every command makes its inputs from.
struct ScenarioArgs {
    std::optional<int> preset;
    std::optional<std::string> scenarioFile, locale;
    std::vector<std::pair<std::string, std::string>> sets;
};

struct RunArgs {
    ScenarioArgs inputs;
    std::optional<std::string> days, fitActuals, tableFile, xlsxFile, jsonFile, saveScenario;
    std::optional<Date> start;
    bool geometric = false;
    bool showReported = false;
    bool summary = false;
};

struct TuneArgs {
    ScenarioArgs inputs;
    std::optional<std::string> actuals, out;
    std::optional<int> dayCountRow;
    SearchRanges ranges = SearchRanges::defaults();
    int threads = 0;
};

/// Reads one of the shared input options; false when `opt` is none of them.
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
        a.locale = value();
    } else {
        return false;
    }
    return true;
}

RunArgs parseRunArgs(int argc, const char* const* argv) {
    RunArgs a;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (parseScenarioOption(opt, value, a.inputs)) {
            continue;
        } else if (opt == "--days") {
            a.days = value();
        } else if (opt == "--start") {
            const std::string v = value();
            a.start = Date::parseIso(v);
            if (!a.start) throw UsageError{"--start takes a date YYYY-MM-DD"};
        } else if (opt == "--geometric") {
            a.geometric = true;
        } else if (opt == "--show-reported") {
            const std::string v = value();
            if (v != "yes" && v != "no") throw UsageError{"--show-reported takes yes or no"};
            a.showReported = v == "yes";
        } else if (opt == "--fit-actuals") {
            a.fitActuals = value();
        } else if (opt == "--table") {
            a.tableFile = value();
        } else if (opt == "--xlsx") {
            a.xlsxFile = value();
        } else if (opt == "--summary") {
            a.summary = true;
        } else if (opt == "--json") {
            a.jsonFile = value();
        } else if (opt == "--save-scenario") {
            a.saveScenario = value();
        } else {
            throw UsageError{"unknown option " + opt};
        }
    }
    return a;
}

/// Reads "NAME=START:END[:DIVISOR]" into the range it names.
void parseRange(const std::string& text, SearchRanges& ranges) {
    constexpr const char* kForm = "--range takes NAME=START:END[:DIVISOR]";
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw UsageError{kForm};
    const std::string name = text.substr(0, eq);
    const auto range = rangeByName(name);
    if (!range)
        throw UsageError{"--range: no range named " + name +
                         " (R0, R1, R2, Day1, Day2, Incub, Infect, UnknProp, UnknMult, UnknInit)"};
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

TuneArgs parseTuneArgs(int argc, const char* const* argv) {
    TuneArgs a;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (parseScenarioOption(opt, value, a.inputs)) {
            continue;
        } else if (opt == "--actuals") {
            a.actuals = value();
        } else if (opt == "--day-count-row") {
            const auto k = tryStrToInt(value());
            if (!k || *k < 0) throw UsageError{"--day-count-row takes a row number from 0"};
            a.dayCountRow = *k;
        } else if (opt == "--range") {
            parseRange(value(), a.ranges);
        } else if (opt == "--threads") {
            const auto n = tryStrToInt(value());
            if (!n || *n < 0 || *n > 1024) throw UsageError{"--threads takes a number from 0 to 1024"};
            a.threads = *n;
        } else if (opt == "--out") {
            a.out = value();
        } else {
            throw UsageError{"unknown option " + opt};
        }
    }
    if (!a.actuals) throw UsageError{"tune needs --actuals FILE"};
    return a;
}

std::optional<Input> inputByControlOrKey(const std::string& name) {
    if (auto in = inputByName(name)) return in;
    return inputByScenarioKey(name);
}

int currentYear() {
    const auto now = std::chrono::system_clock::now();
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
    return static_cast<int>(ymd.year());
}

RegionalFormat formatOf(const ScenarioArgs& a) {
    return regionalFormatOf(a.locale ? QLocale(QString::fromStdString(*a.locale)) : QLocale::system());
}

/// Applies the preset, then the scenario file.
void applyPresetAndFile(const ScenarioArgs& a, Scenario& scenario, const RegionalFormat& fmt) {
    if (a.preset) {
        if (!applyPreset(*a.preset, scenario, fmt)) scenario.presetIndex = 0;
    }
    if (a.scenarioFile) loadScenarioFile(*a.scenarioFile, scenario, fmt, currentYear());
}

/// Applies the --set texts, last of all.
void applySets(const ScenarioArgs& a, Scenario& scenario) {
    for (const auto& [name, text] : a.sets) {
        const auto input = inputByControlOrKey(name);
        if (!input) throw UsageError{"--set: no input named " + name};
        scenario.texts[*input] = text;
    }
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

std::string runJson(const RunResult& r) {
    auto optText = [](const std::optional<std::string>& s) {
        return s ? jsonString(*s) : std::string("null");
    };
    std::ostringstream j;
    j << "{\n"
      << "  \"maxPCVariance7DNewCases\": " << floatToRoundTrip(r.maxPCVariance7DNewCases) << ",\n"
      << "  \"sumPCVariance7DNewCases\": " << floatToRoundTrip(r.sumPCVariance7DNewCases) << ",\n"
      << "  \"avgPCVariance7DNewCases\": " << floatToRoundTrip(r.avgPCVariance7DNewCases) << ",\n"
      << "  \"numberVariances\": " << r.numberVariances << ",\n"
      << "  \"lblPhase2\": " << optText(r.phaseLabels[0]) << ",\n"
      << "  \"lblPhase3\": " << optText(r.phaseLabels[1]) << ",\n"
      << "  \"lblPhase4\": " << optText(r.phaseLabels[2]) << ",\n"
      << "  \"eliminated\": " << (r.eliminated ? "true" : "false") << ",\n"
      << "  \"eliminationDate\": " << (r.eliminated ? jsonString(r.eliminationDate.toIso()) : "null") << ",\n"
      << "  \"peakNewCases\": " << r.peakNewCases.value << ",\n"
      << "  \"peakNewCasesDate\": " << jsonString(r.peakNewCases.date.toIso()) << ",\n"
      << "  \"peakDeaths\": " << r.peakDeaths.value << ",\n"
      << "  \"peakDeathsDate\": " << jsonString(r.peakDeaths.date.toIso()) << ",\n"
      << "  \"peakInpatients\": " << r.peakInpatients.value << ",\n"
      << "  \"peakInpatientsDate\": " << jsonString(r.peakInpatients.date.toIso()) << "\n"
      << "}\n";
    return j.str();
}

void writeOutput(const std::string& path, const std::string& content) {
    if (!writeFileAtomically(path, content)) throw Error("Unable to write to " + path);
}

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const RunArgs args = parseRunArgs(argc, argv);
    const RegionalFormat fmt = formatOf(args.inputs);

    // Everything that prepares the run fails like a window handler: message and status 3.
    Scenario scenario = Scenario::formDefaults(fmt);
    Table cdsActuals("cdsActuals");
    FitActuals actuals;
    try {
        applyPresetAndFile(args.inputs, scenario, fmt);
        if (args.days) scenario.texts[Input::edtMaxDays] = *args.days;
        if (args.start) scenario.startDate = *args.start;
        if (args.geometric) scenario.geometricMean = true;
        applySets(args.inputs, scenario);
        if (args.fitActuals) {
            createActualsTable(cdsActuals);
            loadActualsCsv(*args.fitActuals, cdsActuals);
            actuals = FitActuals::fromTable(cdsActuals);
        }
    } catch (const Error& e) {
        err << e.what() << '\n';
        return kCliFailed;
    }

    RunOptions options;
    options.format = fmt;
    options.fitMode = args.fitActuals.has_value();
    options.actuals = &actuals;
    options.showVicData = !options.fitMode && scenario.presetIndex == 0 && args.showReported;
    const int presetIndex = scenario.presetIndex;
    const bool showVicData = options.showVicData;
    options.loadReportedDay = [presetIndex, showVicData](int32_t day, DayRow& row) {
        LoadReportedDay(day, showVicData, presetIndex, row);
    };
    const RunResult result = runScenario(scenario, options);

    std::optional<std::string> failure = result.error;
    try {
        if (!failure && !options.fitMode && args.summary) {
            std::vector<std::string> lines;
            try {
                writeSummary(result, presetIndex, fmt, lines);
            } catch (const Error& e) {
                failure = e.what();
            }
            for (const auto& line : lines) out << line << '\n';
        }
        if (args.tableFile || args.xlsxFile) {
            Table cdsPredictData("cdsPredictData");
            createPredictTable(cdsPredictData);
            fillPredictTable(cdsPredictData, result.rows);
            if (args.tableFile) {
                std::ostringstream csv;
                writeTableCsv(cdsPredictData, csv);
                writeOutput(*args.tableFile, csv.str());
            }
            if (args.xlsxFile) exportTableToXlsx(cdsPredictData, *args.xlsxFile);
        }
        if (args.jsonFile) writeOutput(*args.jsonFile, runJson(result));
        if (args.saveScenario) saveScenarioFile(*args.saveScenario, scenario, fmt);
    } catch (const Error& e) {
        if (!failure) failure = e.what();
    }
    if (failure) {
        err << *failure << '\n';
        return kCliFailed;
    }
    return kCliOk;
}

/// The DayNo text of the chosen reported row (the last by default); empty without rows.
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

int tuneCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const TuneArgs args = parseTuneArgs(argc, argv);
    const RegionalFormat fmt = formatOf(args.inputs);

    // Everything before the search fails like the window's handler: message and status 3.
    std::optional<GridSearch> search;
    try {
        Scenario scenario = Scenario::formDefaults(fmt);
        applyPresetAndFile(args.inputs, scenario, fmt);
        applySets(args.inputs, scenario);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        loadActualsCsv(*args.actuals, cdsActuals);
        SearchPlan plan =
            planSearch(args.ranges, dayCountText(cdsActuals, args.dayCountRow), kAssumedEvaluationsPerMinute);
        FitActuals actuals = FitActuals::fromTable(cdsActuals);
        plan.estimateMinutes = estimateMinutes(
            plan.total, measureEvaluationsPerMinute(scenario, actuals, fmt, plan.dayCount, args.threads));
        search.emplace(scenario, plan, std::move(actuals), fmt);
    } catch (const Error& e) {
        err << e.what() << '\n';
        return kCliFailed;
    }
    out << "total=" << search->plan().total << " estimate=" << search->plan().estimateMinutes << '\n';

    Table cdsModels("cdsModels");
    createModelsTable(cdsModels);
    const std::atomic<bool> cancel{false};
    // The rows take their place in the table's order once, at the end.
    cdsModels.disableControls();
    const SearchOutcome outcome = search->run(
        args.threads, [&cdsModels](const ModelRow& row) { appendModelRow(cdsModels, row); }, {}, cancel);
    cdsModels.enableControls();

    // The rows recorded before a failure are written all the same.
    std::optional<std::string> failure = outcome.error;
    try {
        if (args.out) {
            std::ostringstream csv;
            writeTableCsv(cdsModels, csv);
            writeOutput(*args.out, csv.str());
        } else {
            writeTableCsv(cdsModels, out);
        }
    } catch (const Error& e) {
        if (!failure) failure = e.what();
    }
    if (failure) {
        err << *failure << '\n';
        return kCliFailed;
    }
    return kCliOk;
}


struct OwidArgs {
    bool load = false;
    std::string file;
    std::optional<std::string> save, regions, locale;
};

OwidArgs parseOwidArgs(int argc, const char* const* argv) {
    OwidArgs a;
    if (argc < 3) throw UsageError{"owid needs import or load"};
    const std::string action = argv[2];
    if (action != "import" && action != "load") throw UsageError{"unknown owid action " + action};
    a.load = action == "load";
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (opt == "--regions") {
            a.regions = value();
        } else if (opt == "--save" && !a.load) {
            a.save = value();
        } else if (opt == "--locale" && !a.load) {
            a.locale = value();
        } else if (!opt.empty() && opt[0] == '-' && opt != "-") {
            throw UsageError{"unknown option " + opt};
        } else if (a.file.empty()) {
            a.file = opt;
        } else {
            throw UsageError{"owid " + action + " takes one file"};
        }
    }
    if (a.file.empty()) throw UsageError{"owid " + action + " needs a file"};
    return a;
}

/// `owid import|load`: fills the global data table as the window's import or load does, rebuilds
/// the region table (UpdateRegions, UpdateRegionFigures) and writes it as CSV.
int owidCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const OwidArgs args = parseOwidArgs(argc, argv);
    Table cdsOwidData("cdsOwidData");
    Table cdsOwidRegions("cdsOwidRegions");
    defineOwidDataTable(cdsOwidData);
    createOwidRegionTable(cdsOwidRegions);
    try {
        if (args.load) {
            loadOwidData(cdsOwidData, args.file);
        } else {
            const RegionalFormat fmt =
                regionalFormatOf(args.locale ? QLocale(QString::fromStdString(*args.locale)) : QLocale::system());
            const ImportResult result = importOwidCsv(args.file, cdsOwidData, fmt);
            if (!result.ok()) throw Error(result.message);
        }
        rebuildRegionTable(cdsOwidRegions, cdsOwidData);
        if (args.save) saveOwidData(cdsOwidData, *args.save);
        if (args.regions) {
            std::ostringstream csv;
            writeTableCsv(cdsOwidRegions, csv);
            writeOutput(*args.regions, csv.str());
        } else {
            writeTableCsv(cdsOwidRegions, out);
        }
    } catch (const Error& e) {
        err << e.what() << '\n';
        return kCliFailed;
    }
    return kCliOk;
}
}  // namespace

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        if (argc < 2) throw UsageError{"no command given"};
        const std::string command = argv[1];
        if (command == "--help" || command == "-h" || command == "help") {
            out << kUsage;
            return kCliOk;
        }
        if (command == "run") return runCommand(argc, argv, out, err);
        if (command == "tune") return tuneCommand(argc, argv, out, err);
        if (command == "owid") return owidCommand(argc, argv, out, err);
        throw UsageError{"unknown command " + command};
    } catch (const UsageError& e) {
        err << "morvane-cli: " << e.message << "\n" << kUsage;
        return kCliUsage;
    } catch (const std::bad_alloc&) {
        err << "Not enough memory\n";
        return kCliFailed;
    }
}

}  // namespace morvane
