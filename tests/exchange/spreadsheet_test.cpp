/*
 * Exercises the xlsx export end to end. Each test writes a workbook, either through
 * exportTableToXlsx or through the lower-level writer from createXlsxWriter. readWorkbook then
 * reads it back by running a Python helper built on openpyxl and parsing its tab-separated report
 * into a Workbook of sheet names, size, format count, cells and custom column widths.
 * fillPresetThree and fillCustomTable build the source tables, and sixteenDigits and isoDateTime
 * turn expected values into the form the reader reports. SpreadsheetTest gives each test a fresh
 * temporary folder that is removed afterwards, so tests can count the files left in it.
 */
#include "exchange/spreadsheet.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "core/table.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Width in characters that Workbook::width reports for a column with no custom width in the
// reader's output.
constexpr double kStandardWidth = 8.43;
// libxlsxwriter stores a width of w characters as w plus this padding (for w >= 1).
constexpr double kWidthPadding = 0.7109375;

// One cell as the reader reports it. value is always text, even for numbers and dates. format is
// the number format string, and align is the horizontal alignment, empty when none is set.
struct SheetCell {
    std::string kind;  ///< s, n, d, b or - (empty)
    std::string value;
    std::string format;
    bool bold = false;
    std::string align;
    bool wrap = false;

    // std::from_chars leaves v untouched when value does not start with a number, so empty or
    // non-numeric cells give NaN, which fails any equality check. It also ignores the C locale, so
    // "0.1" parses the same under a decimal-comma LC_NUMERIC.
    double number() const {
        double v = std::numeric_limits<double>::quiet_NaN();
        std::from_chars(value.data(), value.data() + value.size(), v);
        return v;
    }
};

/// A workbook as openpyxl reads it.
struct Workbook {
    std::vector<std::string> sheets;
    int rows = 0, columns = 0;
    int formats = 0;  ///< cell formats in the styles part
    // Keyed by A1-style address such as "C1"; only cells the reader listed are present.
    std::map<std::string, SheetCell> cells;
    // Columns count from 1 here (A is 1), while ColumnLetter counts from 0.
    std::map<int, double> widths;  ///< custom widths by column from 1

    // Addresses the reader did not list come back as an empty cell of kind "-" with "General"
    // format, so an absent cell and an empty one test alike.
    SheetCell at(const std::string& address) const {
        const auto it = cells.find(address);
        return it == cells.end() ? SheetCell{"-", "", "", false, "", false} : it->second;
    }
    // Removes the writer's padding to recover the width that was asked for. For example, a stored
    // 12.7109375 gives 12. Columns without a custom entry report kStandardWidth exactly.
    double width(int column) const {
        const auto it = widths.find(column);
        return it == widths.end() ? kStandardWidth : it->second - kWidthPadding;
    }
};

// Splits one reader line on tabs and undoes the reader's escapes: backslash-t gives a tab,
// backslash-n a newline, and a backslash before any other character keeps that character. A
// backslash at the very end is kept as is. The result always holds at least one part, even for an
// empty line, so readWorkbook can read p[0] without a check.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\t') {
            parts.push_back(part);
            part.clear();
        } else if (line[i] == '\\' && i + 1 < line.size()) {
            const char c = line[++i];
            part += c == 't' ? '\t' : c == 'n' ? '\n' : c;
        } else {
            part += line[i];
        }
    }
    parts.push_back(part);
    return parts;
}

