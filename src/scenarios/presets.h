#pragma once

#include <array>
#include <string_view>

#include "core/regional_format.h"
#include "model/scenario.h"

namespace morvane {

/// The items of the preset selector; index 0 is the user's own scenario.
inline constexpr std::array<std::string_view, 7> kPresetNames = {
    "User Scenario",        "Vic 2nd wave 2020 stage 4", "Vic 2nd wave 2020 if no stage 4",
    "Vic 2021 wave Delta",  "NSW 2020 wave Alpha",       "NSW 2021 wave Delta",
    "NSW 2022 wave Omicron"};

/// Writes preset `index` (1 to 6) into the scenario: every preset input, the start date, empty
/// triggers, and the preset index. Index 0 (or any other) changes nothing and returns false.
/// Numbers are written with the locale's decimal separator.
bool applyPreset(int index, Scenario& scenario, const RegionalFormat& fmt);

/// The start date of preset `index` (1 to 6).
Date presetStartDate(int index);

}  // namespace morvane
