/*
 * Splits one line's points into runs: the first goes into the caller's series, each later run into
 * a piece series made once and then reused, and the point of any one-point run into a scatter
 * series of dots. setRuns only fills series; place adds or removes pieces and dots so the chart
 * holds exactly the used ones. Only a leading range of pieces is ever in the chart, which lets the
 * destructor delete just the rest.
 */
#include "broken_line.h"

#include <QChart>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QScatterSeries>

namespace morvane {

BrokenLine::BrokenLine(QLineSeries* line) : m_line(line) {}

BrokenLine::~BrokenLine() {
    // Pieces below m_inChart, and the dots while in the chart, belong to the chart and are left to
    // it.
    for (size_t i = static_cast<size_t>(m_inChart); i < m_pieces.size(); ++i) delete m_pieces[i];
    if (!m_dotsInChart) delete m_dots;
}

void BrokenLine::setRuns(const QList<QPointF>& points, const std::vector<qsizetype>& breaks) {
    // With 10 points and breaks {4, 7} there are three runs: points 0..3 in the line, 4..6 and
    // 7..9 in pieces.
    const size_t runs = breaks.size() + 1;
    QList<QPointF> lone;
    auto fill = [&](QLineSeries* target, size_t run) {
        const qsizetype from = run == 0 ? 0 : breaks[run - 1];
        const qsizetype to = run + 1 < runs ? breaks[run] : points.size();
        target->replace(runs == 1 ? points : points.mid(from, to - from));
        if (to - from == 1) lone.append(points.at(from));
    };
    fill(m_line, 0);
    // Pieces are only ever added, never deleted, while the BrokenLine lives.
    while (m_pieces.size() < runs - 1) {
        auto* piece = new QLineSeries;
        piece->setPen(m_line->pen());
        piece->setName(m_line->name());
        piece->setObjectName(m_line->objectName());
        m_pieces.push_back(piece);
    }
    for (size_t run = 1; run < runs; ++run) fill(m_pieces[run - 1], run);
    // Pieces that held a run last time but not now are emptied, not deleted.
    for (size_t i = runs - 1; i < static_cast<size_t>(m_inUse); ++i) m_pieces[i]->clear();
    m_inUse = static_cast<int>(runs - 1);
    // The dots are made the first time a lone point appears and replaced on every later call, even
    // with an empty list, so old dots vanish.
    if (!lone.isEmpty() && !m_dots) {
        m_dots = new QScatterSeries;
        m_dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        m_dots->setMarkerSize(m_line->pen().widthF() * 2.5);
        m_dots->setColor(m_line->pen().color());
        m_dots->setBorderColor(m_line->pen().color());
        m_dots->setName(m_line->name());
        m_dots->setObjectName(m_line->objectName());
    }
    if (m_dots) m_dots->replace(lone);
}

void BrokenLine::place(QChart* chart, bool shown, QAbstractAxis* x, QAbstractAxis* y) {
    auto add = [&](QAbstractSeries* series) {
        chart->addSeries(series);
        series->attachAxis(x);
        series->attachAxis(y);
        for (QLegendMarker* marker : chart->legend()->markers(series)) marker->setVisible(false);
    };
    // Pieces are added in order and removed from the end, keeping the chart's pieces a leading
    // range.
    const int wanted = shown ? m_inUse : 0;
    while (m_inChart < wanted) add(m_pieces[static_cast<size_t>(m_inChart++)]);
    while (m_inChart > wanted) chart->removeSeries(m_pieces[static_cast<size_t>(--m_inChart)]);
    const bool dots = shown && m_dots && m_dots->count() > 0;
    if (dots && !m_dotsInChart) add(m_dots);
    if (!dots && m_dotsInChart) chart->removeSeries(m_dots);
    m_dotsInChart = dots;
}

void BrokenLine::release(QChart* chart) {
    // Nothing is added when not shown, so the null axes are never attached; afterwards runs() and
    // pointCount() count only the line.
    place(chart, false, nullptr, nullptr);
    m_inUse = 0;
}

QList<QList<QPointF>> BrokenLine::runs() const {
    QList<QList<QPointF>> all{m_line->points()};
    for (int i = 0; i < m_inUse; ++i) all.append(m_pieces[static_cast<size_t>(i)]->points());
    return all;
}

qsizetype BrokenLine::pointCount() const {
    qsizetype count = m_line->count();
    for (int i = 0; i < m_inUse; ++i) count += m_pieces[static_cast<size_t>(i)]->count();
    return count;
}

}  // namespace morvane