// Runs MORVANE_PYTHON on the MORVANE_READ_XLSX script with the file as its argument, with stderr
// merged into stdout so that a Python traceback ends up in the thrown message. Both paths sit
// inside single quotes, so they must not contain one.
Workbook readWorkbook(const fs::path& file) {
    const std::string command =
        std::string(MORVANE_PYTHON) + " '" + MORVANE_READ_XLSX + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run " + command);
    std::string output;
    char buffer[65536];
    // Reads in 64 KiB chunks until fread returns 0, at end of output or on error.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    // A non-zero status means the script failed, for example because the file is not a valid
    // workbook; the whole output becomes the error text.
    if (::pclose(pipe) != 0) throw std::runtime_error("openpyxl cannot read the workbook:\n" + output);

    Workbook book;
    std::istringstream lines(output);
    // Each line is one record: "sheet" with a name (one per sheet, in order), "size" with rows and
    // columns, "formats" with a count, "width" with first column, last column and stored width, or
    // "cell" with address, kind, value, format, bold, align and wrap. Other tags are skipped, and
    // p.at throws std::out_of_range on a record with too few fields.
    for (std::string line; std::getline(lines, line);) {
        const auto p = splitTabs(line);
        if (p[0] == "sheet") {
            book.sheets.push_back(p.at(1));
        } else if (p[0] == "size") {
            book.rows = std::stoi(p.at(1));
            book.columns = std::stoi(p.at(2));
        } else if (p[0] == "formats") {
            book.formats = std::stoi(p.at(1));
        } else if (p[0] == "width") {
            // A width record covers columns first to last inclusive. For example, "width 2 4
            // 10.7109375" sets columns 2, 3 and 4, each of which width() then reports as 10.
            for (int c = std::stoi(p.at(1)); c <= std::stoi(p.at(2)); ++c)
                book.widths[c] = std::stod(p.at(3));
        } else if (p[0] == "cell") {
            // The bold and wrap flags are true only for the text "1".
            book.cells[p.at(1)] = {p.at(2), p.at(3), p.at(4), p.at(5) == "1", p.at(6), p.at(7) == "1"};
        }
    }
    return book;
}

/// A double as the workbook holds it: Debian's libxlsxwriter prints numbers with 16 significant
/// digits, so a value that needs 17 comes back one unit in the last place away.
double sixteenDigits(double v) {
    // %.16G rounds to 16 significant digits and from_chars reads the text back to the nearest
    // double. A value such as 0.1 survives unchanged, while one that needs 17 digits moves to the
    // double the workbook holds.
    char text[32];
    const int n = std::snprintf(text, sizeof text, "%.16G", v);
    double read = 0;
    std::from_chars(text, text + n, read);
    return read;
}

// Produces the ISO text the reader prints for a date cell. The whole part of the serial gives the
// date, and the fraction is rounded to the nearest minute; seconds are always 00. For example, a
// fraction of 0.75 gives 1080 minutes, so "T18:00:00".
std::string isoDateTime(double days) {
    const Date date(static_cast<int32_t>(std::floor(days)));
    const int minutes = static_cast<int>(std::lround((days - std::floor(days)) * 24 * 60));
    char time[32];
    std::snprintf(time, sizeof time, "T%02d:%02d:00", minutes / 60, minutes % 60);
    return date.toIso() + time;
}

/// cdsPredictData after a run of preset 3, as Run Scenario fills it.
void fillPresetThree(Table& cdsPredictData) {
    // The ASSERT macros below only return from this helper; the caller's assertion on the row
    // count stops the test if they fail.
    const RegionalFormat fmt = RegionalFormat::c();
    Scenario s = Scenario::formDefaults(fmt);
    ASSERT_TRUE(applyPreset(3, s, fmt));
    RunOptions options;
    options.format = fmt;
    // The preset index is read from s when each reported day is loaded, so applyPreset must
    // already have run.
    options.loadReportedDay = [&s](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, s.presetIndex, row);
    };
    const RunResult result = runScenario(s, options);
    ASSERT_FALSE(result.error) << *result.error;
    // The table's fields are created before fillPredictTable copies the scenario rows into it.
    createPredictTable(cdsPredictData);
    fillPredictTable(cdsPredictData, result.rows);
}

// Only String fields get a size (40). An empty label makes the export fall back to the field name,
// as the "Note" header in CustomTableCellsByType shows.
FieldDef field(std::string name, FieldType type, std::string label = {}, bool visible = true) {
    FieldDef f;
    f.name = std::move(name);
    f.type = type;
    f.size = type == FieldType::String ? 40 : 0;
    f.displayLabel = std::move(label);
    f.visible = visible;
    return f;
}

