/*
 * Splits one line into owned strings by driving a CsvLineCells reader to End; each cell is copied
 * because a quoted cell's view lasts only until the next read.
 */
#include "core/csv_line.h"

namespace morvane {

std::optional<std::vector<std::string>> splitCsvLine(std::string_view line) {
    std::vector<std::string> cells;
    CsvLineCells reader(line);
    std::string_view cell;
    while (true) {
        switch (reader.next(cell)) {
            case CsvLineCells::Next::Cell:
                cells.emplace_back(cell);
                break;
            case CsvLineCells::Next::End:
                return cells;
            case CsvLineCells::Next::UnbalancedQuote:
                return std::nullopt;
        }
    }
}

}  // namespace morvane
