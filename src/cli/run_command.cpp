/*
 * Defines the run and report commands, which share one argument set and one body. While the
 * command line is read, RunCommand's option callbacks fill its RunArgs. check then refuses a
 * report without --pdf or with too many pins, and run hands the arguments to runOrReport. That
 * function builds the scenario from the defaults, a preset or file, and the --set values, then
 * checks every output path and runs the scenario once. It then writes each requested output
 * (summary, chart, PDF report, CSV table, workbook, JSON, scenario file), gathering failures so
 * that one failed output does not stop the others.
 */
#include <atomic>
#include <chrono>
#include <filesystem>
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
#include "exchange/spreadsheet.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "model/summary.h"
#include "run_chart.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "tuning/grid_search.h"

namespace morvane {

namespace {

// The parsed command line of run or report; an output whose optional stays empty is not written.
struct RunArgs {
    ScenarioArgs inputs;
    std::optional<std::string> days, fitActuals, tableFile, xlsxFile, jsonFile, saveScenario;
    std::optional<Date> start;
    bool geometric = false;
    bool showReported = false;
    bool summary = false;
    // The chart and the report.
    std::optional<std::string> chartFile, pdfFile, name;
    // The chart parameter index from chartItemByName; 0 unless --figure names another.
    int figure = 0;
    bool events = false;
    int chartWidth = kCliChartWidth, chartHeight = kCliChartHeight;
    // Pins in the order given: each holds either a preset number with no file, or a file path with
    // no preset number.
    std::vector<ScenarioEntry> pins;
};

// Declared before the class so that run can call it; defined after the factory functions.
int runOrReport(const RunArgs& args, std::ostream& out, std::ostream& err);

/// `run`, and `report`: the same run with the options of the report in place of the chart's.
class RunCommand final : public Command {
public:
    // One class serves both commands. The report form trades --chart and --chart-size for --pdf
    // and adds the pin options and --name; --figure, --events and the rest are shared.
    explicit RunCommand(bool report)
        : Command(report ? "report" : "run", {report ? "report [options] --pdf FILE" : "run [options]"},
                  report
                      ? "one scenario run written as a PDF report: inputs, chart, summary, fit, daily table"
                      : "one scenario run: its table, summary, JSON, workbook, chart and scenario file"),
          m_report(report) {
        // Every callback captures this member by reference, so it writes into this command's own
        // arguments.
        RunArgs& a = m_args;
        add(scenarioOptions(a.inputs));
        add({"--days", "N", "number of days to run", [&a](const std::string& v) { a.days = v; }});
        add(startOption(a.start));
        add({"--geometric", "", "geometric 7-day means", [&a](const std::string&) { a.geometric = true; }});
        add({"--show-reported", "yes|no",
             "show the built-in reported data for the user scenario (default no)",
             [&a](const std::string& v) {
                 // Anything other than exactly yes or no is refused, so a misspelled value is not
                 // taken as no.
                 if (v != "yes" && v != "no") throw UsageError{"--show-reported takes yes or no"};
                 a.showReported = v == "yes";
             }});
        add({"--fit-actuals", "FILE", "run in fit mode against a CSV file \"DayNo,NewCases7DAvg\"",
             [&a](const std::string& v) { a.fitActuals = v; }});
        add({"--table", "FILE", "write the prediction table as CSV",
             [&a](const std::string& v) { a.tableFile = v; }});
        add({"--xlsx", "FILE", "write the prediction table as a workbook, as the export writes it",
             [&a](const std::string& v) { a.xlsxFile = v; }});
        add({"--summary", "", "print the run summary", [&a](const std::string&) { a.summary = true; }});
        add({"--json", "FILE", "write the fit statistics, phase captions, elimination and peaks as JSON",
             [&a](const std::string& v) { a.jsonFile = v; }});
        add({"--save-scenario", "FILE", "save the inputs as a scenario file after the run",
             [&a](const std::string& v) { a.saveScenario = v; }});
        if (report) {
            add({"--pdf", "FILE", "write the run's report: inputs, chart, summary, fit, daily table",
                 [&a](const std::string& v) { a.pdfFile = v; }});
        } else {
            add({"--chart", "FILE",
                 "draw the run's chart as the window draws it: PNG, or SVG for a .svg name",
                 [&a](const std::string& v) { a.chartFile = v; }});
            add({"--chart-size", "WxH", "the chart's size in pixels (default 1600x900, at least 1200x700)",
                 [&a](const std::string& v) {
                     // Splits at the first x: 1600x900 gives w=1600 and h=900. A value with no x,
                     // or with a side tryStrToInt cannot read, leaves w or h empty and is refused.
                     const auto x = v.find('x');
                     const auto w = x == std::string::npos ? std::nullopt : tryStrToInt(v.substr(0, x));
                     const auto h = x == std::string::npos ? std::nullopt : tryStrToInt(v.substr(x + 1));
                     // Both sides are bounded: 1200x700 up to 8000x8000, so 1000x900 and 1600x9000
                     // are both refused.
                     if (!w || !h || *w < 1200 || *h < 700 || *w > 8000 || *h > 8000)
                         throw UsageError{"--chart-size takes WIDTHxHEIGHT, from 1200x700 to 8000x8000"};
                     a.chartWidth = *w;
                     a.chartHeight = *h;
                 }});
        }
        add({"--figure", "NAME",
             "the chart's figure: new-cases (default), admissions, infectious, active, inpatients, deaths, "
             "total-deaths, total-cases or r (R over time)",
             [&a](const std::string& v) {
                 const auto item = chartItemByName(v);
                 if (!item) throw UsageError{"--figure takes one of " + chartItemNameList()};
                 a.figure = *item;
             }});
        add({"--events", "", "mark the phases, the triggers and the days over the capacities",
             [&a](const std::string&) { a.events = true; }});
        if (report) {
            add({"--pin-preset", "N",
                 "a preset's run to compare with this one and draw beside it; repeatable",
                 [&a](const std::string& v) {
                     // A preset pin: presetNumber is given the option's name along with N, and the
                     // file part stays empty.
                     a.pins.push_back({presetNumber("--pin-preset", v), {}});
                 }});
            add({"--pin-scenario", "FILE",
                 "a scenario file's run to compare with this one and draw beside it; repeatable (up to 8 "
                 "pinned "
                 "runs in all)",
                 [&a](const std::string& v) {
                     // A file pin: the scenario file is only read when the report is written,
                     // through load in runOrReport.
                     a.pins.push_back({std::nullopt, v});
                 }});
            add({"--name", "TEXT", "the scenario's name in the report (default: the preset's or the file's)",
                 [&a](const std::string& v) { a.name = v; }});
        }
    }

