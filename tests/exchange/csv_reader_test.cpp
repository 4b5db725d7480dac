/*
 * These tests check readCsvFile and readCsvStream, which fill a Table from CSV bytes. Each test
 * writes files into its own temporary folder, reads them into a Table and compares the field names
 * and the rows, flattened to strings by columnsOf and rowsOf. errorOf turns a thrown Error into
 * its message so failures can be compared as text. The cases cover common dialects, header naming,
 * malformed files that must leave the earlier table contents in place, the cell, cell count and
 * line limits, and data that falls across the reader's 64 KiB blocks.
 */
#include "exchange/csv_reader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/table.h"

namespace morvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

// Each test writes its files into a folder of its own.
class CsvReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process id and the test name, so parallel test processes and
        // tests never share files. create_directories does not fail if the folder is already
        // there.
        m_dir = std::filesystem::temp_directory_path() /
                ("morvane_csv_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (m_dir / name).string();
        // The temporary stream is closed at the end of the statement, so the returned path names a
        // complete file.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::filesystem::path m_dir;
};

std::vector<std::string> columnsOf(const Table& t) {
    std::vector<std::string> names;
    for (int f = 0; f < t.fieldCount(); ++f) names.push_back(t.field(f).name);
    return names;
}

// Every row as "cell|cell|...", nulls as "-".
std::vector<std::string> rowsOf(const Table& t) {
    std::vector<std::string> rows;
    for (int p = 0; p < t.rowCount(); ++p) {
        std::string row;
        for (int f = 0; f < t.fieldCount(); ++f) {
            const Value v = t.valueAt(p, f);
            // The first cell gets no separator, so the cells "1", null, "3" give "1|-|3".
            row += (f ? "|" : "") + (std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : "-");
        }
        rows.push_back(row);
    }
    return rows;
}