/// Texts, a hidden field, numbers and dates; ordered by Weight, so not in insertion order.
void fillCustomTable(Table& t) {
    // Secret is hidden, so column C stays empty. Weight's 38-character label drives its column
    // width. Day and Stamp cover date-only and date-time fields.
    t.setFields({field("Code", FieldType::String, "Item code"), field("Note", FieldType::String),
                 field("Secret", FieldType::String, "", false), field("Count", FieldType::Int32),
                 field("Weight", FieldType::Double, "Weight of the consignment in kilograms"),
                 field("Day", FieldType::Date), field("Stamp", FieldType::DateTime)});
    // Sorting on Weight puts the second appended record first, giving sheet rows -1234.5678, 0.1,
    // 1e20.
    t.setIndexFieldNames("Weight");
    t.open();
    // day + 0.75 is 18:00 on the same day, and day + 31 is 2021-09-01.
    const double day = Date::ymd(2021, 8, 1).serial();
    // "0012" checks that leading zeros survive as text, and "12 kg" checks text that starts with
    // digits.
    t.appendRecord(
        {std::string("0012"), std::string("12 kg"), std::string("x"), int64_t{7}, 0.1, day, day + 0.75});
    // An empty string and a null Value{} both have to export as empty cells.
    t.appendRecord({std::string(""), Value{}, std::string("y"), int64_t{-3}, -1234.5678, Value{}, day});
    // Text that only looks numeric ("-1.5, (2/3) + 4") must stay text, as must "0x12".
    t.appendRecord(
        {std::string("-1.5, (2/3) + 4"), std::string("0x12"), Value{}, Value{}, 1e20, day + 31, Value{}});
}

class SpreadsheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pid and test name make the folder unique per process and per test. TearDown removes
        // it with everything written into it.
        m_dir = fs::temp_directory_path() / ("morvane-xlsx-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST(ColumnLetterTest, OneAndTwoLetters) {
    // Positions count from 0 and cover at most two letters: 701 is "ZZ", and 702 or anything
    // negative gives "".
    const std::vector<std::pair<int32_t, std::string>> cases = {
        {0, "A"},   {1, "B"},    {25, "Z"},   {26, "AA"}, {27, "AB"}, {51, "AZ"},
        {52, "BA"}, {676, "ZA"}, {701, "ZZ"}, {702, ""},  {-1, ""},   {100000, ""}};
    for (const auto& [position, letters] : cases) EXPECT_EQ(ColumnLetter(position), letters) << position;
}

