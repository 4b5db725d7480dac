#pragma once

#include "model/day_row.h"
#include "model/scenario.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QSpinBox;

namespace morvane {

class PredictionChart;
class Workspace;

/// The chart figure of a chart parameter item (rdgpChartParam's index).
PredictField chartFigure(int item);

/// "Show fit band" (chbxFitBand) with the number of best fits it spans (spnFitBandCount, 20 at
/// first): the lowest to highest of the chart's figure over the best rows of the last search, each
/// run over the current inputs, handed to the chart to shade behind the projection.
class FitBandControl : public QWidget {
    Q_OBJECT
public:
    /// `inputs` gives the current scenario, `item` the chart parameter shown.
    FitBandControl(Workspace& workspace, PredictionChart& chart, std::function<Scenario()> inputs,
                   std::function<int()> item, QWidget* parent = nullptr);

    /// Recomputes the band (or clears it when off) and hands it to the chart.
    void refresh();

private:
    Workspace& m_workspace;
    PredictionChart& m_chart;
    std::function<Scenario()> m_inputs;
    std::function<int()> m_item;
    QCheckBox* m_show = nullptr;
    QSpinBox* m_count = nullptr;
};

}  // namespace morvane
