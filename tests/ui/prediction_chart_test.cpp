// The prediction chart: which series each chart item shows, titles and legend, the axis modes, and
// that the points follow the prediction table.

#include "ui/prediction_chart.h"

#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFontMetricsF>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QLocale>
#include <QScatterSeries>
#include <QTest>
#include <QValueAxis>
#include <QXYSeries>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/table.h"
#include "model/day_row.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"

namespace morvane {

namespace {

/// The day rows of a run of a preset, with the preset's reported figures.
std::vector<DayRow> presetRun(int preset, int maxDays) {
    // Starts from the C-locale form defaults before the preset is applied, so numbers are written
    // and parsed the same way on every machine.
    Scenario s = Scenario::formDefaults(RegionalFormat::c());
    applyPreset(preset, s, RegionalFormat::c());
    // Set after applyPreset, so any value the preset writes there is replaced. A maxDays of 200
    // gives 201 rows, days 0 to 200.
    s.texts[Input::edtMaxDays] = std::to_string(maxDays);
    RunOptions options;
    // The callback captures the preset so each simulated day is filled with that preset's reported
    // figures.
    options.loadReportedDay = [preset](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, preset, row);
    };
    return runScenario(s, options).rows;
}

std::unique_ptr<Table> presetTable(int preset, int maxDays) {
    // The table gets the same name and columns as the one the application charts, and is then
    // filled with a preset run.
    auto table = std::make_unique<Table>("cdsPredictData");
    createPredictTable(*table);
    fillPredictTable(*table, presetRun(preset, maxDays));
    return table;
}

// Integer and real cells both come back as double. Any other kind of value, such as an empty cell,
// gives nullopt, which these tests treat as no value for that day.
std::optional<double> cell(const Table& table, int pos, const char* field) {
    const Value v = table.valueAt(pos, table.requireField(field));
    if (const auto* i = std::get_if<int64_t>(&v)) return double(*i);
    if (const auto* r = std::get_if<double>(&v)) return *r;
    return std::nullopt;
}

/// Rows with a value in the field (only values above zero when positiveOnly).
int rowsWith(const Table& table, const char* field, bool positiveOnly) {
    int n = 0;
    for (int pos = 0; pos < table.rowCount(); ++pos)
        if (const auto v = cell(table, pos, field); v && (!positiveOnly || *v > 0)) ++n;
    return n;
}

QAbstractSeries* seriesNamed(const PredictionChart& chart, const QString& name) {
    // Returns the first series with the name, or nullptr. Callers QVERIFY the result before using
    // it.
    for (QAbstractSeries* s : chart.chart()->series())
        if (s->objectName() == name) return s;
    return nullptr;
}

/// The X values the series draws, bars and lines alike.
std::vector<double> xValues(QAbstractSeries* series) {
    std::vector<double> xs;
    // Candlestick bars keep their X in timestamp and their value in close, while lines and points
    // keep both in their points. Any other series type gives an empty list.
    if (auto* bars = qobject_cast<QCandlestickSeries*>(series))
        for (const QCandlestickSet* set : bars->sets()) xs.push_back(set->timestamp());
    else if (auto* xy = qobject_cast<QXYSeries*>(series))
        for (const QPointF& p : xy->points()) xs.push_back(p.x());
    return xs;
}

std::vector<double> yValues(QAbstractSeries* series) {
    std::vector<double> ys;
    if (auto* bars = qobject_cast<QCandlestickSeries*>(series))
        for (const QCandlestickSet* set : bars->sets()) ys.push_back(set->close());
    else if (auto* xy = qobject_cast<QXYSeries*>(series))
        for (const QPointF& p : xy->points()) ys.push_back(p.y());
    return ys;
}

QStringList sortedNamesInChart(const PredictionChart& chart) {
    QStringList names;
    for (QAbstractSeries* s : chart.chart()->series()) names.append(s->objectName());
    // Sorted so the chart's series can be compared as a set with the expected names, whatever
    // order the chart adds them in.
    names.sort();
    return names;
}

QStringList legendEntries(const PredictionChart& chart) {
    QStringList entries;
    // Hidden markers are skipped, so series kept out of the legend do not show up as entries.
    for (QLegendMarker* marker : chart.chart()->legend()->markers())
        if (marker->isVisible()) entries.append(marker->label());
    return entries;
}

QDate dateOfSerial(double serial) {
    // Counts whole days from the fixed epoch used by the table's Date serials. The cast drops any
    // fraction. Serial 44256 gives the first made-up day that dayOf measures from.
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(serial));
}

ChartSettings settings(int item, bool showDate = false, bool showActuals = true, bool logScale = false,
                       int presetIndex = 3) {
    // By default the chart shows day numbers, reported figures and a linear axis for preset 3. The
    // asymptomatic text "0.35" appears in the infectious chart's title.
    ChartSettings s;
    s.item = item;
    s.showDate = showDate;
    s.showActuals = showActuals;
    s.logScale = logScale;
    s.presetIndex = presetIndex;
    s.asymptomaticText = QStringLiteral("0.35");
    return s;
}

/// Made-up days from 1 March 2021: each field's values in day order (NaN leaves the day without
/// a value).
std::vector<DayRow> madeUpDays(const std::vector<std::pair<PredictField, std::vector<double>>>& columns) {
    // The number of days is the longest column's length. Shorter columns and NaN entries leave
    // cells unset. For example, {A,{1,2}} and {B,{5,NaN,7}} give three rows, with A on days 0 and
    // 1 and B on days 0 and 2.
    size_t days = 0;
    for (const auto& column : columns) days = std::max(days, column.second.size());
    std::vector<DayRow> rows(days);
    for (size_t day = 0; day < days; ++day) {
        rows[day].set(PredictField::DayNo, double(day));
        // Each row gets DayNo equal to its index and Date equal to serial 44256 plus the index, so
        // made-up days are consecutive in both modes.
        rows[day].set(PredictField::Date, 44256.0 + double(day));
        for (const auto& [field, values] : columns)
            if (day < values.size() && !std::isnan(values[day])) rows[day].set(field, values[day]);
    }
    return rows;
}

