#pragma once

#include "chart_overlay.h"
#include "model/run_events.h"
#include "prediction_chart.h"

#include <functional>
#include <optional>

namespace morvane {

/// The run's events over the prediction chart: the days over the tracing and the bed capacity
/// shaded behind the series (with the line at 1 of the R figure), and a line with a label where
/// each phase starts and each trigger fired, in front of them, with a key to the shading.
class EventOverlay {
public:
    using Frame = std::function<std::optional<OverlayFrame>()>;
    /// `frame` tells where to draw as the chart is now (none: nothing is drawn).
    EventOverlay(QChart* chart, ChartLook look, Frame frame);
    ~EventOverlay();
    EventOverlay(const EventOverlay&) = delete;
    EventOverlay& operator=(const EventOverlay&) = delete;

    void setEvents(std::optional<RunEvents> events);
    const std::optional<RunEvents>& events() const { return m_events; }
    /// Whether the events are asked for ("Show events").
    void setWanted(bool wanted) { m_wanted = wanted; }
    /// Whether the line at 1 is drawn.
    void setUnitLine(bool on) { m_unitLine = on; }
    bool unitLine() const { return m_unitLine; }
    /// True while the events are asked for and there are some.
    bool shown() const { return m_wanted && m_events.has_value(); }

    /// The plot area to draw over; both layers are drawn again.
    void setArea(const QRectF& area);
    void update();
    /// The events as drawn in `frame`.
    PredictionChart::DrawnEvents drawn(const OverlayFrame& frame) const;

private:
    void paintSpans(QPainter* painter) const;
    void paintMarkers(QPainter* painter) const;

    ChartLook m_look;
    Frame m_frame;
    std::optional<RunEvents> m_events;
    bool m_wanted = false;
    bool m_unitLine = false;
    OverlayItem* m_spans = nullptr;    ///< behind the series
    OverlayItem* m_markers = nullptr;  ///< in front of them
};

}  // namespace morvane
