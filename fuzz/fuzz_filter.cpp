// The region filter dialog's filter language: free-form texts and the per-field form, parsed
// against the region table and the global data table (text, whole-number, real and date fields)
// and applied to their rows.
//
// Properties: a text parses or throws the dialog's message; a parsed filter matches a subset of
// the rows, the same for matchingRows and matches.

#include <string>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "fuzz_input.h"
#include "global/filter_expression.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/regions.h"

using namespace morvane;

namespace {

constexpr std::string_view kData =
    "iso_code,continent,location,date,total_cases,new_cases,new_cases_per_million,population,median_age\n"
    "AUS,Oceania,Australia,2021-08-01,34000,200,7.75,25788217,37.9\n"
    "AUS,Oceania,Australia,2021-08-02,34200,,,25788217,37.9\n"
    "AUT,Europe,Austria,2021-08-01,650000,118.0,13.1,9043072,44.4\n"
    "OWID_WRL,,World,2021-08-01,198000000,650000,83.4,7909295151,\n"
    "ISL,Europe,Iceland,2020-02-29,1,1,2.93,368792,37.3\n";

struct Tables {
    Table data, regions;
    Tables() {
        createOwidDataTable(data);
        const ImportResult result = importOwidCsvText(kData, data, RegionalFormat::c());
        fuzz::require(result.ok(), "the fixed data imports");
        rebuildRegionTable(regions, data);
        data.cancelRange();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tables tables;
    fuzz::FuzzInput input(data, size);
    const uint8_t choice = input.byte();
    const Table& table = choice & 1 ? tables.data : tables.regions;

    std::string text;
    if (choice & 2) {
        // The per-field form: lines of field name and typed value.
        const auto lines = input.lines(8);
        std::vector<FieldFilterValue> values;
        for (size_t i = 0; i + 1 < lines.size(); i += 2) values.push_back({lines[i], lines[i + 1]});
        text = FilterExpression::fromFieldValues(values);
    } else {
        text = std::string(input.rest());
    }

    FilterExpression filter;
    try {
        filter = FilterExpression::parse(text, table);
    } catch (const Error& e) {
        fuzz::require(std::string_view(e.what()).starts_with("Filter expression incorrectly formatted"),
                      "a refused filter says why");
        return 0;
    }
    const std::vector<int> rows = filter.matchingRows(table);
    fuzz::require(rows.size() <= static_cast<size_t>(table.rowCount()), "a filter matches a subset");
    size_t matched = 0;
    for (int position = 0; position < table.rowCount(); ++position) matched += filter.matches(table, position);
    fuzz::require(matched == rows.size(), "matchingRows agrees with matches");
    return 0;
}