    int run(std::ostream& out, std::ostream& err) override { return runOrReport(m_args, out, err); }

private:
    void check() override {
        if (m_report && !m_args.pdfFile) throw UsageError{"report needs --pdf FILE"};
        // The limit counts preset and file pins together, so a ninth --pin-preset or
        // --pin-scenario of any mix is refused.
        if (m_args.pins.size() > kMaxReportPins) throw UsageError{"a report takes at most 8 pinned runs"};
    }

    RunArgs m_args;
    bool m_report;
};

// Builds the JSON by hand in a fixed key order. Floats go through floatToRoundTrip, and an absent
// phase label or an elimination date of a run that was not eliminated is written as null.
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

std::unique_ptr<Command> makeRunCommand() {
    return std::make_unique<RunCommand>(false);
}

std::unique_ptr<Command> makeReportCommand() {
    return std::make_unique<RunCommand>(true);
}

namespace {

int runOrReport(const RunArgs& args, std::ostream& out, std::ostream& err) {
    // The format is settled first: the defaults, the scenario file, the run and every output below
    // read and write through it.
    const RegionalFormat fmt = formatOf(args.inputs);

    // Everything that prepares the run fails like a window handler: message and status 3.
    Scenario scenario = Scenario::formDefaults(fmt);
    Table cdsActuals("cdsActuals");
    FitActuals actuals;
    try {
        // A file named that is not there is a mistake, not the defaults (as compare says).
        std::error_code missing;
        // Checked before applyPresetAndFile, so a missing file is an error rather than a silent
        // fallback to the defaults. The error_code overload keeps exists from throwing, and a path
        // it cannot check counts as missing.
        if (args.inputs.scenarioFile && !std::filesystem::exists(*args.inputs.scenarioFile, missing))
            throw Error("The file '" + *args.inputs.scenarioFile +
                        "' is not a scenario file: it does not exist");
        // The order matters: preset and file first, then --days, --start and --geometric, and the
        // --set values last, after all of them.
        applyPresetAndFile(args.inputs, scenario, fmt);
        if (args.days) scenario.texts[Input::edtMaxDays] = *args.days;
        if (args.start) scenario.startDate = *args.start;
        if (args.geometric) scenario.geometricMean = true;
        applySets(args.inputs, scenario);
        // Actuals are loaded only for --fit-actuals; otherwise actuals keeps its default, whose
        // address is still handed to the run.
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
    failures.messages = checkOutputs({&args.tableFile, &args.xlsxFile, &args.jsonFile, &args.saveScenario,
                                      &args.chartFile, &args.pdfFile});
    if (!failures.messages.empty()) return failures.status(err);

    const bool fitMode = args.fitActuals.has_value();
    const int presetIndex = scenario.presetIndex;
    // Reported data is shown only for the user scenario (preset 0), outside fit mode, and with
    // --show-reported yes; preset 3 with --show-reported yes still shows none.
    RunOptions options =
        reportedRunOptions(presetIndex, !fitMode && presetIndex == 0 && args.showReported, fmt);
    options.fitMode = fitMode;
    // actuals is a local that outlives runScenario, which is given only its address.
    options.actuals = &actuals;
    RunResult result = runScenario(scenario, options);

    // Each output is written, or its failure reported, whatever happened to the others.
    if (result.error) failures.messages.push_back(*result.error);
    // Fit mode prints no summary even with --summary.
    if (!result.error && !options.fitMode && args.summary) {
        failures.attempt([&] {
            std::vector<std::string> lines;
            std::optional<std::string> summaryError;
            try {
                writeSummary(result, presetIndex, fmt, lines);
            } catch (const Error& e) {
                summaryError = e.what();
            }
            // The lines written before a summary error are still printed and flushed, and the
            // error is raised after them, so both the lines and the message appear.
            for (const auto& line : lines) out << line << '\n';
            // A failed flush is reported as the standard output failure, ahead of any summary
            // error.
            if (!out.flush()) throw Error(kStandardOutputFailure);
            if (summaryError) throw Error(*summaryError);
        });
    }
    // The run's table, made once for every output that shows it.
    Table cdsPredictData("cdsPredictData");
    // The table is built only when some output reads it; --json or --save-scenario alone do not
    // need it.
    if (args.chartFile || args.pdfFile || args.tableFile || args.xlsxFile) {
        createPredictTable(cdsPredictData);
        fillPredictTable(cdsPredictData, result.rows);
    }
    // A chart or a report is drawn from the run as the window has it: its table, events and pins.
    if (args.chartFile || args.pdfFile) {
        failures.attempt([&] {
            // ChartRun holds references to scenario, result and the table, locals that outlive
            // this lambda's call.
            ChartRun chartRun{scenario, result, cdsPredictData, fmt};
            chartRun.item = args.figure;
            chartRun.events = args.events;
            if (args.chartFile) writeRunChart(chartRun, *args.chartFile, args.chartWidth, args.chartHeight);
            if (args.pdfFile) {
                std::vector<std::pair<std::string, Scenario>> pins;
                // Pin files are loaded inside this attempt, after any --chart has been written, so
                // a pin that cannot be loaded fails the report without undoing the chart.
                for (const ScenarioEntry& p : args.pins) pins.push_back({p.name(), p.load(fmt)});
                // --name wins; next comes the scenario file's stem (runs/spring.json gives
                // spring); else the preset's name, with a negative presetIndex clamped to entry 0.
                const std::string name =
                    args.name ? *args.name
                    : args.inputs.scenarioFile
                        ? std::filesystem::path(*args.inputs.scenarioFile).stem().string()
                        : std::string(kPresetNames[static_cast<size_t>(std::max(0, scenario.presetIndex))]);
                writeRunReport(chartRun, name, pins, *args.pdfFile);
            }
        });
    }
    if (args.tableFile || args.xlsxFile) {
        // The table holds every row; the run's own copy is no longer needed.
        std::vector<DayRow>().swap(result.rows);
        if (args.tableFile) failures.attempt([&] { writeTableOutput(cdsPredictData, args.tableFile, out); });
        if (args.xlsxFile) failures.attempt([&] { exportTableToXlsx(cdsPredictData, *args.xlsxFile); });
    }
    // The JSON and the scenario file are attempted even when the run reported an error.
    if (args.jsonFile) failures.attempt([&] { writeOutput(*args.jsonFile, runJson(result)); });
    if (args.saveScenario) failures.attempt([&] { saveScenarioFile(*args.saveScenario, scenario, fmt); });
    return failures.status(err);
}

}  // namespace

}  // namespace morvane
