// The CSV viewer's reader: any bytes as a CSV file, under the default limits and under small ones.
//
// Properties: the reader either fills the table or throws its message and leaves the table as it
// was; a filled table has a column for every cell (no more rows than lines, no more columns than
// the limit).

#include <algorithm>
#include <sstream>
#include <string>

#include "core/error.h"
#include "core/table.h"
#include "exchange/csv_reader.h"
#include "fuzz_input.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    CsvLimits limits;
    if (choice & 1) {
        limits.maxCellBytes = 1 + choice % 64;
        limits.maxColumns = 1 + (choice >> 1) % 16;
    }
    const std::string text(input.rest());

    Table table;
    table.setFields({FieldDef{.name = "Before", .type = FieldType::String, .size = 10, .displayLabel = {}}});
    table.open();
    std::istringstream in(text);
    try {
        readCsvStream(in, "fuzz.csv", table, limits);
    } catch (const Error&) {
        fuzz::require(table.fieldCount() == 1 && table.field(0).name == "Before" && table.rowCount() == 0,
                      "a refused file leaves the table as it was");
        return 0;
    }
    const auto lineEnds = std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r');
    fuzz::require(table.fieldCount() >= 1, "a read file has columns");
    fuzz::require(static_cast<size_t>(table.fieldCount()) <= limits.maxColumns, "columns stay within the limit");
    fuzz::require(table.rowCount() <= lineEnds, "no more rows than lines");
    for (int row = 0; row < table.rowCount(); ++row)
        for (int field = 0; field < table.fieldCount(); ++field) (void)table.valueAt(row, field);
    return 0;
}
