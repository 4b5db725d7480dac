#pragma once

#include <QColor>
#include <QGraphicsItem>
#include <QRectF>

#include <functional>
#include <optional>

class QAbstractSeries;
class QChart;

namespace morvane {

/// Where an overlay of a chart draws: the chart, the series whose axes place its points (and its
/// colour), the value along the X axis (0, or a log axis' floor, below which nothing shows) and
/// the place of a day number on the X axis.
struct OverlayFrame {
    QChart* chart = nullptr;
    const QAbstractSeries* series = nullptr;
    QColor ink;
    bool log = false;
    double yRef = 0;
    std::function<std::optional<double>(double day)> xOfDay;

    /// A point of the plot in the chart's coordinates.
    QPointF map(const QPointF& value) const;
};

/// A layer over an area of a chart (the plot area, the legend's list of values) that a function
/// paints; the chart's own point labels print large values in exponent form, and it has no bands
/// or markers.
class OverlayItem : public QGraphicsItem {
public:
    using Painter = std::function<void(QPainter*)>;
    OverlayItem(QGraphicsItem* parent, Painter paint);

    QRectF boundingRect() const override { return m_area; }
    /// The area drawn over; it is drawn again.
    void setArea(const QRectF& area);
    void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override;

private:
    Painter m_paint;
    QRectF m_area;
};

}  // namespace morvane
