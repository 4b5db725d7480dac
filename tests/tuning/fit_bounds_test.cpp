/*
 * Checks FitBounds, which reads range texts NAME=LOW:HIGH or NAME=START:END:DIVISOR into an
 * optional interval per RangeParam, each with a step set by the parameter. The tests cover
 * accepted forms, the error message for each kind of bad text, intervalText rounding a value to
 * its interval's step and clamping it inside the interval, and boundHits reporting best values
 * that sit on an end of an interval holding more than one value.
 */
#include "tuning/fit_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/error.h"

namespace morvane {
namespace {

// Names match regardless of case ("r1"), a decimal comma is accepted, and the three-part form
// divides both ends by the divisor (250/100 = 2.5). The step follows the parameter, not the
// divisor: R0 with divisor 100 still steps by 0.001, UnknProp steps by 0.0001, and the day and
// count parameters step by 1.
TEST(FitBounds, ReadsIntervalsAndTheGridsForm) {
    const struct {
        const char* text;
        RangeParam param;
        double low, high, step;
    } cases[] = {
        {"R0=0.5:4", RangeParam::R0, 0.5, 4, 0.001},
        {"r1=1:1", RangeParam::R1, 1, 1, 0.001},
        {"R2=0,25:0,75", RangeParam::R2, 0.25, 0.75, 0.001},
        {"R0=250:255:100", RangeParam::R0, 2.5, 2.55, 0.001},
        {"UnknProp=1234:1236:10000", RangeParam::UnknProp, 0.1234, 0.1236, 0.0001},
        {"Incub=2.125:7", RangeParam::Incub, 2.125, 7, 0.001},
        {"Day1=5:60", RangeParam::Day1, 5, 60, 1},
        {"UnknInit=0:5000", RangeParam::UnknInit, 0, 5000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FitBounds b;
        b.set(c.text);
        // Intervals are indexed by the RangeParam's integer value; an unset one tests false.
        const auto& i = b.intervals[static_cast<int>(c.param)];
        ASSERT_TRUE(i);
        EXPECT_DOUBLE_EQ(i->low, c.low);
        EXPECT_DOUBLE_EQ(i->high, c.high);
        EXPECT_DOUBLE_EQ(i->step, c.step);
        // Setting one parameter must leave every other interval unset.
        for (int p = 0; p < kRangeCount; ++p)
            if (p != static_cast<int>(c.param)) {
                EXPECT_FALSE(b.intervals[p]) << p;
            }
    }
}

// The messages are prefixes: only the start of each error text is compared, so a suffix such as a
// list of names can change freely.
TEST(FitBounds, RefusesBadTextsSayingWhy) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"R0", "A range is NAME=LOW:HIGH with NAME one of R0, R1, R2, Day1"},
        {"R9=1:2", "A range is NAME=LOW:HIGH"},
        {"R0=1", "The R0 range takes LOW:HIGH or START:END:DIVISOR, not '1'"},
        {"R0=1:2:3:4", "The R0 range takes LOW:HIGH or START:END:DIVISOR"},
        {"R0=4:0.5", "The R0 range is empty: its end is before its start"},
        {"R0=a:2", "The R0 range takes numbers, not 'a'"},
        {"R0=:2", "The R0 range takes numbers, not ''"},
        {"R0=1.5.2:3", "The R0 range takes numbers, not '1.5.2'"},
        {"R0=nan:2", "The R0 range takes numbers, not 'nan'"},
        {"R0=1:inf", "The R0 range takes numbers, not 'inf'"},
        {"R0=1:1e400", "The R0 range takes numbers, not '1e400'"},
        {"R0=-1:2", "The R0 range cannot be negative: -1"},
        {"Day1=5.5:20", "The Day1 range takes whole numbers"},
        {"Day1=1:2:3", "The Day1 range has no divisor"},
        {"R0=1:2:0", "The divisor of the R0 range must be 1 or more"},
        {"R0=1.5:2:10", "The R0 range takes whole numbers before a divisor, not '1.5'"},
    };
    // Covered here: bad names, wrong part counts, reversed ends, text, empty, malformed, NaN,
    // infinite and overflowing numbers, negatives, fractional days, a divisor given for Day1, a
    // zero divisor and a fraction before a divisor.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FitBounds b;
        try {
            b.set(c.text);
            ADD_FAILURE() << "accepted";
        } catch (const Error& e) {
            // rfind with position 0 is a starts-with test: it returns 0 only when the message
            // begins the error text.
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
        // A rejected text leaves the bounds entirely empty, with nothing partly set.
        EXPECT_TRUE(b.empty());
    }
}

// The value is rounded to the interval's step, clamped into [low, high] and written with the given
// separator, without trailing zeros.
TEST(FitBounds, TextsAreWholeAtTheStepAndInsideTheInterval) {
    const Interval r = makeInterval(RangeParam::R0, 0.5, 4);
    const Interval fine = makeInterval(RangeParam::UnknProp, 0.1234, 0.1236);
    const Interval day = makeInterval(RangeParam::Day1, 5, 60);
    const struct {
        const Interval& interval;
        double value;
        char separator;
        const char* text;
    } cases[] = {
        {r, 2.53712345678901, '.', "2.537"},
        {r, 2.5375, ',', "2,538"},
        {r, 1.9999999, '.', "2"},
        {r, 0.1, '.', "0.5"},
        {r, 17, '.', "4"},
        {fine, 0.12351, '.', "0.1235"},
        {fine, 0.2, '.', "0.1236"},
        {day, 17.6, '.', "18"},
        {day, -3, '.', "5"},
        {r, 0.5000001, '.', "0.5"},
        {r, std::nan(""), '.', "0.5"},
    };
    // For example 1.9999999 rounds to 2.000 and is written "2"; 0.1 and -3 clamp up to the low
    // end; 17 and 0.2 clamp down to the high end; NaN falls to the low end, "0.5".
    for (const auto& c : cases) EXPECT_EQ(intervalText(c.interval, c.value, c.separator), c.text) << c.value;
}

// Only parameters given an interval are checked, so R2 and the rest, left unset, are never
// reported although their best values are 0.
TEST(FitBounds, FlagsBestValuesAtAnEndOfAWiderInterval) {
    FitBounds b;
    b.set("R0=0.5:4");
    b.set("R1=1.2:1.2");  // one value: never at an edge worth widening
    b.set("Day1=5:60");
    b.set("UnknMult=1:2");
    std::array<double, kRangeCount> best{};
    const auto at = [&best](RangeParam p) -> double& { return best[static_cast<int>(p)]; };
    // R0 at 4 sits on its upper end, Day1 at 5 on its lower end, and UnknMult at 1.5 is inside, so
    // exactly two hits are expected.
    at(RangeParam::R0) = 4;
    at(RangeParam::R1) = 1.2;
    at(RangeParam::Day1) = 5;
    at(RangeParam::UnknMult) = 1.5;
    std::vector<std::string> messages;
    // The hits come out in RangeParam order, R0 before Day1.
    for (const BoundHit& hit : boundHits(b, best)) messages.push_back(boundHitMessage(hit));
    EXPECT_EQ(messages, (std::vector<std::string>{"R0 at its upper bound: widen the range",
                                                  "Day1 at its lower bound: widen the range"}));
    // One R0 step and one day inside the ends, so nothing is flagged.
    at(RangeParam::R0) = 3.999;
    at(RangeParam::Day1) = 6;
    EXPECT_TRUE(boundHits(b, best).empty());
}

}  // namespace
}  // namespace morvane
