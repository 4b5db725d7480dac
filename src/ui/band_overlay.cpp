#include "band_overlay.h"

#include <QChart>
#include <QPainter>
#include <QPolygonF>

#include <algorithm>

namespace morvane {

BandOverlay::BandOverlay(QChart* chart, Frame frame) : m_frame(std::move(frame)) {
    m_item = new OverlayItem(chart, [this](QPainter* p) { paint(p); });
    m_item->setZValue(3.5);  // above the grid, below the series
}

BandOverlay::~BandOverlay() {
    delete m_item;
}

void BandOverlay::set(std::vector<double> day, std::vector<double> low, std::vector<double> high) {
    m_day = std::move(day);
    m_low = std::move(low);
    m_high = std::move(high);
    m_item->update();
}

std::pair<double, double> BandOverlay::at(int i) const {
    return {m_low[static_cast<size_t>(i)], m_high[static_cast<size_t>(i)]};
}

void BandOverlay::paint(QPainter* painter) const {
    if (m_day.empty()) return;
    const std::optional<OverlayFrame> frame = m_frame();
    // A day's place on the X axis: its number, or its date (one row a day from the first row's).
    if (!frame || !frame->xOfDay(0)) return;
    auto place = [&](double day, double y) {
        return frame->map(QPointF(*frame->xOfDay(day), frame->log ? std::max(y, frame->yRef) : y));
    };
    QPolygonF shape;
    for (size_t i = 0; i < m_day.size(); ++i) shape.append(place(m_day[i], m_high[i]));
    for (size_t i = m_day.size(); i-- > 0;) shape.append(place(m_day[i], m_low[i]));
    QColor fill = frame->ink;
    fill.setAlpha(70);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawPolygon(shape);
}

}  // namespace morvane
