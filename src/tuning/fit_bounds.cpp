/*
 * Builds and checks the ranges a fit searches, each one an Interval with a low end, a high end and
 * a decimal step, and reports best values that sit on a range's edge. User text comes in through
 * FitBounds::set, a search plan through ofPlan and region defaults through regionFitBounds. All
 * three end in makeInterval, which checks the numbers and picks the step. intervalText writes a
 * value snapped to that step, and boundHits with boundHitMessage flag the parameters whose best
 * value lies within half a step of an edge.
 */
#include "fit_bounds.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/convert.h"
#include "core/error.h"
#include "tuning/grid_search.h"

namespace morvane {

namespace {

// The finest step of a real: finer decimals than this are not written.
constexpr int kMostDecimals = 9;
// The coarsest step of a real: R to 0.001.
constexpr int kLeastDecimals = 3;

// The power is built by repeated multiplication. For d from 0 to 9 every result is an exactly
// representable double.
double powerOfTen(int d) {
    double p = 1;
    for (int i = 0; i < d; ++i) p *= 10;
    return p;
}

/// The decimals `v` needs to be written exactly (at most kMostDecimals).
int decimalsOf(double v) {
    // Tries 0 to 8 decimals and returns the first one at which the scaled value is within a
    // relative 1e-9 of an integer. For example, 0.25 fails at 0 and 1 decimals and returns 2,
    // while 1/3 never matches and returns 9.
    for (int d = 0; d < kMostDecimals; ++d) {
        const double scaled = v * powerOfTen(d);
        if (std::fabs(scaled - std::round(scaled)) <= 1e-9 * std::max(1.0, std::fabs(scaled))) return d;
    }
    return kMostDecimals;
}

/// A bound as typed: a number with a point or a comma, finite and not negative.
double readBound(RangeParam p, std::string_view text) {
    // Commas become points so that either separator reads. from_chars must then consume the whole
    // text, so "1.5x" or an empty text is refused.
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');
    double v = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    const std::string name(rangeName(p));
    if (t.empty() || ec != std::errc() || end != t.data() + t.size() || !std::isfinite(v))
        throw Error("The " + name + " range takes numbers, not '" + std::string(text) + "'");
    // This check comes after the finiteness check, so "-0" passes as zero.
    if (v < 0) throw Error("The " + name + " range cannot be negative: " + std::string(text));
    return v;
}

/// The first and last step of an interval, as multiples of its step.
std::pair<int64_t, int64_t> stepsOf(const Interval& i) {
    // The 1e-6 slack stops binary rounding from losing an end. For example, a scaled low a hair
    // above 300 would otherwise take the ceiling 301 and skip the step at 300.
    const double scale = powerOfTen(i.decimals);
    return {static_cast<int64_t>(std::ceil(i.low * scale - 1e-6)),
            static_cast<int64_t>(std::floor(i.high * scale + 1e-6))};
}

}  // namespace

Interval makeInterval(RangeParam p, double low, double high) {
    const std::string name(rangeName(p));
    if (!std::isfinite(low) || !std::isfinite(high)) throw Error("The " + name + " range takes numbers");
    if (high < low) throw Error("The " + name + " range is empty: its end is before its start");
    Interval i;
    i.low = low;
    i.high = high;
    // A range without a divisor is a whole-number range, and it keeps the decimals and step that
    // Interval starts with.
    if (!rangeHasDivisor(p)) {
        if (low != std::floor(low) || high != std::floor(high))
            throw Error("The " + name + " range takes whole numbers");
        return i;
    }
    // Every range gets at least 3 decimals, and more when an end needs them. For example, 0.5 to 4
    // gets 3 decimals and a step of 0.001, while 0.12345 to 1 gets 5 decimals and a step of
    // 0.00001.
    i.decimals = std::max({kLeastDecimals, decimalsOf(low), decimalsOf(high)});
    i.step = 1 / powerOfTen(i.decimals);
    return i;
}

std::string intervalText(const Interval& interval, double value, char decimalSeparator) {
    const auto [first, last] = stepsOf(interval);
    const double scale = powerOfTen(interval.decimals);
    // The value is rounded to a whole number of steps, and the clamp keeps llround inside the
    // int64 range. A NaN or infinite value falls back to the first step. The result is then pinned
    // to the interval, so the value 5 on 0.5 to 4 with 3 decimals becomes step 4000.
    int64_t k = std::isfinite(value) ? std::llround(std::clamp(value * scale, -9e15, 9e15)) : first;
    k = first <= last ? std::clamp(k, first, last) : first;
    const bool negative = k < 0;
    // Working out the magnitude as -(k+1)+1 in unsigned arithmetic avoids negating the smallest
    // int64 directly.
    const uint64_t magnitude = negative ? static_cast<uint64_t>(-(k + 1)) + 1 : static_cast<uint64_t>(k);
    const auto unit = static_cast<uint64_t>(scale);
    std::string text = (negative ? "-" : "") + std::to_string(magnitude / unit);
    if (interval.decimals > 0) {
        std::string fraction = std::to_string(magnitude % unit);
        // Left-pads the remainder to the full number of decimals and then drops trailing zeros.
        // For example, step 1500 at 3 decimals splits into "1" and "500" and is written "1.5" with
        // a point separator, while step 4000 is written "4".
        fraction.insert(0, static_cast<size_t>(interval.decimals) - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
        if (!fraction.empty()) text += decimalSeparator + fraction;
    }
    return text;
}

FitBounds FitBounds::ofPlan(const SearchPlan& plan) {
    FitBounds bounds;
    for (int p = 0; p < kRangeCount; ++p) {
        const RangeParam param = static_cast<RangeParam>(p);
        // A zero divisor is refused before any division. A negative divisor flips the signs of
        // both ends, and the min and max below put the ends back in order.
        if (plan.divisor[p] == 0)
            throw Error("The divisor of the " + std::string(rangeName(param)) + " range is 0: use 1 or more");
        if (plan.end[p] < plan.start[p])
            throw Error("The " + std::string(rangeName(param)) +
                        " range is empty: its end is before its start");
        // As the grid makes its values.
        const auto value = [&](int32_t k) {
            // Divides in long double, so start 25, end 40 and divisor 10 give the interval 2.5 to
            // 4.
            return static_cast<double>(static_cast<long double>(k) / plan.divisor[p]);
        };
        const double a = value(plan.start[p]), b = value(plan.end[p]);
        bounds.intervals[p] = makeInterval(param, std::min(a, b), std::max(a, b));
    }
    return bounds;
}

void FitBounds::set(RangeParam p, std::string_view text) {
    const std::string name(rangeName(p));
    std::vector<std::string_view> parts;
    // Splits on every colon and keeps empty parts. So "a::b" gives three parts, and a text without
    // a colon gives one part, which is refused below.
    for (size_t from = 0;;) {
        const size_t colon = text.find(':', from);
        parts.push_back(
            text.substr(from, colon == std::string_view::npos ? std::string_view::npos : colon - from));
        if (colon == std::string_view::npos) break;
        from = colon + 1;
    }
    // Two parts are bounds read as reals. Three parts are whole numbers over a divisor and are
    // allowed only for a range that has a divisor, so "25:40:10" gives 2.5 to 4.
    if (parts.size() == 2) {
        intervals[static_cast<int>(p)] = makeInterval(p, readBound(p, parts[0]), readBound(p, parts[1]));
        return;
    }
    if (parts.size() != 3)
        throw Error("The " + name + " range takes LOW:HIGH or START:END:DIVISOR, not '" + std::string(text) +
                    "'");
    if (!rangeHasDivisor(p)) throw Error("The " + name + " range has no divisor");
    const auto whole = [&](std::string_view t) {
        const auto v = tryStrToInt(t);
        if (!v)
            throw Error("The " + name + " range takes whole numbers before a divisor, not '" +
                        std::string(t) + "'");
        return *v;
    };
    const int64_t start = whole(parts[0]), end = whole(parts[1]), divisor = whole(parts[2]);
    if (divisor < 1) throw Error("The divisor of the " + name + " range must be 1 or more");
    // Negative ends must be refused here because this path does not go through readBound.
    if (start < 0 || end < 0) throw Error("The " + name + " range cannot be negative: " + std::string(text));
    intervals[static_cast<int>(p)] =
        makeInterval(p, static_cast<double>(start) / static_cast<double>(divisor),
                     static_cast<double>(end) / static_cast<double>(divisor));
}

void FitBounds::set(std::string_view nameAndText) {
    const size_t eq = nameAndText.find('=');
    // When there is no '=', the name is taken as empty text and still looked up. The error below
    // then lists every searched input's name.
    const auto p = rangeByName(nameAndText.substr(0, eq == std::string_view::npos ? 0 : eq));
    if (eq == std::string_view::npos || !p) {
        std::string names;
        for (const SearchedInput& s : kSearchedInputs)
            names += (names.empty() ? "" : ", ") + std::string(s.name);
        throw Error("A range is NAME=LOW:HIGH with NAME one of " + names + ", not '" +
                    std::string(nameAndText) + "'");
    }
    set(*p, nameAndText.substr(eq + 1));
}

FitBounds regionFitBounds(int days) {
    // At least 4 days are assumed so that both day ranges stay in order. For example, 30 days give
    // Day1 1 to 20 and Day2 7 to 30, and 2 days give Day1 1 to 2 and Day2 2 to 4. All other ranges
    // stay unset.
    const int last = std::max(days, 4);
    FitBounds bounds;
    bounds.intervals[static_cast<int>(RangeParam::R0)] = makeInterval(RangeParam::R0, 0.5, 4);
    bounds.intervals[static_cast<int>(RangeParam::R1)] = makeInterval(RangeParam::R1, 0.3, 4);
    bounds.intervals[static_cast<int>(RangeParam::R2)] = makeInterval(RangeParam::R2, 0.3, 4);
    bounds.intervals[static_cast<int>(RangeParam::Day1)] =
        makeInterval(RangeParam::Day1, 1, std::max(2, 2 * last / 3));
    bounds.intervals[static_cast<int>(RangeParam::Day2)] =
        makeInterval(RangeParam::Day2, std::max(2, last / 4), last);
    return bounds;
}

bool FitBounds::empty() const {
    return std::none_of(intervals.begin(), intervals.end(), [](const auto& i) { return i.has_value(); });
}

// Puts a row's searched inputs into the slots of their RangeParam, so boundHits can compare them
// with the intervals by index.
std::array<double, kRangeCount> searchedValues(const ModelRow& row) {
    std::array<double, kRangeCount> x{};
    const auto at = [&x](RangeParam p) -> double& { return x[static_cast<int>(p)]; };
    at(RangeParam::R0) = row.r0;
    at(RangeParam::R1) = row.r1;
    at(RangeParam::Day1) = row.r1DayNo;
    at(RangeParam::R2) = row.r2;
    at(RangeParam::Day2) = row.r2DayNo;
    at(RangeParam::Incub) = row.incub;
    at(RangeParam::Infect) = row.infectDays;
    at(RangeParam::UnknProp) = row.unknownProportion;
    at(RangeParam::UnknMult) = row.unknownR0Multiplier;
    at(RangeParam::UnknInit) = row.unknownInitialNo;
    return x;
}

std::vector<BoundHit> boundHits(const FitBounds& bounds, const std::array<double, kRangeCount>& best) {
    std::vector<BoundHit> hits;
    // In the order of the range panel.
    for (const SearchedInput& s : kSearchedInputs) {
        const int p = static_cast<int>(s.param);
        const std::optional<Interval>& i = bounds.intervals[p];
        // Unset ranges are skipped, and so are ranges narrower than about one step, because their
        // single value would sit on both edges.
        if (!i || i->high - i->low < i->step * 0.999) continue;
        // A best value within half a step of the low end counts as the lower edge, and this is
        // checked first. For example, low 0.5 with a step of 0.001 flags any value up to 0.5005.
        if (best[p] <= i->low + i->step / 2)
            hits.push_back({s.param, BoundEdge::Lower});
        else if (best[p] >= i->high - i->step / 2)
            hits.push_back({s.param, BoundEdge::Upper});
    }
    return hits;
}

std::string boundHitMessage(const BoundHit& hit) {
    return std::string(rangeName(hit.param)) + " at its " +
           (hit.edge == BoundEdge::Lower ? "lower" : "upper") + " bound: widen the range";
}

}  // namespace morvane
