#pragma once

#include "core/regional_format.h"
#include "core/table.h"
#include "model/scenario.h"

#include <QWidget>

#include <functional>

class QChart;
class QChartView;
class QLabel;
class QLineSeries;
class QScatterSeries;

namespace morvane {

/// How sure the search's best fit is, beside its results: its mean error in plain words
/// (lblFitQuality) and its projected 7-day mean of new cases drawn over the reported ones it was
/// fitted to (chtBestFit).
class BestFitPanel : public QWidget {
    Q_OBJECT
public:
    /// `inputs` gives the scenario the best row's inputs are written into for its run.
    BestFitPanel(const Table& cdsModels, const Table& cdsActuals, std::function<Scenario()> inputs,
                 const RegionalFormat& fmt, QWidget* parent = nullptr);

    /// Finds the best row again, runs it and redraws.
    void refresh();
    /// What the label says.
    QString qualityText() const;
    /// Says, or no longer says, that the results are partial: the search that made them stopped
    /// early. Emptied results are never partial.
    void setPartial(bool partial);
    /// While held (a search is adding rows in batches), changes of the tables wait: the best row
    /// is found and run once, when the hold ends.
    void setHeld(bool held);

private:
    void tablesChanged();

    bool m_held = false;
    bool m_stale = false;
    bool m_partial = false;
    const Table& m_models;
    const Table& m_actuals;
    std::function<Scenario()> m_inputs;
    RegionalFormat m_format;
    Table::Subscription m_subscription, m_actualsSubscription;
    QLabel* m_quality = nullptr;
    QChartView* m_view = nullptr;
    QScatterSeries* m_target = nullptr;
    QLineSeries* m_projection = nullptr;
};

}  // namespace morvane
