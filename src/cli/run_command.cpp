#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/table.h"
#include "core/table_csv.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "model/summary.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "tuning/grid_search.h"
#include "full_tool.h"
#include "run_chart.h"

#include <filesystem>

namespace morvane {

namespace {

struct RunArgs {
    ScenarioArgs inputs;
    std::optional<std::string> days, fitActuals, tableFile, xlsxFile, jsonFile, saveScenario;
    std::optional<Date> start;
    bool geometric = false;
    bool showReported = false;
    bool summary = false;
    // The chart and the report.
    std::optional<std::string> chartFile, pdfFile, name;
    int figure = 0;
    bool events = false;
    int chartWidth = kCliChartWidth, chartHeight = kCliChartHeight;
    std::vector<ScenarioEntry> pins;
};

/// Reads the options of `run` (and with `report`, those of the report).
RunArgs parseRunArgs(int argc, const char* const* argv, bool report) {
    RunArgs a;
    parseOptions(argc, argv, a.inputs, [&a, report](const std::string& opt, const OptionValue& value) {
        if (opt == "--figure") {
            const std::string v = value();
            const auto item = chartItemByName(v);
            if (!item) throw UsageError{"--figure takes one of " + chartItemNameList()};
            a.figure = *item;
        } else if (opt == "--events") {
            a.events = true;
        } else if (!report && opt == "--chart") {
            a.chartFile = value();
        } else if (!report && opt == "--chart-size") {
            const std::string v = value();
            const auto x = v.find('x');
            const auto w = x == std::string::npos ? std::nullopt : tryStrToInt(v.substr(0, x));
            const auto h = x == std::string::npos ? std::nullopt : tryStrToInt(v.substr(x + 1));
            if (!w || !h || *w < 1200 || *h < 700 || *w > 8000 || *h > 8000)
                throw UsageError{"--chart-size takes WIDTHxHEIGHT, from 1200x700 to 8000x8000"};
            a.chartWidth = *w;
            a.chartHeight = *h;
        } else if (report && opt == "--pdf") {
            a.pdfFile = value();
        } else if (report && opt == "--name") {
            a.name = value();
        } else if (report && opt == "--pin-preset") {
            const auto n = tryStrToInt(value());
            if (!n || *n < 0 || *n > 6) throw UsageError{"--pin-preset takes a number from 0 to 6"};
            a.pins.push_back({*n, {}});
        } else if (report && opt == "--pin-scenario") {
            a.pins.push_back({std::nullopt, value()});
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
            return false;
        }
        return true;
    });
    if (report && !a.pdfFile) throw UsageError{"report needs --pdf FILE"};
    if (a.pins.size() > kMaxReportPins) throw UsageError{"a report takes at most 8 pinned runs"};
    return a;
}

int runOrReport(const RunArgs& args, std::ostream& out, std::ostream& err);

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

}  // namespace

int runCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return runOrReport(parseRunArgs(argc, argv, false), out, err);
}

int reportCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return runOrReport(parseRunArgs(argc, argv, true), out, err);
}

namespace {

int runOrReport(const RunArgs& args, std::ostream& out, std::ostream& err) {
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

    // An output that cannot be written is found before the run, not after it.
    Failures failures;
    failures.messages = checkOutputs(
        {&args.tableFile, &args.xlsxFile, &args.jsonFile, &args.saveScenario, &args.chartFile, &args.pdfFile});
    if (!failures.messages.empty()) return failures.status(err);

    const bool fitMode = args.fitActuals.has_value();
    const int presetIndex = scenario.presetIndex;
    RunOptions options = reportedRunOptions(presetIndex, !fitMode && presetIndex == 0 && args.showReported, fmt);
    options.fitMode = fitMode;
    options.actuals = &actuals;
    RunResult result = runScenario(scenario, options);

    // Each output is written, or its failure reported, whatever happened to the others.
    if (result.error) failures.messages.push_back(*result.error);
    if (!result.error && !options.fitMode && args.summary) {
        failures.attempt([&] {
            std::vector<std::string> lines;
            std::optional<std::string> summaryError;
            try {
                writeSummary(result, presetIndex, fmt, lines);
            } catch (const Error& e) {
                summaryError = e.what();
            }
            for (const auto& line : lines) out << line << '\n';
            if (!out.flush()) throw Error(kStandardOutputFailure);
            if (summaryError) throw Error(*summaryError);
        });
    }
    // The run's table, made once for every output that shows it.
    Table cdsPredictData("cdsPredictData");
    if (args.chartFile || args.pdfFile || args.tableFile || args.xlsxFile) {
        createPredictTable(cdsPredictData);
        fillPredictTable(cdsPredictData, result.rows);
    }
    // A chart or a report is drawn from the run as the window has it: its table, events and pins.
    if (args.chartFile || args.pdfFile) {
        failures.attempt([&] {
            ChartRun chartRun{scenario, result, cdsPredictData, fmt};
            chartRun.item = args.figure;
            chartRun.events = args.events;
            const ChartDrawing* drawing = chartDrawing();
            if (!drawing) throw Error("This program draws no charts: run it as morvane-cli-full");
            if (args.chartFile) drawing->writeChart(chartRun, *args.chartFile, args.chartWidth, args.chartHeight);
            if (args.pdfFile) {
                std::vector<std::pair<std::string, Scenario>> pins;
                for (const ScenarioEntry& p : args.pins) pins.push_back({p.name(), p.load(fmt)});
                const std::string name =
                    args.name ? *args.name
                    : args.inputs.scenarioFile
                        ? std::filesystem::path(*args.inputs.scenarioFile).stem().string()
                        : std::string(kPresetNames[static_cast<size_t>(std::max(0, scenario.presetIndex))]);
                drawing->writeReport(chartRun, name, pins, *args.pdfFile);
            }
        });
    }
    if (args.tableFile || args.xlsxFile) {
        // The table holds every row; the run's own copy is no longer needed.
        std::vector<DayRow>().swap(result.rows);
        if (args.tableFile) failures.attempt([&] { writeTableOutput(cdsPredictData, args.tableFile, out); });
        if (args.xlsxFile)
            failures.attempt([&] {
                const WorkbookExport exporter = workbookExport();
                if (!exporter) throw Error("This program writes no workbooks: run it as morvane-cli-full");
                exporter(cdsPredictData, *args.xlsxFile);
            });
    }
    if (args.jsonFile) failures.attempt([&] { writeOutput(*args.jsonFile, runJson(result)); });
    if (args.saveScenario) failures.attempt([&] { saveScenarioFile(*args.saveScenario, scenario, fmt); });
    return failures.status(err);
}

}  // namespace

}  // namespace morvane
