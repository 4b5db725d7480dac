#include "run_events.h"

#include <algorithm>

#include "core/convert.h"

namespace morvane {

namespace {

constexpr Input kPhaseR[4] = {Input::edtRt, Input::edtRt2, Input::edtRt3, Input::edtRt4};

}  // namespace

RunEvents runEvents(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt) {
    // The spans are the run's; a capacity that does not convert has none to be over, even where
    // the run never read it (a run of day 0 alone).
    strToFloat(scenario.texts[Input::edtInpatientBeds], fmt);
    strToFloat(scenario.texts[Input::edtCapContactTrace], fmt);
    RunEvents events;
    for (int k = 0; k < 3; ++k)
        if (run.triggerDays[k])
            events.markers.push_back({RunMarker::Kind::Trigger, *run.triggerDays[k], k + 2,
                                      "Trigger " + std::to_string(k + 2) + " met"});
    for (int k = 0; k < 4; ++k)
        if (run.phaseStartDays[k])
            events.markers.push_back(
                {RunMarker::Kind::PhaseStart, *run.phaseStartDays[k], k + 1,
                 "Phase " + std::to_string(k + 1) + ": R " + scenario.texts[kPhaseR[k]]});
    std::stable_sort(events.markers.begin(), events.markers.end(),
                     [](const RunMarker& a, const RunMarker& b) { return a.day < b.day; });

    events.overTracing = run.overTracing;
    events.overBeds = run.overBeds;
    return events;
}

}  // namespace morvane