TEST_F(SpreadsheetTest, PredictionTableOfAPresetRun) {
    Table cdsPredictData("cdsPredictData");
    fillPresetThree(cdsPredictData);
    // Preset 3 gives 201 rows, one per DayNo from 0 to 200.
    ASSERT_EQ(cdsPredictData.rowCount(), 201);
    cdsPredictData.first();

    const fs::path file = m_dir / "predict.xlsx";
    // The export returns the number of data rows written and leaves the cursor on the last row,
    // 200.
    EXPECT_EQ(exportTableToXlsx(cdsPredictData, file.string()), 201);
    EXPECT_EQ(cdsPredictData.position(), 200);

    const Workbook book = readWorkbook(file);
    EXPECT_EQ(book.sheets, std::vector<std::string>{"Exported data"});
    // 202 rows are the header plus 201 data rows. The 41 columns end at AO, which ColumnLetter(40)
    // confirms below.
    ASSERT_EQ(book.rows, 202);
    ASSERT_EQ(book.columns, 41);
    EXPECT_EQ(ColumnLetter(40), "AO");
    EXPECT_LE(book.formats, 4);  // default, bold header, date: one format per kind, not per cell
    EXPECT_EQ(book.at("C1").value, "Effective Rt Used");
    EXPECT_EQ(book.at("E1").value, "7D Avg New");

    int nulls = 0;
    for (int i = 0; i < 41; ++i) {
        const FieldDef& def = cdsPredictData.field(i);
        const std::string column = ColumnLetter(i);
        const SheetCell header = book.at(column + "1");
        EXPECT_EQ(header.value, def.label()) << column;
        EXPECT_TRUE(header.bold) << column;
        // Table row k lands in sheet row k + 2, because row 1 holds the headers and sheet rows
        // count from 1.
        for (int k = 0; k < 201; ++k) {
            const SheetCell c = book.at(column + std::to_string(k + 2));
            const Value v = cdsPredictData.valueAt(k, i);
            ASSERT_FALSE(c.bold);
            // Null values write no cell at all.
            if (std::holds_alternative<std::monostate>(v)) {
                ++nulls;
                ASSERT_EQ(c.kind, "-") << column << k + 2;
            } else if (def.type == FieldType::DateTime) {
                ASSERT_EQ(c.kind, "d") << column << k + 2;
                ASSERT_EQ(c.value, isoDateTime(std::get<double>(v)));
                ASSERT_EQ(c.format, "dd/mm/yyyy");
            } else {
                ASSERT_EQ(c.kind, "n") << column << k + 2;
                // Int32 fields hold int64_t values and are compared as doubles; everything goes
                // through sixteenDigits to match the writer's 16-digit output.
                const double expected = def.type == FieldType::Int32
                                            ? static_cast<double>(std::get<int64_t>(v))
                                            : std::get<double>(v);
                ASSERT_EQ(c.number(), sixteenDigits(expected)) << column << k + 2;
                ASSERT_EQ(c.format, "General");
            }
        }
    }
    // The run must yield some null cells so that the empty-cell branch is exercised.
    EXPECT_GT(nulls, 0);
    EXPECT_EQ(book.at("B2").value, "2021-08-01T00:00:00");

    // Fitted to the contents: no column keeps the first width of 40, a long bold label widens its
    // column, dates take their shown length.
    for (int c = 1; c <= 41; ++c) EXPECT_LT(book.width(c), 40) << c;
    // The label has 17 characters; the check asks for at least 1.1 width units per character.
    EXPECT_GE(book.width(3), 17 * 1.1);  // "Effective Rt Used"
    EXPECT_LT(book.width(1), 10);        // "DayNo", 0 to 200
    EXPECT_GE(book.width(2), 10);        // dd/mm/yyyy
}

