#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QColor>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "model/day_row.h"
#include "model/run_events.h"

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
    bool showEvents = false;   ///< chbxShowEvents: the run's phases, triggers and capacity spans
};

/// How a chart is drawn: for the screen (dark), or for paper (white, with dark ink).
enum class ChartLook { Screen, Print };

/// A pinned run drawn beside the current one, as a dashed line of the chosen figure.
struct ChartPin {
    QString name;
    int colour = 0;  ///< 0 to 7
    std::vector<DayRow> rows;
};

/// The line colour of pinned run number `colour` (0 to 7) in a look.
QColor pinColour(int colour, ChartLook look);

/// The items of the chart parameter group, in order.
QStringList chartParameterItems();

/// The prediction chart DBChart1: sixteen series bound to the prediction table, of which at
/// most two are visible, chosen by ShowPredictChart.
class PredictionChart : public QChartView {
    Q_OBJECT
public:
    explicit PredictionChart(QWidget* parent = nullptr, ChartLook look = ChartLook::Screen);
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

    /// The pinned runs to draw beside the current one (the shown ones only).
    void setPins(std::vector<ChartPin> pins);
    /// The current run's events, drawn while the settings ask for them (none: nothing to draw).
    void setEvents(std::optional<RunEvents> events);

    /// A chart drawn as this one is (the same table, settings, band, pinned runs and events), in
    /// a look of its own, for printing and pictures. It follows the table as this one does.
    std::unique_ptr<PredictionChart> copy(ChartLook look) const;
    ChartLook look() const;

    // What is on the chart now, for tests and printing.
    /// The pinned runs' lines as drawn: their names and points (X in days or ms).
    QStringList pinnedSeries() const;
    QList<QPointF> pinnedPoints(int index) const;
    /// The events as drawn, in the X axis' units: each marker's place and label, and the
    /// capacity spans' edges (half a day either side of their days); all empty while hidden.
    struct DrawnEvents {
        QList<std::pair<double, QString>> markers;
        QList<std::pair<double, double>> overTracing, overBeds;
    };
    DrawnEvents drawnEvents() const;
    /// True while a line is drawn at the value 1 (the R figure).
    bool unitLineShown() const;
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
