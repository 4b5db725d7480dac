#pragma once

// What the grid search and the optimiser share: the clock, the worker count and the fit-mode run
// both evaluate. Internal to the tuning library.

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "core/parallel.h"
#include "model/run_scenario.h"
#include "tuning/search_fields.h"

namespace morvane::search {

using Clock = std::chrono::steady_clock;

inline int idx(RangeParam p) {
    return static_cast<int>(p);
}

/// Whole minutes of an elapsed time as a clock reading shows them: days are not counted.
inline int32_t clockMinutes(Clock::duration elapsed) {
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    return static_cast<int32_t>(seconds % 86400 / 60);
}

/// The workers to use: `threads`, or one per core for 0.
inline int effectiveThreads(int threads) {
    if (threads > 0) return threads;
    return parallel::hardwareThreads();
}

/// The options of one evaluation: a fit-mode run against `actuals` that keeps no rows.
inline RunOptions fitOptions(const FitActuals& actuals, const RegionalFormat& fmt) {
    RunOptions options;
    options.fitMode = true;
    options.actuals = &actuals;
    options.format = fmt;
    options.keepRows = false;
    return options;
}

}  // namespace morvane::search