TEST_F(SpreadsheetTest, CustomTableCellsByType) {
    Table t("custom");
    fillCustomTable(t);
    const fs::path file = m_dir / "custom.xlsx";
    // Three records were written, and the cursor stays on the last of them, position 2.
    EXPECT_EQ(exportTableToXlsx(t, file.string()), 3);
    EXPECT_EQ(t.position(), 2);

    const Workbook book = readWorkbook(file);
    EXPECT_EQ(book.sheets, std::vector<std::string>{"Exported data"});
    EXPECT_EQ(book.rows, 4);
    EXPECT_EQ(book.columns, 7);

    struct Expected {
        const char* address;
        const char* kind;
        const char* value;
        const char* format;
        const char* align;
        bool bold;
    };
    // Rows in Weight order: -1234.5678, 0.1, 1e20.
    const Expected cases[] = {
        {"A1", "s", "Item code", "General", "", true},
        {"B1", "s", "Note", "General", "", true},
        {"C1", "-", "", "General", "", true},  // hidden: no header, the bold range still covers it
        {"D1", "s", "Count", "General", "", true},
        {"E1", "s", "Weight of the consignment in kilograms", "General", "", true},
        {"G1", "s", "Stamp", "General", "", true},
        {"A2", "-", "", "General", "", false},  // empty text
        {"B2", "-", "", "General", "", false},  // null
        {"C2", "-", "", "General", "", false},  // hidden
        {"D2", "n", "-3", "General", "", false},
        {"E2", "n", "-1234.5678", "General", "", false},
        {"F2", "-", "", "General", "", false},
        {"G2", "d", "2021-08-01T00:00:00", "dd/mm/yyyy", "", false},
        {"A3", "s", "0012", "@", "right", false},  // leading zeros kept as text
        {"B3", "s", "12 kg", "General", "", false},
        {"C3", "-", "", "General", "", false},
        {"D3", "n", "7", "General", "", false},
        {"E3", "n", "0.1", "General", "", false},
        {"F3", "d", "2021-08-01T00:00:00", "dd/mm/yyyy", "", false},
        {"G3", "d", "2021-08-01T18:00:00", "dd/mm/yyyy hh:mm", "", false},
        {"A4", "s", "-1.5, (2/3) + 4", "@", "right", false},
        {"B4", "s", "0x12", "General", "", false},  // 'x' sorts after '9'
        {"D4", "-", "", "General", "", false},
        {"E4", "n", "1e+20", "General", "", false},
        {"F4", "d", "2021-09-01T00:00:00", "dd/mm/yyyy", "", false},
    };
    // Number cells are compared as doubles, so "1e+20" matches however the reader spells it; other
    // kinds are compared as text. Missing addresses come back as kind "-" through Workbook::at.
    // G2, a whole day, expects the date-only format, while G3, at 18:00, expects the format with
    // hours and minutes.
    for (const auto& e : cases) {
        const SheetCell c = book.at(e.address);
        EXPECT_EQ(c.kind, e.kind) << e.address;
        if (c.kind == "n")
            EXPECT_EQ(c.number(), std::stod(e.value)) << e.address;
        else
            EXPECT_EQ(c.value, e.value) << e.address;
        EXPECT_EQ(c.format, e.format) << e.address;
        EXPECT_EQ(c.align, e.align) << e.address;
        EXPECT_EQ(c.bold, e.bold) << e.address;
    }
    // Only the seven fields produce columns; nothing is written in H.
    EXPECT_EQ(book.cells.count("H1"), 0u);

    // The long label sets its column's width, the hidden column is left at the standard width.
    EXPECT_GE(book.width(5), 38 * 1.1);
    EXPECT_LT(book.width(5), 50);
    // The hidden column gets no custom width record, so it reports the standard width exactly.
    EXPECT_EQ(book.width(3), kStandardWidth);
    // "dd/mm/yyyy hh:mm" is 16 characters long.
    EXPECT_GE(book.width(7), 16);  // dd/mm/yyyy hh:mm
    EXPECT_LT(book.width(4), 10);
}

TEST_F(SpreadsheetTest, EmptyTablesGiveTheHeaderRowOnly) {
    Table empty("empty");
    fillCustomTable(empty);
    // emptyTable keeps the fields and removes every row.
    empty.emptyTable();
    Table noFields("noFields");
    noFields.open();

    const fs::path a = m_dir / "a.xlsx", b = m_dir / "b.xlsx";
    // Both exports return 0 data rows and still write the header row.
    EXPECT_EQ(exportTableToXlsx(empty, a.string()), 0);
    EXPECT_EQ(exportTableToXlsx(noFields, b.string()), 0);

    const Workbook header = readWorkbook(a);
    EXPECT_EQ(header.rows, 1);
    EXPECT_EQ(header.at("A1").value, "Item code");
    EXPECT_TRUE(header.at("G1").bold);

    const Workbook blank = readWorkbook(b);
    EXPECT_EQ(blank.sheets, std::vector<std::string>{"Exported data"});
    EXPECT_EQ(blank.rows, 1);
    // With no fields, A1 has no text but is still bold, so the bold range is applied even when
    // there are no headers.
    EXPECT_EQ(blank.at("A1").kind, "-");
    EXPECT_TRUE(blank.at("A1").bold);
}

