/*
 * Gives each input of the form, one at a time, every text in a list of hostile texts over the form
 * defaults, and runs the scenario in the C regional format. Every run must keep one row per day
 * from day 0, with day numbers in order. A run that stops must carry one of the messages the
 * conversions or the model produce. A run that finishes must hold only finite figures and no
 * negative count in any compartment. Counting both outcomes shows the list reaches both.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/convert.h"
#include "model/run_scenario.h"

namespace morvane {
namespace {

const RegionalFormat kFmt = RegionalFormat::c();

// A message is accepted if it is the conversion message for this exact text, one of the three
// fixed floating-point messages, or starts with one of three prefixes; rfind at position 0 is a
// prefix test.
bool isKnownMessage(const std::string& message, const std::string& text) {
    return message == invalidFloatMessage(text) || message == invalidIntegerMessage(text) ||
           message == "Floating point division by zero" || message == "Invalid floating point operation" ||
           message == "Floating point overflow" || message.rfind("Too many days to run", 0) == 0 ||
           message.rfind("The initial ", 0) == 0 || message.rfind("Proportion cannot be ", 0) == 0;
}

// Every input, alone, set to each hostile text: the run either finishes with finite figures or
// stops with the message the window would show, keeping the rows posted before.
TEST(BadInputTest, EveryInputGetsAResultOrItsMessage) {
    // The texts cover blanks, non-numbers, malformed decimals, values just past the int range,
    // doubles near overflow and underflow, special words, negatives, zero, a hex form, doubled
    // signs and a 100000-digit number.
    const std::string texts[] = {"",
                                 "   ",
                                 "abc",
                                 "1,5",
                                 "1.5.5",
                                 "1e308",
                                 "-1e308",
                                 "nan",
                                 "inf",
                                 "2147483648",
                                 "-2147483649",
                                 "-5",
                                 "0",
                                 "1e-300",
                                 "0x1A",
                                 "+-1",
                                 std::string(100000, '9')};
    int failures = 0, results = 0;
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        for (const auto& text : texts) {
            SCOPED_TRACE(std::string(inputName(input)) + "=" + text.substr(0, 20));
            Scenario s = Scenario::formDefaults(kFmt);
            s.texts[input] = text;
            RunOptions options;
            options.format = kFmt;
            const RunResult r = runScenario(s, options);
            // Row 0 is posted before any day runs, so a stopped run still has daysRun + 1 rows.
            ASSERT_EQ(static_cast<int>(r.rows.size()), r.daysRun + 1);
            for (size_t d = 0; d < r.rows.size(); ++d) ASSERT_EQ(r.rows[d].get(PredictField::DayNo), d);
            if (r.error) {
                ++failures;
                EXPECT_TRUE(isKnownMessage(*r.error, text)) << *r.error;
            } else {
                ++results;
                for (const DayRow& row : r.rows) {
                    for (double v : row.values) ASSERT_TRUE(std::isfinite(v));
                    for (PredictField f :
                         {PredictField::Susceptible, PredictField::Exposed, PredictField::Infectious,
                          PredictField::Asymptomatics, PredictField::AsymptRemoved,
                          PredictField::NonInfectious, PredictField::Inpatient, PredictField::Removed,
                          PredictField::Died})
                        ASSERT_GE(row.get(f), 0) << "field " << static_cast<int>(f);
                }
            }
        }
    }
    // Both counts must be positive, so the texts reach both outcomes.
    EXPECT_GT(failures, 0);
    EXPECT_GT(results, 0);
}

}  // namespace
}  // namespace morvane
