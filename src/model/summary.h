#pragma once

#include <string>
#include <vector>

#include "core/regional_format.h"
#include "run_scenario.h"

namespace morvane {

/// Writes the run summary lines into `lines` (cleared first). Throws Error when a figure cannot
/// be computed; the lines written until then stay. A day line whose day has no row is left out.
void writeSummary(const RunResult& run, int presetIndex, const RegionalFormat& fmt,
                  std::vector<std::string>& lines);

}  // namespace morvane