std::unique_ptr<Table> madeUpTable(const std::vector<std::pair<PredictField, std::vector<double>>>& columns) {
    // Like presetTable, but filled from madeUpDays, so a test can choose every value, including
    // zeros, negatives and gaps.
    auto table = std::make_unique<Table>("cdsPredictData");
    createPredictTable(*table);
    fillPredictTable(*table, madeUpDays(columns));
    return table;
}

/// The day a drawn X value stands for: the day number itself, or the date's offset from the
/// first made-up day.
double dayOf(double x, bool dates) {
    if (!dates) return x;
    // In date mode X is milliseconds since the epoch. It is read back as a local date and counted
    // from the first made-up day. Callers only compare differences, so the starting offset cancels
    // out.
    return double(QDate(2021, 3, 1).daysTo(QDateTime::fromMSecsSinceEpoch(qint64(x)).date()));
}

/// The horizontal range of the axis a series is drawn against, in its own units.
std::pair<double, double> xRange(const PredictionChart& chart, const QString& series) {
    // Takes the first horizontal axis attached to the named series. A date axis reports
    // milliseconds. A missing axis or one of another type gives {0, 0}.
    QAbstractAxis* axis = chart.chart()->axes(Qt::Horizontal, seriesNamed(chart, series)).value(0);
    if (auto* dates = qobject_cast<QDateTimeAxis*>(axis))
        return {double(dates->min().toMSecsSinceEpoch()), double(dates->max().toMSecsSinceEpoch())};
    if (auto* values = qobject_cast<QValueAxis*>(axis)) return {values->min(), values->max()};
    return {0, 0};
}

/// The colour a series draws in: the pen of a line, the fill of points and bars.
QColor seriesColour(QAbstractSeries* series) {
    // Bars report their increasing colour, the same value rendersOffscreen looks for in the
    // pixels.
    if (auto* bars = qobject_cast<QCandlestickSeries*>(series)) return bars->increasingColor();
    if (auto* points = qobject_cast<QScatterSeries*>(series)) return points->color();
    if (auto* line = qobject_cast<QLineSeries*>(series)) return line->pen().color();
    return {};
}

