#pragma once

#include "chart_points.h"
#include "model/day_row.h"
#include "prediction_chart.h"

#include <QList>
#include <QPointF>

#include <optional>
#include <vector>

class QAbstractAxis;
class QChart;
class QLineSeries;

namespace morvane {

/// The pinned runs over the prediction chart: each a dashed line, in its own colour, of the figure
/// the current run's projection shows.
class PinLines {
public:
    explicit PinLines(ChartLook look) : m_look(look) {}
    ~PinLines();
    PinLines(const PinLines&) = delete;
    PinLines& operator=(const PinLines&) = delete;

    /// The runs to draw (their lines are taken out of `chart` first).
    void set(QChart* chart, std::vector<ChartPin> pins);
    bool empty() const { return m_lines.empty(); }
    /// The runs as given.
    std::vector<ChartPin> pins() const;

    /// Reads the points of `figure` (none: nothing) for the X axis in dates (ms) or days, a log
    /// axis leaving out values at or below zero, and takes in what the lines show.
    void build(std::optional<PredictField> figure, bool dates, bool log, PlotExtent& extent);
    /// Puts the lines into `chart` on the axes, after the series already in it.
    void attach(QChart* chart, QAbstractAxis* x, QAbstractAxis* y);
    /// Takes the lines out of `chart`.
    void detach(QChart* chart);

    /// The names of the lines in the chart.
    QStringList names() const;
    /// The points of pinned run `index` as drawn (none for an unknown index).
    QList<QPointF> points(int index) const;

private:
    struct Line {
        ChartPin pin;
        QLineSeries* series = nullptr;
        bool inChart = false;
        QList<QPointF> points;  // as drawn
        bool pushed = false;    // the series holds the points
        // What the points were read for: a pinned run's rows never change, so only a new figure or
        // axis makes them again.
        std::optional<PredictField> builtFor;
        bool built = false;
        bool builtDates = false, builtLog = false;
        bool anyX = false;
        double xLo = 0, xHi = 0;  // the days with a value, drawn or not
    };

    ChartLook m_look;
    std::vector<Line> m_lines;
};

}  // namespace morvane
