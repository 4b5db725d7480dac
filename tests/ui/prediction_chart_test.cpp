// The prediction chart: which series each chart item shows, titles and legend, the axis modes, and
// that the points follow the prediction table.

#include "ui/prediction_chart.h"

#include <QCandlestickSeries>
#include <QCandlestickSet>
#include <QChart>
#include <QDateTime>
#include <QImage>
#include <QLegend>
#include <QLegendMarker>
#include <QTest>
#include <QXYSeries>
#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/table.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"

namespace morvane {

namespace {

/// The day rows of a run of a preset, with the preset's reported figures.
std::vector<DayRow> presetRun(int preset, int maxDays) {
    Scenario s = Scenario::formDefaults(RegionalFormat::c());
    applyPreset(preset, s, RegionalFormat::c());
    s.texts[Input::edtMaxDays] = std::to_string(maxDays);
    RunOptions options;
    options.loadReportedDay = [preset](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, preset, row);
    };
    return runScenario(s, options).rows;
}

std::unique_ptr<Table> presetTable(int preset, int maxDays) {
    auto table = std::make_unique<Table>("cdsPredictData");
    createPredictTable(*table);
    fillPredictTable(*table, presetRun(preset, maxDays));
    return table;
}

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
    for (QAbstractSeries* s : chart.chart()->series())
        if (s->objectName() == name) return s;
    return nullptr;
}

/// The X values the series draws, bars and lines alike.
std::vector<double> xValues(QAbstractSeries* series) {
    std::vector<double> xs;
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
    names.sort();
    return names;
}

QStringList legendEntries(const PredictionChart& chart) {
    QStringList entries;
    for (QLegendMarker* marker : chart.chart()->legend()->markers())
        if (marker->isVisible()) entries.append(marker->label());
    return entries;
}

QDate dateOfSerial(double serial) {
    return QDate(1899, 12, 30).addDays(static_cast<qint64>(serial));
}

ChartSettings settings(int item, bool showDate = false, bool showActuals = true, bool logScale = false,
                       int presetIndex = 3) {
    ChartSettings s;
    s.item = item;
    s.showDate = showDate;
    s.showActuals = showActuals;
    s.logScale = logScale;
    s.presetIndex = presetIndex;
    s.asymptomaticText = QStringLiteral("0.35");
    return s;
}

}  // namespace

class PredictionChartTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Table> m_vic2020;  // preset 1: every kind of reported figure
    std::unique_ptr<Table> m_vic2021;  // preset 3
    std::unique_ptr<PredictionChart> m_chart;

