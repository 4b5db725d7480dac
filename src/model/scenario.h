#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "core/date.h"

namespace morvane {

/// The scenario's text inputs, by control name.
enum class Input : int {
    // "Basic Inputs"
    edtPop,
    edtPercentPop,
    edtInfected,
    edtIncub,
    edtInfectious,
    edtInitResolved,
    edtDaysToHosp,
    edtInitDeaths,
    EdtLOS,
    EdtHospRate,
    edtActiveDuration,
    EdtDaystoDeath,
    EdtCFR,
    // "Unknowns"
    edtInfectedUnknowns,
    edtAsymptomatic,
    edtUnknMultiplier,
    // "R0 Interventions"
    edtR0,
    edtIntervDay,
    edtRt,
    EdtIntervDay2,
    edtTrigger2,
    edtRt2,
    edtIntervDay3,
    edtTrigger3,
    edtRt3,
    edtIntervDay4,
    edtTrigger4,
    edtRt4,
    edtR0TransitionDays,
    // "Aged Care"
    edtAgedProp0,
    edtAgedHospRate,
    edtAgedCFR,
    edtAgedProp1DayNo,
    edtAgedProp1,
    edtAgedProp2DayNo,
    edtAgedProp2,
    edtAgedProp3DayNo,
    edtAgedProp3,
    edtAgedCarePop,
    // "System"
    edtCapContactTrace,
    edtCapContactMultiplier,
    edtInpatientBeds,
    edtCapIPBedsCFRMultiplier,
    edtICUBeds,
    edtCFROverloadFactor,
    // beside the input tabs
    edtMaxDays,
    Count
};

inline constexpr int kInputCount = static_cast<int>(Input::Count);

/// The control name of an input ("edtPop").
std::string_view inputName(Input input);
/// The input with a control name (exact spelling first, then regardless of case).
std::optional<Input> inputByName(std::string_view name);
/// The text the window's form gives the control before any preset (decimal point form).
std::string_view inputFormDefault(Input input);

/// What an input's number counts, in words for its tooltip: "percent", "fraction (0 to 1)",
/// "days", "day number", "persons", ...
std::string_view inputUnit(Input input);

/// The texts of all inputs, exactly as typed.
class ScenarioTexts {
public:
    const std::string& operator[](Input i) const { return m_texts[static_cast<int>(i)]; }
    std::string& operator[](Input i) { return m_texts[static_cast<int>(i)]; }
    bool operator==(const ScenarioTexts&) const = default;

private:
    std::array<std::string, kInputCount> m_texts;
};

/// What a region's reported figures say about the days before day 1 (docs/model.md, "Day 0").
struct RegionStart {
    double exposed = 0;  ///< E on day 0: those incubating
    /// The new cases of days -5 to 0, oldest first: the 7-day means of days 1 to 6 take them in.
    std::array<double, 6> newCases{};

    bool operator==(const RegionStart&) const = default;
};

/// Everything a run reads besides the reported data: the texts, the start date, the kind of
/// 7-day mean and the preset index of the selector (0 "User Scenario", 1 to 6 the presets).
struct Scenario {
    ScenarioTexts texts;
    Date startDate = Date::ymd(2020, 5, 26);
    bool geometricMean = false;
    int presetIndex = 0;
    bool showDate = true;  ///< the chart's "Show date" box, kept with scenario files
    /// Day 0 as a region's figures give it; none: E = 0.8 (A + I) and no new cases before day 1.
    /// A preset or a scenario file clears it.
    std::optional<RegionStart> regionStart;

    /// The window's form defaults, numbers written with the locale's decimal separator.
    static Scenario formDefaults(const RegionalFormat& fmt);
    bool operator==(const Scenario&) const = default;
};

}  // namespace morvane
