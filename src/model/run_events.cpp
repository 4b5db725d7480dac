#include "run_events.h"

#include <algorithm>

#include "core/convert.h"

namespace morvane {

namespace {

constexpr Input kPhaseR[4] = {Input::edtRt, Input::edtRt2, Input::edtRt3, Input::edtRt4};

/// Runs of the days whose row passes `over`, in day order.
template <typename Over>
std::vector<DaySpan> spansWhere(const std::vector<DayRow>& rows, Over over) {
    std::vector<DaySpan> spans;
    for (const DayRow& row : rows) {
        if (!over(row)) continue;
        const auto day = static_cast<int32_t>(row.get(PredictField::DayNo));
        if (!spans.empty() && spans.back().last == day - 1)
            spans.back().last = day;
        else
            spans.push_back({day, day});
    }
    return spans;
}

}  // namespace

RunEvents runEvents(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt) {
    const double beds = strToFloat(scenario.texts[Input::edtInpatientBeds], fmt);
    const double tracing = strToFloat(scenario.texts[Input::edtCapContactTrace], fmt);

    RunEvents events;
    for (int k = 0; k < 3; ++k)
        if (run.triggerDays[k])
            events.markers.push_back({RunMarker::Kind::Trigger, *run.triggerDays[k], k + 2,
                                      "Trigger " + std::to_string(k + 2) + " met"});
    for (int k = 0; k < 4; ++k)
        if (run.phaseStartDays[k])
            events.markers.push_back({RunMarker::Kind::PhaseStart, *run.phaseStartDays[k], k + 1,
                                      "Phase " + std::to_string(k + 1) + ": R " + scenario.texts[kPhaseR[k]]});
    std::stable_sort(events.markers.begin(), events.markers.end(),
                     [](const RunMarker& a, const RunMarker& b) { return a.day < b.day; });

    events.overTracing =
        spansWhere(run.rows, [tracing](const DayRow& r) { return r.get(PredictField::Infectious) > tracing; });
    events.overBeds =
        spansWhere(run.rows, [beds](const DayRow& r) { return r.get(PredictField::Inpatient) > beds; });
    return events;
}

int32_t spanDays(const std::vector<DaySpan>& spans) {
    int32_t days = 0;
    for (const DaySpan& s : spans) days += s.days();
    return days;
}

}  // namespace morvane
