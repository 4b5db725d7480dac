// The provider CSV import (both of the provider's layouts, and files with other headers), followed
// by the region table rebuild the window runs after every import.
//
// Properties: a failed import says why; an import that is done has a row for each data line at
// most; the region table then has a row for each region at most; a file of UTF-8 text gives texts
// of UTF-8 (a name cut to its field's size keeps whole characters).

#include <algorithm>
#include <string>

#include "core/error.h"
#include "core/table.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/regions.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const RegionalFormat fmt = fuzz::formatFromByte(input.byte());
    const std::string_view text = input.rest();

    Table owidData;
    createOwidDataTable(owidData);
    const ImportResult result = importOwidCsvText(text, owidData, fmt);
    if (result.status == ImportResult::Status::Failed)
        fuzz::require(!result.message.empty(), "a failed import says why");
    const auto lines = std::count(text.begin(), text.end(), '\n') + std::count(text.begin(), text.end(), '\r') + 1;
    fuzz::require(owidData.rowCount() <= lines, "no more rows than lines");

    if (isWellFormedUtf8(text)) {
        for (int row = 0; row < owidData.rowCount(); ++row)
            for (int field = 0; field < owidData.fieldCount(); ++field) {
                const Value v = owidData.valueAt(row, field);
                if (const auto* s = std::get_if<std::string>(&v))
                    fuzz::require(isWellFormedUtf8(*s), "a text cut to its field's size keeps whole UTF-8 characters");
            }
    }

    const int rows = owidData.rowCount();
    Table regions;
    rebuildRegionTable(regions, owidData);  // leaves the data table on the first region's rows
    fuzz::require(regions.rowCount() <= rows, "no more regions than rows");
    return 0;
}
