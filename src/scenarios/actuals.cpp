/*
 * Builds and fills the reported-data table of day numbers and 7-day means. createActualsTable must
 * run first to define and open the table, and the other functions then append to it. Both parsers
 * check every line into a local list of ActualsRow before touching the table. Only after the whole
 * input has passed do they add each row with append, setValue and post. The CSV reader always
 * reads means with a decimal point, while pasted text follows the caller's regional format and
 * accepts looser cell separators.
 */
#include "actuals.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/convert.h"
#include "core/error.h"
#include "core/table.h"
#include "core/text_lines.h"

namespace morvane {

// The field order matters: the readers set values by position, with 0 for the day and 1 for the
// mean.
void createActualsTable(Table& cdsActuals) {
    FieldDef day;
    day.name = "DayNo";
    day.type = FieldType::Int32;
    FieldDef avg;
    avg.name = "NewCases7DAvg";
    avg.type = FieldType::Double;
    cdsActuals.setFields({day, avg});
    cdsActuals.setIndexFieldNames("DayNo");
    cdsActuals.open();
}

// Each pair is a day number and its reported mean, appended in ascending day order.
void insertSeedActuals(Table& cdsActuals) {
    static constexpr int kSeed[][2] = {
        {0, 5},    {20, 6},   {30, 20},  {35, 45},  {40, 77},  {45, 155}, {60, 365}, {70, 512}, {71, 573},
        {75, 482}, {77, 451}, {79, 379}, {81, 344}, {82, 328}, {83, 322}, {84, 307}, {85, 279}, {87, 246},
        {90, 195}, {92, 175}, {93, 156}, {97, 115}, {100, 95}, {103, 81}, {110, 49}, {120, 23}, {140, 11}};
    for (const auto& row : kSeed) cdsActuals.appendRecord({Value{int64_t{row[0]}}, Value{int64_t{row[1]}}});
}

namespace {

/// One row of a reported-data file.
struct ActualsRow {
    int32_t day = 0;
    std::optional<double> avg;  ///< nullopt for an empty cell
};

/// True when the mean rounds (halves to even) to a whole number the prediction table's 32-bit
/// field ActualNewCases7D can hold.
bool fitsTheTable(double avg) {
    // Rejects NaN, since the comparison is false for it, and infinities, before rounding into
    // int64_t. A value just inside, such as 2147483648.4, still fails below because it rounds to
    // 2147483648.
    if (!(std::fabs(avg) < 2147483649.0)) return false;
    const int64_t rounded = roundHalfEven(avg);
    return rounded >= INT32_MIN && rounded <= INT32_MAX;
}

}  // namespace

void loadActualsCsv(const std::string& path, Table& cdsActuals) {
    // The file format is fixed: means always use a decimal point, whatever the user's regional
    // format is.
    const RegionalFormat point = RegionalFormat::c();
    std::vector<ActualsRow> rows;
    // lineNo counts every line read, blank ones included, so an error names the line as an editor
    // numbers it.
    std::size_t lineNo = 0;
    bool header = false;
    auto fail = [&](const std::string& why) {
        throw Error(path + ", line " + std::to_string(lineNo) + ": " + why);
    };
    const std::optional<TextFault> fault = readTextLines(path, kActualsLimits, [&](std::string_view line) {
        ++lineNo;
        if (line.find_first_not_of(" \t") == std::string_view::npos) return;
        if (!header) {
            // Only the first line that is not blank is checked as the header, and only for its
            // "DayNo," prefix.
            if (!line.starts_with("DayNo,")) fail("expected the header \"DayNo,NewCases7DAvg\"");
            header = true;
            return;
        }
        // Only the first comma splits the line, so "5,1,2" leaves "1,2" as the mean text, which
        // the float parse then rejects.
        const auto comma = line.find(',');
        if (comma == std::string_view::npos) fail("expected \"DayNo,NewCases7DAvg\"");
        const std::string_view dayText = line.substr(0, comma);
        const auto day = tryStrToInt(dayText);
        if (!day) fail(invalidIntegerMessage(dayText));
        const std::string_view avgText = line.substr(comma + 1);
        // An empty mean becomes nullopt, and the row is later posted with its mean field left
        // unset.
        const auto avg = avgText.empty() ? std::optional<double>() : tryStrToFloat(avgText, point);
        if (!avgText.empty() && !avg) fail(invalidFloatMessage(avgText));
        if (avg && !fitsTheTable(*avg))
            fail("'" + std::string(avgText) +
                 "' is out of range for a 7-day mean (from -2147483648 to 2147483647)");
        rows.push_back({*day, avg});
    });
    // A content fault gives the file name and reason, plus the line only for binary data. Any
    // other fault means the file could not be opened or read.
    if (fault) {
        if (fault->ofContent()) {
            const std::string where = fault->kind == TextFault::Kind::Binary && fault->line > 0
                                          ? " (line " + std::to_string(fault->line) + ")"
                                          : "";
            throw Error(path + ": " + fault->reason() + where);
        }
        throw Error("Cannot open file " + path + ": " + fault->reason());
    }
    // header stays false only when the file has no lines or every line is blank.
    if (!header) throw Error(path + ": the file is empty");
    if (rows.empty()) throw Error(path + ": the file has no rows of reported data after its header");

    // Appending only after the whole file has parsed is what leaves the table unchanged when any
    // check above throws.
    for (const ActualsRow& row : rows) {
        cdsActuals.append();
        cdsActuals.setValue(0, Value{int64_t{row.day}});
        if (row.avg) cdsActuals.setValue(1, Value{*row.avg});
        cdsActuals.post();
    }
}

namespace {

/// The two cells of a pasted line, or nullopt when it has fewer or more.
std::optional<std::pair<std::string_view, std::string_view>> pastedCells(std::string_view line,
                                                                         const RegionalFormat& fmt) {
    // A tab anywhere on the line wins. Without one, ";" is accepted, and "," only when the decimal
    // separator is not a comma. So "12;1,5" splits into "12" and "1,5" in a comma locale.
    std::string_view separators = "\t";
    if (line.find('\t') == std::string_view::npos) separators = fmt.decimalSeparator == ',' ? ";" : ";,";
    const auto split = line.find_first_of(separators);
    if (split == std::string_view::npos) return std::nullopt;
    std::string_view day = line.substr(0, split), avg = line.substr(split + 1);
    // A spreadsheet's copy may end a row with an empty cell for a column not selected.
    while (!avg.empty() && avg.back() == line[split]) avg.remove_suffix(1);
    // After trailing separators are dropped, "12\t3.5\t" yields "3.5". "12\t3.5\t7" still holds a
    // separator and is rejected as three cells.
    if (avg.find_first_of(separators) != std::string_view::npos) return std::nullopt;
    auto trim = [](std::string_view t) {
        const auto b = t.find_first_not_of(" \t");
        if (b == std::string_view::npos) return std::string_view();
        return t.substr(b, t.find_last_not_of(" \t") - b + 1);
    };
    return std::make_pair(trim(day), trim(avg));
}

}  // namespace

std::size_t appendActualsText(std::string_view text, const RegionalFormat& fmt, Table& cdsActuals) {
    // Pasted text gets the same limits as a file. A fault found while splitting is reported at its
    // own line before any row is parsed.
    const SplitText split = splitTextLines(text, kActualsLimits);
    std::size_t lineNo = 0;
    auto fail = [&](const std::string& why) {
        throw Error("Line " + std::to_string(lineNo) + " of the pasted text: " + why);
    };
    if (split.fault) {
        lineNo = split.fault->line;
        fail(split.fault->reason());
    }
    std::vector<ActualsRow> rows;
    bool first = true;
    for (const std::string& line : split.lines) {
        ++lineNo;
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const auto cells = pastedCells(line, fmt);
        if (!cells) fail("expected two cells, the day number and the 7-day mean");
        const auto [dayText, avgText] = *cells;
        const auto day = tryStrToInt(dayText);
        // Only the first line that is not blank may be a header: "Day\tMean" is skipped there, but
        // a later line with a non-numeric day fails.
        if (!day && first) {  // a header line
            first = false;
            continue;
        }
        first = false;
        if (!day) fail(invalidIntegerMessage(dayText));
        // Unlike the CSV reader, this parses the mean with the caller's format, so "3,5" is valid
        // where the decimal separator is a comma.
        const auto avg = avgText.empty() ? std::optional<double>() : tryStrToFloat(avgText, fmt);
        if (!avgText.empty() && !avg) fail(invalidFloatMessage(avgText));
        if (avg && !fitsTheTable(*avg))
            fail("'" + std::string(avgText) + "' is out of range for a 7-day mean (from -2147483648 to 2147483647)");
        rows.push_back({*day, avg});
    }
    // Text holding only a header or blank lines ends here, with the table untouched.
    if (rows.empty()) throw Error("The pasted text holds no rows of reported data");
    for (const ActualsRow& row : rows) {
        cdsActuals.append();
        cdsActuals.setValue(0, Value{int64_t{row.day}});
        if (row.avg) cdsActuals.setValue(1, Value{*row.avg});
        cdsActuals.post();
    }
    // The count leaves out the header and blank lines.
    return rows.size();
}

}  // namespace morvane