TEST_F(SpreadsheetTest, WriterFormatsAndRowOrder) {
    const fs::path file = m_dir / "w.xlsx";
    auto sheet = createXlsxWriter(file.string());
    sheet->setSheetName("Notes");
    // The text contains a newline, which the reader escapes and splitTabs restores.
    sheet->writeText(0, 0, "first line\nsecond, longer line");
    sheet->setWrap(0, 0);
    // The reader reports these cells as the text "NAN" and "-INF".
    sheet->writeNumber(0, 1, std::numeric_limits<double>::quiet_NaN());
    sheet->writeNumber(0, 2, -std::numeric_limits<double>::infinity());
    // Bolds columns 1 to 2 of row 0, so B1 and C1 are bold and A1 is not.
    sheet->setBold(0, 1, 2);
    // A half-day fraction makes the writer use the date-time format.
    sheet->writeDateTime(2, 0, Date::ymd(2020, 2, 29).serial() + 0.5);
    // The byte \xe9 on its own is not valid UTF-8; the expectation below shows it stored as the
    // two-byte UTF-8 é.
    sheet->writeText(2, 1, "caf\xe9 \xc3\xa9t\xc3\xa9");  // a stray Latin-1 byte among UTF-8
    sheet->writeDateTime(2, 2, std::numeric_limits<double>::infinity());
    // Rows are written in order: once row 2 has a cell, row 1 can no longer be written.
    EXPECT_THROW(sheet->writeText(1, 0, "too late"), std::logic_error);
    // The sheet name can no longer change once cells have been written.
    EXPECT_THROW(sheet->setSheetName("Other"), std::logic_error);
    // Every column gets width 12, and the automatic fit is not applied.
    sheet->setAllColumnWidths(12);
    // Nothing appears at the target path until close().
    EXPECT_FALSE(fs::exists(file));  // nothing at the path before close
    sheet->close();

    const Workbook book = readWorkbook(file);
    EXPECT_EQ(book.sheets, std::vector<std::string>{"Notes"});
    const SheetCell wrapped = book.at("A1");
    EXPECT_EQ(wrapped.value, "first line\nsecond, longer line");
    EXPECT_TRUE(wrapped.wrap);
    EXPECT_FALSE(wrapped.bold);
    EXPECT_EQ(book.at("B1").value, "NAN");
    EXPECT_EQ(book.at("C1").value, "-INF");
    EXPECT_TRUE(book.at("C1").bold);
    EXPECT_EQ(book.at("A3").value, "2020-02-29T12:00:00");
    EXPECT_EQ(book.at("A3").format, "dd/mm/yyyy hh:mm");
    EXPECT_EQ(book.at("B3").value, "caf\xc3\xa9 \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(book.at("C3").value, "INF");
    EXPECT_EQ(book.width(1), 12);  // not fitted: every column keeps the width set
    EXPECT_EQ(book.width(500), 12);
    // A name with square brackets must be rejected with Error; the writer is discarded without
    // close.
    EXPECT_THROW(createXlsxWriter((m_dir / "x.xlsx").string())->setSheetName("a[1]"), Error);
}

TEST_F(SpreadsheetTest, UnwritablePathsThrowAndLeaveNothing) {
    Table t("custom");
    fillCustomTable(t);
    fs::create_directory(m_dir / "folder");
    // One path has a missing parent folder, and the other is an existing folder.
    const std::vector<fs::path> paths = {m_dir / "missing" / "out.xlsx", m_dir / "folder"};
    for (const fs::path& path : paths) {
        try {
            exportTableToXlsx(t, path.string());
            ADD_FAILURE() << path << " was written";
        } catch (const Error& e) {
            // The message must begin with "Unable to write to <path>: ".
            EXPECT_EQ(std::string(e.what()).rfind("Unable to write to " + path.string() + ": ", 0), 0u)
                << e.what();
        }
    }
    // The export must neither create the missing folder nor replace the folder with a file.
    EXPECT_FALSE(fs::exists(m_dir / "missing"));
    EXPECT_TRUE(fs::is_directory(m_dir / "folder"));
    // Only "folder" remains, so a failed export leaves no temporary file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);  // no leftovers

    try {
        // Repeats the missing-folder case to inspect the reason text after the fixed prefix.
        exportTableToXlsx(t, (m_dir / "missing" / "out.xlsx").string());
    } catch (const Error& e) {
        // The system's reason, not the library's internals.
        EXPECT_EQ(std::string(e.what()).find("xlsx file"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("No such file or directory"), std::string::npos) << e.what();
    }
}

TEST_F(SpreadsheetTest, ReplacesAnOlderFileOnlyWhenComplete) {
    Table t("custom");
    fillCustomTable(t);
    const fs::path file = m_dir / "out.xlsx";
    exportTableToXlsx(t, file.string());

    // An abandoned export (an error part-way) leaves the older file as it was.
    {
        // The writer is destroyed without close(), which stands for an export that stopped
        // part-way.
        auto sheet = createXlsxWriter(file.string());
        sheet->writeText(0, 0, "abandoned");
    }
    // The earlier file is untouched: header plus three rows.
    EXPECT_EQ(readWorkbook(file).rows, 4);

    t.emptyTable();
    // A complete export of the emptied table does replace the file, leaving the header row only.
    exportTableToXlsx(t, file.string());
    EXPECT_EQ(readWorkbook(file).rows, 1);
    // Replacing the file leaves no extra file in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 1);
}

/// Makes LC_NUMERIC a locale with a decimal comma for the test's lifetime: de_DE.UTF-8 when
/// installed, else one compiled from the system's locale sources into the test folder.
class CommaLocale {
public:
    // Saves the current LC_NUMERIC name first, because the pointer setlocale returns may be
    // overwritten by later calls. If localedef fails, the locale stays as it was and active()
    // reports false.
    explicit CommaLocale(const fs::path& dir) {
        m_previous = std::setlocale(LC_NUMERIC, nullptr);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) return;
        const fs::path compiled = dir / "locales";
        fs::create_directories(compiled);
        const std::string command =
            "localedef -i de_DE -f UTF-8 '" + (compiled / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        const char* locpath = std::getenv("LOCPATH");
        // Keeps the previous LOCPATH so that the destructor can restore it, or unset it when there
        // was none.
        if (locpath) m_locpath = locpath;
        ::setenv("LOCPATH", compiled.c_str(), 1);
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    }
    // Runs even when the test skips or fails inside the scope, so later tests see the original
    // locale and environment.
    ~CommaLocale() {
        std::setlocale(LC_NUMERIC, m_previous.c_str());
        if (m_locpath)
            ::setenv("LOCPATH", m_locpath->c_str(), 1);
        else
            ::unsetenv("LOCPATH");
    }
    // Decides by formatting 1.5 and checking for "1,5", so it is true only if the decimal comma
    // really took effect.
    bool active() const {
        char text[8];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        return std::string(text) == "1,5";
    }

private:
    std::string m_previous;
    std::optional<std::string> m_locpath;
};

TEST_F(SpreadsheetTest, CommaLocaleDoesNotCorruptNumbers) {
    Table t("custom");
    fillCustomTable(t);
    const fs::path file = m_dir / "comma.xlsx";
    {
        const CommaLocale comma(m_dir);
        // GTEST_SKIP returns from the test body; comma's destructor still restores the locale.
        if (!comma.active()) GTEST_SKIP() << "no locale with a decimal comma here";
        // The export runs with a decimal comma in effect; the workbook checks below read its
        // numbers with a point.
        exportTableToXlsx(t, file.string());
        char text[8];
        std::snprintf(text, sizeof text, "%.1f", 1.5);
        EXPECT_STREQ(text, "1,5");  // the export restores the caller's locale
    }
    const Workbook book = readWorkbook(file);
    // These expectations run after the locale is restored. A number written with a comma would not
    // parse back to the same double here.
    EXPECT_EQ(book.at("E2").number(), -1234.5678);
    EXPECT_EQ(book.at("E3").number(), 0.1);
    EXPECT_EQ(book.at("G3").value, "2021-08-01T18:00:00");
    EXPECT_GE(book.width(5), 38 * 1.1);
}

}  // namespace
}  // namespace morvane
