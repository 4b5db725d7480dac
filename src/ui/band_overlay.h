#pragma once

#include "chart_overlay.h"

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace morvane {

/// The fit band over the prediction chart: per day number, the lowest and highest value of the
/// shown figure over the best fits, shaded in the projection's colour behind the series.
class BandOverlay {
public:
    using Frame = std::function<std::optional<OverlayFrame>()>;
    /// `frame` tells where to draw as the chart is now (none: nothing is drawn).
    BandOverlay(QChart* chart, Frame frame);
    ~BandOverlay();
    BandOverlay(const BandOverlay&) = delete;
    BandOverlay& operator=(const BandOverlay&) = delete;

    /// The band's days and their lowest and highest values (empty vectors: none).
    void set(std::vector<double> day, std::vector<double> low, std::vector<double> high);
    bool empty() const { return m_day.empty(); }
    int days() const { return static_cast<int>(m_day.size()); }
    std::pair<double, double> at(int i) const;
    const std::vector<double>& day() const { return m_day; }
    const std::vector<double>& low() const { return m_low; }
    const std::vector<double>& high() const { return m_high; }

    void setArea(const QRectF& area) { m_item->setArea(area); }
    void update() { m_item->update(); }

private:
    void paint(QPainter* painter) const;

    Frame m_frame;
    std::vector<double> m_day, m_low, m_high;
    OverlayItem* m_item = nullptr;
};

}  // namespace morvane
