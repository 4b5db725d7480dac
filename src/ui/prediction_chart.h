#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

namespace morvane {

class Table;

/// What the four chart controls, the preset selector and the unknowns field say.
struct ChartSettings {
    int item = 0;              ///< the checked item of rdgpChartParam (0 to 7)
    bool showDate = true;      ///< chbxShowDate
    bool showActuals = true;   ///< chbxShowActuals
    bool logScale = false;     ///< chbxLogScale
    int presetIndex = 0;       ///< cmbScenario's index
    QString asymptomaticText;  ///< the text of edtAsymptomatic
};

/// The items of the chart parameter group, in order.
QStringList chartParameterItems();

/// The prediction chart DBChart1: sixteen series bound to the prediction table, of which at
/// most two are visible, chosen by ShowPredictChart.
class PredictionChart : public QChartView {
    Q_OBJECT
public:
    explicit PredictionChart(QWidget* parent = nullptr);
    ~PredictionChart() override;

    /// Binds the chart to the prediction table: its points follow the table's rows (and are
    /// reloaded when the table changes) until another table is bound.
    void setTable(const Table* cdsPredictData);

    /// Applies the settings: series visibility, axis mode, titles, legend and log scale.
    void ShowPredictChart(const ChartSettings& settings);

    /// The spread of the shown figure over the best fits: per day number, its lowest and highest
    /// value, drawn as a shaded band behind the series (empty vectors: none).
    void setBand(std::vector<double> day, std::vector<double> low, std::vector<double> high);
    /// The days the band holds, and a day's (lowest, highest).
    int bandDays() const;
    std::pair<double, double> bandAt(int i) const;

    // What is on the chart now, for tests and printing.
    QStringList visibleSeries() const;  ///< series names ("NewCases7D", "Series6", ...)
    /// Points the series holds as drawn (non-positive ones dropped on a log axis); -1 for an
    /// unknown name.
    int pointCount(const QString& seriesName) const;
    /// The lines a series draws, each a run of joined points in day order: one run, but on a log
    /// axis a line breaks where values at or below zero are left out. The points of a bar or
    /// point series come as one run.
    QList<QList<QPointF>> lineRuns(const QString& seriesName) const;
    /// The values the legend lists while it shows a single series (as many as fit the plot's
    /// height, from the first day on); empty otherwise.
    QStringList legendValues() const;
    /// The value labels beside the series' points, in point order (empty for unlabelled series).
    QStringList pointLabels(const QString& seriesName) const;
    QString chartTitle() const;
    QString leftAxisTitle() const;
    QString bottomAxisTitle() const;
    bool legendVisible() const;
    bool logScale() const;
    bool datesOnAxis() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace morvane
