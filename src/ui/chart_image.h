#pragma once

#include <QString>

class QWidget;

namespace morvane {

class Dialogs;

/// Asks where to save a picture of a chart and writes it as the chart now shows it, at its size
/// on screen: PNG, or SVG for a name ending in .svg. Written as every output of the program is; a
/// failed write raises "Unable to write to PATH: reason".
void saveChartImage(QWidget& chart, Dialogs& dialogs, QWidget* parent, const QString& initialName);

/// Writes a chart's picture to `path` (PNG, or SVG for a name ending in .svg).
void writeChartImage(QWidget& chart, const QString& path);

}  // namespace morvane
