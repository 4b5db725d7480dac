#pragma once

#include "model/run_scenario.h"

namespace morvane::legacy {

/// The run as it stood before its day was written once (for the side-by-side benchmark only).
void legacyRunScenario(const Scenario& scenario, const RunOptions& options, RunResult& result);

}  // namespace morvane::legacy
