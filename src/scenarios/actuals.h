#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/regional_format.h"

#include "core/text_lines.h"

namespace morvane {

class Table;

/// Creates the reported-data table cdsActuals (DayNo, NewCases7DAvg) ordered by DayNo, empty.
void createActualsTable(Table& cdsActuals);

/// Inserts the 27 seed rows of reported 7-day means the window starts with.
void insertSeedActuals(Table& cdsActuals);

/// The bounds of a reported-data file: lines of 4096 bytes, 4 MiB in all (some 300,000 rows).
inline constexpr TextLimits kActualsLimits{4096, std::size_t{4} << 20};

/// Appends the rows of a CSV file with the header "DayNo,NewCases7DAvg" (decimal points; an
/// empty mean is a row without one). The file may be UTF-8, with or without a byte-order mark,
/// or UTF-16 with a mark, with LF, CR LF or CR line ends; blank lines are skipped. Throws Error
/// naming the file, and the line where there is one, and then leaves cdsActuals as it was: when
/// the file cannot be opened or is not a regular file ("Cannot open file <path>: <reason>"), is
/// no text within kActualsLimits, is empty, has no row after the header, or a line is malformed
/// or holds a mean that does not round to a 32-bit whole number.
void loadActualsCsv(const std::string& path, Table& cdsActuals);

/// Appends the rows of text pasted from a spreadsheet: one row per line, the day and the mean in
/// two cells separated by a tab (or, without one, by ";" or by "," where the decimal separator is
/// a point); the mean written with the regional format's decimal separator, empty for a row without
/// one. A first line whose day is not a whole number is taken for a header; blank lines are
/// skipped. Throws Error ("Line 3 of the pasted text: ...") and leaves cdsActuals as it was when a
/// line is malformed or the text holds no row. Returns the number of rows appended.
std::size_t appendActualsText(std::string_view text, const RegionalFormat& fmt, Table& cdsActuals);

}  // namespace morvane
