/*
 * Holds, in one table ordered like the Input enumeration, each input's control name and the text
 * the window's form gives it, and answers lookups both ways: an input's name or default by
 * indexing the table with the enumerator's value, and an input from a name by scanning the table.
 * formDefaults builds a whole Scenario from those defaults, rewriting each with the region's
 * decimal separator. inputUnit gives each input's tooltip unit through a switch kept apart from
 * the table.
 */
#include "scenario.h"

#include "core/convert.h"
#include "core/text.h"

namespace morvane {

namespace {

// One row of kInputs: the control name used for lookups by name, and the form's default text
// written with a decimal point.
struct InputInfo {
    std::string_view name;
    std::string_view formDefault;
};

// In the order of the Input enumeration.
constexpr InputInfo kInputs[kInputCount] = {
    {"edtPop", "4500000"},
    {"edtPercentPop", "100"},
    {"edtInfected", "8"},
    {"edtIncub", "3.7"},
    {"edtInfectious", "5"},
    {"edtInitResolved", "1602"},
    {"edtDaysToHosp", "8"},
    {"edtInitDeaths", "19"},
    {"EdtLOS", "24"},
    {"EdtHospRate", "6"},
    {"edtActiveDuration", "18"},
    {"EdtDaystoDeath", "18"},
    {"EdtCFR", "21"},
    {"edtInfectedUnknowns", "80"},
    {"edtAsymptomatic", "0.4"},
    {"edtUnknMultiplier", "1.5"},
    {"edtR0", "2.35"},
    {"edtIntervDay", "48"},
    {"edtRt", "1.42"},
    {"EdtIntervDay2", "68"},
    {"edtTrigger2", ""},
    {"edtRt2", "0.7"},
    {"edtIntervDay3", "130"},
    {"edtTrigger3", "5"},
    {"edtRt3", "1.25"},
    {"edtIntervDay4", "220"},
    {"edtTrigger4", "0"},
    {"edtRt4", "0.8"},
    {"edtR0TransitionDays", "2"},
    {"edtAgedProp0", "0"},
    {"edtAgedHospRate", "70"},
    {"edtAgedCFR", "80"},
    {"edtAgedProp1DayNo", "55"},
    {"edtAgedProp1", "15"},
    {"edtAgedProp2DayNo", "75"},
    {"edtAgedProp2", "5"},
    {"edtAgedProp3DayNo", "75"},
    {"edtAgedProp3", "5"},
    {"edtAgedCarePop", "53000"},
    {"edtCapContactTrace", "3000"},
    {"edtCapContactMultiplier", "1.2"},
    {"edtInpatientBeds", "1200"},
    {"edtCapIPBedsCFRMultiplier", "1.5"},
    {"edtICUBeds", "2000"},
    {"edtCFROverloadFactor", "400"},
    {"edtMaxDays", "200"},
};

}  // namespace

// Indexes by the enumerator's value, so the row order of kInputs must match the Input enumeration
// exactly; a row out of place would give another input's name.
std::string_view inputName(Input input) {
    return kInputs[static_cast<int>(input)].name;
}

// Two passes, so an exact spelling always wins over a match that differs only in case, and within
// a pass the first matching row is returned. For example "edtLOS" has no exact row, so the second
// pass returns EdtLOS; a name found in neither pass gives none.
std::optional<Input> inputByName(std::string_view name) {
    for (int i = 0; i < kInputCount; ++i)
        if (kInputs[i].name == name) return static_cast<Input>(i);
    for (int i = 0; i < kInputCount; ++i)
        if (equalsIgnoreCase(kInputs[i].name, name)) return static_cast<Input>(i);
    return std::nullopt;
}

std::string_view inputFormDefault(Input input) {
    return kInputs[static_cast<int>(input)].formDefault;
}

// Starts from a default Scenario, so the start date, mean kind, preset index, chart box and region
// start keep their declared values and only the texts are filled.
Scenario Scenario::formDefaults(const RegionalFormat& fmt) {
    Scenario s;
    for (int i = 0; i < kInputCount; ++i) {
        const auto input = static_cast<Input>(i);
        // Localised here rather than in the table, so the table stays in decimal-point form for
        // every region; where decimals are written with a comma, edtIncub's default becomes 3,7.
        s.texts[input] = localiseDecimal(inputFormDefault(input), fmt);
    }
    return s;
}

// Has no default label, so compilers that warn on unhandled enumerators flag any input left out
// here. Several inputs share a unit: the phase triggers are measured like edtCapContactTrace, in
// new cases a day as a 7-day mean.
std::string_view inputUnit(Input input) {
    using enum Input;
    switch (input) {
        case edtPop:
        case edtInfected:
        case edtInitResolved:
        case edtInitDeaths:
        case edtInfectedUnknowns:
        case edtAgedCarePop: return "persons";
        case edtPercentPop:
        case EdtHospRate:
        case EdtCFR:
        case edtAgedProp0:
        case edtAgedProp1:
        case edtAgedProp2:
        case edtAgedProp3:
        case edtAgedHospRate:
        case edtAgedCFR: return "percent";
        case edtAsymptomatic: return "fraction (0 to 1)";
        case edtIncub:
        case edtInfectious:
        case edtDaysToHosp:
        case EdtLOS:
        case edtActiveDuration:
        case EdtDaystoDeath:
        case edtR0TransitionDays:
        case edtMaxDays: return "days";
        case edtIntervDay:
        case EdtIntervDay2:
        case edtIntervDay3:
        case edtIntervDay4:
        case edtAgedProp1DayNo:
        case edtAgedProp2DayNo:
        case edtAgedProp3DayNo: return "day number (days after the start date)";
        case edtTrigger2:
        case edtTrigger3:
        case edtTrigger4:
        case edtCapContactTrace: return "new cases a day (7-day mean)";
        case edtR0:
        case edtRt:
        case edtRt2:
        case edtRt3:
        case edtRt4: return "reproduction number (persons infected by one case)";
        case edtUnknMultiplier:
        case edtCapContactMultiplier:
        case edtCapIPBedsCFRMultiplier:
        case edtCFROverloadFactor: return "multiplier";
        case edtInpatientBeds:
        case edtICUBeds: return "beds";
        case Count: break;
    }
    // Count names no input, so it falls through to an empty view, as does any value outside the
    // enumeration.
    return {};
}

}  // namespace morvane
