#include "cli.h"

#include <QLocale>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/table.h"
#include "core/table_csv.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "model/summary.h"
#include "regional/system_format.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"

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
    "  --summary              print the run summary\n"
    "  --json FILE            write the fit statistics, phase captions, elimination and peaks as JSON\n"
    "  --save-scenario FILE   save the inputs as a scenario file after the run\n";

struct UsageError {
    std::string message;
};

struct RunArgs {
    std::optional<int> preset;
    std::optional<std::string> scenarioFile, days, locale, fitActuals, tableFile, jsonFile, saveScenario;
    std::optional<Date> start;
    bool geometric = false;
    bool showReported = false;
    bool summary = false;
    std::vector<std::pair<std::string, std::string>> sets;
};

RunArgs parseRunArgs(int argc, const char* const* argv) {
    RunArgs a;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (opt == "--preset") {
            const std::string v = value();
            const auto n = tryStrToInt(v);
            if (!n || *n < 0 || *n > 6) throw UsageError{"--preset takes a number from 0 to 6"};
            a.preset = *n;
        } else if (opt == "--scenario") {
            a.scenarioFile = value();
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
        } else if (opt == "--set") {
            const std::string v = value();
            const auto eq = v.find('=');
            if (eq == std::string::npos) throw UsageError{"--set takes NAME=TEXT"};
            a.sets.emplace_back(v.substr(0, eq), v.substr(eq + 1));
        } else if (opt == "--fit-actuals") {
            a.fitActuals = value();
        } else if (opt == "--locale") {
            a.locale = value();
        } else if (opt == "--table") {
            a.tableFile = value();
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

std::optional<Input> inputByControlOrKey(const std::string& name) {
    if (auto in = inputByName(name)) return in;
    return inputByScenarioKey(name);
}

int currentYear() {
    const auto now = std::chrono::system_clock::now();
    const std::chrono::year_month_day ymd{std::chrono::floor<std::chrono::days>(now)};
    return static_cast<int>(ymd.year());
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
    const RegionalFormat fmt =
        regionalFormatOf(args.locale ? QLocale(QString::fromStdString(*args.locale)) : QLocale::system());

    // Everything that prepares the run fails like a window handler: message and status 3.
    Scenario scenario = Scenario::formDefaults(fmt);
    Table cdsActuals("cdsActuals");
    FitActuals actuals;
    try {
        if (args.preset) {
            if (!applyPreset(*args.preset, scenario, fmt)) scenario.presetIndex = 0;
        }
        if (args.scenarioFile) loadScenarioFile(*args.scenarioFile, scenario, fmt, currentYear());
        if (args.days) scenario.texts[Input::edtMaxDays] = *args.days;
        if (args.start) scenario.startDate = *args.start;
        if (args.geometric) scenario.geometricMean = true;
        for (const auto& [name, text] : args.sets) {
            const auto input = inputByControlOrKey(name);
            if (!input) throw UsageError{"--set: no input named " + name};
            scenario.texts[*input] = text;
        }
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
        if (args.tableFile) {
            Table cdsPredictData("cdsPredictData");
            createPredictTable(cdsPredictData);
            fillPredictTable(cdsPredictData, result.rows);
            std::ostringstream csv;
            writeTableCsv(cdsPredictData, csv);
            writeOutput(*args.tableFile, csv.str());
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
