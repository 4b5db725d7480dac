#pragma once

#include <QSize>
#include <QString>

class QChartView;
class QPainter;
class QWidget;

namespace morvane {

class Dialogs;

/// The sizes a chart's picture may be drawn at, in pixels.
inline constexpr int kMinImageSide = 200;
inline constexpr int kMaxImageSide = 8000;

/// Asks where to save a picture of a chart and at what size (its size on screen to start with),
/// and writes it as the chart now shows it: PNG, or SVG for a name ending in .svg. Written as
/// every output of the program is; a failed write raises "Unable to write to PATH: reason".
void saveChartImage(QChartView& chart, Dialogs& dialogs, QWidget* parent, const QString& initialName);

/// Draws a chart laid out at `size` onto a painter whose device is at least that large. The chart
/// on screen is laid out at the size for the drawing only and keeps its own.
void renderChart(QChartView& chart, QPainter& painter, QSize size);

/// Writes a chart's picture to `path` (PNG, or SVG for a name ending in .svg) at `size` (the
/// chart's size on screen when empty).
void writeChartImage(QChartView& chart, const QString& path, QSize size = {});

}  // namespace morvane
