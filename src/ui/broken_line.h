#pragma once

#include <QList>
#include <QPointF>

#include <vector>

class QAbstractAxis;
class QChart;
class QLineSeries;
class QScatterSeries;

namespace morvane {

/// A line drawn in runs, as on a log axis, where a line breaks at the values it leaves out: the
/// first run goes into the line's own series, each later run into a line of its own in the same
/// pen, and the points of runs of one, which no line shows, are dots.
///
/// A series taken out of a chart lately may still have its old drawing waiting to be deleted,
/// which any change of look would bring back: the pieces are made once, and only their points
/// change after that.
class BrokenLine {
public:
    /// `line` takes the first run; it stays the caller's.
    explicit BrokenLine(QLineSeries* line);
    /// Deletes the pieces no chart holds (a chart deletes those it holds).
    ~BrokenLine();
    BrokenLine(const BrokenLine&) = delete;
    BrokenLine& operator=(const BrokenLine&) = delete;

    /// Puts `points` into the runs; `breaks` says where each run after the first starts.
    void setRuns(const QList<QPointF>& points, const std::vector<qsizetype>& breaks);
    /// While `shown`, the pieces holding a run and the dots are in `chart` on the two axes (with
    /// no legend entry of their own); otherwise they are taken out.
    void place(QChart* chart, bool shown, QAbstractAxis* x, QAbstractAxis* y);
    /// Takes the pieces out of `chart`, holding no run until the next `setRuns`.
    void release(QChart* chart);

    /// The runs: the line's points, then each piece's.
    QList<QList<QPointF>> runs() const;
    /// The points of all runs.
    qsizetype pointCount() const;

private:
    QLineSeries* m_line;
    std::vector<QLineSeries*> m_pieces;
    int m_inUse = 0;    ///< pieces holding a run
    int m_inChart = 0;  ///< m_pieces[0 .. m_inChart) are in the chart
    QScatterSeries* m_dots = nullptr;
    bool m_dotsInChart = false;
};

}  // namespace morvane
