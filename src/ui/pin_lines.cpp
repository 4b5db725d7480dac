/*
 * Keeps one dashed QLineSeries per pinned run and moves it through three steps. build reads the
 * run's rows into points for the current figure and axis mode, and widens the plot extent. attach
 * copies the points into the series and adds it to the chart; detach takes it out again. Each Line
 * records what it was built for and whether its series already holds the points, so a redraw with
 * an unchanged figure and axes only re-adds extents. Ownership follows inChart: the chart deletes
 * the series it holds, and the destructor deletes the rest.
 */
#include "pin_lines.h"

#include "chart_points.h"

#include <QChart>
#include <QLineSeries>
#include <QPen>

#include <algorithm>

namespace morvane {

PinLines::~PinLines() {
    // Lines out of the chart are ours; the chart deletes those it holds.
    for (Line& l : m_lines)
        if (!l.inChart) delete l.series;
}

void PinLines::set(QChart* chart, std::vector<ChartPin> pins) {
    // Taking every series out of the chart first means the deletes below free series the chart no
    // longer holds.
    detach(chart);
    for (Line& l : m_lines) delete l.series;
    m_lines.clear();
    for (ChartPin& pin : pins) {
        Line line;
        line.series = new QLineSeries;
        QPen pen(pinColour(pin.colour, m_look));
        pen.setWidthF(2);
        // Long dashes tell a pinned run from the current one, and cost less to draw than short ones.
        pen.setDashPattern({8, 3});
        line.series->setPen(pen);
        line.series->setName(pin.name);
        line.series->setObjectName(QStringLiteral("Pinned%1").arg(pin.colour));
        // The colour and name are read for the pen and series before the pin is moved into the
        // line.
        line.pin = std::move(pin);
        m_lines.push_back(std::move(line));
    }
}

std::vector<ChartPin> PinLines::pins() const {
    std::vector<ChartPin> pins;
    for (const Line& l : m_lines) pins.push_back(l.pin);
    return pins;
}

void PinLines::build(std::optional<PredictField> figure, bool dates, bool log, PlotExtent& extent) {
    for (Line& p : m_lines) {
        // Points are read again only for a new figure, date mode or log mode. pushed is cleared so
        // that attach refills the series.
        if (!p.built || p.builtFor != figure || p.builtDates != dates || p.builtLog != log) {
            p.built = true;
            p.builtFor = figure;
            p.builtDates = dates;
            p.builtLog = log;
            p.pushed = false;
            p.points.clear();
            p.anyX = false;
            // With no figure the line keeps no points and no day span.
            if (figure)
                for (const DayRow& row : p.pin.rows) {
                    if (!row.has(*figure)) continue;
                    // With dates on, X is the row date in milliseconds from localMs; otherwise it
                    // is the day number.
                    const double x =
                        dates ? localMs(row.get(PredictField::Date)) : row.get(PredictField::DayNo);
                    const double y = row.get(*figure);
                    // The days span every value, also those a log axis leaves out.
                    p.xLo = p.anyX ? std::min(p.xLo, x) : x;
                    p.xHi = p.anyX ? std::max(p.xHi, x) : x;
                    p.anyX = true;
                    if (log && y <= 0) continue;
                    p.points.append(QPointF(x, y));
                }
        }
        // Every line's day span and drawn values are added to the extent on each call, whether or
        // not its points were rebuilt.
        if (p.anyX) extent.addDays(p.xLo, p.xHi);
        for (const QPointF& pt : p.points) extent.addValue(pt.y());
    }
}

void PinLines::attach(QChart* chart, QAbstractAxis* x, QAbstractAxis* y) {
    for (Line& p : m_lines) {
        if (!p.pushed) {
            // The series is refilled only after a rebuild, not on every attach.
            p.series->replace(p.points);
            p.pushed = true;
        }
        if (!p.inChart) {
            // A series gets attached to the given axes only when it enters the chart.
            chart->addSeries(p.series);
            p.series->attachAxis(x);
            p.series->attachAxis(y);
            p.inChart = true;
        }
    }
}

void PinLines::detach(QChart* chart) {
    for (Line& p : m_lines)
        if (p.inChart) {
            chart->removeSeries(p.series);
            p.inChart = false;
        }
}

QStringList PinLines::names() const {
    QStringList names;
    for (const Line& p : m_lines)
        if (p.inChart) names.append(p.series->name());
    return names;
}

QList<QPointF> PinLines::points(int index) const {
    if (index < 0 || index >= static_cast<int>(m_lines.size())) return {};
    // Returns what the series holds, which stays empty until attach has pushed the points.
    return m_lines[static_cast<size_t>(index)].series->points();
}

}  // namespace morvane
