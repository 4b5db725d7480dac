#pragma once

#include <ostream>

namespace morvane {

class Table;

/// Writes a table as CSV: a header of field names, then one line per row in the table's current
/// order. Integers plain, reals in shortest round-trip form with a decimal point, dates as
/// YYYY-MM-DD (date-times with a time of day as YYYY-MM-DDTHH:MM:SS), text quoted when needed,
/// nulls empty.
void writeTableCsv(const Table& table, std::ostream& out);

}  // namespace morvane
