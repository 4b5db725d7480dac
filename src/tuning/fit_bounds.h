#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tuning/search_fields.h"

namespace morvane {

struct SearchPlan;

/// The values a fit may give one searched input: every multiple of `step` from `low` to `high`.
struct Interval {
    double low = 0, high = 0;
    /// 1 for the whole-number inputs; for the reals a power of ten no larger than 0.001, fine enough
    /// for the decimals of both bounds, so that every value is written whole in a field.
    double step = 1;
    int decimals = 0;  ///< of step: 0 for whole numbers, else 3 or more
};

/// The bounds of a fit: an interval for each searched input; an input without one keeps its value.
struct FitBounds {
    std::array<std::optional<Interval>, kRangeCount> intervals;

    /// Every input bounded by its range of a grid plan: START/DIVISOR to END/DIVISOR (the day-2 end
    /// as the plan clamped it). Throws Error for a range whose end is before its start or a divisor of 0.
    static FitBounds ofPlan(const SearchPlan& plan);
    /// Sets one input's interval from the text after "NAME=": "LOW:HIGH" (decimals allowed, with a
    /// point or a comma, but whole numbers for the days and the initial unknowns) or the grid's
    /// "START:END:DIVISOR". Throws Error, naming the input, for any other text.
    void set(RangeParam p, std::string_view text);
    /// Reads "NAME=LOW:HIGH" or "NAME=START:END:DIVISOR" into its input's interval.
    void set(std::string_view nameAndText);
    /// True when no input has an interval.
    bool empty() const;
};

/// Intervals sized for a fit of a region over `days` days from its day 0: the R of each phase from
/// 0.3 (0.5 for the first) to 4, the first change of R in the first two thirds of the window and the
/// second anywhere from its first quarter to its end. The periods and unknowns keep their values.
FitBounds regionFitBounds(int days);

/// The interval of `p` from its bounds, with the step its decimals need; throws Error when the low
/// bound is above the high one, a bound is negative or not a number, or a whole input is given a
/// fraction.
Interval makeInterval(RangeParam p, double low, double high);

/// The text of `value` at the interval's step: at most its decimals, no trailing zeros, with the
/// format's decimal separator; what a field showing the value reads.
std::string intervalText(const Interval& interval, double value, char decimalSeparator);

/// Where a best value stands against its interval's ends.
enum class BoundEdge { Lower, Upper };

/// A searched input whose best value is at an end of its interval.
struct BoundHit {
    RangeParam param;
    BoundEdge edge;
};

/// The inputs of `best` (a row's values by RangeParam) at an end of an interval wider than one step.
std::vector<BoundHit> boundHits(const FitBounds& bounds, const std::array<double, kRangeCount>& best);
/// The searched values of a row, by RangeParam.
std::array<double, kRangeCount> searchedValues(const ModelRow& row);
/// "R1 at its upper bound: widen the range".
std::string boundHitMessage(const BoundHit& hit);

}  // namespace morvane
