/*
 * Holds six built-in presets as text for each input and applies one of them to a Scenario. Each
 * PresetRow pairs an input with six values. applyPreset takes column index-1 from every row of
 * both tables, passes it through localiseDecimal with the regional format, and stores it in
 * scenario.texts. It sets the start date between the two tables, so the writes follow the presets'
 * order. The values are kept as decimal-point text and adapted to the region on each call.
 */
#include "presets.h"

#include "core/convert.h"

namespace morvane {

namespace {

// One row per input: values[i] belongs to preset i+1, so applyPreset reads values[index - 1].
struct PresetRow {
    Input input;
    std::array<std::string_view, 6> values;  // presets 1 to 6, written with a decimal point
};

// In the order the presets write them; the start date follows edtInitResolved.
constexpr PresetRow kBeforeDate[] = {
    {Input::edtPop, {"4500000", "4500000", "5000000", "6000000", "6000000", "6000000"}},
    {Input::edtPercentPop, {"100", "100", "40", "70", "15", "50"}},
    {Input::edtR0, {"2.29", "2.29", "1.78", "1.6", "2.8", "2.1"}},
    {Input::edtRt, {"1.27", "1.26", "1.59", "1.25", "1.58", "3.2"}},
    {Input::edtIntervDay, {"54", "46", "43", "30", "33", "22"}},
    {Input::edtRt2, {"0.465", "1.26", "1.25", "0.6", "1.1", "2.1"}},
    {Input::EdtIntervDay2, {"69", "67", "69", "65", "80", "40"}},
    {Input::edtRt3, {"0.3", "1.25", "0.95 ", "1.5", "0.8", "2.5"}},
    {Input::edtIntervDay3, {"125", "138", "81", "87", "91", "200"}},
    {Input::edtTrigger2, {"", "", "", "", "", ""}},
    {Input::edtTrigger3, {"", "", "", "", "", ""}},
    {Input::edtTrigger4, {"", "", "", "", "", ""}},
    {Input::edtRt4, {"1.2", "0.6", "3.3", "0.9", "1.5", "1.5"}},
    {Input::edtIntervDay4, {"180", "235", "145", "95", "155", "255"}},
    {Input::edtR0TransitionDays, {"2", "2", "2", "2", "2", "2"}},
    {Input::edtInfected, {"3", "3", "30", "6", "1", "1400"}},
    {Input::edtInitResolved, {"1602", "1602", "396", "3056", "0", "76877"}},
};

// These inputs are written after the start date and continue the same order as kBeforeDate.
constexpr PresetRow kAfterDate[] = {
    {Input::edtIncub, {"3", "3", "2", "3", "2", "2"}},
    {Input::edtActiveDuration, {"14", "18", "14", "18", "18", "18"}},
    {Input::edtInfectious, {"7", "7", "7", "7", "7", "7"}},
    {Input::edtDaysToHosp, {"8", "8", "4", "8", "3", "3"}},
    {Input::EdtHospRate, {"2.5", "2.5", "0.6", "4.4", "4.5", "0.35"}},
    {Input::edtAgedHospRate, {"65", "65", "30", "75", "80", "10"}},
    {Input::EdtLOS, {"15", "15", "4.2", "15", "7", "7"}},
    {Input::edtInitDeaths, {"19", "19", "0", "48", "0", "509"}},
    {Input::EdtDaystoDeath, {"15", "15", "12", "15", "13", "13"}},
    {Input::EdtCFR, {"10", "10", "15", "10", "7", "10"}},
    {Input::edtCFROverloadFactor, {"400", "400", "400", "400", "400", "400"}},
    {Input::edtCapContactTrace, {"3000", "3000", "3000", "3000", "3000", "3000"}},
    {Input::edtCapContactMultiplier, {"1.2", "1.2", "1", "1.2", "1", "1"}},
    {Input::edtInpatientBeds, {"3000", "3000", "5000", "3000", "5000", "5000"}},
    {Input::edtCapIPBedsCFRMultiplier, {"2", "2", "2", "2", "2", "2"}},
    {Input::edtICUBeds, {"2000", "2000", "2000", "2000", "2000", "2000"}},
    {Input::edtAgedProp0, {"0", "0", "0", "0", "12", "2"}},
    {Input::edtAgedProp1, {"20", "20", "0", "15", "2", "2"}},
    {Input::edtAgedProp1DayNo, {"52", "52", "52", "52", "53", "53"}},
    {Input::edtAgedProp2, {"17", "17", "0", "5", "6", "2"}},
    {Input::edtAgedProp2DayNo, {"100", "100", "100", "79", "200", "200"}},
    {Input::edtAgedProp3, {"3", "12", "2", "10", "2", "2"}},
    {Input::edtAgedProp3DayNo, {"120", "200", "120", "120", "200", "200"}},
    {Input::edtAgedCFR, {"65", "65", "80", "50", "30", "60"}},
    {Input::edtInfectedUnknowns, {"5", "5", "50", "2", "2", "400"}},
    {Input::edtAsymptomatic, {"0.4", "0.4", "0.4", "0.4", "0.4", "0.4"}},
    {Input::edtUnknMultiplier, {"1.15", "1.15", "1.15", "1.15", "1.15", "1.15"}},
};

}  // namespace

// Presets 3, 5 and 6 have their own day 0. Presets 1, 2 and 4, and any other index passed here,
// fall to the default date.
Date presetStartDate(int index) {
    switch (index) {
        case 3:
            return Date::ymd(2021, 8, 1);
        case 5:
            return Date::ymd(2021, 6, 17);
        case 6:
            return Date::ymd(2021, 11, 29);
        default:
            return Date::ymd(2020, 5, 26);
    }
}

// An index outside 1 to 6 returns false before any write, leaving the scenario as it was. A valid
// index overwrites every input listed in the tables, and inputs absent from them keep their texts.
bool applyPreset(int index, Scenario& scenario, const RegionalFormat& fmt) {
    if (index < 1 || index > 6) return false;
    for (const auto& row : kBeforeDate)
        scenario.texts[row.input] = localiseDecimal(row.values[index - 1], fmt);
    // The date is set between the two tables, matching where the presets place it after
    // edtInitResolved.
    scenario.startDate = presetStartDate(index);
    for (const auto& row : kAfterDate)
        scenario.texts[row.input] = localiseDecimal(row.values[index - 1], fmt);
    // presetIndex is set only after every text and the date are written.
    scenario.presetIndex = index;
    scenario.regionStart.reset();  // a preset's day 0 is its own
    return true;
}

}  // namespace morvane
