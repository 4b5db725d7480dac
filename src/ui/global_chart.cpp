/*
 * Plots one measure of a region's table over time on a QtCharts chart. Nine line series are made
 * once and kept; ShowGlobalChart removes the one shown, picks the series for the chosen item,
 * switches the left axis between linear and log, attaches the series and reloads it. reload reads
 * Date and the series' field from every row, sorts by day, drops non-positive values on a log
 * axis, splits the line into runs through BrokenLine, and fits the axes. Impl's visible and
 * inChart track which series the chart owns, and the destructor deletes the others.
 */
#include "global_chart.h"

#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QLegend>
#include <QLineSeries>
#include <QLogValueAxis>
#include <QValueAxis>
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "broken_line.h"
#include "chart_axes.h"
#include "chart_points.h"
#include "core/table.h"

namespace morvane {

namespace {

// name is the series' object name, which visibleSeries, points, lineRuns and seriesTitle match on.
// title is the name the series shows.
struct SeriesDef {
    const char* name;
    const char* title;
    const char* field;  // the Y field of cdsOwidData
    QRgb colour;
};

// clang-format off
constexpr std::array<SeriesDef, 9> kSeries = {{
    {"Series7", "New Cases", "NewCasesSmoothed", qRgb(100, 180, 255)},
    {"Series8", "New Deaths", "NewDeathsSmoothed", qRgb(236, 63, 19)},
    {"Series9", "Cumulative Deaths", "CumulativeDeaths", qRgb(170, 130, 210)},
    {"Series10", "New Cases Per Million", "NewCasesPerMillionSmoothed", qRgb(255, 170, 60)},
    {"Series11", "Daily Deaths per Million", "NewDeathsPerMillionSmoothed", qRgb(255, 120, 180)},
    {"Series12", "Tests per Thousand", "NewTestsPerThousandSmoothed", qRgb(78, 201, 176)},
    {"Series13", "Positive test rate", "PositiveTestRate", qRgb(255, 215, 0)},
    {"Series14", "Cumulative Deaths Per Million", "CumDeathsPerMillion", qRgb(200, 90, 90)},
    {"Series15", "Cumulative cases per Million", "CumCasesPerMillion", qRgb(86, 156, 214)},
}};
// clang-format on

/// One item of the measure group: its caption, the series it shows and its titles.
struct ItemDef {
    // series is an index into kSeries. An item's index in kItems is the item number that
    // ShowGlobalChart takes.
    const char* caption;
    int series;
    const char* title;
    const char* leftTitle;
};

// clang-format off
constexpr std::array<ItemDef, 8> kItems = {{
    {"New cases", 0, "daily new cases (smoothed)", "daily new cases"},
    {"New cases per mill.", 3, "daily new cases per million population", "daily new cases per million"},
    {"New deaths", 1, "Daily deaths", "daily deaths"},
    {"New deaths per mill.", 4, "Daily deaths per million population", "deaths per million"},
    {"Total cases per mill.", 8, "Total cases per million population", "confirmed cases per million"},
    {"Total deaths per mill.", 7, "Total deaths per million population", "cumulative deaths per million"},
    {"New tests per thous.", 5, "New tests per thousand population", "tests"},
    {"Positive test rate", 6, "Positive test rate", "proportion of tests positive"},
}};
// clang-format on

const QString kInitialTitle = QStringLiteral("Imported data");
// The date format is day, two-digit month and four-digit year.
const QString kDateFormat = QStringLiteral("d/MM/yyyy");
// This is used to widen a date range that would otherwise be a single day.
constexpr double kMsPerDay = 86400000.0;

}  // namespace

QStringList globalChartItems() {
    QStringList items;
    // The captions are in kItems order, so a list index passed back to ShowGlobalChart picks the
    // matching item.
    for (const ItemDef& item : kItems) items << QString::fromUtf8(item.caption);
    return items;
}

struct GlobalChart::Impl {
    QChart* chart = nullptr;
    std::array<QLineSeries*, kSeries.size()> series{};
    // On a log axis the line breaks where values at or below zero are left out.
    std::array<std::unique_ptr<BrokenLine>, kSeries.size()> lines;
    // visible is −1 until the first ShowGlobalChart. inChart tells whether the chart currently
    // holds, and so owns, series[visible].
    int visible = -1;
    bool inChart = false;
    QDateTimeAxis* dateAxis = nullptr;
    QValueAxis* linearAxis = nullptr;
    QLogValueAxis* logAxis = nullptr;
    // This is whichever of the two left axes is currently in use, linear or log.
    QAbstractAxis* yAxis = nullptr;
    const Table* table = nullptr;

