/*
 * Draws a run's events on a chart through two overlay items created on it. The lower item shades
 * day spans and can draw a dashed line at y = 1; the upper one draws the shading key, a vertical
 * line for each marker and the marker labels, stacked in rows. Both paint callbacks ask the frame
 * function for the current mapping each time, and nothing is drawn while it returns none.
 * setEvents and update repaint both layers, and drawn reports the same spans and markers as chart
 * x values without painting.
 */
#include "event_overlay.h"

#include <QChart>
#include <QFontMetricsF>
#include <QPainter>

#include <vector>

namespace morvane {

namespace {

constexpr double kEventFontSize = 8;  // points: the event labels and the capacity key

}  // namespace

EventOverlay::EventOverlay(QChart* chart, ChartLook look, Frame frame)
    : m_look(look), m_frame(std::move(frame)) {
    m_spans = new OverlayItem(chart, [this](QPainter* p) { paintSpans(p); });
    m_spans->setZValue(3.4);  // above the grid, below the band and the series
    m_markers = new OverlayItem(chart, [this](QPainter* p) { paintMarkers(p); });
    m_markers->setZValue(99);
}

// The items hold lambdas that capture this, so they are deleted together with the overlay that
// created them.
EventOverlay::~EventOverlay() {
    delete m_spans;
    delete m_markers;
}

void EventOverlay::setEvents(std::optional<RunEvents> events) {
    m_events = std::move(events);
    update();
}

void EventOverlay::setArea(const QRectF& area) {
    m_spans->setArea(area);
    m_markers->setArea(area);
}

void EventOverlay::update() {
    m_spans->update();
    m_markers->update();
}

void EventOverlay::paintSpans(QPainter* painter) const {
    const std::optional<OverlayFrame> frame = m_frame();
    if (!frame) return;
    const QRectF area = frame->chart->plotArea();
    // The line at 1 is drawn whenever it is asked for, even while events are not shown; only the
    // spans below need shown().
    if (m_unitLine) {
        const QPointF at = frame->map(QPointF(0, 1));
        QPen pen(m_look == ChartLook::Screen ? QColor(220, 220, 220) : QColor(40, 40, 40));
        pen.setStyle(Qt::DashLine);
        pen.setWidthF(1.2);
        painter->setPen(pen);
        painter->drawLine(QPointF(area.left(), at.y()), QPointF(area.right(), at.y()));
    }
    if (!shown()) return;
    const auto fill = [&](const std::vector<DaySpan>& spans, QColor colour) {
        for (const DaySpan& span : spans) {
            // A span covers whole days, so its edges sit half a day outside its first and last
            // day: days 10 to 12 shade from 9.5 to 12.5.
            const auto x1 = frame->xOfDay(span.first - 0.5), x2 = frame->xOfDay(span.last + 0.5);
            if (!x1 || !x2) return;
            // yRef is only there to get a pixel column; the rectangle then runs the plot area's
            // full height.
            const double left = frame->map(QPointF(*x1, frame->yRef)).x();
            const double right = frame->map(QPointF(*x2, frame->yRef)).x();
            painter->fillRect(QRectF(QPointF(left, area.top()), QPointF(right, area.bottom())), colour);
        }
    };
    fill(m_events->overTracing, QColor(255, 165, 0, m_look == ChartLook::Screen ? 45 : 60));
    fill(m_events->overBeds, QColor(230, 40, 40, m_look == ChartLook::Screen ? 60 : 60));
}

void EventOverlay::paintMarkers(QPainter* painter) const {
    const std::optional<OverlayFrame> frame = m_frame();
    if (!frame || !shown()) return;
    QFont font = frame->chart->font();
    font.setPointSizeF(kEventFontSize);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF area = frame->chart->plotArea();
    const QColor ink = m_look == ChartLook::Screen ? QColor(235, 235, 235) : QColor(20, 20, 20);
    const QColor triggerInk = m_look == ChartLook::Screen ? QColor(255, 200, 80) : QColor(150, 80, 0);

    // The key to the shaded spans, at the plot's top left.
    double keyBottom = area.top() + 2;
    // Each non-empty span list adds one key line (a box in its colour at alpha 160, then its text)
    // and moves keyBottom down by one line spacing, so the labels below start under the key.
    const auto key = [&](const std::vector<DaySpan>& spans, QColor colour, const QString& text) {
        if (spans.empty()) return;
        const double box = metrics.ascent() * 0.8;
        colour.setAlpha(160);
        painter->fillRect(QRectF(area.left() + 4, keyBottom + (metrics.height() - box) / 2, box, box),
                          colour);
        painter->setPen(ink);
        painter->drawText(QPointF(area.left() + 8 + box, keyBottom + metrics.ascent()), text);
        keyBottom += metrics.lineSpacing();
    };
    key(m_events->overTracing, QColor(255, 165, 0), QStringLiteral("Cases over the tracing capacity"));
    key(m_events->overBeds, QColor(230, 40, 40), QStringLiteral("Inpatients over the bed capacity"));

    // A marker's line runs the plot's height; the lines go first, so that no line crosses a label.
    struct Placed {
        double x;
        const RunMarker* marker;
    };
    std::vector<Placed> placed;
    for (const RunMarker& m : m_events->markers) {
        const auto x = frame->xOfDay(m.day);
        if (!x) return;
        const double px = frame->map(QPointF(*x, frame->yRef)).x();
        // A marker whose pixel falls more than half a pixel outside the plot area gets neither a
        // line nor a label.
        if (px < area.left() - 0.5 || px > area.right() + 0.5) continue;
        const bool trigger = m.kind == RunMarker::Kind::Trigger;
        QPen pen(trigger ? triggerInk : ink);
        pen.setStyle(trigger ? Qt::DotLine : Qt::DashLine);
        pen.setWidthF(1.2);
        painter->setPen(pen);
        painter->drawLine(QPointF(px, area.top()), QPointF(px, area.bottom()));
        placed.push_back({px, &m});
    }
    // Each label goes in the first row where it meets no other.
    std::vector<double> rowEnds;
    for (const Placed& p : placed) {
        const bool trigger = p.marker->kind == RunMarker::Kind::Trigger;
        const QString text = QString::fromStdString(p.marker->label);
        const double width = metrics.horizontalAdvance(text) + 6;
        // Labels near the right edge go to the left of their line.
        const double left = p.x + width + 3 > area.right() ? p.x - width - 3 : p.x + 3;
        size_t row = 0;
        while (row < rowEnds.size() && rowEnds[row] > left) ++row;
        if (row == rowEnds.size()) rowEnds.push_back(0);
        rowEnds[row] = left + width;
        // Rows stack downward from just under the key, one line spacing apart.
        const QRectF box(left, keyBottom + 2 + static_cast<double>(row) * metrics.lineSpacing(), width,
                         metrics.height());
        const QColor back =
            m_look == ChartLook::Screen ? QColor(30, 30, 30, 200) : QColor(255, 255, 255, 230);
        painter->fillRect(box, back);
        painter->setPen(trigger ? triggerInk : ink);
        painter->drawText(box, Qt::AlignCenter, text);
    }
}

PredictionChart::DrawnEvents EventOverlay::drawn(const OverlayFrame& frame) const {
    PredictionChart::DrawnEvents drawn;
    if (!shown()) return drawn;
    // Markers and span edges whose days have no x in the frame are left out of the result.
    for (const RunMarker& m : m_events->markers)
        if (const auto x = frame.xOfDay(m.day)) drawn.markers.append({*x, QString::fromStdString(m.label)});
    const auto spans = [&](const std::vector<DaySpan>& from, QList<std::pair<double, double>>& to) {
        for (const DaySpan& span : from) {
            const auto x1 = frame.xOfDay(span.first - 0.5), x2 = frame.xOfDay(span.last + 0.5);
            if (x1 && x2) to.append({*x1, *x2});
        }
    };
    spans(m_events->overTracing, drawn.overTracing);
    spans(m_events->overBeds, drawn.overBeds);
    return drawn;
}

}  // namespace morvane
