/*
 * Draws a finished run's chart and report without a window. Both public functions first make sure
 * a QApplication exists, then let drawChart fill a PredictionChart with the run's table, events
 * and ChartSettings. writeRunChart saves that chart as an image. writeRunReport first runs each
 * pinned scenario, compares it with this run and draws it beside the chart, then fills a Report
 * with the inputs, chart, summary, fit figures and daily table before writing it.
 */
#include "run_chart.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <array>
#include <cstdio>
#include <string_view>

#include "core/error.h"
#include "model/comparison.h"
#include "model/run_events.h"
#include "model/summary.h"
#include "scenarios/reported_data.h"
#include "ui/chart_image.h"
#include "ui/prediction_chart.h"
#include "ui/report.h"

namespace morvane {

namespace {

/// The application the drawing needs: made once, on the offscreen platform unless another is named.
void ensureGuiApplication() {
    // An existing QApplication is reused, so several charts and reports in one process share it.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
    // A plain QCoreApplication cannot be turned into a QApplication afterwards, so drawing is
    // refused instead.
    if (QCoreApplication::instance()) throw Error("Charts cannot be drawn in this process");
    // Set only when unset, so a user's QT_QPA_PLATFORM wins; it has to be in place before the
    // QApplication is built.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform's notes (no runtime folder, no window manager) are no concern of a command's
    // user; its errors still go to standard error.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type == QtCriticalMsg || type == QtFatalMsg) fprintf(stderr, "%s\n", qPrintable(message));
    });
    // QApplication needs its argc and argv to stay valid for its whole life, so they are statics,
    // not locals.
    static int argc = 1;
    static char name[] = "morvane-cli";
    static char* argv[] = {name, nullptr};
    // Built once and never deleted; the static pointer keeps it for the rest of the process.
    static QApplication* app = new QApplication(argc, argv);
    (void)app;
}

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

QDate toQDate(const Date& d) {
    int y, m, day;
    d.toYmd(y, m, day);
    return QDate(y, m, day);
}

/// A run of other inputs, made as `run` makes it, with its rows.
RunResult runOf(const Scenario& s, const RegionalFormat& fmt) {
    return runScenario(s, reportedRunOptions(s.presetIndex, false, fmt));
}

std::optional<RunEvents> eventsOf(const ChartRun& run) {
    // A failed run has no events to mark; its chart is still drawn, only without them.
    if (run.result.error) return std::nullopt;
    // An Error while working out the events leaves the events off instead of failing the chart.
    try {
        return runEvents(run.scenario, run.result, run.format);
    } catch (const Error&) {
        return std::nullopt;
    }
}

/// The run's chart, drawn as the window draws it.
void drawChart(PredictionChart& chart, const ChartRun& run) {
    // The chart is given the table's address, and ChartRun holds the table by reference, so the
    // caller's table must outlive the drawing.
    chart.setTable(&run.table);
    chart.setEvents(eventsOf(run));
    ChartSettings settings;
    settings.item = run.item;
    settings.presetIndex = run.scenario.presetIndex;
    settings.showDate = true;
    settings.showActuals = true;
    settings.asymptomaticText = qs(run.scenario.texts[Input::edtAsymptomatic]);
    settings.showEvents = run.events;
    chart.ShowPredictChart(settings);
}

}  // namespace

void writeRunChart(const ChartRun& run, const std::string& path, int width, int height) {
    ensureGuiApplication();
    PredictionChart chart;
    // The widget takes the same size the image is written at.
    chart.resize(width, height);
    drawChart(chart, run);
    writeChartImage(chart, QFile::decodeName(path.c_str()), QSize(width, height));
}

void writeRunReport(const ChartRun& run, const std::string& name,
                    const std::vector<std::pair<std::string, Scenario>>& pins, const std::string& path) {
    ensureGuiApplication();
    PredictionChart chart;
    std::vector<ChartPin> drawnPins;
    Report report;
    // Every pin is run with this run's regional format. The first pin that fails stops the whole
    // report, with the pin's name in the message. Its index i is its position among the drawn
    // pins.
    for (size_t i = 0; i < pins.size(); ++i) {
        const RunResult pinned = runOf(pins[i].second, run.format);
        if (pinned.error) throw Error(pins[i].first + ": " + *pinned.error);
        report.comparison.push_back({pins[i].first, compareRun(pins[i].second, pinned, run.format)});
        drawnPins.push_back({qs(pins[i].first), static_cast<int>(i), pinned.rows});
    }
    // This run joins the comparison after the pins, and only when there are pins to compare it
    // with and it finished without error.
    if (!pins.empty() && !run.result.error)
        report.comparison.push_back({name, compareRun(run.scenario, run.result, run.format)});
    // Pins go in before drawChart, whose ShowPredictChart call draws the chart.
    chart.setPins(std::move(drawnPins));
    drawChart(chart, run);

    report.scenarioName = qs(name);
    report.startDate = toQDate(run.scenario.startDate);
    report.made = QDateTime::currentDateTime();
    report.inputs = reportInputs(run.scenario);
    report.chart = reportChart(chart);
    report.chartTitle = chart.chartTitle();
    // A failed run gets no summary lines in the report.
    if (!run.result.error) {
        std::vector<std::string> lines;
        try {
            writeSummary(run.result, run.scenario.presetIndex, run.format, lines);
        } catch (const Error&) {
            // The lines written before the failure are the summary the window shows.
        }
        for (const std::string& line : lines) report.summary << qs(line);
    }
    // The fit figures are copied from the result whether or not the run failed.
    report.fit = ReportFit{run.result.maxPCVariance7DNewCases, run.result.sumPCVariance7DNewCases,
                           run.result.avgPCVariance7DNewCases, run.result.numberVariances};
    report.daily = &run.table;
    writeReport(report, run.format, QFile::decodeName(path.c_str()));
}

}  // namespace morvane