    void reload(int id, bool log);
    void removePieces();
    void applyRanges(const QList<QPointF>& points, double xMin, double xMax, bool log);
};

void GlobalChart::Impl::reload(int id, bool log) {
    QList<QPointF> points;
    std::vector<qsizetype> breaks;  // where a run of positive points starts
    // Starting with xMin above xMax means that, with no points, the date axis keeps its previous
    // range.
    double xMin = std::numeric_limits<double>::max(), xMax = std::numeric_limits<double>::lowest();
    if (table && table->isOpen()) {
        const int xField = table->fieldIndex("Date");
        const int yField = table->fieldIndex(kSeries[static_cast<size_t>(id)].field);
        const int rows = table->rowCount();
        if (xField >= 0 && yField >= 0) {
            points.reserve(rows);
            for (int pos = 0; pos < rows; ++pos) {
                const auto y = chartValue(table->valueAt(pos, yField));
                // Rows with no chartable value, or with no date, are skipped.
                if (!y) continue;
                const auto x = chartValue(table->valueAt(pos, xField));
                if (x) points.append(QPointF(localMs(*x), *y));
            }
        }
    }
    // The region's rows may come in any order; the line joins the days in order.
    sortByDay(points);
    if (!points.isEmpty()) {
        // The dates span every value, also those a log axis leaves out.
        xMin = points.constFirst().x();
        xMax = points.constLast().x();
    }
    // A log axis loses the whole series over one point at or below zero: such points are left
    // out, and the line breaks where they were.
    if (log) breaks = keepPositive(points);
    BrokenLine& line = *lines[static_cast<size_t>(id)];
    line.setRuns(points, breaks);
    line.place(chart, true, dateAxis, yAxis);
    applyRanges(points, xMin, xMax, log);
}

void GlobalChart::Impl::removePieces() {
    for (const auto& line : lines) line->release(chart);
}

void GlobalChart::Impl::applyRanges(const QList<QPointF>& points, double xMin, double xMax, bool log) {
    PlotExtent values;
    for (const QPointF& p : points) values.addValue(p.y());
    // A single day gets a range one day wide, so the axis never has equal ends.
    if (xMin <= xMax) {
        dateAxis->setRange(
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(xMin)),
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::max(xMax, xMin + kMsPerDay))));
    }
    // On a log axis every point kept is above zero.
    if (log)
        fitLogAxis(logAxis, logAxisFloor(values.anyY, values.yMin), values.anyY, values.yMax);
    else
        fitPlotAxis(linearAxis, values.anyY, values.yMin, values.yMax);
}

// Both left axes are added once and shown or hidden later, and the log axis starts hidden. The
// series are not added to the chart here, so this object owns them until one is shown.
GlobalChart::GlobalChart(QWidget* parent) : QChartView(parent), d(std::make_unique<Impl>()) {
    setObjectName(QStringLiteral("DBChartOwid"));
    QChart* c = chart();
    d->chart = c;
    c->setTheme(QChart::ChartThemeDark);
    c->setAnimationOptions(QChart::NoAnimation);
    c->setTitle(kInitialTitle);
    c->legend()->setVisible(false);
    setRenderHint(QPainter::Antialiasing);

    d->dateAxis = new QDateTimeAxis;
    d->dateAxis->setFormat(kDateFormat);
    d->dateAxis->setTitleText(QStringLiteral("Date"));
    d->dateAxis->setTickCount(7);
    d->linearAxis = new QValueAxis;
    d->linearAxis->setRange(0, 1);
    d->logAxis = new QLogValueAxis;
    d->logAxis->setBase(10);
    d->logAxis->setRange(1, 10);
    c->addAxis(d->dateAxis, Qt::AlignBottom);
    c->addAxis(d->linearAxis, Qt::AlignLeft);
    c->addAxis(d->logAxis, Qt::AlignLeft);
    d->logAxis->setVisible(false);
    d->dateAxis->setVisible(false);  // until there is a series to place
    d->yAxis = d->linearAxis;

    for (size_t id = 0; id < kSeries.size(); ++id) {
        auto* line = new QLineSeries;
        line->setObjectName(QString::fromUtf8(kSeries[id].name));
        line->setName(QString::fromUtf8(kSeries[id].title));
        QPen pen{QColor(kSeries[id].colour)};
        pen.setWidthF(2);
        line->setPen(pen);
        d->series[id] = line;
        d->lines[id] = std::make_unique<BrokenLine>(line);
    }
}

