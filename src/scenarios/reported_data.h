#pragma once

#include <cstdint>

#include "core/regional_format.h"
#include "model/day_row.h"
#include "model/run_scenario.h"

namespace morvane {

/// Writes the built-in reported figures of a day for the preset index into the row being built:
/// index 0 only when showVicData, 1 and 2 the Vic 2020 table, 3 Vic 2021, 4 NSW 2020,
/// 5 NSW 2021, 6 NSW 2022; other indexes write nothing.
void LoadReportedDay(int32_t day, bool showVicData, int presetIndex, DayRow& row);

/// The options of a run outside fit mode, as the window and `run` make it: the built-in reported
/// figures of the preset index, and with showVicData the Victorian 2020 ones for index 0.
RunOptions reportedRunOptions(int presetIndex, bool showVicData, const RegionalFormat& fmt);

void LoadVic2020Day(int32_t day, DayRow& row);
void LoadVic2021Day(int32_t day, DayRow& row);
void LoadNsw2020Day(int32_t day, DayRow& row);
void LoadNsw2021Day(int32_t day, DayRow& row);
void LoadNsw2022Day(int32_t day, DayRow& row);

}  // namespace morvane
