#pragma once

#include "chart_overlay.h"

#include <QColor>
#include <QList>
#include <QLocale>
#include <QMargins>
#include <QPointF>
#include <QStringList>

namespace morvane {

/// The legend's list of a lone series' values, beside the plot at its right: as many of the
/// series' values as the plot's height has lines for, from the first day on, each with its day
/// or date. The list takes its room from the plot, which grows back when it goes.
class ValueListOverlay {
public:
    explicit ValueListOverlay(QChart* chart);
    ~ValueListOverlay();
    ValueListOverlay(const ValueListOverlay&) = delete;
    ValueListOverlay& operator=(const ValueListOverlay&) = delete;

    /// Lists `points` (nullptr: none) in `colour`: X as days or, with `dates`, as ms formatted by
    /// `dateFormat`; Y as `labelLocale` writes chart values. Makes room for the list.
    void layout(const QList<QPointF>* points, const QColor& colour, bool dates, const QString& dateFormat,
                const QLocale& labelLocale);
    /// The values listed, in day order.
    const QStringList& values() const { return m_values; }

private:
    void paint(QPainter* painter) const;

    QChart* m_chart;
    QMargins m_baseMargins;
    QStringList m_values;  ///< the values that fit, in day order
    QStringList m_days;    ///< their days or dates
    QColor m_colour;
    double m_width = 0;
    OverlayItem* m_item = nullptr;
};

}  // namespace morvane
