/*
 * Draws extra layers over a chart: OverlayItem clips a caller's paint function to the area given
 * to setArea, and OverlayFrame maps plot values to chart positions for such functions.
 */
#include "chart_overlay.h"

#include <QChart>
#include <QPainter>

namespace morvane {

QPointF OverlayFrame::map(const QPointF& value) const {
    // QChart::mapToPosition takes a non-const series, hence the cast.
    return chart->mapToPosition(value, const_cast<QAbstractSeries*>(series));
}

OverlayItem::OverlayItem(QGraphicsItem* parent, Painter paint)
    : QGraphicsItem(parent), m_paint(std::move(paint)) {
    // With no mouse buttons accepted, clicks reach the items below; z value 100 draws it over
    // sibling items with lower values.
    setAcceptedMouseButtons(Qt::NoButton);
    setZValue(100);
}

void OverlayItem::setArea(const QRectF& area) {
    if (area != m_area) {
        // Qt needs this before the bounding rectangle changes, so the scene drops the old area.
        prepareGeometryChange();
        m_area = area;
    }
    // Repaints even when the area is unchanged, so new content shows.
    update();
}

void OverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    painter->save();
    // The clip keeps the paint function inside the area; save and restore keep the clip from
    // leaking to later painting.
    painter->setClipRect(m_area);
    m_paint(painter);
    painter->restore();
}

}  // namespace morvane