double luminance(const QColor& c) {
    // Each channel is linearised, scaled below 0.03928 and raised to the power 2.4 above it, then
    // weighted towards green. White gives 1 and black gives 0.
    auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    // The lighter luminance over the darker, each plus 0.05, so argument order does not matter.
    // Identical colours give 1 and black on white gives 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

/// The small font the chart writes its values in.
QFontMetricsF valueFontMetrics(const PredictionChart& chart) {
    // Tests use this font's ascent to place a value label above its point, and its line spacing to
    // bound how many values fit the plot height.
    QFont font = chart.chart()->font();
    font.setPointSizeF(7);
    return QFontMetricsF(font);
}

// A NaN in a madeUpDays column leaves that day without a value.
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Some tests share m_chart so each data row starts from the previous row's view. The others build
// their own chart so their tables and sizes stay local.
class PredictionChartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Table> m_vic2020;  // preset 1: every kind of reported figure
    std::unique_ptr<Table> m_vic2021;  // preset 3
    // m_chart is 900 by 560 and bound to m_vic2020 for the whole run.
    std::unique_ptr<PredictionChart> m_chart;

private slots:
    void initTestCase() {
        // A zone whose clocks change during the runs below: every date must still land on its day.
        qputenv("TZ", "America/Los_Angeles");
        m_vic2020 = presetTable(1, 200);
        m_vic2021 = presetTable(3, 200);
        // Confirms both runs produced days 0 to 200 before any test depends on those counts.
        QCOMPARE(m_vic2020->rowCount(), 201);
        QCOMPARE(m_vic2021->rowCount(), 201);
        m_chart = std::make_unique<PredictionChart>();
        m_chart->resize(900, 560);
        m_chart->setTable(m_vic2020.get());
    }

    void startsWithTheActiveCasesTitlesAndNoLegend() {
        PredictionChart chart;
        // A fresh chart with no table or show call still carries the active-cases titles, has no
        // series, and hides its legend.
        QCOMPARE(chart.chartTitle(), QStringLiteral("Scenario Model Number of Active Infectious Cases"));
        QCOMPARE(chart.leftAxisTitle(), QStringLiteral("Number Active Cases"));
        QCOMPARE(chart.bottomAxisTitle(), QStringLiteral("Day"));
        QVERIFY(!chart.legendVisible());
        QVERIFY(chart.visibleSeries().isEmpty());
        QVERIFY(chart.chart()->series().isEmpty());
    }

    // One chart goes through every row in turn, so each row also checks that the previous row's
    // series are gone.
    void eachItemShowsItsSeriesTitlesAndLegend_data() {
        // Items 0 to 8 each pick a chart. Both 9 and -1 fall back to the new-cases chart. The
        // preset only changes the admissions chart: preset 1 adds the reported series and legend,
        // while presets 2 and 0 show the projection alone with no legend.
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("showActuals");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QStringList>("visible");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("leftTitle");
        QTest::addColumn<bool>("legend");
        QTest::addColumn<QStringList>("entries");

        const QString newCases = "7 day moving average new cases";
        QTest::newRow("new cases") << 0 << true << 3 << QStringList{"NewCases7D", "NewCases7DActual"}
                                   << newCases << "daily new cases" << true
                                   << QStringList{"Projected new cases 7D avg", "Reported cases 7D avg"};
        QTest::newRow("new cases, projection only")
            << 0 << false << 3 << QStringList{"NewCases7D"} << newCases << "daily new cases" << true
            << QStringList{"Projected new cases 7D avg"};

        const QString admissions = "Daily admissions",
                      admissionsLeft = "daily admissions of infectious cases";
        const QString projectedAdmissions = "Projected Daily Confirmed Positive Admissions";
        QTest::newRow("admissions, preset 1")
            << 1 << true << 1 << QStringList{"Series5", "Series6"} << admissions << admissionsLeft << true
            << QStringList{projectedAdmissions, "Actual SH ED High Risk Covid 7 day avg"};
        QTest::newRow("admissions, preset 1, projection only")
            << 1 << false << 1 << QStringList{"Series5"} << admissions << admissionsLeft << true
            << QStringList{projectedAdmissions};
        QTest::newRow("admissions, preset 2") << 1 << true << 2 << QStringList{"Series5"} << admissions
                                              << admissionsLeft << false << QStringList{};
        QTest::newRow("admissions, user scenario") << 1 << true << 0 << QStringList{"Series5"} << admissions
                                                   << admissionsLeft << false << QStringList{};

        const QString infectious =
            "Infectious Cases - confirmed positives and unknowns based upon \"proportion of unknowns\" being "
            "0.35";
        QTest::newRow("infectious") << 2 << true << 3 << QStringList{"Infectious", "Series4"} << infectious
                                    << "Infectious cases" << true
                                    << QStringList{"Projected confirmed cases",
                                                   "Projected unknown infectious cases"};
        QTest::newRow("infectious, projection only")
            << 2 << false << 3 << QStringList{"Infectious"} << infectious << "Infectious cases" << true
            << QStringList{"Projected confirmed cases"};

        QTest::newRow("active") << 3 << true << 3 << QStringList{"ActiveCases", "ActiveActual"}
                                << "Number of active cases"
                                << "active cases" << true
                                << QStringList{"Projected active cases", "Reported active cases"};
        QTest::newRow("active, projection only")
            << 3 << false << 3 << QStringList{"ActiveCases"} << "Number of active cases"
            << "active cases" << true << QStringList{"Projected active cases"};
        QTest::newRow("inpatients") << 4 << true << 3 << QStringList{"Inpatients", "InpatientsActual"}
                                    << "Inpatients"
                                    << "Inpatients" << true
                                    << QStringList{"Projected cases in hospital",
                                                   "Reported cases in hospital"};
        QTest::newRow("inpatients, projection only")
            << 4 << false << 3 << QStringList{"Inpatients"} << "Inpatients"
            << "Inpatients" << true << QStringList{"Projected cases in hospital"};
        QTest::newRow("deaths") << 5 << true << 3 << QStringList{"Deaths", "DeathsActual7D"}
                                << "7 day average daily deaths"
                                << "daily deaths" << true
                                << QStringList{"Projected 7 day avg deaths", "Reported 7 day avg deaths"};
        QTest::newRow("deaths, projection only")
            << 5 << false << 3 << QStringList{"Deaths"} << "7 day average daily deaths"
            << "daily deaths" << true << QStringList{"Projected 7 day avg deaths"};
        QTest::newRow("total deaths")
            << 6 << true << 3 << QStringList{"Series1", "Series16"} << "Total cumulative deaths"
            << "total deaths" << true << QStringList{"Projected deaths", "Actual reported deaths"};
        QTest::newRow("total deaths, projection only")
            << 6 << false << 3 << QStringList{"Series1"} << "Total cumulative deaths"
            << "total deaths" << true << QStringList{"Projected deaths"};
        // The projected cumulative cases never appear in the legend.
        QTest::newRow("total cases") << 7 << true << 3 << QStringList{"Series2", "Series3"}
                                     << "Total cumulative cases"
                                     << "total cases" << true << QStringList{"Reported cumulative cases"};
        // With the reported series hidden, the legend is still visible but has no visible entries.
        QTest::newRow("total cases, projection only")
            << 7 << false << 3 << QStringList{"Series2"} << "Total cumulative cases"
            << "total cases" << true << QStringList{};
        // The R chart shows both series even with showActuals off.
        QTest::newRow("R over time, the estimate shown whatever the reported figures")
            << 8 << false << 3 << QStringList{"Rt", "EstimatedR"} << "Reproduction number over time"
            << "R" << true << QStringList{"R of the day", "R estimated from the doubling time"};
        QTest::newRow("item past the end")
            << 9 << true << 3 << QStringList{"NewCases7D", "NewCases7DActual"} << newCases
            << "daily new cases" << true
            << QStringList{"Projected new cases 7D avg", "Reported cases 7D avg"};
        QTest::newRow("negative item")
            << -1 << false << 3 << QStringList{"NewCases7D"} << newCases << "daily new cases" << true
            << QStringList{"Projected new cases 7D avg"};
    }

    void eachItemShowsItsSeriesTitlesAndLegend() {
        QFETCH(int, item);
        QFETCH(bool, showActuals);
        QFETCH(int, preset);
        QFETCH(QStringList, visible);
        QFETCH(QString, title);
        QFETCH(QString, leftTitle);
        QFETCH(bool, legend);
        QFETCH(QStringList, entries);

        // Always day numbers on a linear axis, so only item, reported figures and preset vary
        // between rows.
        m_chart->ShowPredictChart(settings(item, false, showActuals, false, preset));

        QCOMPARE(m_chart->visibleSeries(), visible);
        QStringList drawn = visible;
        drawn.sort();
        // The chart's own series must match the visible list exactly, so a series left over from
        // the previous row fails here.
        QCOMPARE(sortedNamesInChart(*m_chart), drawn);
        // Every listed series must draw at least one point, not just be attached to the chart.
        for (const QString& name : visible) QVERIFY2(m_chart->pointCount(name) > 0, qPrintable(name));
        QCOMPARE(m_chart->chartTitle(), title);
        QCOMPARE(m_chart->leftAxisTitle(), leftTitle);
        QCOMPARE(m_chart->bottomAxisTitle(), QStringLiteral("Day"));
        QCOMPARE(m_chart->legendVisible(), legend);
        QCoreApplication::processEvents();  // the legend lays out its new entries later
        // Entries are only compared when the legend is shown. The admissions rows without a legend
        // skip this check.
        if (legend) QCOMPARE(legendEntries(*m_chart), entries);
    }

    // Each row first shows another item in the other mode, so the series comes back into view
    // after the switch.
    void showDateSwitchesTheAxisAndPlacesPointsOnTheirDays_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("series");
        QTest::addColumn<bool>("showDate");
        for (bool showDate : {false, true}) {
            const char* mode = showDate ? "dates" : "day numbers";
            // The three rows cover the three ways a series is drawn: a line, scatter points, and
            // candlestick bars.
            QTest::addRow("line, %s", mode) << 0 << "NewCases7D" << showDate;
            QTest::addRow("points, %s", mode) << 0 << "NewCases7DActual" << showDate;
            QTest::addRow("bars, %s", mode) << 3 << "ActiveCases" << showDate;
        }
    }

    void showDateSwitchesTheAxisAndPlacesPointsOnTheirDays() {
        QFETCH(int, item);
        QFETCH(QString, series);
        QFETCH(bool, showDate);

        // The first show uses another item in the opposite mode (item 5 when the row's item is 0,
        // otherwise item 0), so the second show must both bring the series back and switch the
        // axis.
        m_chart->ShowPredictChart(settings(item == 0 ? 5 : 0, !showDate));
        m_chart->ShowPredictChart(settings(item, showDate));

        QCOMPARE(m_chart->datesOnAxis(), showDate);
        QCOMPARE(m_chart->bottomAxisTitle(), QStringLiteral("Day"));
        QAbstractSeries* s = seriesNamed(*m_chart, series);
        QVERIFY(s);
        const QList<QAbstractAxis*> axes = m_chart->chart()->axes(Qt::Horizontal, s);
        // The series must hang on exactly one horizontal axis, of the type that matches the mode.
        QCOMPARE(axes.size(), 1);
        QCOMPARE(axes.first()->type(),
                 showDate ? QAbstractAxis::AxisTypeDateTime : QAbstractAxis::AxisTypeValue);
        QVERIFY(axes.first()->isVisible());

        // Each point sits on its row's day: the day number, or the date read back in local time.
        const char* yField = series == "NewCases7D"         ? "NewCases7DayAvg"
                             : series == "NewCases7DActual" ? "ActualNewCases7D"
                                                            : "ActiveCases";
        // m_vic2020 is in day order, so rows with a Y value give the expected X values in drawing
        // order.
        std::vector<double> expected;
        for (int pos = 0; pos < m_vic2020->rowCount(); ++pos)
            if (cell(*m_vic2020, pos, yField))
                expected.push_back(*cell(*m_vic2020, pos, showDate ? "Date" : "DayNo"));
        const std::vector<double> xs = xValues(s);
        QCOMPARE(xs.size(), expected.size());
        for (size_t i = 0; i < xs.size(); ++i) {
            // Dates are compared by calendar day rather than by milliseconds, so the zone's clock
            // changes cannot move a point to another day.
            if (showDate)
                QCOMPARE(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(xs[i])).date(),
                         dateOfSerial(expected[i]));
            else
                QCOMPARE(xs[i], expected[i]);
        }
    }

    void logScaleDropsNonPositivePoints_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("showDate");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("field");
        QTest::newRow("line") << 0 << false << "NewCases7D"
                              << "NewCases7DayAvg";
        QTest::newRow("line, dates") << 0 << true << "NewCases7D"
                                     << "NewCases7DayAvg";
        QTest::newRow("points") << 5 << false << "DeathsActual7D"
                                << "ActualNewDeaths7D";
        QTest::newRow("bars") << 5 << false << "Deaths"
                              << "Deaths7DAvg";
        QTest::newRow("bars, dates") << 5 << true << "Deaths"
                                     << "Deaths7DAvg";
    }

    void logScaleDropsNonPositivePoints() {
        QFETCH(int, item);
        QFETCH(bool, showDate);
        QFETCH(QString, series);
        QFETCH(QString, field);
        const QByteArray fieldName = field.toLatin1();
        const int withValue = rowsWith(*m_vic2020, fieldName.constData(), false);
        const int positive = rowsWith(*m_vic2020, fieldName.constData(), true);
        QVERIFY2(positive > 0 && positive < withValue, "the run has zeros to drop");

        // With the log scale on, the vertical axis becomes logarithmic and only rows above zero
        // are drawn, each with a positive Y.
        m_chart->ShowPredictChart(settings(item, showDate, true, true));
        QVERIFY(m_chart->logScale());
        QAbstractSeries* s = seriesNamed(*m_chart, series);
        QVERIFY(s);
        QCOMPARE(m_chart->chart()->axes(Qt::Vertical, s).first()->type(), QAbstractAxis::AxisTypeLogValue);
        QCOMPARE(m_chart->pointCount(series), positive);
        for (double y : yValues(s)) QVERIFY(y > 0);

        // Turning the log scale off brings every valued row back, so dropped points are taken
        // again from the table rather than lost.
        m_chart->ShowPredictChart(settings(item, showDate, true, false));
        QVERIFY(!m_chart->logScale());
        QCOMPARE(m_chart->chart()->axes(Qt::Vertical, s).first()->type(), QAbstractAxis::AxisTypeValue);
        QCOMPARE(m_chart->pointCount(series), withValue);
    }

    void reportedSeriesHasPointsOnlyOnReportedDays() {
        PredictionChart chart;
        chart.setTable(m_vic2021.get());
        // Preset 3 reports active cases on fewer than 100 of its 201 days.
        chart.ShowPredictChart(settings(3));
        std::vector<double> reportedDays;
        for (int pos = 0; pos < m_vic2021->rowCount(); ++pos)
            if (cell(*m_vic2021, pos, "ActualActiveCases"))
                reportedDays.push_back(*cell(*m_vic2021, pos, "DayNo"));
        QVERIFY(!reportedDays.empty() && reportedDays.size() < 100);
        QCOMPARE(chart.pointCount("ActiveActual"), int(reportedDays.size()));
        // The reported points lie exactly on those days, in table order, while the projection
        // covers all 201 rows.
        QCOMPARE(xValues(seriesNamed(chart, "ActiveActual")), reportedDays);
        QCOMPARE(chart.pointCount("ActiveCases"), 201);
    }

    void valueLabelsPrintWholeNumbersInFull() {
        PredictionChart chart;
        chart.setTable(m_vic2021.get());
        // Item 7 is the total-cases chart. Series3 carries the reported cumulative counts that get
        // value labels.
        chart.ShowPredictChart(settings(7));
        const QStringList labels = chart.pointLabels("Series3");
        const std::vector<double> ys = yValues(seriesNamed(chart, "Series3"));
        QCOMPARE(labels.size(), qsizetype(ys.size()));
        // Guards that the data has counts of six digits or more, so full-length whole-number
        // formatting is actually exercised.
        QVERIFY2(*std::max_element(ys.begin(), ys.end()) >= 1e5, "some counts need six digits or more");
        // Each label must equal the integer printed plainly, with no decimals, exponent or
        // separators. The projected Series2 gets no labels.
        for (size_t i = 0; i < ys.size(); ++i) QCOMPARE(labels[i], QString::number(qint64(ys[i])));
        QVERIFY(chart.pointLabels("Series2").isEmpty());
    }

    // A fit-mode run refills the table without showing the chart again.
    void followsTheTableWithoutAnotherShow_data() {
        QTest::addColumn<bool>("showDate");
        QTest::addColumn<bool>("logScale");
        QTest::newRow("day numbers") << false << false;
        QTest::newRow("dates, log scale") << true << true;
    }

    void followsTheTableWithoutAnotherShow() {
        QFETCH(bool, showDate);
        QFETCH(bool, logScale);
        auto table = presetTable(1, 200);
        PredictionChart chart;
        chart.setTable(table.get());
        chart.ShowPredictChart(settings(3, showDate, true, logScale));
        // The count of reported points over 200 days, kept to compare against the shorter refill.
        const int reported = chart.pointCount("ActiveActual");

        // The table is refilled with 61 rows and ShowPredictChart is not called again. The item,
        // title, axis mode and scale must stay as they were, while the point counts follow the new
        // rows, counting only positive values on a log axis.
        fillPredictTable(*table, presetRun(1, 60));
        QCOMPARE(table->rowCount(), 61);
        QCOMPARE(chart.visibleSeries(), (QStringList{"ActiveCases", "ActiveActual"}));
        QCOMPARE(chart.chartTitle(), QStringLiteral("Number of active cases"));
        QCOMPARE(chart.datesOnAxis(), showDate);
        QCOMPARE(chart.logScale(), logScale);
        QCOMPARE(chart.pointCount("ActiveCases"), rowsWith(*table, "ActiveCases", logScale));
        QCOMPARE(chart.pointCount("ActiveActual"), rowsWith(*table, "ActualActiveCases", logScale));
        QVERIFY(chart.pointCount("ActiveActual") < reported);
        // A series out of view follows too, once it comes into view.
        chart.ShowPredictChart(settings(4, showDate, true, logScale));
        // The Inpatients series is fed from the table field spelled "Inpatient".
        QCOMPARE(chart.pointCount("Inpatients"), rowsWith(*table, "Inpatient", logScale));

        // The refill back to 200 days reaches both the series in view and the one switched out of
        // view.
        fillPredictTable(*table, presetRun(1, 200));
        QCOMPARE(chart.pointCount("Inpatients"), rowsWith(*table, "Inpatient", logScale));
        QCOMPARE(chart.pointCount("ActiveCases"), rowsWith(*table, "ActiveCases", logScale));
    }

    void rebindingLeavesTheOldTableAlone() {
        auto first = presetTable(3, 200);
        auto second = presetTable(3, 40);
        auto chart = std::make_unique<PredictionChart>();
        chart->setTable(first.get());
        chart->ShowPredictChart(settings(0, false, false));
        // All 201 rows of the first table are drawn.
        QCOMPARE(chart->pointCount("NewCases7D"), 201);

        // Rebinding redraws at once from the second table's 41 rows, without another
        // ShowPredictChart.
        chart->setTable(second.get());
        QCOMPARE(chart->pointCount("NewCases7D"), 41);
        // Refilling the old table after rebinding must leave the chart at the second table's 41
        // points.
        fillPredictTable(*first, presetRun(3, 100));
        QCOMPARE(chart->pointCount("NewCases7D"), 41);

        // With no table, the series stays in the view list but draws nothing.
        chart->setTable(nullptr);
        QCOMPARE(chart->pointCount("NewCases7D"), 0);
        QCOMPARE(chart->visibleSeries(), QStringList{"NewCases7D"});

        // Neither table may call into a chart that is gone.
        chart->setTable(second.get());
        // The chart is destroyed while still bound to second. The refills that follow check that
        // neither table still reaches into it.
        chart.reset();
        fillPredictTable(*first, presetRun(3, 50));
        fillPredictTable(*second, presetRun(3, 50));
    }

    // The bars are drawn in their own colour on both axis kinds and both scales.
    void rendersOffscreen_data() {
        QTest::addColumn<bool>("showDate");
        QTest::addColumn<bool>("logScale");
        QTest::newRow("day numbers") << false << false;
        QTest::newRow("dates") << true << false;
        QTest::newRow("day numbers, log scale") << false << true;
        QTest::newRow("dates, log scale") << true << true;
    }

    void rendersOffscreen() {
        QFETCH(bool, showDate);
        QFETCH(bool, logScale);
        // Item 3 draws the active cases as candlestick bars, whose colour is counted in the
        // grabbed image.
        m_chart->ShowPredictChart(settings(3, showDate, true, logScale));
        QCoreApplication::processEvents();
        const QImage image = m_chart->grab().toImage();
        QCOMPARE(image.size(), m_chart->size());
        auto* bars = qobject_cast<QCandlestickSeries*>(seriesNamed(*m_chart, "ActiveCases"));
        QVERIFY(bars);
        const QRgb barColour = bars->increasingColor().rgb();
        int barPixels = 0;
        std::set<QRgb> colours;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                // Alpha is forced to opaque so pixels compare equal to rgb(), which is always
                // opaque.
                const QRgb pixel = image.pixel(x, y) | 0xff000000u;
                colours.insert(pixel);
                if (pixel == barColour) ++barPixels;
            }
        // More than 2000 pixels in the exact bar colour show the bars were painted. More than 50
        // distinct colours show more than a flat fill was drawn.
        QVERIFY2(barPixels > 2000, qPrintable(QString::number(barPixels)));
        QVERIFY(colours.size() > 50);
    }

    // The grid of the data output page sorts the table by any column, and the order stays for the
    // runs after: the chart still joins the days in order.
    void drawsEverySeriesInDayOrderWhateverTheTableOrder_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("series");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("showDate");
        for (bool showDate : {false, true}) {
            const char* mode = showDate ? "dates" : "day numbers";
            QTest::addRow("line, %s", mode) << 0 << "NewCases7D"
                                            << "NewCases7DayAvg" << showDate;
            QTest::addRow("points, %s", mode) << 0 << "NewCases7DActual"
                                              << "ActualNewCases7D" << showDate;
            QTest::addRow("bars, %s", mode) << 3 << "ActiveCases"
                                            << "ActiveCases" << showDate;
        }
    }

    void drawsEverySeriesInDayOrderWhateverTheTableOrder() {
        QFETCH(int, item);
        QFETCH(QString, series);
        QFETCH(QString, field);
        QFETCH(bool, showDate);
        const QByteArray yField = field.toLatin1();
        // A fresh table for each row, because sorting it changes the row order for later readers.
        auto table = presetTable(1, 200);
        PredictionChart chart;
        chart.resize(900, 560);
        chart.setTable(table.get());
        chart.ShowPredictChart(settings(item, showDate));
        // Sorting by the new-cases value reorders the rows while the chart is in view. The loop
        // that follows checks that DayNo really goes down somewhere.
        table->setIndexFieldNames("NewCases7DayAvg");  // the order changes under a chart in view
        bool reordered = false;
        for (int pos = 1; pos < table->rowCount(); ++pos)
            reordered = reordered || *cell(*table, pos, "DayNo") < *cell(*table, pos - 1, "DayNo");
        QVERIFY2(reordered, "the days are out of order in the table");

        std::vector<std::pair<double, double>> expected;  // day, value
        for (int pos = 0; pos < table->rowCount(); ++pos)
            if (const auto y = cell(*table, pos, yField.constData()))
                expected.emplace_back(*cell(*table, pos, "DayNo"), *y);
        // Sorting by day gives the order the chart must draw in, whatever the table's row order.
        std::sort(expected.begin(), expected.end());
        for (int pass = 0; pass < 2; ++pass) {  // as the table changed, and shown again
            QAbstractSeries* s = seriesNamed(chart, series);
            QVERIFY(s);
            const std::vector<double> xs = xValues(s), ys = yValues(s);
            QCOMPARE(xs.size(), expected.size());
            for (size_t i = 0; i < xs.size(); ++i) {
                // X is compared as an offset from the first point, so one check covers day numbers
                // and milliseconds alike. Y must match the table exactly.
                QCOMPARE(dayOf(xs[i], showDate) - dayOf(xs[0], showDate),
                         expected[i].first - expected[0].first);
                QCOMPARE(ys[i], expected[i].second);
            }
            const QStringList labels = chart.pointLabels(series);
            // Labels, where the series has them, are parsed in the current locale and may differ
            // by a relative 1e-5, or an absolute 1e-5 below 1.
            if (!labels.isEmpty()) {
                QCOMPARE(labels.size(), qsizetype(ys.size()));
                for (size_t i = 0; i < ys.size(); ++i)
                    QVERIFY2(std::abs(QLocale().toDouble(labels[i]) - ys[i]) <= 1e-5 * std::max(1.0, ys[i]),
                             qPrintable(labels[i]));
            }
            // Switching away and back rebuilds the series from the still-reordered table for the
            // second pass.
            chart.ShowPredictChart(settings(item == 0 ? 5 : 0, showDate));
            chart.ShowPredictChart(settings(item, showDate));
        }
    }

    // With one series in view the legend lists its values, in day order; with two it names them.
    void aLoneSeriesListsItsValuesInTheLegend_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<bool>("showActuals");
        QTest::addColumn<int>("preset");
        QTest::addColumn<QString>("listed");  // the series whose values are listed, or none
        QTest::newRow("new cases, projection only") << 0 << false << 3 << "NewCases7D";
        QTest::newRow("infectious, projection only") << 2 << false << 3 << "Infectious";
        QTest::newRow("active, projection only") << 3 << false << 3 << "ActiveCases";
        QTest::newRow("admissions, projection only") << 1 << false << 1 << "Series5";
        QTest::newRow("new cases and reported") << 0 << true << 3 << "";
        QTest::newRow("admissions and emergency figures") << 1 << true << 1 << "";
        // The projected cumulative cases stay out of the legend, and so do their values.
        QTest::newRow("total cases, projection only") << 7 << false << 3 << "";
        // Preset 2 shows admissions with no legend, so nothing is listed.
        QTest::newRow("admissions without a legend") << 1 << true << 2 << "";
    }

    void aLoneSeriesListsItsValuesInTheLegend() {
        QFETCH(int, item);
        QFETCH(bool, showActuals);
        QFETCH(int, preset);
        QFETCH(QString, listed);

        PredictionChart chart;
        chart.resize(900, 560);
        chart.setTable(m_vic2020.get());
        // The chart is shown so the layout gives the plot a real height, which limits how many
        // values fit.
        chart.show();
        chart.ShowPredictChart(settings(item, false, showActuals, false, preset));
        QCoreApplication::processEvents();
        const QStringList values = chart.legendValues();
        if (listed.isEmpty()) {
            QVERIFY2(values.isEmpty(), qPrintable(values.join(u' ')));
            return;
        }
        const std::vector<double> ys = yValues(seriesNamed(chart, listed));
        QVERIFY(ys.size() > 100);
        QVERIFY(!values.isEmpty());
        // Not all 201 values fit, so the list stops early. The values that are listed must line up
        // with the drawn Y values from the first day on.
        QVERIFY2(values.size() < qsizetype(ys.size()), "201 values do not fit 560 pixels");
        for (qsizetype i = 0; i < values.size(); ++i)
            QVERIFY2(std::abs(QLocale().toDouble(values[i]) - ys[size_t(i)]) <=
                         1e-5 * std::max(1.0, ys[size_t(i)]),
                     qPrintable(values[i]));
    }

    void theValuesListedStopAtThePlotHeight() {
        PredictionChart chart;
        chart.setTable(m_vic2021.get());
        chart.show();
        const double line = valueFontMetrics(chart).lineSpacing();
        qsizetype previous = 0;
        // Each taller window must list strictly more values but never all 201. The list may
        // overrun the plot height by at most one line.
        for (int height : {300, 560, 900}) {
            chart.resize(900, height);
            chart.ShowPredictChart(settings(0, false, false));
            QCoreApplication::processEvents();
            const qsizetype listed = chart.legendValues().size();
            QVERIFY2(listed > previous && listed < 201, qPrintable(QString::number(listed)));
            QVERIFY(listed * line <= chart.chart()->plotArea().height() + line);
            previous = listed;
        }
        const double valuesWidth = chart.chart()->plotArea().width();
        // Turning on the reported figures puts a second series in view, so the list goes away and
        // the plot widens into the space it used.
        chart.ShowPredictChart(settings(0, false, true));
        QCoreApplication::processEvents();
        QVERIFY(chart.legendValues().isEmpty());
        QVERIFY2(chart.chart()->plotArea().width() > valuesWidth, "the list gives its room back");

        auto fewDays = madeUpTable({{PredictField::NewCases7DayAvg, {1, 2.5, 4, 8, 16}}});
        chart.setTable(fewDays.get());
        chart.ShowPredictChart(settings(0, false, false));
        QCoreApplication::processEvents();
        // When every day fits, all five values are listed in their shortest form: whole numbers
        // without decimals, and 2.5 as written.
        QCOMPARE(chart.legendValues(), (QStringList{"1", "2.5", "4", "8", "16"}));
    }

    // A top value on a round number (where the axis would end) keeps its label inside the plot.
    void theTopPointAndItsLabelAreDrawnWhole_data() {
        QTest::addColumn<bool>("showDate");
        QTest::addColumn<bool>("logScale");
        QTest::newRow("day numbers") << false << false;
        QTest::newRow("dates") << true << false;
        QTest::newRow("day numbers, log scale") << false << true;
        QTest::newRow("dates, log scale") << true << true;
    }

    void theTopPointAndItsLabelAreDrawnWhole() {
        QFETCH(bool, showDate);
        QFETCH(bool, logScale);
        // Both series peak at exactly 1000 on day 5. The reported series has NaN gaps, so it draws
        // only four points.
        auto table =
            madeUpTable({{PredictField::ActiveCases, {100, 200, 400, 700, 900, 1000, 800, 600}},
                         {PredictField::ActualActiveCases, {NaN, 150, NaN, 650, NaN, 1000, NaN, 500}}});
        PredictionChart chart;
        chart.resize(900, 560);
        chart.setTable(table.get());
        chart.show();
        chart.ShowPredictChart(settings(3, showDate, true, logScale));
        QCoreApplication::processEvents();
        const QRectF plot = chart.chart()->plotArea();
        const QFontMetricsF metrics = valueFontMetrics(chart);
        // The reported peak has a value label, the one whose room is checked below.
        QVERIFY(chart.pointLabels("ActiveActual").contains(QStringLiteral("1000")));
        for (const QString& name : {QStringLiteral("ActiveActual"), QStringLiteral("ActiveCases")}) {
            QAbstractSeries* s = seriesNamed(chart, name);
            const std::vector<double> xs = xValues(s), ys = yValues(s);
            // top is the index of the highest drawn value. mapToPosition turns that point into
            // widget pixels for the plot-area checks.
            const size_t top = size_t(std::max_element(ys.begin(), ys.end()) - ys.begin());
            QCOMPARE(ys[top], 1000.0);
            const QPointF at = chart.chart()->mapToPosition(QPointF(xs[top], ys[top]), s);
            QVERIFY2(plot.contains(at), qPrintable(name));
            // The label's baseline sits 4 pixels above the point.
            QVERIFY2(
                at.y() - 4 - metrics.ascent() >= plot.top(),
                qPrintable(QStringLiteral("%1 at %2, plot from %3").arg(name).arg(at.y()).arg(plot.top())));
        }
    }

    // Days at or below zero break the line on a log axis; on a linear one it runs through them.
    void logScaleBreaksLinesWhereValuesAreLeftOut_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("series");
        QTest::addColumn<bool>("showDate");
        QTest::newRow("new cases") << 0 << "NewCases7D" << false;
        QTest::newRow("new cases, dates") << 0 << "NewCases7D" << true;
        // Item 2's unknowns series is Series4. The table fills Asymptomatics and Infectious with
        // the same values so every row sees the same gaps.
        QTest::newRow("unknowns") << 2 << "Series4" << false;
    }

    void logScaleBreaksLinesWhereValuesAreLeftOut() {
        QFETCH(int, item);
        QFETCH(QString, series);
        QFETCH(bool, showDate);
        // Positive days are 1, 2, 5, 6, 8, 9 and 11. The zeros and -1 split them into three runs,
        // while the NaN on day 10 leaves a gap without a split. That gives offsets {0,1}, {4,5},
        // {7,8,10} from day 1, seven points in all, and 12 valued days on a linear axis.
        const std::vector<double> values{0, 5, 8, 0, 0, 12, 20, -1, 30, 40, NaN, 50, 0};
        auto table = madeUpTable({{PredictField::NewCases7DayAvg, values},
                                  {PredictField::Asymptomatics, values},
                                  {PredictField::Infectious, values}});
        PredictionChart chart;
        chart.resize(900, 560);
        chart.setTable(table.get());
        // Turns each run into day offsets from the first point of the first run, so both axis
        // modes compare the same way.
        auto days = [&](const QList<QList<QPointF>>& runs) {
            QList<QList<double>> result;
            for (const QList<QPointF>& run : runs) {
                QList<double> d;
                for (const QPointF& p : run)
                    d.append(dayOf(p.x(), showDate) - dayOf(runs[0][0].x(), showDate));
                result.append(d);
            }
            return result;
        };
        chart.ShowPredictChart(settings(item, showDate, true, true));
        const QList<QList<QPointF>> runs = chart.lineRuns(series);
        QCOMPARE(runs.size(), 3);
        // The day with no value is passed over without a break, as on a linear axis.
        QCOMPARE(days(runs), (QList<QList<double>>{{0, 1}, {4, 5}, {7, 8, 10}}));
        QCOMPARE(runs[0][0].y(), 5.0);
        QCOMPARE(runs[2].back().y(), 50.0);
        // Summed over every series object with this name, which may be several pieces, the points
        // still total seven, so no piece repeats a point.
        QCOMPARE(chart.pointCount(series), 7);
        int drawn = 0;
        for (QAbstractSeries* s : chart.chart()->series())
            if (s->objectName() == series) drawn += int(static_cast<QXYSeries*>(s)->count());
        QCOMPARE(drawn, 7);

        chart.ShowPredictChart(settings(item, showDate, true, false));
        QCOMPARE(chart.lineRuns(series).size(), 1);
        QCOMPARE(chart.lineRuns(series)[0].size(), 12);
        QCOMPARE(chart.pointCount(series), 12);
        // On a linear axis the pieces collapse back into one series, leaving two objects: the
        // projection and its companion series for the item.
        QCOMPARE(chart.chart()->series().size(), 2);

        // The table changes under the log axis: the breaks follow it.
        chart.ShowPredictChart(settings(item, showDate, true, true));
        // Positive days are 0, 2, 3, 6 and 7, so the runs become {0}, {2,3} and {6,7} from the
        // refill alone.
        const std::vector<double> refill{3, 0, 4, 5, 0, 0, 6, 7};
        fillPredictTable(*table, madeUpDays({{PredictField::NewCases7DayAvg, refill},
                                             {PredictField::Asymptomatics, refill},
                                             {PredictField::Infectious, refill}}));
        QCOMPARE(days(chart.lineRuns(series)), (QList<QList<double>>{{0}, {2, 3}, {6, 7}}));
        QVERIFY(!chart.grab().isNull());

        // Out of view the series keeps its pieces for later; back in view, they are drawn anew.
        chart.ShowPredictChart(settings(item == 0 ? 3 : 0, showDate, true, true));
        // Positive days 0, 1, 3 and 5 give runs {0,1}, {3} and {5}. The lone days 3 and 5 carry
        // values 5 and 6, drawn as the two dots checked below.
        const std::vector<double> another{3, 4, 0, 5, 0, 6};
        fillPredictTable(*table, madeUpDays({{PredictField::NewCases7DayAvg, another},
                                             {PredictField::Asymptomatics, another},
                                             {PredictField::Infectious, another}}));
        chart.ShowPredictChart(settings(item, showDate, true, true));
        QCOMPARE(days(chart.lineRuns(series)), (QList<QList<double>>{{0, 1}, {3}, {5}}));
        // No line shows a lone day: it is a dot.
        QList<double> dots;
        for (QAbstractSeries* s : chart.chart()->series())
            if (auto* scatter = qobject_cast<QScatterSeries*>(s); scatter && s->objectName() == series)
                for (const QPointF& p : scatter->points()) dots.append(p.y());
        QCOMPARE(dots, (QList<double>{5, 6}));
        QVERIFY(!chart.grab().isNull());
        // Switching the axis mode while the log pieces are in view must still render.
        chart.ShowPredictChart(settings(item, !showDate, true, true));
        QVERIFY(!chart.grab().isNull());
    }

    // Leaving out the days at or below zero must not narrow the days the axis covers.
    void logScaleKeepsTheSpanOfDays_data() {
        QTest::addColumn<int>("item");
        QTest::addColumn<QString>("series");
        QTest::addColumn<bool>("showDate");
        for (bool showDate : {false, true}) {
            const char* mode = showDate ? "dates" : "day numbers";
            QTest::addRow("line, %s", mode) << 0 << "NewCases7D" << showDate;
            QTest::addRow("bars, %s", mode) << 3 << "ActiveCases" << showDate;
        }
    }

    void logScaleKeepsTheSpanOfDays() {
        QFETCH(int, item);
        QFETCH(QString, series);
        QFETCH(bool, showDate);
        // Only days 3 to 6 are positive, so four points are drawn on the log axis. The axis must
        // still span days 0 to 10, as on the linear one.
        const std::vector<double> values{0, 0, 0, 4, 9, 30, 12, 0, 0, 0, 0};
        auto table =
            madeUpTable({{PredictField::NewCases7DayAvg, values}, {PredictField::ActiveCases, values}});
        PredictionChart chart;
        chart.resize(900, 560);
        chart.setTable(table.get());
        chart.ShowPredictChart(settings(item, showDate, false, false));
        const auto linear = xRange(chart, series);
        QVERIFY(linear.first < linear.second);
        chart.ShowPredictChart(settings(item, showDate, false, true));
        QVERIFY(chart.logScale());
        QCOMPARE(chart.pointCount(series), 4);
        QCOMPARE(xRange(chart, series), linear);
    }

    // Each series' colour stands out on the dark chart: a contrast of at least 3 to 1 with every
    // shade of the background.
    void everySeriesStandsOutOnTheBackground() {
        // On screen and on paper, the current run's series and all eight pinned runs' lines.
        for (const ChartLook look : {ChartLook::Screen, ChartLook::Print}) {
        // A chart in the given look, with no parent.
        PredictionChart chart(nullptr, look);
        chart.setTable(m_vic2020.get());
        std::vector<ChartPin> pins;
        // Eight pins, one for each index 0 to 7, so every pinned run's line is drawn and checked.
        for (int c = 0; c < 8; ++c) pins.push_back({QStringLiteral("pin %1").arg(c), c, {}});
        chart.setPins(pins);
        QList<QColor> background;
        const QBrush brush = chart.chart()->backgroundBrush();
        // A gradient background is checked at each of its stops. A plain one is checked at its
        // single colour.
        if (const QGradient* gradient = brush.gradient())
            for (const QGradientStop& stop : gradient->stops()) background.append(stop.second);
        else
            background.append(brush.color());
        QVERIFY(!background.isEmpty());
        if (look == ChartLook::Print)
            for (const QColor& shade : background) QVERIFY(luminance(shade) > 0.8);  // white paper
        std::set<QString> checked;
        for (int item = 0; item < 9; ++item) {
            // Items 0 to 8 with preset 1 and reported figures on, so every series the chart can
            // show appears at least once.
            chart.ShowPredictChart(settings(item, false, true, false, 1));
            for (QAbstractSeries* s : chart.chart()->series()) {
                const QColor colour = seriesColour(s);
                QVERIFY(colour.isValid());
                for (const QColor& shade : background)
                    QVERIFY2(contrast(colour, shade) >= 3.0,
                             qPrintable(QStringLiteral("%1 %2 on %3: %4")
                                            .arg(s->objectName(), colour.name(), shade.name())
                                            .arg(contrast(colour, shade))));
                checked.insert(s->objectName());
            }
        }
        // Collecting names across all items must give 18 distinct series plus the 8 pin lines.
        QCOMPARE(checked.size(), size_t(18 + 8));
        }
    }

    void cleanupTestCase() {
        // The chart goes first because it is bound to m_vic2020, so no table outlives a chart it
        // still feeds.
        m_chart.reset();
        m_vic2020.reset();
        m_vic2021.reset();
    }
};

}  // namespace morvane

QTEST_MAIN(morvane::PredictionChartTest)
#include "prediction_chart_test.moc"