GlobalChart::~GlobalChart() {
    // Series out of the chart are ours; the chart deletes those it holds.
    for (size_t id = 0; id < d->series.size(); ++id)
        if (!(d->inChart && static_cast<int>(id) == d->visible)) delete d->series[id];
}

void GlobalChart::setTable(const Table* cdsOwidData) {
    d->table = cdsOwidData;
}

void GlobalChart::ShowGlobalChart(int item, bool logScale, const QString& region) {
    // An out-of-range item falls back to the first item.
    const ItemDef& def = kItems[item >= 0 && item < static_cast<int>(kItems.size()) ? item : 0];
    // Every series goes out, so that no stale point meets an axis of the other kind.
    d->removePieces();
    if (d->inChart) {
        d->chart->removeSeries(d->series[static_cast<size_t>(d->visible)]);
        d->inChart = false;
    }
    d->chart->legend()->setVisible(false);
    d->visible = def.series;
    d->chart->setTitle(QString::fromUtf8(def.title) + QStringLiteral(" for region ") + region);
    const QString leftTitle = QString::fromUtf8(def.leftTitle);
    d->linearAxis->setTitleText(leftTitle);
    d->logAxis->setTitleText(leftTitle);
    // The y axis is chosen before the series is attached, so the series is attached to the axis
    // that matches the scale.
    d->yAxis = logScale ? static_cast<QAbstractAxis*>(d->logAxis) : d->linearAxis;
    d->linearAxis->setVisible(!logScale);
    d->logAxis->setVisible(logScale);
    d->dateAxis->setVisible(true);

    QLineSeries* shown = d->series[static_cast<size_t>(def.series)];
    shown->clear();  // no stale point may meet an axis of the other kind
    d->chart->addSeries(shown);
    shown->attachAxis(d->dateAxis);
    shown->attachAxis(d->yAxis);
    d->inChart = true;
    // The ranges come last: attaching a series adjusts its axes.
    d->reload(def.series, logScale);
    setEnabled(true);
    show();
}

QStringList GlobalChart::visibleSeries() const {
    // The list is empty until a series has been shown; otherwise it has exactly one name.
    if (!d->inChart) return {};
    return {QString::fromUtf8(kSeries[static_cast<size_t>(d->visible)].name)};
}

QList<QPointF> GlobalChart::points(const QString& seriesName) const {
    QList<QPointF> points;
    // The runs are joined end to end, so the gaps left by dropped points disappear.
    for (const QList<QPointF>& run : lineRuns(seriesName)) points += run;
    return points;
}

QList<QList<QPointF>> GlobalChart::lineRuns(const QString& seriesName) const {
    // Series are matched by object name, and an unknown name gives no runs.
    for (size_t id = 0; id < d->series.size(); ++id) {
        if (d->series[id]->objectName() != seriesName) continue;
        return d->lines[id]->runs();
    }
    return {};
}

QString GlobalChart::seriesTitle(const QString& seriesName) const {
    for (QLineSeries* s : d->series)
        if (s->objectName() == seriesName) return s->name();
    return {};
}

QString GlobalChart::chartTitle() const {
    return d->chart->title();
}
QString GlobalChart::leftAxisTitle() const {
    return d->yAxis->titleText();
}
QString GlobalChart::bottomAxisTitle() const {
    return d->dateAxis->titleText();
}
QString GlobalChart::dateFormat() const {
    return d->dateAxis->format();
}
bool GlobalChart::logScale() const {
    // The scale is log exactly when the current y axis is the log axis.
    return d->yAxis == d->logAxis;
}
bool GlobalChart::legendVisible() const {
    return d->chart->legend()->isVisible();
}

}  // namespace morvane
