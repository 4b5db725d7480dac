#pragma once

#include <string>

namespace morvane {

class Table;

/// Creates the reported-data table cdsActuals (DayNo, NewCases7DAvg) ordered by DayNo, empty.
void createActualsTable(Table& cdsActuals);

/// Inserts the 27 seed rows of reported 7-day means the window starts with.
void insertSeedActuals(Table& cdsActuals);

/// Appends the rows of a CSV file with the header "DayNo,NewCases7DAvg" (decimal points).
/// Throws Error naming the file and line when the file cannot be read or a line is malformed.
void loadActualsCsv(const std::string& path, Table& cdsActuals);

}  // namespace morvane
