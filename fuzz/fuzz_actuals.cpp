// The reported-data reader: any bytes as a "DayNo,NewCases7DAvg" file are loaded into the window's
// table (holding its seed rows) and into an empty one; the rows loaded are written back as CSV in
// an encoding and with line ends chosen by the first byte, and loaded again.
//
// Properties: a refused file leaves the table as it was; a loaded file appends the same rows to
// any table; the rows loaded save as CSV and load back the same.

#include <algorithm>
#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "fuzz_input.h"
#include "scenarios/actuals.h"

using namespace morvane;

namespace {

using Rows = std::vector<std::pair<Value, Value>>;

Rows rowsOf(const Table& table) {
    Rows rows;
    for (int pos = 0; pos < table.rowCount(); ++pos)
        rows.emplace_back(table.valueAt(pos, 0), table.valueAt(pos, 1));
    return rows;
}

Rows sorted(Rows rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

/// The rows as a CSV file: UTF-8 (with a byte-order mark when bit 2 is set) or, by bits 3 and 4,
/// UTF-16 LE or BE; LF, CR LF or CR line ends by bits 0 and 1.
std::string csvOf(const Rows& rows, uint8_t form) {
    static constexpr std::string_view kEnds[] = {"\n", "\r\n", "\r", "\r\n"};
    const std::string_view end = kEnds[form & 3];
    std::string text = "DayNo,NewCases7DAvg";
    text += end;
    for (const auto& [day, avg] : rows) {
        text += std::to_string(std::get<int64_t>(day)) + ",";
        if (const double* v = std::get_if<double>(&avg)) {
            char buffer[64];
            const auto written = std::to_chars(buffer, buffer + sizeof buffer, *v);
            text.append(buffer, written.ptr);
        }
        text += end;
    }
    const int encoding = (form >> 3) & 3;
    if (encoding == 0) return (form & 4) ? "\xEF\xBB\xBF" + text : text;
    const bool little = encoding != 2;
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (const char c : text) {  // the CSV written here is ASCII
        out += little ? c : '\0';
        out += little ? '\0' : c;
    }
    return out;
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// Loads the file into the table; false when refused.
bool load(const std::string& path, Table& table) {
    try {
        loadActualsCsv(path, table);
        return true;
    } catch (const Error&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string loadPath = fuzz::scratchPath("actuals.csv");
    static const std::string savePath = fuzz::scratchPath("actuals-saved.csv");

    fuzz::FuzzInput input(data, size);
    const uint8_t form = input.byte();
    writeBytes(loadPath, input.rest());

    Table seeded("cdsActuals");
    createActualsTable(seeded);
    insertSeedActuals(seeded);
    const Rows seeds = rowsOf(seeded);
    const bool loaded = load(loadPath, seeded);

    Table fresh("cdsActuals");
    createActualsTable(fresh);
    fuzz::require(load(loadPath, fresh) == loaded, "a file loads, or is refused, whatever the table holds");
    if (!loaded) {
        fuzz::require(rowsOf(seeded) == seeds, "a refused file leaves the table as it was");
        fuzz::require(fresh.rowCount() == 0, "a refused file leaves the empty table empty");
        return 0;
    }
    const Rows rows = rowsOf(fresh);
    fuzz::require(!rows.empty(), "a loaded file has rows");
    Rows both = seeds;
    both.insert(both.end(), rows.begin(), rows.end());
    fuzz::require(sorted(rowsOf(seeded)) == sorted(both), "the rows are appended to those the table held");

    writeBytes(savePath, csvOf(rows, form));
    Table back("cdsActuals");
    createActualsTable(back);
    fuzz::require(load(savePath, back), "the rows loaded, saved as CSV, load again");
    fuzz::require(sorted(rowsOf(back)) == sorted(rows), "the rows loaded save as CSV and load back the same");
    return 0;
}
