#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/table.h"
#include "day_row.h"

namespace morvane {

/// The field name of a prediction field ("DeltaNewCases").
std::string_view predictFieldName(PredictField f);
/// True for the integer fields (DayNo, the reported counts, NoDaysSinceLastNewCase).
bool predictFieldIsInteger(PredictField f);

/// The 41 fields of cdsPredictData with their labels, digits and widths.
std::vector<FieldDef> predictFieldDefs();

/// Creates the prediction table's fields on a closed table and opens it ordered by DayNo.
void createPredictTable(Table& cdsPredictData);

/// Empties the table (keeping its order) and posts one row per day row.
void fillPredictTable(Table& cdsPredictData, std::span<const DayRow> rows);

}  // namespace morvane