// Only Error is caught. Any other exception passes out of the test.
std::string errorOf(const std::string& path, Table& table, const CsvLimits& limits = {}) {
    try {
        readCsvFile(path, table, limits);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

struct ReadCase {
    const char* what;
    std::string bytes;
    std::vector<std::string> columns;
    std::vector<std::string> rows;
};

// The expected results carry the rules. Empty and "" cells are null. Short lines are padded with
// nulls. Extra cells add columns named by their 1-based place (Column3, Column4). Blank header
// names also take ColumnN. Names that repeat an earlier one, ignoring case, get _2 and _3 as the
// second and third use of "A".
TEST_F(CsvReaderTest, ReadsEveryCommonDialect) {
    const std::vector<ReadCase> cases = {
        {"plain LF", "A,B,C\n1,2,3\n4,5,6\n", {"A", "B", "C"}, {"1|2|3", "4|5|6"}},
        {"CR LF", "A,B,C\r\n1,2,3\r\n4,5,6\r\n", {"A", "B", "C"}, {"1|2|3", "4|5|6"}},
        {"CR alone", "A,B\r1,2\r3,4", {"A", "B"}, {"1|2", "3|4"}},
        {"no final line end", "A,B\n1,2", {"A", "B"}, {"1|2"}},
        {"byte-order mark", "\xEF\xBB\xBFRegion,Cases\nVic,5\n", {"Region", "Cases"}, {"Vic|5"}},
        {"quoted cells",
         "Name,Note\n\"Smith, J\",\"said \"\"hi\"\"\"\n\"\",x\n",
         {"Name", "Note"},
         {"Smith, J|said \"hi\"", "-|x"}},
        {"line ends inside quotes",
         "A,B\r\n\"one\r\ntwo\",\"three\nfour\"\r\n5,6\r\n",
         {"A", "B"},
         {"one\r\ntwo|three\nfour", "5|6"}},
        {"blanks around quotes dropped, unquoted kept", "A,B\n  \"x,y\"  , z \n", {"A", "B"}, {"x,y| z "}},
        {"quote inside an unquoted cell", "A,B\nab\"c,d\n", {"A", "B"}, {"ab\"c|d"}},
        {"text after a closing quote", "A\n\"ab\"cd\n", {"A"}, {"abcd"}},
        {"empty cells are null", "A,B,C\n,,\n1,,3\n", {"A", "B", "C"}, {"-|-|-", "1|-|3"}},
        {"blank lines skipped", "A,B\n\n1,2\r\n\r\n\n3,4\n\n", {"A", "B"}, {"1|2", "3|4"}},
        {"short line: empty cells", "A,B,C\n1\n1,2\n", {"A", "B", "C"}, {"1|-|-", "1|2|-"}},
        {"long line: extra columns",
         "A,B\n1,2\n3,4,5,6\n",
         {"A", "B", "Column3", "Column4"},
         {"1|2|-|-", "3|4|5|6"}},
        {"header only", "A,B,C\n", {"A", "B", "C"}, {}},
        {"header only, no line end", "A,B,C", {"A", "B", "C"}, {}},
        {"blank and repeated names",
         "A, ,a,A,\"\"\n1,2,3,4,5\n",
         {"A", "Column2", "a_2", "A_3", "Column5"},
         {"1|2|3|4|5"}},
        {"header names trimmed", " Region , Cases\nVic,5\n", {"Region", "Cases"}, {"Vic|5"}},
        {"eight-bit text kept", "Ort\nZ\xC3\xBCrich\n", {"Ort"}, {"Z\xC3\xBCrich"}},
        {"partial byte-order mark is text",
         "\xEF\xBB"
         "A\n1\n",
         {"\xEF\xBB"
          "A"},
         {"1"}},
    };
    for (const ReadCase& c : cases) {
        // A fresh Table for each case, so no columns carry over between cases.
        Table table("cdsImport");
        const std::string path = write("case.csv", c.bytes);
        // ASSERT stops the whole test at the first case that throws, and that case is named in the
        // message.
        ASSERT_NO_THROW(readCsvFile(path, table)) << c.what;
        EXPECT_TRUE(table.isOpen()) << c.what;
        EXPECT_THAT(columnsOf(table), ElementsAreArray(c.columns)) << c.what;
        EXPECT_THAT(rowsOf(table), ElementsAreArray(c.rows)) << c.what;
    }
}

struct BadCase {
    const char* what;
    std::string bytes;
    std::string message;  // "<path>" stands for the file
};

TEST_F(CsvReaderTest, MalformedFilesGiveAClearMessageAndLeaveTheTableAlone) {
    const std::vector<BadCase> cases = {
        {"empty", "", "The file '<path>' is empty"},
        {"byte-order mark only", "\xEF\xBB\xBF", "The file '<path>' is empty"},
        {"blank lines only", "\r\n\n\n", "The file '<path>' is empty"},
        {"unbalanced quote", "A,B\n1,2\n3,\"four\n5,6\n",
         "Unterminated quoted cell starting at line 3 of '<path>'"},
        {"unbalanced quote in the header", "\"A,B\n",
         "Unterminated quoted cell starting at line 1 of '<path>'"},
        {"binary", std::string("A,B\r\n1,2\r\n\x89PNG\x00\x01", 16),
         "The file '<path>' is not a text file (it holds binary data at line 3)"},
    };
    for (const BadCase& c : cases) {
        Table table("cdsImport");
        // The table is filled from a good file first, so after the failed read it can be checked
        // that "Kept" and "yes" are still there.
        readCsvFile(write("before.csv", "Kept\nyes\n"), table);
        const std::string path = write("bad.csv", c.bytes);
        std::string expected = c.message;
        // The value 6 is the length of "<path>", which is replaced with the real file path.
        expected.replace(expected.find("<path>"), 6, path);
        EXPECT_EQ(errorOf(path, table), expected) << c.what;
        EXPECT_THAT(columnsOf(table), ElementsAreArray({"Kept"})) << c.what;
        EXPECT_THAT(rowsOf(table), ElementsAreArray({"yes"})) << c.what;
    }
}

TEST_F(CsvReaderTest, OverlongCellsAndLinesAreRefused) {
    const CsvLimits small{8, 3};
    Table table;
    EXPECT_THAT(
        errorOf(write("cell.csv", "A\n12345678\n123456789\n"), table, small),
        HasSubstr("Line 3 of '" + (m_dir / "cell.csv").string() + "' has a cell longer than 8 bytes"));
    EXPECT_THAT(
        errorOf(write("quoted.csv", "A\n\"1\n2\n3\n4\n5\n"), table, small),
        HasSubstr("Line 2 of '" + (m_dir / "quoted.csv").string() + "' has a cell longer than 8 bytes"));
    EXPECT_THAT(errorOf(write("cells.csv", "A,B,C\n1,2,3\n1,2,3,4\n"), table, small),
                HasSubstr("Line 3 of '" + (m_dir / "cells.csv").string() + "' has more than 3 cells"));
    // A long line is checked before its end: its record is still named by its own line.
    EXPECT_EQ(errorOf(write("long.csv", "A\n1\nx,x,x,x," + std::string(300000, 'y') + "\n"), table, {1 << 17, 3}),
              "Line 3 of '" + (m_dir / "long.csv").string() + "' has more than 3 cells");
    // Within the limits a line is at most 3 cells of 2 * 8 + 3 bytes: blanks outside quotes only
    // make it longer.
    EXPECT_EQ(errorOf(write("line.csv", "A\n\"1\"" + std::string(60, ' ') + "\n"), table, small),
              "Line 2 of '" + (m_dir / "line.csv").string() + "' is longer than 57 bytes");
    // A file that cannot be opened gives its own message, not an empty-file one.
    EXPECT_EQ(errorOf((m_dir / "missing.csv").string(), table),
              "Cannot open file '" + (m_dir / "missing.csv").string() + "'");

    // A provider file with one line of 200 MB: refused at the default cell limit, long before
    // the whole line is read.
    const std::string huge = (m_dir / "huge.csv").string();
    {
        std::ofstream out(huge, std::ios::binary);
        out << "iso_code,location\nAUS,Australia\n";
        const std::string block(1 << 20, 'x');
        for (int i = 0; i < 200; ++i) out << block;
        out << ",x\nAUT,Austria\n";
    }
    EXPECT_EQ(errorOf(huge, table), "Line 3 of '" + huge + "' has a cell longer than 16777216 bytes");
}

TEST_F(CsvReaderTest, ASecondFileReplacesTheFirstCompletely) {
    Table table("cdsImport");
    readCsvFile(write("first.csv", "A,B,C\n1,2,3\n4,5,6\n"), table);
    EXPECT_THAT(columnsOf(table), ElementsAreArray({"A", "B", "C"}));
    readCsvFile(write("second.csv", "Region\nVic\nNSW\nQld\n"), table);
    EXPECT_THAT(columnsOf(table), ElementsAreArray({"Region"}));
    EXPECT_THAT(rowsOf(table), ElementsAreArray({"Vic", "NSW", "Qld"}));
    // The second read replaces fields and rows and resets the table position to 0.
    EXPECT_EQ(table.position(), 0);
}

TEST_F(CsvReaderTest, LargeFilesReadAcrossBlockBoundaries) {
    // Lines of varying length put CR LF pairs, quotes and doubled quotes on every block boundary.
    std::string bytes = "Id,Text,Pad\r\n";
    const int rows = 40000;
    for (int i = 0; i < rows; ++i) {
        // The quoted text "a,""i""" reads as a,"i". The padding of i % 7 bytes varies the line
        // lengths so boundaries fall on differing bytes.
        bytes += std::to_string(i) + ",\"a,\"\"" + std::to_string(i) + "\"\"\"," + std::string(i % 7, 'x') +
                 "\r\n";
    }
    Table table;
    readCsvFile(write("large.csv", bytes), table);
    ASSERT_EQ(table.rowCount(), rows);
    for (int i : {0, 1, 4321, 23456, rows - 1}) {
        EXPECT_EQ(std::get<std::string>(table.valueAt(i, 0)), std::to_string(i));
        EXPECT_EQ(std::get<std::string>(table.valueAt(i, 1)), "a,\"" + std::to_string(i) + "\"");
    }
    EXPECT_EQ(table.fieldCount(), 3);
}

TEST_F(CsvReaderTest, LineEndsInAndAfterQuotesSurviveBlockBoundaries) {
    // Each byte of the last lines stands in turn on the boundary of the first block of 64 KiB.
    const size_t block = size_t{1} << 16;
    for (const std::string end : {"\r\n", "\r", "\n"}) {
        // The last lines start at byte padBytes + 7, which runs from 65519 up to 65535.
        for (size_t padBytes = block - 24; padBytes < block - 6; ++padBytes) {
            const std::string pad(padBytes, 'x');
            const std::string bytes = "A,B\nx," + pad + "\n\"p" + end + "q\",z" + end + "\"" + end + "\"\n";
            SCOPED_TRACE(testing::PrintToString(end) + ", " + std::to_string(padBytes) + " bytes of padding");
            Table table;
            readCsvFile(write("blocks.csv", bytes), table);
            // The third record is a quoted cell holding only the line end. Its second cell is
            // missing and so shows as null.
            EXPECT_THAT(rowsOf(table), ElementsAreArray({"x|" + pad, "p" + end + "q|z", end + "|-"}));
        }
    }
}

TEST_F(CsvReaderTest, AStreamNamesItsSourceInMessages) {
    std::istringstream in("A,\"B\n");
    Table table;
    try {
        // A stream has no path, so the given source name is what messages show instead.
        readCsvStream(in, "pasted text", table);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Unterminated quoted cell starting at line 1 of 'pasted text'");
    }
}

}  // namespace
}  // namespace morvane
