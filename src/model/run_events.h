#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/regional_format.h"
#include "day_span.h"
#include "run_scenario.h"
#include "scenario.h"

namespace morvane {

/// A day on which something changed the course of a run.
struct RunMarker {
    enum class Kind { PhaseStart, Trigger };
    Kind kind = Kind::PhaseStart;
    int32_t day = 0;
    int phase = 1;      ///< 1 to 4: the intervention phase that began, or whose trigger fired
    std::string label;  ///< "Phase 2: R 0.9", "Trigger 3 met"
};

/// Why a run's curve bends where it does: the start of each phase reached (with its base R, as
/// typed), each trigger that fired, and the days spent over the tracing and the bed capacity.
///
/// The spans over the capacities are the run's own (RunResult::overBeds, overTracing).
struct RunEvents {
    std::vector<RunMarker> markers;  ///< in day order; a trigger before the phase it starts
    std::vector<DaySpan> overTracing, overBeds;
};

/// The events of a finished run of `scenario` made with its rows kept. Throws Error when a
/// capacity's text does not convert in `fmt`.
RunEvents runEvents(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt);

}  // namespace morvane
