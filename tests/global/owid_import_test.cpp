/*
 * Tests importing the provider's reported-data CSV into the "cdsOwidData" table, through
 * importOwidCsv (a file path, with an optional progress callback) and importOwidCsvText (text in
 * memory), and tests the cell splitter splitOwidLine. The headers of the 2021 and 2024 layouts
 * come from excerpt files. Many tests build single lines under one of those headers, using helpers
 * that split, reorder and join cells at commas. The tests cover mapping columns by name or by
 * position, numbers and dates under a regional format, row order, line endings, and failure
 * messages that name the line and column. Large files written to a temporary directory must give
 * exactly what the in-memory import of the same text gives.
 */
#include "global/owid_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "global/owid_data.h"
#include "test_util.h"

namespace morvane {
namespace {

using test::dataFile;
using test::readText;
using test::splitLines;

const RegionalFormat kPoint = RegionalFormat::c();

// A comma-decimal format, under which "12,5" is twelve and a half and dates read as 15.03.2021. A
// point is then not accepted as the decimal separator.
RegionalFormat commaFormat() {
    RegionalFormat fmt;
    fmt.decimalSeparator = ',';
    fmt.dateSeparator = '.';
    return fmt;
}

std::string join(const std::vector<std::string>& cells) {
    std::string out;
    // Joins the cells with commas and adds no quotes, so a cell holding a comma must already carry
    // its quote marks, as the region-name tests write it.
    for (size_t i = 0; i < cells.size(); ++i) out += (i ? "," : "") + cells[i];
    return out;
}

/// The header of the 2021 layout (59 provider columns) and of the 2024 layout (67).
std::string header2021() {
    return splitLines(readText(dataFile("owid-2021-excerpt.csv")))[0];
}
std::string header2024() {
    return splitLines(readText(dataFile("owid-2024-excerpt.csv")))[0];
}

/// The first line of a sample file for a region and a date.
std::string sampleLine(const char* file, const std::string& region, const std::string& date) {
    // In both sample layouts, cell 2 is the location and cell 3 the date. When no line matches,
    // the failure is recorded and an empty line is returned.
    for (const std::string& line : splitLines(readText(dataFile(file)))) {
        const auto cells = test::commaSplit(line);
        if (cells.size() > 3 && cells[2] == region && cells[3] == date) return line;
    }
    ADD_FAILURE() << "no line for " << region << " " << date;
    return {};
}

/// Writes a line of one layout in the column order of another header (columns it lacks empty).
std::string relayout(const std::string& fromHeader, const std::string& line, const std::string& toHeader) {
    const auto from = test::commaSplit(fromHeader);
    const auto cells = test::commaSplit(line);
    std::map<std::string, std::string> byName;
    // Cells past the end of a short line count as empty, so the reorder keeps a trailing run of
    // empty cells.
    for (size_t i = 0; i < from.size(); ++i) byName[from[i]] = i < cells.size() ? cells[i] : "";
    std::vector<std::string> out;
    for (const std::string& name : test::commaSplit(toHeader))
        out.push_back(byName.count(name) ? byName[name] : "");
    return join(out);
}

ImportResult importText(const std::string& text, Table& table, const RegionalFormat& fmt = kPoint) {
    // Defaults to the C format, which most tests use.
    return importOwidCsvText(text, table, fmt);
}

/// A one-row import of a line under the 2021 header; the row's values.
std::vector<Value> importOneLine(const std::string& header, const std::string& line) {
    Table t("cdsOwidData");
    // One line under a header must give exactly one row. Its values come back in field order, so
    // field() can pick them by OwidField.
    const ImportResult r = importText(header + "\n" + line + "\n", t);
    EXPECT_TRUE(r.ok()) << r.message;
    EXPECT_EQ(t.rowCount(), 1);
    return test::allRows(t).at(0);
}

Value field(const std::vector<Value>& row, OwidField f) {
    // OwidField values serve as field positions, here and in valueAt. at() throws rather than
    // reading past a short row.
    return row.at(static_cast<size_t>(f));
}

// --- cell splitting ---

struct SplitCase {
    const char* line;
    std::vector<std::string> cells;
};

TEST(SplitOwidLine, FollowsTheCellRules) {
    // A quoted cell may hold commas, and a doubled quote inside it stands for one quote mark. Text
    // after the closing quote is appended. Blanks and tabs are never trimmed, and an empty line is
    // one empty cell.
    const std::vector<SplitCase> cases = {
        {"a,b,c", {"a", "b", "c"}},
        {"", {""}},
        {",", {"", ""}},
        {"a,", {"a", ""}},
        {"a,,b", {"a", "", "b"}},
        {" a , b\t,\tc ", {" a ", " b\t", "\tc "}},  // blanks and tabs are kept
        {"\"Micronesia, Federated States of\",FSM", {"Micronesia, Federated States of", "FSM"}},
        {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
        {"\"\",x", {"", "x"}},
        {"\"ab\"cd,e", {"abcd", "e"}},  // text after the closing quote is kept
        {"a\"b,c", {"a\"b", "c"}},      // a quote inside an unquoted cell is a character
        {"\"a,b\",", {"a,b", ""}},
    };
    for (const SplitCase& c : cases) EXPECT_EQ(splitOwidLine(c.line), c.cells) << c.line;
}

TEST(SplitOwidLine, RefusesAnUnbalancedQuote) {
    // Each line ends inside an open quote. In "\"a\"\"", the doubled quote is an escaped quote
    // mark, so the cell never closes.
    for (const char* line : {"\"abc", "x,\"abc,def", "\"a\"\"", "\""}) {
        try {
            splitOwidLine(line);
            ADD_FAILURE() << line;
        } catch (const Error& e) {
            EXPECT_STREQ(e.what(), "Unbalanced quote mark");
        }
    }
}

// --- the provider's two layouts ---

TEST(OwidImport, BothLayoutsFillTheSameFieldsForTheSameDay) {
    const std::string h21 = header2021(), h24 = header2024();
    // The 2021 layout has 59 columns and the 2024 layout 67, while the table keeps 59 fields.
    ASSERT_EQ(test::commaSplit(h21).size(), 59u);
    ASSERT_EQ(test::commaSplit(h24).size(), 67u);
    // A real 2021 line written in the 2024 order, and a real 2024 line written in the 2021 order.
    const std::string france = sampleLine("owid-2021-excerpt.csv", "France", "2021-03-15");
    const std::string albania = sampleLine("owid-2024-excerpt.csv", "Albania", "2021-01-10");
    // Each line is imported under its own header and again reordered under the other layout's
    // header, and both imports must give equal rows. That holds only when cells go to fields by
    // column name.
    const auto france21 = importOneLine(h21, france);
    const auto france24 = importOneLine(h24, relayout(h21, france, h24));
    EXPECT_EQ(france21, france24);
    const auto albania24 = importOneLine(h24, albania);
    const auto albania21 = importOneLine(h21, relayout(h24, albania, h21));
    EXPECT_EQ(albania21, albania24);

    // The columns that moved in 2024 land in the right fields.
    EXPECT_EQ(field(albania24, kOwidRegion), Value(std::string("Albania")));
    // A date is stored as its Date serial held in a double, a count as int64_t, and a measure as
    // double.
    EXPECT_EQ(field(albania24, kOwidDate), Value(static_cast<double>(Date::ymd(2021, 1, 10).serial())));
    EXPECT_EQ(field(albania24, kOwidNewTests), Value(int64_t{2997}));
    EXPECT_EQ(field(albania24, kOwidCumulativeTests), Value(int64_t{276420}));
    EXPECT_EQ(field(albania24, kOwidPopulation), Value(int64_t{2842318}));
    EXPECT_EQ(field(albania24, kOwidHumanDevelopmentIndex), Value(0.795));
    EXPECT_EQ(field(france21, kOwidISO_Code), Value(std::string("FRA")));
    EXPECT_EQ(field(france21, kOwidContinent), Value(std::string("Europe")));
    EXPECT_EQ(field(france21, kOwidPopulation), Value(int64_t{68147687}));
    EXPECT_EQ(field(france21, kOwidGDPPerCapita), Value(38605.671));
    EXPECT_EQ(field(france21, kOwidLifeExpectancy), Value(82.66));
}

TEST(OwidImport, MapsEveryColumnOfBothSampleLayouts) {
    for (const char* file : {"owid-2021-excerpt.csv", "owid-2024-excerpt.csv"}) {
        Table t("cdsOwidData");
        const ImportResult r = importOwidCsv(dataFile(file), t, kPoint);
        ASSERT_TRUE(r.ok()) << r.message;
        // byColumnName reports that the provider's names were found. missingFields would list the
        // table fields that no column fills.
        EXPECT_TRUE(r.byColumnName);
        EXPECT_TRUE(r.missingFields.empty()) << r.missingFields.front();
        // Every line after the header becomes a row.
        EXPECT_EQ(r.rowsStored, static_cast<int64_t>(splitLines(readText(dataFile(file))).size() - 1));
        EXPECT_EQ(t.rowCount(), static_cast<int>(r.rowsStored));
        EXPECT_EQ(t.fieldCount(), 59);
        EXPECT_EQ(t.indexFieldNames(), "Region;Date");
    }
    Table t("cdsOwidData");
    const ImportResult r = importOwidCsv(dataFile("owid-2024-excerpt.csv"), t, kPoint);
    // The 2024 columns that have no table field are reported in file order and are not stored: 67
    // columns minus these 8 leaves the 59 fields.
    EXPECT_EQ(
        r.skippedColumns,
        (std::vector<std::string>{
            "total_boosters", "total_boosters_per_hundred", "new_people_vaccinated_smoothed",
            "new_people_vaccinated_smoothed_per_hundred", "excess_mortality_cumulative_absolute",
            "excess_mortality_cumulative", "excess_mortality", "excess_mortality_cumulative_per_million"}));
}

TEST(OwidImport, StoresTheRealSampleFilesWhole) {
    // MORVANE_TEST_DATA names the directory of the full sample files; each expected count is the
    // number of rows of that file.
    const std::string data = MORVANE_TEST_DATA;
    for (const auto& [file, rows] : std::vector<std::pair<std::string, int>>{
             {data + "/owid-sample-2021.csv", 4022}, {data + "/owid-sample-2024.csv", 8370}}) {
        Table t("cdsOwidData");
        const ImportResult r = importOwidCsv(file, t, kPoint);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_EQ(t.rowCount(), rows);
    }
}

// --- values ---

TEST(OwidImport, KeepsCountsBeyondThirtyTwoBitsExactly) {
    const std::string world = sampleLine("owid-2021-excerpt.csv", "World", "2021-04-20");
    const auto row = importOneLine(header2021(), world);
    // 7,794,798,729 is above 2^32 (4,294,967,296), so it fits only in a 64-bit count.
    EXPECT_EQ(field(row, kOwidPopulation), Value(int64_t{7794798729}));
    const auto vaccinations = std::get<int64_t>(field(row, kOwidVaccinations));
    const auto cells = test::commaSplit(world);
    // The provider writes whole counts with a trailing ".0". The stored integer, printed back with
    // ".0", must equal the cell.
    EXPECT_EQ(std::to_string(vaccinations) + ".0", cells[34]);

    // The final file's World doses, integers beyond 2^31 and 2^32; a negative one; one near 2^53.
    auto h = test::commaSplit(header2021());
    std::vector<std::string> cells2(h.size());
    // Cells 2 and 3 are the location and the date. Cells 34, 35, 5 and 44 land in total
    // vaccinations, people vaccinated, new cases and population.
    cells2[2] = "World";
    cells2[3] = "2024-08-04";
    cells2[34] = "13578774000";
    cells2[35] = "5631263604.0";
    // One below the smallest 32-bit int.
    cells2[5] = "-2147483649";
    // 2^53 + 1 has no exact double: read through a double it would come back as 9007199254740992
    // and fail the check below.
    cells2[44] = "9007199254740993";
    const auto row2 = importOneLine(header2021(), join(cells2));
    EXPECT_EQ(field(row2, kOwidVaccinations), Value(int64_t{13578774000}));
    EXPECT_EQ(field(row2, kOwidPeoplevaccinated), Value(int64_t{5631263604}));
    EXPECT_EQ(field(row2, kOwidNewCases), Value(int64_t{-2147483649}));
    EXPECT_EQ(field(row2, kOwidPopulation), Value(int64_t{9007199254740993}));
}

TEST(OwidImport, EmptyAndBlankCellsLeaveTheFieldEmpty) {
    auto h = test::commaSplit(header2021());
    std::vector<std::string> cells(h.size());
    cells[0] = " ";  // iso_code: a single blank
    cells[1] = "";   // continent: empty
    cells[2] = " My Region ";
    cells[3] = "2021-01-02";
    cells[4] = "  ";     // total_cases: blanks only
    cells[5] = "\t";     // new_cases: a tab
    cells[6] = " 1.5 ";  // new_cases_smoothed: blanks around a number are skipped
    cells[7] = "2.5";    // counts round half to even
    cells[8] = "3.5";
    cells[9] = "-0.0";
    cells[33] = "tests performed";
    cells[44] = "";
    const auto row = importOneLine(header2021(), join(cells));
    EXPECT_EQ(field(row, kOwidISO_Code), Value());
    EXPECT_EQ(field(row, kOwidContinent), Value());
    EXPECT_EQ(field(row, kOwidRegion), Value(std::string(" My Region ")));  // text keeps its blanks
    EXPECT_EQ(field(row, kOwidCumulativeCases), Value());
    EXPECT_EQ(field(row, kOwidNewCases), Value());
    EXPECT_EQ(field(row, kOwidNewCasesSmoothed), Value(1.5));
    // 2.5 becomes 2 and 3.5 becomes 4, each rounded to the even neighbour.
    EXPECT_EQ(field(row, kOwidCumulativeDeaths), Value(int64_t{2}));
    EXPECT_EQ(field(row, kOwidNewDeaths), Value(int64_t{4}));
    // Negative zero in a measure field is a value, not an empty cell.
    EXPECT_EQ(field(row, kOwidNewDeathsSmoothed), Value(-0.0));
    EXPECT_EQ(field(row, kOwidTestsUnits), Value(std::string("tests performed")));
    // Population is set empty on purpose, and the human development index is never set. Both read
    // as empty, not as zero.
    EXPECT_EQ(field(row, kOwidPopulation), Value());
    EXPECT_EQ(field(row, kOwidHumanDevelopmentIndex), Value());
}

TEST(OwidImport, CutsARegionNameToThirtyFiveCharacters) {
    auto h = test::commaSplit(header2021());
    std::vector<std::string> cells(h.size());
    // The quoted name has 44 characters and holds a comma, so the splitter must keep it as one
    // cell before the name is cut.
    cells[2] = "\"Saint Helena, Ascension and Tristan da Cunha\"";
    cells[3] = "2021-01-02";
    cells[33] = "samples tested per day";  // TestsUnits is string(15)
    const auto row = importOneLine(header2021(), join(cells));
    EXPECT_EQ(field(row, kOwidRegion), Value(std::string("Saint Helena, Ascension and Tristan")));
    EXPECT_EQ(std::get<std::string>(field(row, kOwidRegion)).size(), 35u);
    // "samples tested per day" has 22 characters. Its first 15 are "samples tested ", with the
    // trailing blank kept.
    EXPECT_EQ(field(row, kOwidTestsUnits), Value(std::string("samples tested ")));

    // The cut keeps whole UTF-8 characters: "ñ" (two bytes) would straddle byte 35.
    cells[2] = "\"Saint Helena, Ascension and Trista\xC3\xB1 da Cunha\"";
    const auto utf8Row = importOneLine(header2021(), join(cells));
    // "Saint Helena, Ascension and Trista" is 34 bytes and ñ takes bytes 35 and 36, so the name is
    // cut to 34 bytes rather than split the character.
    EXPECT_EQ(field(utf8Row, kOwidRegion), Value(std::string("Saint Helena, Ascension and Trista")));
}

/// The 2021 header with its location and date columns named otherwise: it still follows the 2021
/// positions, so cells go to fields by position.
std::string positionalHeader() {
    // Only the two names change; the header still has 59 columns in the 2021 order.
    auto names = test::commaSplit(header2021());
    names[2] = "country";
    names[3] = "day";
    return join(names);
}

TEST(OwidImport, ReadsNumbersAndDatesInTheLocaleFormat) {
    // A position header (not the provider's names): cells go to fields by position.
    std::string text = positionalHeader() + "\n";
    // The decimal-comma cells are quoted so the splitter keeps each one whole. Under this format
    // "1234,0" is 1234 and "0,25" is 0.25.
    text += "X,Europe,Land,15.03.2021,\"1234,0\",\"12,5\",\"0,25\"\n";
    Table t("cdsOwidData");
    const ImportResult r = importText(text, t, commaFormat());
    ASSERT_TRUE(r.ok()) << r.message;
    // With the location and date names gone, the import falls back to positions, and byColumnName
    // says so.
    EXPECT_FALSE(r.byColumnName);
    const auto row = test::allRows(t).at(0);
    EXPECT_EQ(field(row, kOwidDate), Value(static_cast<double>(Date::ymd(2021, 3, 15).serial())));
    EXPECT_EQ(field(row, kOwidCumulativeCases), Value(int64_t{1234}));
    EXPECT_EQ(field(row, kOwidNewCases), Value(int64_t{12}));  // 12.5 rounds to the even 12
    EXPECT_EQ(field(row, kOwidNewCasesSmoothed), Value(0.25));

    // ISO dates are read under every locale.
    Table t2("cdsOwidData");
    // A year-month-day date with dashes is read although the format's date separator is a point.
    // 29 February 2020 also checks a leap day.
    ASSERT_TRUE(importText(header2021() + "\nA,B,C,2020-02-29\n", t2, commaFormat()).ok());
    EXPECT_EQ(t2.valueAt(0, kOwidDate), Value(static_cast<double>(Date::ymd(2020, 2, 29).serial())));
}

TEST(OwidImport, StoresADateWithATimeOfDayAsItsCalendarDate) {
    struct Case {
        const char* cell;
        // The format is held by reference; both kPoint and comma outlive the array.
        const RegionalFormat& fmt;
        int year, month, day;
    };
    const RegionalFormat comma = commaFormat();
    // Under the C format a slash date reads day first, so 5/01/2021 is 5 January. The time may be
    // plain, follow a T, or carry seconds, fractions, Z or an offset.
    const Case cases[] = {
        {"2021-01-05", kPoint, 2021, 1, 5},
        {"2021-01-05 10:00", kPoint, 2021, 1, 5},
        {"2021-01-05 23:59:59", kPoint, 2021, 1, 5},
        {"2021-01-05T10:00:00", kPoint, 2021, 1, 5},
        {"2021-01-05T00:00:00Z", kPoint, 2021, 1, 5},
        {"2021-01-05T23:30:00.250-05:00", kPoint, 2021, 1, 5},
        {"2021-01-05T07:15+0100", kPoint, 2021, 1, 5},
        {"2021-01-05  9:05", kPoint, 2021, 1, 5},
        {" 2021-01-05 10:00 ", kPoint, 2021, 1, 5},
        {"2020-02-29 12:00", comma, 2020, 2, 29},
        {"15.03.2021 10:00", comma, 2021, 3, 15},
        {"5/01/2021 18:45:00", kPoint, 2021, 1, 5},
    };
    for (const Case& c : cases) {
        Table t("cdsOwidData");
        const ImportResult r =
            importText(header2021() + "\nFRA,Europe,France,\"" + c.cell + "\",1\n", t, c.fmt);
        ASSERT_TRUE(r.ok()) << c.cell << ": " << r.message;
        EXPECT_EQ(t.valueAt(0, kOwidDate),
                  Value(static_cast<double>(Date::ymd(c.year, c.month, c.day).serial())))
            << c.cell;
    }

    // Rows of one day stay together whatever time they carry.
    Table t("cdsOwidData");
    ASSERT_TRUE(importText(header2021() +
                               "\nFRA,Europe,France,2021-01-05 10:00,1\n"
                               "FRA,Europe,France,2021-01-05T11:00:00,2\nFRA,Europe,France,2021-01-06,3\n",
                           t)
                    .ok());
    ASSERT_EQ(t.rowCount(), 3);
    // The time of day is dropped before storing, so the 10:00 and 11:00 rows of 5 January hold the
    // same date value.
    EXPECT_EQ(t.valueAt(0, kOwidDate), t.valueAt(1, kOwidDate));
}

TEST(OwidImport, RefusesADateWhoseTimeOfDayIsNotOne) {
    // The cells hold hour 25, minute 60, an hour without minutes, a T with nothing after it,
    // trailing text, a one-digit second, a word for the time, an offset of 15 hours, and 30
    // February with a valid time.
    const char* const cells[] = {
        "2021-01-05 25:00", "2021-01-05 10:60",       "2021-01-05 10",
        "2021-01-05T",      "2021-01-05 10:00 x",     "2021-01-05 10:00:5",
        "2021-01-05 noon",  "2021-01-05T10:00+15:00", "2021-02-30 10:00",
    };
    for (const char* cell : cells) {
        Table t("cdsOwidData");
        const ImportResult r = importText(header2021() + "\nFRA,Europe,France," + cell + ",1\n", t);
        EXPECT_EQ(r.status, ImportResult::Status::Failed) << cell;
        EXPECT_EQ(r.message, "'" + std::string(cell) + "' is not a valid date (line 2, column date)") << cell;
    }
}

TEST(OwidImport, HandlesLineEndsAndAByteOrderMark) {
    const std::string h = header2021();
    const std::string a = sampleLine("owid-2021-excerpt.csv", "France", "2021-03-15");
    const std::string b = sampleLine("owid-2021-excerpt.csv", "World", "2021-04-20");
    // The reference rows come from plain LF text; each variant below must give the same rows.
    const auto reference = [&] {
        Table t("cdsOwidData");
        EXPECT_TRUE(importText(h + "\n" + a + "\n" + b + "\n", t).ok());
        return test::allRows(t);
    }();
    for (const std::string& text :
         {"\xEF\xBB\xBF" + h + "\r\n" + a + "\r\n" + b + "\r\n", h + "\r" + a + "\r" + b,
          h + "\n" + a + "\n\n" + b, h + "\r\n" + a + "\n" + b + "\r"}) {
        Table t("cdsOwidData");
        const ImportResult r = importText(text, t);
        ASSERT_TRUE(r.ok()) << r.message;
        EXPECT_TRUE(r.byColumnName);
        EXPECT_EQ(test::allRows(t), reference);
    }
}

TEST(OwidImport, OrdersRowsByRegionThenDate) {
    const std::string h = header2021();
    Table t("cdsOwidData");
    ASSERT_TRUE(
        importText(h + "\nB,x,Bee,2021-01-02\nA,x,Ay,2021-01-03\nB,x,Bee,2021-01-01\nA,x,Ay,2021-01-01\n", t)
            .ok());
    std::vector<std::string> order;
    for (int p = 0; p < t.rowCount(); ++p)
        order.push_back(std::get<std::string>(t.valueAt(p, kOwidRegion)) + " " +
                        Date(static_cast<int32_t>(std::get<double>(t.valueAt(p, kOwidDate)))).toIso());
    EXPECT_EQ(order, (std::vector<std::string>{"Ay 2021-01-01", "Ay 2021-01-03", "Bee 2021-01-01",
                                               "Bee 2021-01-02"}));
}

TEST(OwidImport, ReplacesThePreviousRowsAndKeepsTheTablesOrderAndListeners) {
    Table t("cdsOwidData");
    // The table is created with its layout before the first import, and each import must keep its
    // index and its listeners.
    createOwidDataTable(t);
    int resets = 0;
    const auto view = t.subscribe(
        [&](Table::Change c, int) { resets += c == Table::Change::Layout || c == Table::Change::Reset; });
    ASSERT_TRUE(importOwidCsv(dataFile("owid-2021-excerpt.csv"), t, kPoint).ok());
    EXPECT_EQ(t.rowCount(), 64);
    EXPECT_GE(resets, 1);
    ASSERT_TRUE(importOwidCsv(dataFile("owid-2024-excerpt.csv"), t, kPoint).ok());
    // The second import replaces the first file's 64 rows rather than adding to them, and the
    // cursor returns to the first row.
    EXPECT_EQ(t.rowCount(), 32);
    EXPECT_EQ(t.indexFieldNames(), "Region;Date");
    EXPECT_EQ(t.position(), 0);
}

TEST(OwidImport, AHeaderOnlyOrEmptyFileLeavesTheTableEmpty) {
    // A header with a line end, a header without one, and no text at all.
    for (const std::string& text : {header2021() + "\n", header2021(), std::string()}) {
        Table t("cdsOwidData");
        // The table is filled first, so the test shows that an empty import empties it rather than
        // leaving the earlier rows.
        ASSERT_TRUE(importOwidCsv(dataFile("owid-2021-excerpt.csv"), t, kPoint).ok());
        const ImportResult r = importText(text, t);
        EXPECT_TRUE(r.ok()) << r.message;
        EXPECT_TRUE(t.isOpen());
        EXPECT_EQ(t.rowCount(), 0);
        EXPECT_EQ(r.rowsStored, 0);
    }
}

TEST(OwidImport, RaggedLinesFillWhatTheyHave) {
    const std::string h = header2021();
    Table t("cdsOwidData");
    // Fewer cells than columns; more cells than columns (the extra ones are dropped).
    const ImportResult r = importText(
        h + "\nFRA,Europe,France,2021-01-01,5\nFRA,Europe,France,2021-01-02" + std::string(70, ',') + "\n",
        t);
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_EQ(t.rowCount(), 2);
    // The first line stops after total_cases, so new_cases and every later field stay empty.
    EXPECT_EQ(t.valueAt(0, kOwidCumulativeCases), Value(int64_t{5}));
    EXPECT_EQ(t.valueAt(0, kOwidNewCases), Value());
    EXPECT_EQ(t.valueAt(1, kOwidCumulativeCases), Value());
    EXPECT_EQ(t.valueAt(1, kOwidHumanDevelopmentIndex), Value());
}

TEST(OwidImport, ALineWithoutQuotesGivesTheCellsItsQuotedFormGives) {
    // A line without a quote mark is split at its commas directly; the same line with its region
    // quoted goes through the quote rules. Cells of every length, commas on either side of every
    // sixteen-byte boundary, empty cells first and last, too few and too many cells.
    const std::string h = header2021();
    const std::string name = "Democratic Republic of the Congo";
    std::vector<std::string> tails = {"",
                                      ",5",
                                      ",5,,",
                                      ",123456789012,1.5,,0.000001,-0.0,7" + std::string(60, ','),
                                      std::string(80, ',') + "1"};
    // Each longer pad moves the following commas one byte further, so the 20 lengths meet every
    // offset modulo 16.
    for (size_t pad = 0; pad < 20; ++pad) tails.push_back("," + std::string(pad, '1') + ",2,3.25," + std::string(pad, '9'));
    for (const std::string& tail : tails) {
        // Region names of 1, 15 and 32 characters, the last being the whole name.
        for (const std::string& region : {name.substr(0, 1), name.substr(0, 15), name}) {
            SCOPED_TRACE(region + tail);
            const std::string plain = "COD,Africa," + region + ",2021-01-02" + tail;
            const std::string quoted = "COD,Africa,\"" + region + "\",2021-01-02" + tail;
            Table a("cdsOwidData"), b("cdsOwidData");
            const ImportResult ra = importText(h + "\n" + plain + "\n", a);
            const ImportResult rb = importText(h + "\n" + quoted + "\n", b);
            // Status, message and rows must all agree, so a failing tail fails with the same text
            // on both paths.
            EXPECT_EQ(ra.status, rb.status);
            EXPECT_EQ(ra.message, rb.message);
            EXPECT_TRUE(test::allRows(a) == test::allRows(b));
        }
    }
    // A bad cell names its line and column alike.
    Table t("cdsOwidData");
    // The x sits in cell 7, total_deaths, and the message names that column of the provider.
    EXPECT_EQ(importText(h + "\nCOD,Africa,Congo,2021-01-02,1,2,3,x\n", t).message,
              "'x' is not a valid floating point value (line 2, column total_deaths)");
}

// --- headers ---

/// A header and lines with one column left out (by name).
std::string withoutColumn(const std::string& text, const std::string& column) {
    const auto lines = splitLines(text);
    const auto names = test::commaSplit(lines[0]);
    // Finds the position of the named column; every line, the header included, loses the cell at
    // that position.
    const size_t drop = static_cast<size_t>(std::find(names.begin(), names.end(), column) - names.begin());
    std::string out;
    for (const std::string& line : lines) {
        auto cells = test::commaSplit(line);
        cells.erase(cells.begin() + static_cast<ptrdiff_t>(drop));
        out += join(cells) + "\n";
    }
    return out;
}

std::string replaceAll(std::string text, char from, char to) {
    std::replace(text.begin(), text.end(), from, to);
    return text;
}

std::string upperCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

TEST(OwidImport, MatchesHeaderNamesWhateverTheirCaseOrRefusesTheFileByName) {
    const std::string h = header2021();
    const std::string body = sampleLine("owid-2021-excerpt.csv", "France", "2021-03-15") + "\n" +
                             sampleLine("owid-2021-excerpt.csv", "World", "2021-04-20") + "\n";
    const auto reference = [&] {
        Table t("cdsOwidData");
        EXPECT_TRUE(importText(h + "\n" + body, t).ok());
        return test::allRows(t);
    }();
    auto padded = test::commaSplit(h);
    // Each name gets a leading blank and a trailing tab, which the import must trim before
    // matching.
    for (std::string& name : padded) name = " " + name + "\t";
    auto mixed = test::commaSplit(h);
    mixed[2] = "Location";
    mixed[3] = "Date";
    mixed[44] = "Population";
    auto sixRenamed = test::commaSplit(positionalHeader());
    // Four more renamed columns on top of location and date make six names that differ from the
    // 2021 header.
    for (const int i : {4, 5, 6, 7}) sixRenamed[static_cast<size_t>(i)] += "_x";
    const std::string lacks = "The header (line 1) lacks the provider's ";
    const std::string notOwid = ": this is not a CSV file of OWID's reported data";

    struct HeaderCase {
        std::string name;
        std::string text;
        bool byColumnName;
        std::string message;  ///< empty: imported, with the reference rows
    };
    const std::vector<HeaderCase> cases = {
        {"upper case", upperCase(h) + "\n" + body, true, ""},
        {"blanks and tabs around names", join(padded) + "\n" + body, true, ""},
        {"mixed case", join(mixed) + "\n" + body, true, ""},
        {"the 2021 positions, two names otherwise", positionalHeader() + "\n" + body, false, ""},
        {"semicolons", replaceAll(h + "\n" + body, ',', ';'), false,
         lacks + "columns location and date" + notOwid + " (its cells are separated by ';', not by commas)"},
        {"tabs", replaceAll(h + "\n" + body, ',', '\t'), false,
         lacks + "columns location and date" + notOwid + " (its cells are separated by tabs, not commas)"},
        {"no location column", withoutColumn(h + "\n" + body, "location"), false,
         lacks + "column location" + notOwid},
        {"no date column", withoutColumn(h + "\n" + body, "date"), false, lacks + "column date" + notOwid},
        {"another file", "a,b,c\n1,2,3\n", false, lacks + "columns location and date" + notOwid},
        {"the 2021 positions, six names otherwise", join(sixRenamed) + "\n" + body, false,
         lacks + "columns location and date" + notOwid},
        {"an empty header line", "\n" + body, false, lacks + "columns location and date" + notOwid},
    };
    for (const HeaderCase& c : cases) {
        SCOPED_TRACE(c.name);
        Table t("cdsOwidData");
        // Each case starts from the 64 rows of the excerpt, so a refused header can be seen to
        // keep them.
        ASSERT_TRUE(importOwidCsv(dataFile("owid-2021-excerpt.csv"), t, kPoint).ok());
        const ImportResult r = importText(c.text, t);
        if (c.message.empty()) {
            ASSERT_TRUE(r.ok()) << r.message;
            EXPECT_EQ(r.byColumnName, c.byColumnName);
            EXPECT_EQ(test::allRows(t), reference);
        } else {
            EXPECT_EQ(r.status, ImportResult::Status::Failed);
            EXPECT_EQ(r.message, c.message);
            EXPECT_EQ(t.rowCount(), 64);  // the rows of the file before stay; none of this file
        }
    }
}

// --- bad input ---

struct BadCase {
    std::string name;
    std::string text;
    RegionalFormat fmt;
    std::string message;
    // The rows of the failing text stored before its bad line. The lines before it are already in
    // the table when the import stops.
    int rowsKept;
};

TEST(OwidImport, StopsAtACellThatDoesNotConvert) {
    const std::string h = header2021();
    const std::string good = "FRA,Europe,France,2021-01-01,5,1\n";
    const std::vector<BadCase> cases = {
        {"not a number", h + "\n" + good + "FRA,Europe,France,2021-01-02,6,abc\n", kPoint,
         "'abc' is not a valid floating point value (line 3, column new_cases)", 1},
        {"not a real", h + "\n" + good + good + "FRA,Europe,France,2021-01-03,6,1,x1\n", kPoint,
         "'x1' is not a valid floating point value (line 4, column new_cases_smoothed)", 2},
        {"comma under a point locale", h + "\n" + "FRA,Europe,France,2021-01-02,6,1,\"1,5\"\n", kPoint,
         "'1,5' is not a valid floating point value (line 2, column new_cases_smoothed)", 0},
        {"point under a comma locale", h + "\n" + "FRA,Europe,France,2021-01-02,6,1,0.426\n", commaFormat(),
         "'0.426' is not a valid floating point value (line 2, column new_cases_smoothed)", 0},
        {"not a date", h + "\n" + good + "FRA,Europe,France,2021-02-30,6\n", kPoint,
         "'2021-02-30' is not a valid date (line 3, column date)", 1},
        {"unbalanced quote", h + "\n" + good + "FRA,Europe,\"France,2021-01-02,6\n", kPoint,
         "Unbalanced quote mark (line 3, column location)", 1},
        {"by position", positionalHeader() + "\nFRA,Europe,France,2021-01-02,1e\n", kPoint,
         "'1e' is not a valid floating point value (line 2, column total_cases)", 0},
        {"by position past the header",
         positionalHeader().substr(0, positionalHeader().find(",people_vaccinated_per_hundred,")) +
             "\nFRA,Europe,France,2021-01-02" + std::string(41, ',') + "x\n",
         kPoint, "'x' is not a valid floating point value (line 2, column Population)", 0},
        {"infinity", h + "\n" + "FRA,Europe,France,2021-01-02,inf\n", kPoint,
         "'inf' is not a valid floating point value (line 2, column total_cases)", 0},
        {"a count too large", h + "\n" + "FRA,Europe,France,2021-01-02,1e30\n", kPoint,
         "'1e30' is beyond the range of whole numbers (line 2, column total_cases)", 0},
        {"a count of twenty digits", h + "\n" + good + "FRA,Europe,France,2021-01-02,99999999999999999999\n",
         kPoint, "'99999999999999999999' is beyond the range of whole numbers (line 3, column total_cases)",
         1},
        {"a negative count too large", h + "\n" + "FRA,Europe,France,2021-01-02,1,-9300000000000000000\n",
         kPoint, "'-9300000000000000000' is beyond the range of whole numbers (line 2, column new_cases)", 0},
    };
    // 1e30 and the twenty nines exceed int64's largest value, about 9.22e18, and -9.3e18 is below
    // its smallest. inf is refused as a floating point value.
    for (const BadCase& c : cases) {
        Table t("cdsOwidData");
        const ImportResult r = importText(c.text, t, c.fmt);
        EXPECT_EQ(r.status, ImportResult::Status::Failed) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
        EXPECT_EQ(t.rowCount(), c.rowsKept) << c.name;  // the rows before the failing line stay
    }
}

TEST(OwidImport, RefusesABinaryFile) {
    std::string binary =
        "\x7f"
        "ELF\x02\x01\x01";
    // 37 is odd, so multiplying by it and masking to a byte visits every byte value in each 256
    // steps, control bytes included.
    for (int i = 0; i < 2000; ++i) binary += static_cast<char>((i * 37) & 0xFF);
    Table t("cdsOwidData");
    const ImportResult r = importText(binary, t);
    EXPECT_EQ(r.status, ImportResult::Status::Failed);
    EXPECT_NE(r.message.find("binary data"), std::string::npos) << r.message;
    EXPECT_EQ(t.rowCount(), 0);

    Table t2("cdsOwidData");
    // The length 8 keeps the embedded zero bytes. The bytes begin with the UTF-16 little-endian
    // byte-order mark, which the message must name.
    const ImportResult r2 = importText(std::string("\xFF\xFEi\0s\0o\0", 8), t2);
    EXPECT_EQ(r2.status, ImportResult::Status::Failed);
    EXPECT_NE(r2.message.find("UTF-16"), std::string::npos) << r2.message;
}

TEST(OwidImport, RefusesALineOfTwoHundredMegabytesWithoutHoldingIt) {
    const auto lines = splitLines(readText(dataFile("owid-2021-excerpt.csv")));
    test::TempDir dir;
    const std::string path = dir.file("long-line.csv");
    {
        std::ofstream out(path, std::ios::binary);
        // The header and one real row, then a line of 200 MiB of x, then another real row. Only
        // the first row lies before the long line.
        out << lines[0] << "\n" << lines[1] << "\n";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) out << block;
        out << "\n" << lines[2] << "\n";
    }
    Table t("cdsOwidData");
    const ImportResult r = importOwidCsv(path, t, kPoint);
    EXPECT_EQ(r.status, ImportResult::Status::Failed);
    EXPECT_EQ(r.message, "The file \"" + path +
                             "\" has a line longer than 1048576 bytes (line 3); it is not a CSV file of reported data");
    EXPECT_EQ(t.rowCount(), 1);  // the line before it stays
}

TEST(OwidImport, AFileThatCannotBeOpenedKeepsThePreviousRows) {
    Table t("cdsOwidData");
    ASSERT_TRUE(importOwidCsv(dataFile("owid-2021-excerpt.csv"), t, kPoint).ok());
    // Both paths must fail to open. The message is checked only as a prefix, and the 64 excerpt
    // rows must remain after each failure.
    for (const std::string& path : {std::string("/nonexistent/owid.csv"), std::string(MORVANE_GLOBAL_DATA)}) {
        const ImportResult r = importOwidCsv(path, t, kPoint);
        EXPECT_EQ(r.status, ImportResult::Status::Failed);
        EXPECT_EQ(r.message.rfind("Cannot open file \"" + path + "\".", 0), 0u) << r.message;
        EXPECT_EQ(t.rowCount(), 64);
    }
}

TEST(OwidImport, ReportsProgressAndCanBeCancelled) {
    // A file of a few MB: progress comes once per megabyte and at the end.
    const auto lines = splitLines(readText(dataFile("owid-2021-excerpt.csv")));
    std::string text = lines[0] + "\n";
    // Repeats the excerpt's rows until the text passes 3 MiB. Adding the copy number to each
    // region name keeps every Region;Date pair distinct.
    for (int k = 0; text.size() < (3u << 20); ++k)
        for (size_t i = 1; i < lines.size(); ++i) {
            auto cells = test::commaSplit(lines[i]);
            cells[2] += " " + std::to_string(k);
            text += join(cells) + "\n";
        }
    test::TempDir dir;
    test::writeText(dir.file("big.csv"), text);

    Table t("cdsOwidData");
    std::vector<double> seen;
    // The callback gets the fraction read so far and returns false to stop the import.
    const ImportResult r = importOwidCsv(dir.file("big.csv"), t, kPoint, [&](double f) {
        seen.push_back(f);
        return true;
    });
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_GE(seen.size(), 3u);
    // The fractions never fall and end at exactly 1.0.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    const int rows = t.rowCount();

    const ImportResult cancelled =
        importOwidCsv(dir.file("big.csv"), t, kPoint, [](double) { return false; });
    EXPECT_EQ(cancelled.status, ImportResult::Status::Cancelled);
    EXPECT_EQ(t.rowCount(), rows);  // the previous rows stay
}

/// About 10 MB of the 2021 excerpt's lines, each copy under region names of its own: a file large
/// enough to be read in blocks by two threads.
std::string largeFileText() {
    const auto lines = splitLines(readText(dataFile("owid-2021-excerpt.csv")));
    std::string text = lines[0] + "\n";
    // The same repetition as the progress test, here up to 10 MiB.
    for (int k = 0; text.size() < (10u << 20); ++k)
        for (size_t i = 1; i < lines.size(); ++i) {
            auto cells = test::commaSplit(lines[i]);
            cells[2] += " " + std::to_string(k);
            text += join(cells) + "\n";
        }
    return text;
}

TEST(OwidImport, ALargeFileReadInBlocksGivesWhatTheOnePieceReadGives) {
    const std::string text = largeFileText();
    const std::string h = header2021();
    // The line starting near 9 MB, and one near the start, in the block of each.
    const size_t late = text.find('\n', 9u << 20) + 1, early = text.find('\n', 1000) + 1;
    const std::string bad = "FRA,Europe,France,2021-01-02,6,1,x1\n";
    std::string crlf;
    for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    std::string spaced = text;
    // Adds two empty lines after a line end about every MiB, from 2 MiB to 8 MiB.
    for (size_t at = spaced.find('\n', 2u << 20); at != std::string::npos && at < (8u << 20);
         at = spaced.find('\n', at + (1u << 20)))
        spaced.insert(at + 1, "\n\n");
    // Lone CR line ends in the middle of the file (a block may start after one), and a last line
    // without an end.
    std::string crEnded = text.substr(0, text.size() - 1);
    for (size_t at = crEnded.find('\n', 3u << 20); at != std::string::npos && at < (6u << 20);
         at = crEnded.find('\n', at + 1))
        crEnded[at] = '\r';
    // Lines of blanks (rows of empty cells) and empty lines between CRs, every megabyte.
    std::string blanks = text;
    // Inserts a blank line, CR-ended empty lines and CRLF ends after a line end about every MiB,
    // from 1 MiB to 9 MiB.
    for (size_t at = blanks.find('\n', 1u << 20); at != std::string::npos && at < (9u << 20);
         at = blanks.find('\n', at + (1u << 20)))
        blanks.insert(at + 1, " \n\r\r\n\n \r\n");
    struct Case {
        const char* name;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"clean", text},
        {"CR line ends and no end to the last line", crEnded},
        {"lines of blanks and empty lines", blanks},
        {"CR LF line ends", crlf},
        {"a byte-order mark", "\xEF\xBB\xBF" + text},
        {"empty lines", spaced},
        {"a bad cell late in the file", text.substr(0, late) + bad + text.substr(late)},
        {"a bad cell in the first block", text.substr(0, early) + bad + text.substr(early)},
        {"a quote left open late in the file", text.substr(0, late) + "FRA,Europe,\"France,2021\n" + text.substr(late)},
        {"a refused header", "location;date\n" + text.substr(text.find('\n') + 1)},
    };
    test::TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("large.csv");
        test::writeText(path, c.text);
        Table fromFile("cdsOwidData"), fromText("cdsOwidData");
        const ImportResult r = importOwidCsv(path, fromFile, kPoint);
        // Each text is also imported from memory, and every field of the result and every row must
        // match the file import.
        const ImportResult expected = importText(c.text, fromText);
        EXPECT_EQ(r.status, expected.status);
        EXPECT_EQ(r.message, expected.message);
        EXPECT_EQ(r.lines, expected.lines);
        EXPECT_EQ(r.rowsStored, expected.rowsStored);
        EXPECT_EQ(r.byColumnName, expected.byColumnName);
        EXPECT_EQ(r.skippedColumns, expected.skippedColumns);
        EXPECT_EQ(r.missingFields, expected.missingFields);
        ASSERT_EQ(fromFile.rowCount(), fromText.rowCount());
        EXPECT_TRUE(test::allRows(fromFile) == test::allRows(fromText));
    }
}

TEST(OwidImport, ALargeFileReportsProgressInOrderAndCanBeCancelledPartWay) {
    test::TempDir dir;
    const std::string path = dir.file("large.csv");
    // The file passes 10 MiB, large enough to be read in blocks.
    test::writeText(path, largeFileText());
    Table t("cdsOwidData");
    std::vector<double> seen;
    const ImportResult r = importOwidCsv(path, t, kPoint, [&](double f) {
        seen.push_back(f);
        return true;
    });
    ASSERT_TRUE(r.ok()) << r.message;
    ASSERT_GE(seen.size(), 5u);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), 1.0);
    const int rows = t.rowCount();
    // At the first report, and part-way once a third of the file is read.
    for (const double upTo : {0.0, 0.3}) {
        const ImportResult cancelled = importOwidCsv(path, t, kPoint, [&](double f) { return f <= upTo; });
        EXPECT_EQ(cancelled.status, ImportResult::Status::Cancelled) << upTo;
        EXPECT_EQ(t.rowCount(), rows) << upTo;  // the previous rows stay
    }
}

}  // namespace
}  // namespace morvane
