#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/regional_format.h"
#include "model/run_scenario.h"
#include "model/scenario.h"

// The chart and the report of a run, drawn without a window (Qt's offscreen platform unless
// QT_QPA_PLATFORM names another).
namespace morvane {

class Table;

/// The size `run --chart` draws at unless told otherwise.
inline constexpr int kCliChartWidth = 1600;
inline constexpr int kCliChartHeight = 900;
/// The most runs a report compares with its own.
inline constexpr std::size_t kMaxReportPins = 8;

/// The chart's figures by the names --figure takes ("new-cases", "r", ...): the index of the
/// window's chart parameter.
std::optional<int> chartItemByName(const std::string& name);
/// "new-cases, admissions, ..." for a usage message.
std::string chartItemNameList();

/// A finished run and what its chart is drawn from.
struct ChartRun {
    const Scenario& scenario;
    const RunResult& result;
    const Table& table;  ///< cdsPredictData holding the run's days
    RegionalFormat format;
    int item = 0;         ///< the chart parameter
    bool events = false;  ///< the phases, triggers and capacity spans
};

/// Draws the run's chart as the window draws it and writes it as PNG, or SVG for a .svg name.
void writeRunChart(const ChartRun& run, const std::string& path, int width, int height);
/// Writes the run's report as the window's "Save report..." does; `pins` are runs of other inputs,
/// each with its name, compared with this one and drawn beside it.
void writeRunReport(const ChartRun& run, const std::string& name,
                    const std::vector<std::pair<std::string, Scenario>>& pins, const std::string& path);

}  // namespace morvane
