/*
 * Checks the validation that runs when the user leaves a form field, and the date label each day
 * field shows. The helper sets one field's text on a copy of the form defaults and calls
 * checkInputOnLeave. It turns a thrown Error into its message, or into "" when the check passes.
 * Each case compares that string, so both the pass or fail outcome and the exact wording are
 * pinned.
 */
#include "core/error.h"
#include "model/input_checks.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

const RegionalFormat kFmt = RegionalFormat::c();

// One leave check: the field, the text typed into it and the message it must produce.
struct LeaveCase {
    Input field;
    const char* text;
    const char* message;  // "" when the check passes
};

// Takes the scenario by value, so each case starts from the same defaults and no text carries over
// to the next case.
std::string leave(Scenario s, Input field, const char* text) {
    s.texts[field] = text;
    try {
        checkInputOnLeave(field, s, kFmt);
        return "";
    } catch (const Error& e) {
        return e.what();
    }
}

TEST(InputChecksTest, LeavingAFieldChecksIt) {
    const Scenario defaults = Scenario::formDefaults(kFmt);  // infectious 5, active 18, day 1 at 48
    // Zero is accepted for the first intervention day but -1 is not. Decimals and empty text fail
    // conversion before any range test, and an empty fourth day passes.
    const LeaveCase cases[] = {
        {Input::edtIntervDay, "0", ""},
        {Input::edtIntervDay, "-1", "Intervention day must be greater than 0"},
        {Input::edtAgedProp1DayNo, "-5", "Intervention day must be greater than zero 48"},
        {Input::edtPercentPop, "100", ""},
        {Input::edtPercentPop, "101", "Proportion of population must be between 0 and 100%"},
        {Input::edtPercentPop, "-1", "Proportion of population must be between 0 and 100%"},
        {Input::edtPercentPop, "99.5", "'99.5' is not a valid integer value"},
        {Input::edtAsymptomatic, "1.2", "Proportion cannot be more than 1 (ie. 100%)"},
        {Input::edtAsymptomatic, "-0.1", "Proportion cannot be less than 0 (ie. 0%)"},
        {Input::edtAsymptomatic, "1", ""},
        {Input::edtInfectious, "18", "Duration of infectious period must be LESS than duration of active infection of 18"},
        {Input::edtInfectious, "17.9", ""},
        {Input::edtActiveDuration, "5", "Duration of active infection must be greater than infectious period of 5"},
        {Input::edtActiveDuration, "", ""},
        {Input::EdtIntervDay2, "48", ""},
        {Input::EdtIntervDay2, "47", "Intervention day must be greater than 1st intervention day of 48"},
        {Input::edtIntervDay3, "67", "Intervention day must be greater than 2nd intervention day of 68"},
        {Input::edtIntervDay4, "129", "Intervention day must be greater than 3rd intervention day of 130"},
        {Input::edtAgedProp2DayNo, "54", "Intervention day must be greater than phase 1 start on 55"},
        {Input::edtAgedProp3DayNo, "74", "Intervention day must be greater than phase 2 start on 75"},
        {Input::edtIntervDay, "4.5", "'4.5' is not a valid integer value"},
        {Input::edtIntervDay, "", "'' is not a valid integer value"},  // skips the test, fails the label
        {Input::edtIntervDay4, "", ""},
        {Input::edtR0, "abc", ""},  // no check on leaving
    };
    // On failure, the trace names the field and the text that was tried.
    for (const auto& c : cases) EXPECT_EQ(leave(defaults, c.field, c.text), c.message) << inputName(c.field) << "=" << c.text;

    // Checking the second day also reads the first day. With the first day blank, the error names
    // the blank text as a floating point value, not the field being left.
    Scenario noFirstDay = defaults;
    noFirstDay.texts[Input::edtIntervDay] = "";
    EXPECT_EQ(leave(noFirstDay, Input::EdtIntervDay2, "68"), "'' is not a valid floating point value");
}

// A day field's label is the start date plus its day number. For example, 26/05/2020 plus the
// second day's 68 gives 02/08/2020, and plus 55 gives 20/07/2020.
TEST(InputChecksTest, DayFieldsGiveTheirDateLabel) {
    Scenario s = Scenario::formDefaults(kFmt);
    EXPECT_EQ(checkDayField(Input::EdtIntervDay2, s, kFmt), "02/08/2020");
    s.texts[Input::edtIntervDay] = "0";
    EXPECT_EQ(checkDayField(Input::edtIntervDay, s, kFmt), "26/05/2020");
    // An empty day field gives an empty label rather than an error.
    s.texts[Input::edtIntervDay4] = "";
    EXPECT_EQ(checkDayField(Input::edtIntervDay4, s, kFmt), "");
    // The same day in a day-month-year format with '.' between the parts.
    const RegionalFormat german{',', '.', RegionalFormat::DateOrder::DayMonthYear};
    EXPECT_EQ(checkDayField(Input::edtAgedProp1DayNo, s, german), "20.07.2020");
    EXPECT_FALSE(isDayField(Input::edtR0));
    EXPECT_TRUE(isDayField(Input::edtAgedProp3DayNo));
}

}  // namespace
}  // namespace morvane
