#pragma once

#include <cstdint>
#include <vector>

namespace morvane {

/// Consecutive days, first to last inclusive.
struct DaySpan {
    int32_t first = 0, last = 0;
    int32_t days() const { return last - first + 1; }
};

/// Adds a day to spans kept in day order: it extends the last span when it follows it.
inline void addDay(std::vector<DaySpan>& spans, int32_t day) {
    if (!spans.empty() && spans.back().last == day - 1)
        spans.back().last = day;
    else
        spans.push_back({day, day});
}

/// The days the spans cover, together.
inline int32_t spanDays(const std::vector<DaySpan>& spans) {
    int32_t days = 0;
    for (const DaySpan& s : spans) days += s.days();
    return days;
}

}  // namespace morvane
