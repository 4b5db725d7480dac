/*
 * Writes a table to a spreadsheet: a header row of visible field labels in bold, then each table
 * row one sheet row lower, each field keeping its column so hidden fields leave empty columns.
 */
#include "spreadsheet.h"

#include <algorithm>
#include <variant>

#include "core/table.h"

namespace morvane {

namespace {

constexpr double kInitialColumnWidth = 40;

/// Texts of digits, blanks and the punctuation before the digits ("0012", "12/05", "-3.5"),
/// which a spreadsheet would otherwise turn into numbers or dates.
bool looksNumeric(const std::string& text) {
    // Every byte must be at or below '9', which covers digits, space and the ASCII punctuation
    // before them.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= '9'; });
}

// The value must hold an int64_t or a double; any other alternative makes std::get throw.
double asReal(const Value& v) {
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    return std::get<double>(v);
}

void writeCell(SpreadsheetWriter& sheet, int row, int column, FieldType type, const Value& v) {
    // A null value leaves its cell empty.
    if (std::holds_alternative<std::monostate>(v)) return;
    if (const auto* text = std::get_if<std::string>(&v)) {
        sheet.writeText(row, column, *text);
        if (looksNumeric(*text)) sheet.setTextFormatRightAligned(row, column);
    } else if (type == FieldType::Date || type == FieldType::DateTime) {
        sheet.writeDateTime(row, column, asReal(v));
    } else {
        sheet.writeNumber(row, column, asReal(v));
    }
}

}  // namespace

std::string ColumnLetter(int32_t position) {
    // Positions 0 to 701 are named: 25 gives "Z", 26 gives "AA", 27 gives "AB"; any other position
    // gives an empty string.
    if (position < 0 || position >= 26 * 27) return {};
    if (position < 26) return std::string(1, static_cast<char>('A' + position));
    return {static_cast<char>('A' + position / 26 - 1), static_cast<char>('A' + position % 26)};
}

int32_t WriteTableToSheet(Table& table, SpreadsheetWriter& sheet) {
    const int fields = table.fieldCount();
    sheet.setAllColumnWidths(kInitialColumnWidth);
    for (int i = 0; i < fields; ++i)
        if (table.field(i).visible) sheet.writeText(0, i, table.field(i).label());
    // With no fields the bold range still covers column 0.
    sheet.setBold(0, 0, std::max(fields - 1, 0));

    const int rows = table.rowCount();
    for (int k = 0; k < rows; ++k) {
        for (int i = 0; i < fields; ++i) {
            const FieldDef& field = table.field(i);
            if (field.visible) writeCell(sheet, k + 1, i, field.type, table.valueAt(k, i));
        }
    }
    sheet.autoFitColumns();
    table.last();
    // The count is of data rows, without the header row.
    return rows;
}

}  // namespace morvane
