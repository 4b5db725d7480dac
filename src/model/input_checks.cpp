/*
 * Checks a scenario's input texts when the user leaves a field. Day fields are looked up in
 * kDayChecks, where each row names the field that its value must not fall below and the message to
 * show. checkDayField both checks a day field and returns the caption for its date label.
 * checkInputOnLeave sends day fields to checkDayField and ignores the caption. Other fields are
 * checked in a switch, and an empty text skips their check.
 */
#include "input_checks.h"

#include "core/convert.h"
#include "core/error.h"

namespace morvane {

namespace {

// One row of kDayChecks, which describes how to check one day field.
struct DayCheck {
    Input field;
    Input previous;          ///< compared against; the field itself when the bound is 0
    bool previousIsInteger;  ///< the other field is read as an integer (else as a real)
    const char* message;     ///< followed by the text of `shown`
    Input shown;             ///< whose text follows the message ("" when none)
    // When false, the message is shown on its own.
    bool appendShown;
};

// Each day field must be at least the one before it (the first ones at least 0).
constexpr DayCheck kDayChecks[] = {
    {Input::edtIntervDay, Input::edtIntervDay, false, "Intervention day must be greater than 0", Input::edtIntervDay,
     false},
    {Input::EdtIntervDay2, Input::edtIntervDay, false, "Intervention day must be greater than 1st intervention day of ",
     Input::edtIntervDay, true},
    {Input::edtIntervDay3, Input::EdtIntervDay2, false,
     "Intervention day must be greater than 2nd intervention day of ", Input::EdtIntervDay2, true},
    {Input::edtIntervDay4, Input::edtIntervDay3, false,
     "Intervention day must be greater than 3rd intervention day of ", Input::edtIntervDay3, true},
    {Input::edtAgedProp1DayNo, Input::edtAgedProp1DayNo, true, "Intervention day must be greater than zero ",
     Input::edtIntervDay, true},
    {Input::edtAgedProp2DayNo, Input::edtAgedProp1DayNo, true,
     "Intervention day must be greater than phase 1 start on ", Input::edtAgedProp1DayNo, true},
    {Input::edtAgedProp3DayNo, Input::edtAgedProp2DayNo, true,
     "Intervention day must be greater than phase 2 start on ", Input::edtAgedProp2DayNo, true},
};

// A linear search that returns the first row for the field, or null for a field that is not a day
// field.
const DayCheck* dayCheckOf(Input field) {
    for (const auto& c : kDayChecks)
        if (c.field == field) return &c;
    return nullptr;
}

}  // namespace

bool isDayField(Input field) { return dayCheckOf(field) != nullptr; }

void checkInputOnLeave(Input field, const Scenario& s, const RegionalFormat& fmt) {
    if (isDayField(field)) {
        checkDayField(field, s, fmt);
        return;
    }
    const auto& t = s.texts;
    const std::string& own = t[field];
    // An empty text is not checked at all.
    if (own.empty()) return;
    switch (field) {
        case Input::edtActiveDuration:
            // The comparison is negated so that an error is thrown unless the duration is strictly
            // greater than the infectious period; equal values fail.
            if (!(strToFloat(own, fmt) > strToFloat(t[Input::edtInfectious], fmt)))
                throw Error("Duration of active infection must be greater than infectious period of " +
                            t[Input::edtInfectious]);
            break;
        case Input::edtInfectious:
        case Input::edtICUBeds:  // shares the infectious period's handler
            if (!(strToFloat(own, fmt) < strToFloat(t[Input::edtActiveDuration], fmt)))
                throw Error("Duration of infectious period must be LESS than duration of active infection of " +
                            t[Input::edtActiveDuration]);
            break;
        case Input::edtAsymptomatic: {
            const double p = strToFloat(own, fmt);
            // Both bounds are inclusive, so 0 and 1 pass.
            if (p > 1) throw Error("Proportion cannot be more than 1 (ie. 100%)");
            if (p < 0) throw Error("Proportion cannot be less than 0 (ie. 0%)");
            break;
        }
        case Input::edtPercentPop: {
            const int32_t v = strToInt(own);
            // 0 and 100 pass; -1 and 101 do not.
            if (v < 0 || v > 100) throw Error("Proportion of population must be between 0 and 100%");
            break;
        }
        default: break;
    }
}

std::string checkDayField(Input field, const Scenario& s, const RegionalFormat& fmt) {
    const DayCheck* check = dayCheckOf(field);
    if (!check) return {};
    const auto& t = s.texts;
    const std::string& own = t[field];
    if (!own.empty()) {
        const int32_t value = strToInt(own);
        double bound = 0;
        // When the row names the field itself, the bound stays 0, so the first fields only need to
        // be at least 0. For example, EdtIntervDay2 "10" with edtIntervDay "12" gives 10 < 12,
        // which throws the message followed by "12". Equal values pass.
        if (check->previous != field)
            bound = check->previousIsInteger ? strToInt(t[check->previous]) : strToFloat(t[check->previous], fmt);
        if (value < bound) throw Error(check->message + (check->appendShown ? t[check->shown] : std::string()));
    }
    // Only the fourth phase may be left empty: it then has no date.
    if (field == Input::edtIntervDay4 && own.empty()) return {};
    // The day number is added to the scenario's start date, so day 14 gives the date 14 days after
    // the start.
    return s.startDate.addDays(strToInt(own)).toLongText(fmt);
}

}  // namespace morvane
