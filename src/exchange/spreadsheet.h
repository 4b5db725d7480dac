#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace morvane {

class Table;

/// The column name of a field position from 0: "A" to "Z", then "AA" ... "ZZ" (two letters
/// at most; positions from 702 on are not covered and give "").
std::string ColumnLetter(int32_t position);

/// The calls an export makes on a workbook: one named sheet, cell writes, a bold range,
/// column widths, a text format with right alignment, wrap, and fitting widths to the contents.
class SpreadsheetWriter {
public:
    virtual ~SpreadsheetWriter() = default;
    virtual void setSheetName(const std::string& name) = 0;
    virtual void writeText(int row, int column, const std::string& text) = 0;  ///< rows and columns from 0
    virtual void writeNumber(int row, int column, double value) = 0;
    virtual void writeDateTime(int row, int column, double days) = 0;  ///< days since 30/12/1899
    virtual void setTextFormatRightAligned(int row, int column) = 0;   ///< number format "@", right
    virtual void setWrap(int row, int column) = 0;
    virtual void setBold(int row, int firstColumn, int lastColumn) = 0;
    virtual void setAllColumnWidths(double width) = 0;
    virtual void autoFitColumns() = 0;
    /// Writes the workbook out; throws Error with the library's message when that fails.
    virtual void close() = 0;
};

/// A real .xlsx file written with libxlsxwriter. Throws Error when `path` cannot be written.
/// The rows go out one at a time to keep memory small: calls for a row above the latest row
/// touched throw std::logic_error, and the sheet name comes before the first cell. Texts are UTF-8
/// (a byte that is not is read as Latin-1); an empty text leaves the cell empty; numbers keep 16
/// significant digits; a non-finite number becomes the text "NAN", "INF" or "-INF"; a date
/// shows as dd/mm/yyyy, with hh:mm when it has a time of day. Fitted widths are the widest shown
/// text in characters (bold a tenth wider) plus one; empty columns get the standard width.
/// The file appears at `path` only when close() succeeds; until then an older file stays.
/// (In morvane_xlsx, with exportTableToXlsx.)
std::unique_ptr<SpreadsheetWriter> createXlsxWriter(const std::string& path);

/// Writes the table into the sheet "Exported data": a bold header of display labels, one row per
/// table row in its current order, hidden fields leaving their column empty, all-digit texts as
/// text cells aligned right, numbers as numbers, dates as dates; the table's cursor ends on its
/// last row. Returns the number of rows written.
int32_t WriteTableToSheet(Table& table, SpreadsheetWriter& sheet);

/// Exports a table into a new workbook file at `path` (closed and complete on return).
/// Throws Error when the file cannot be written. Returns the number of rows written.
int32_t exportTableToXlsx(Table& table, const std::string& path);

}  // namespace morvane