private slots:
    void initTestCase() {
        // A zone whose clocks change during the runs below: every date must still land on its day.
        qputenv("TZ", "America/Los_Angeles");
        m_vic2020 = presetTable(1, 200);
        m_vic2021 = presetTable(3, 200);
        QCOMPARE(m_vic2020->rowCount(), 201);
        QCOMPARE(m_vic2021->rowCount(), 201);
        m_chart = std::make_unique<PredictionChart>();
        m_chart->resize(900, 560);
        m_chart->setTable(m_vic2020.get());
    }

    void startsWithTheActiveCasesTitlesAndNoLegend() {
        PredictionChart chart;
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
        QTest::newRow("total cases, projection only")
            << 7 << false << 3 << QStringList{"Series2"} << "Total cumulative cases"
            << "total cases" << true << QStringList{};
        QTest::newRow("item past the end")
            << 8 << true << 3 << QStringList{"NewCases7D", "NewCases7DActual"} << newCases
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

        m_chart->ShowPredictChart(settings(item, false, showActuals, false, preset));

        QCOMPARE(m_chart->visibleSeries(), visible);
        QStringList drawn = visible;
        drawn.sort();
        QCOMPARE(sortedNamesInChart(*m_chart), drawn);
        for (const QString& name : visible) QVERIFY2(m_chart->pointCount(name) > 0, qPrintable(name));
        QCOMPARE(m_chart->chartTitle(), title);
        QCOMPARE(m_chart->leftAxisTitle(), leftTitle);
        QCOMPARE(m_chart->bottomAxisTitle(), QStringLiteral("Day"));
        QCOMPARE(m_chart->legendVisible(), legend);
        QCoreApplication::processEvents();  // the legend lays out its new entries later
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
            QTest::addRow("line, %s", mode) << 0 << "NewCases7D" << showDate;
            QTest::addRow("points, %s", mode) << 0 << "NewCases7DActual" << showDate;
            QTest::addRow("bars, %s", mode) << 3 << "ActiveCases" << showDate;
        }
    }

    void showDateSwitchesTheAxisAndPlacesPointsOnTheirDays() {
        QFETCH(int, item);
        QFETCH(QString, series);
        QFETCH(bool, showDate);

        m_chart->ShowPredictChart(settings(item == 0 ? 5 : 0, !showDate));
        m_chart->ShowPredictChart(settings(item, showDate));

        QCOMPARE(m_chart->datesOnAxis(), showDate);
        QCOMPARE(m_chart->bottomAxisTitle(), QStringLiteral("Day"));
        QAbstractSeries* s = seriesNamed(*m_chart, series);
        QVERIFY(s);
        const QList<QAbstractAxis*> axes = m_chart->chart()->axes(Qt::Horizontal, s);
        QCOMPARE(axes.size(), 1);
        QCOMPARE(axes.first()->type(),
                 showDate ? QAbstractAxis::AxisTypeDateTime : QAbstractAxis::AxisTypeValue);
        QVERIFY(axes.first()->isVisible());

        // Each point sits on its row's day: the day number, or the date read back in local time.
        const char* yField = series == "NewCases7D"         ? "NewCases7DayAvg"
                             : series == "NewCases7DActual" ? "ActualNewCases7D"
                                                            : "ActiveCases";
        std::vector<double> expected;
        for (int pos = 0; pos < m_vic2020->rowCount(); ++pos)
            if (cell(*m_vic2020, pos, yField))
                expected.push_back(*cell(*m_vic2020, pos, showDate ? "Date" : "DayNo"));
        const std::vector<double> xs = xValues(s);
        QCOMPARE(xs.size(), expected.size());
        for (size_t i = 0; i < xs.size(); ++i) {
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

        m_chart->ShowPredictChart(settings(item, showDate, true, true));
        QVERIFY(m_chart->logScale());
        QAbstractSeries* s = seriesNamed(*m_chart, series);
        QVERIFY(s);
        QCOMPARE(m_chart->chart()->axes(Qt::Vertical, s).first()->type(), QAbstractAxis::AxisTypeLogValue);
        QCOMPARE(m_chart->pointCount(series), positive);
        for (double y : yValues(s)) QVERIFY(y > 0);

        m_chart->ShowPredictChart(settings(item, showDate, true, false));
        QVERIFY(!m_chart->logScale());
        QCOMPARE(m_chart->chart()->axes(Qt::Vertical, s).first()->type(), QAbstractAxis::AxisTypeValue);
        QCOMPARE(m_chart->pointCount(series), withValue);
    }

    void reportedSeriesHasPointsOnlyOnReportedDays() {
        PredictionChart chart;
        chart.setTable(m_vic2021.get());
        chart.ShowPredictChart(settings(3));
        std::vector<double> reportedDays;
        for (int pos = 0; pos < m_vic2021->rowCount(); ++pos)
            if (cell(*m_vic2021, pos, "ActualActiveCases"))
                reportedDays.push_back(*cell(*m_vic2021, pos, "DayNo"));
        QVERIFY(!reportedDays.empty() && reportedDays.size() < 100);
        QCOMPARE(chart.pointCount("ActiveActual"), int(reportedDays.size()));
        QCOMPARE(xValues(seriesNamed(chart, "ActiveActual")), reportedDays);
        QCOMPARE(chart.pointCount("ActiveCases"), 201);
    }

    void valueLabelsPrintWholeNumbersInFull() {
        PredictionChart chart;
        chart.setTable(m_vic2021.get());
        chart.ShowPredictChart(settings(7));
        const QStringList labels = chart.pointLabels("Series3");
        const std::vector<double> ys = yValues(seriesNamed(chart, "Series3"));
        QCOMPARE(labels.size(), qsizetype(ys.size()));
        QVERIFY2(*std::max_element(ys.begin(), ys.end()) >= 1e5, "some counts need six digits or more");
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
        const int reported = chart.pointCount("ActiveActual");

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
        QCOMPARE(chart.pointCount("Inpatients"), rowsWith(*table, "Inpatient", logScale));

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
        QCOMPARE(chart->pointCount("NewCases7D"), 201);

        chart->setTable(second.get());
        QCOMPARE(chart->pointCount("NewCases7D"), 41);
        fillPredictTable(*first, presetRun(3, 100));
        QCOMPARE(chart->pointCount("NewCases7D"), 41);

        chart->setTable(nullptr);
        QCOMPARE(chart->pointCount("NewCases7D"), 0);
        QCOMPARE(chart->visibleSeries(), QStringList{"NewCases7D"});

        // Neither table may call into a chart that is gone.
        chart->setTable(second.get());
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
                const QRgb pixel = image.pixel(x, y) | 0xff000000u;
                colours.insert(pixel);
                if (pixel == barColour) ++barPixels;
            }
        QVERIFY2(barPixels > 2000, qPrintable(QString::number(barPixels)));
        QVERIFY(colours.size() > 50);
    }

    void cleanupTestCase() {
        m_chart.reset();
        m_vic2020.reset();
        m_vic2021.reset();
    }
};

}  // namespace morvane

QTEST_MAIN(morvane::PredictionChartTest)
#include "prediction_chart_test.moc"
