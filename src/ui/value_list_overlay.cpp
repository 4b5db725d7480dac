/*
 * Draws a list of one series' points beside a chart's plot. layout turns the points into day and
 * value texts, as many as the plot's height fits. It widens the chart's right margin by the width
 * those texts need and places the overlay item in that room. The item calls back into paint, which
 * draws each line as a colour box, the day at the left and the value at the right. Margins are
 * always computed from those the chart had when the overlay was made.
 */
#include "value_list_overlay.h"

#include "chart_points.h"

#include <QChart>
#include <QDateTime>
#include <QFontMetricsF>
#include <QLegend>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

constexpr double kValueFontSize = 7;  // points, as the value labels beside the points

}  // namespace

ValueListOverlay::ValueListOverlay(QChart* chart) : m_chart(chart), m_baseMargins(chart->margins()) {
    // The item draws by calling back into paint; the destructor deletes it.
    m_item = new OverlayItem(chart, [this](QPainter* p) { paint(p); });
}

ValueListOverlay::~ValueListOverlay() {
    delete m_item;
}

void ValueListOverlay::layout(const QList<QPointF>* points, const QColor& colour, bool dates,
                              const QString& dateFormat, const QLocale& labelLocale) {
    m_values.clear();
    m_days.clear();
    m_colour = colour;
    double width = 0;
    const QRectF area = m_chart->plotArea();
    QFont font = m_chart->font();
    font.setPointSizeF(kValueFontSize);
    const QFontMetricsF metrics(font);
    if (points) {
        // As many values as the plot's height has lines for, from the first day on.
        const qsizetype fit =
            static_cast<qsizetype>(std::max(0.0, std::floor(area.height() / metrics.lineSpacing())));
        const qsizetype count = std::min(fit, points->size());
        double dayWidth = 0, valueWidth = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const QPointF& p = points->at(i);
            m_values.append(chartLabel(p.y(), labelLocale));
            m_days.append(
                dates ? QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(p.x())).toString(dateFormat)
                      : chartLabel(p.x(), labelLocale));
            dayWidth = std::max(dayWidth, metrics.horizontalAdvance(m_days.constLast()));
            valueWidth = std::max(valueWidth, metrics.horizontalAdvance(m_values.constLast()));
        }
        // The width is the swatch's room (one font height) plus the widest day, the widest value
        // and 24 px of padding. With no points it stays 0, and the margin goes back to its base.
        if (count > 0) width = std::ceil(metrics.height() + dayWidth + valueWidth + 24);
    }
    // Margins are set only when the width changes.
    if (width != m_width) {
        m_width = width;
        QMargins margins = m_baseMargins;
        margins.setRight(m_baseMargins.right() + static_cast<int>(width));
        m_chart->setMargins(margins);
    }
    // The plot area is read again, because the margin change above moves its right edge.
    const QRectF plot = m_chart->plotArea();
    m_item->setVisible(!m_values.isEmpty());
    // The list starts 8 px right of the plot.
    m_item->setArea(m_values.isEmpty() ? QRectF()
                                       : QRectF(plot.right() + 8, plot.top(), m_width - 8, plot.height()));
}

void ValueListOverlay::paint(QPainter* painter) const {
    if (m_values.isEmpty()) return;
    QFont font = m_chart->font();
    font.setPointSizeF(kValueFontSize);
    painter->setFont(font);
    const QFontMetricsF metrics(font);
    const QRectF area = m_item->boundingRect();
    // The swatch is a square, 80% of the font's ascent, rounded down.
    const double box = std::floor(metrics.ascent() * 0.8);
    for (qsizetype i = 0; i < m_values.size(); ++i) {
        const QRectF line(area.left(), area.top() + static_cast<double>(i) * metrics.lineSpacing(),
                          area.width(), metrics.lineSpacing());
        painter->fillRect(QRectF(line.left(), line.center().y() - box / 2, box, box), m_colour);
        painter->setPen(m_chart->legend()->labelColor());
        painter->drawText(line.adjusted(box + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_days.at(i));
        painter->drawText(line.adjusted(0, 0, -4, 0), Qt::AlignRight | Qt::AlignVCenter, m_values.at(i));
    }
}

}  // namespace morvane
