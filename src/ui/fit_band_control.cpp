/*
 * Shows a checkbox and a count of best fits, and hands the chart a band from the lowest to the
 * highest of its chosen figure over the best rows of the workspace's results. Each toggle, count
 * change or finished search recomputes the band. The band is run from the inputs and chart item
 * the callbacks give at that moment. When the box is unchecked, or the results lack the expected
 * fields, the chart gets the default, empty band.
 */
#include "fit_band_control.h"

#include "core/error.h"
#include "prediction_chart.h"
#include "tuning/fit_band.h"
#include "workspace.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QSpinBox>

#include <array>
#include <vector>

namespace morvane {

// Maps a chart item to the figure it shows; an item outside 0 to 7, such as -1 or 8, falls back to
// the 7-day mean of new cases.
PredictField chartFigure(int item) {
    // In the order of chartParameterItems().
    static constexpr std::array<PredictField, 8> kFigures = {
        PredictField::NewCases7DayAvg, PredictField::Admissions, PredictField::Infectious,
        PredictField::ActiveCases,     PredictField::Inpatient,  PredictField::Deaths7DAvg,
        PredictField::Died,            PredictField::CumulativeCases};
    return kFigures[static_cast<size_t>(item >= 0 && item < 8 ? item : 0)];
}

FitBandControl::FitBandControl(Workspace& workspace, PredictionChart& chart, std::function<Scenario()> inputs,
                               std::function<int()> item, QWidget* parent)
    : QWidget(parent), m_workspace(workspace), m_chart(chart), m_inputs(std::move(inputs)), m_item(std::move(item)) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    m_show = new QCheckBox(QStringLiteral("Show fit band"), this);
    m_show->setObjectName(QStringLiteral("chbxFitBand"));
    m_show->setToolTip(QStringLiteral("Shade the lowest to highest of the chart's figure over the best fits of "
                                      "the last search"));
    m_count = new QSpinBox(this);
    m_count->setObjectName(QStringLiteral("spnFitBandCount"));
    m_count->setRange(2, 1000);
    m_count->setValue(20);
    m_count->setSuffix(QStringLiteral(" best"));
    row->addWidget(m_show);
    row->addWidget(m_count);
    row->addStretch(1);
    connect(m_show, &QCheckBox::toggled, this, &FitBandControl::refresh);
    connect(m_count, &QSpinBox::valueChanged, this, &FitBandControl::refresh);
    // A new search changes which rows are best, so the band is rebuilt.
    connect(&m_workspace, &Workspace::searchFinished, this, &FitBandControl::refresh);
}

void FitBandControl::refresh() {
    FitBand band;
    if (m_show->isChecked()) {
        try {
            std::vector<ModelRow> rows;
            for (const int pos : bestPositions(m_workspace.models(), m_count->value()))
                rows.push_back(modelRowAt(m_workspace.models(), pos));
            RunOptions options;
            options.format = m_workspace.format();
            // The inputs and the chart item are read only now, so the band follows the current
            // scenario and the figure in view.
            band = fitBand(m_inputs(), rows, chartFigure(m_item()), options);
        } catch (const Error&) {
            band = {};  // results without the expected fields: no band
        }
    }
    // The band is moved from, which is fine because it is not used after this call.
    m_chart.setBand(std::move(band.day), std::move(band.low), std::move(band.high));
}

}  // namespace morvane
