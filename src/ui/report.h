#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

#include "core/regional_format.h"
#include "model/comparison.h"

#include "model/scenario.h"

namespace morvane {

class PredictionChart;
class Table;

/// An input as a report lists it.
struct ReportInput {
    QString group;  ///< the input tab it is on
    QString label;
    QString value;
};

/// How closely the run followed the reported 7-day means.
struct ReportFit {
    double maxPCVariance = 0, sumPCVariance = 0, avgPCVariance = 0;
    int numberVariances = 0;
};

/// What a scenario's report holds, in the order it prints.
struct Report {
    QString scenarioName;
    QDate startDate;
    QDateTime made;
    std::vector<ReportInput> inputs;
    QImage chart;       ///< drawn for paper; empty: none
    QString chartTitle;
    QStringList summary;  ///< the summary's lines as the window shows them
    std::optional<ReportFit> fit;
    std::vector<NamedComparison> comparison;  ///< empty: no runs pinned
    const Table* daily = nullptr;             ///< the run's days
};

/// The pixel size a report draws its chart at: wide enough to stay sharp on paper.
inline constexpr int kReportChartWidth = 2000;
inline constexpr int kReportChartHeight = 1100;

/// The report as a PDF document: A4 across, white paper and dark ink, numbered pages; the daily
/// table in blocks of columns, each block's titles at the top of every page it runs over.
QByteArray reportPdf(const Report& report, const RegionalFormat& fmt);

/// A scenario's inputs as a report lists them, in the order of the input tabs, each labelled as
/// its tab labels it; the day count comes last, under "Run".
std::vector<ReportInput> reportInputs(const Scenario& scenario);

/// The chart as a report prints it: drawn as `chart` is, for paper, at the report's size.
QImage reportChart(const PredictionChart& chart);

/// Writes the report to `path` as every output of the program is written; throws "Unable to
/// write to PATH: reason" when it cannot be.
void writeReport(const Report& report, const RegionalFormat& fmt, const QString& path);

}  // namespace morvane
