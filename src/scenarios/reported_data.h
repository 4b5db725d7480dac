#pragma once

#include <cstdint>

#include "model/day_row.h"

namespace morvane {

/// Writes the built-in reported figures of a day for the preset index into the row being built:
/// index 0 only when showVicData, 1 and 2 the Vic 2020 table, 3 Vic 2021, 4 NSW 2020,
/// 5 NSW 2021, 6 NSW 2022; other indexes write nothing.
void LoadReportedDay(int32_t day, bool showVicData, int presetIndex, DayRow& row);

void LoadVic2020Day(int32_t day, DayRow& row);
void LoadVic2021Day(int32_t day, DayRow& row);
void LoadNsw2020Day(int32_t day, DayRow& row);
void LoadNsw2021Day(int32_t day, DayRow& row);
void LoadNsw2022Day(int32_t day, DayRow& row);

}  // namespace morvane
