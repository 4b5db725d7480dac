#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/regional_format.h"
#include "run_scenario.h"

namespace morvane {

/// The total deaths of a run as the summary gives them: the final count rounded half to even.
int64_t summaryTotalDeaths(const RunResult& run);
/// The percent of the susceptible population infected by the end of the run as the summary gives
/// it: removed per population in tenths of a percent, rounded half to even, then divided by 10.
/// Throws Error when the population is 0.
double summaryPercentInfected(const RunResult& run);

/// Writes the run summary lines into `lines` (cleared first), with the days over the bed and the
/// tracing capacities after the peaks. Throws Error when a figure cannot
/// be computed; the lines written until then stay. A day line whose day has no row is left out.
void writeSummary(const RunResult& run, int presetIndex, const RegionalFormat& fmt,
                  std::vector<std::string>& lines);

}  // namespace morvane
