#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/regional_format.h"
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

/// Consecutive days, first to last inclusive.
struct DaySpan {
    int32_t first = 0, last = 0;
    int32_t days() const { return last - first + 1; }
};

/// Why a run's curve bends where it does: the start of each phase reached (with its base R, as
/// typed), each trigger that fired, and the days spent over the tracing and the bed capacity.
///
/// A day is over the bed capacity when its Inpatient value is greater than edtInpatientBeds, and
/// over the tracing capacity when its known infectious cases (Infectious) are greater than
/// edtCapContactTrace: the comparisons the run makes before applying the capacity multipliers,
/// on the values each row holds at the end of its day.
struct RunEvents {
    std::vector<RunMarker> markers;  ///< in day order; a trigger before the phase it starts
    std::vector<DaySpan> overTracing, overBeds;
};

/// The events of a finished run of `scenario` made with its rows kept. The capacities are read
/// from the scenario's texts in `fmt`, as the run reads them; throws Error when one cannot be.
RunEvents runEvents(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt);

/// The days the spans cover, together.
int32_t spanDays(const std::vector<DaySpan>& spans);

}  // namespace morvane
