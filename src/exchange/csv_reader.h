#pragma once

#include <cstddef>
#include <istream>
#include <string>

namespace morvane {

class Table;

/// Limits of the CSV viewer's reader. They bound a line too: maxColumns cells of at most
/// 2 * maxCellBytes + 3 bytes as written (every quote of a cell doubled, its quotes and a comma),
/// so only a line padded with blanks outside quotes can be longer.
struct CsvLimits {
    size_t maxCellBytes = 16u << 20;  ///< longest cell (and longest header name)
    size_t maxColumns = 16384;        ///< most cells of one line
};

/// Reads a whole CSV file with a header line for the CSV viewer into `table`, replacing its fields
/// and rows: one text field (no length limit) per header name, one row per further line.
///
/// The dialect: comma-separated; an optional UTF-8 byte-order mark; CR LF, LF or CR line ends;
/// a cell in double quotes may hold commas, line ends and doubled quotes (""), and blanks
/// outside the quotes are dropped; unquoted cells are kept as written. A blank header name
/// becomes "Column<n>" and a repeated one gets a suffix "_<k>", so every column has its own
/// name. Blank lines are skipped. A line with fewer cells than the header leaves the rest empty
/// (null); a line with more cells adds columns "Column<n>" for the extra cells (empty in the
/// rows before), so nothing of the file is lost. A header line alone gives the columns and no
/// rows.
///
/// Throws Error, leaving `table` untouched, with a message naming the file:
/// "Cannot open file '<path>'", "The file '<path>' is empty", "The file '<path>' is not a text
/// file (it holds binary data at line <n>)", "Unterminated quoted cell starting at line <n> of
/// '<path>'", "Line <n> of '<path>' has a cell longer than <k> bytes", "Line <n> of '<path>' has
/// more than <k> cells", "Line <n> of '<path>' is longer than <k> bytes" (the line bound above),
/// "Cannot read file '<path>'". The file is read in blocks, line by line; besides the table,
/// memory stays within the file's size plus a few bytes per cell, and the line being read (a line
/// with a cell over the limit is refused once that much of it is read).
void readCsvFile(const std::string& path, Table& table, const CsvLimits& limits = {});

/// As readCsvFile from a stream; `name` stands for the file in messages.
void readCsvStream(std::istream& in, const std::string& name, Table& table, const CsvLimits& limits = {});

}  // namespace morvane
