#pragma once

#include <QChartView>
#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <memory>

namespace morvane {

class Table;

/// The captions of the measure group rdgpOwidChartSeries, in item order.
QStringList globalChartItems();

/// The global chart DBChartOwid: nine line series over the current region's rows of the global
/// data table, of which ShowGlobalChart makes one visible. Dates run along the bottom, the chosen
/// measure up the left, on a linear or a logarithmic axis.
class GlobalChart : public QChartView {
    Q_OBJECT
public:
    explicit GlobalChart(QWidget* parent = nullptr);
    ~GlobalChart() override;

    /// The table the points come from (the global data table, limited to one region).
    void setTable(const Table* cdsOwidData);

    /// Shows the measure of an item of the group for a region: one series, its titles and the
    /// axis kind; the points are read from the table's rows now.
    void ShowGlobalChart(int item, bool logScale, const QString& region);

    // What is on the chart now.
    QStringList visibleSeries() const;  ///< series names ("Series7", ...)
    /// The points of a series as drawn (x in ms since the epoch at local midnight); empty for an
    /// unknown name.
    QList<QPointF> points(const QString& seriesName) const;
    /// The lines the series draws, each a run of joined points in date order: one run, but on a
    /// log axis the line breaks where values at or below zero are left out. Empty for an unknown
    /// name.
    QList<QList<QPointF>> lineRuns(const QString& seriesName) const;
    /// The title of a series ("New Cases"), empty for an unknown name.
    QString seriesTitle(const QString& seriesName) const;
    QString chartTitle() const;
    QString leftAxisTitle() const;
    QString bottomAxisTitle() const;
    QString dateFormat() const;
    bool logScale() const;
    bool legendVisible() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace morvane
