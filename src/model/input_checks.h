#pragma once

#include "core/regional_format.h"
#include "scenario.h"

#include <string>

namespace morvane {

/// The check made when the user leaves an input field; throws Error with the message to show.
/// Fields without a check pass.
void checkInputOnLeave(Input field, const Scenario& scenario, const RegionalFormat& fmt);

/// True for the day fields whose check also refreshes a date label.
bool isDayField(Input field);

/// Checks a day field as leaving it does and returns the caption of its date label: the start
/// date plus the field's day number as "dd/mm/yyyy" (an empty edtIntervDay4 gives "").
/// Throws Error with the message to show when the check or the conversion fails.
std::string checkDayField(Input field, const Scenario& scenario, const RegionalFormat& fmt);

/// The day fields in the order a change of the start date checks them, each with its label
/// index: 0 to 3 for lblPhase1 to lblPhase4, 4 to 6 for lblAgedDate1 to lblAgedDate3.
inline constexpr Input kDayFields[] = {Input::edtIntervDay,      Input::EdtIntervDay2,     Input::edtIntervDay3,
                                       Input::edtIntervDay4,     Input::edtAgedProp1DayNo, Input::edtAgedProp2DayNo,
                                       Input::edtAgedProp3DayNo};

}  // namespace morvane
