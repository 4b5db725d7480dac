/*
 * Tests how reported 7-day means reach the cdsActuals table. loadActualsCsv reads a two-column CSV
 * file in several encodings and line ends, and appendActualsText takes text pasted from a
 * spreadsheet; both add rows to what the table already holds. Each test creates the table with
 * createActualsTable, often seeds it with insertSeedActuals, and reads it back through rowsOf. On
 * any refusal the message names the file or the pasted line, and the table's rows stay exactly as
 * before, so a load is all or nothing.
 */
#include "scenarios/actuals.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/table.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

/// One row as the table holds it: the day and the mean (nullopt for none).
using Row = std::pair<int64_t, std::optional<double>>;
using Rows = std::vector<Row>;

// Reads column 0 as the int64 day and column 1 as the mean; any Value not holding a double becomes
// nullopt, and std::get throws if a day is not an int64.
Rows rowsOf(const Table& table) {
    Rows rows;
    for (int pos = 0; pos < table.rowCount(); ++pos) {
        const Value avg = table.valueAt(pos, 1);
        rows.emplace_back(std::get<int64_t>(table.valueAt(pos, 0)),
                          std::holds_alternative<double>(avg) ? std::optional<double>(std::get<double>(avg))
                                                              : std::nullopt);
    }
    return rows;
}

// Prefixes the UTF-16 little-endian byte-order mark and puts a zero byte after each character,
// which is its UTF-16 LE form only for ASCII input.
std::string utf16Le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

class ActualsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp fills in the trailing XXXXXX in place and creates the folder, so each test gets
        // its own directory, which TearDown removes with everything in it.
        std::string pattern = (fs::temp_directory_path() / "actuals_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = (m_dir / "actuals.csv").string();
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Binary mode writes the bytes as given, so CR, CR LF and NUL reach the file unchanged; each
    // call overwrites the same actuals.csv.
    void writeFile(const std::string& content) const { std::ofstream(m_file, std::ios::binary) << content; }

    fs::path m_dir;
    std::string m_file;
};

TEST_F(ActualsTest, LoadsEveryEncodingAndLineEnd) {
    // '45,' has an empty mean, stored as none, and the blank line before '60,1e3' is skipped; 1e3
    // reads as 1000.
    const Rows expected = {{0, 5.0}, {20, 6.5}, {45, std::nullopt}, {60, 1e3}};
    const std::string lf = "DayNo,NewCases7DAvg\n0,5\n20,6.5\n45,\n\n60,1e3\n";
    std::string cr = lf, crlf;
    // Turns every LF into a lone CR, while the loop below expands each LF into CR LF.
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (const char c : lf) crlf += c == '\n' ? "\r\n"s : std::string(1, c);
    const struct {
        const char* form;
        std::string bytes;
    } forms[] = {
        {"LF", lf},
        {"CR LF", crlf},
        {"CR", cr},
        {"a mark before the header", "\xEF\xBB\xBF" + crlf},
        {"no line end at the end", lf.substr(0, lf.size() - 1)},
        {"blank lines before the header", "\n \r\n" + lf},
        {"UTF-16 LE", utf16Le(crlf)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        writeFile(f.bytes);
        // A fresh table for each form, so rows from the previous form do not add up.
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        ASSERT_NO_THROW(loadActualsCsv(m_file, cdsActuals));
        EXPECT_EQ(rowsOf(cdsActuals), expected);
    }
}

TEST_F(ActualsTest, RefusesWithAMessageNamingTheFileAndLeavesTheTable) {
    const std::string header = "DayNo,NewCases7DAvg\r\n";
    // Returns a maker instead of writing now, so each case's content is written just before its
    // own load, replacing the previous case's file.
    const auto file = [this](const std::string& content) {
        return [this, content] {
            writeFile(content);
            return m_file;
        };
    };
    const struct {
        const char* what;
        std::function<std::string()> make;  ///< creates the file, returns its path
        std::string message;                ///< with "@" for the path
    } cases[] = {
        {"a mean past the 32-bit range", file(header + "1,2\r\n150,1e300\r\n"),
         "@, line 3: '1e300' is out of range for a 7-day mean (from -2147483648 to 2147483647)"},
        {"a mean rounding past the range", file(header + "150,2147483647.5\r\n"),
         "@, line 2: '2147483647.5' is out of range for a 7-day mean (from -2147483648 to 2147483647)"},
        {"a bad mean after good rows", file(header + "1,2\r\n2,3\r\n3,abc\r\n"),
         "@, line 4: 'abc' is not a valid floating point value"},
        {"a day past the 32-bit range", file(header + "2147483648,1\r\n"),
         "@, line 2: '2147483648' is not a valid integer value"},
        {"no comma", file(header + "12\r\n"), "@, line 2: expected \"DayNo,NewCases7DAvg\""},
        {"another header", file("Day,Cases\r\n1,2\r\n"),
         "@, line 1: expected the header \"DayNo,NewCases7DAvg\""},
        {"the header alone", file(header), "@: the file has no rows of reported data after its header"},
        {"the header alone, CR", file("DayNo,NewCases7DAvg\r"),
         "@: the file has no rows of reported data after its header"},
        {"nothing", file(""), "@: the file is empty"},
        {"only line ends", file("\r\r\r\n\n"), "@: the file is empty"},
        {"a NUL byte", file(header + "1,2\r\n3\0,4\r\n"s), "@: it holds binary data (line 3)"},
        {"a line past the limit", file(header + "1," + std::string(5000, '1') + "\r\n"),
         "@: line 2 is longer than 4096 bytes"},
        {"a file past the limit",
         [&] {
             writeFile(header);
             // Pads the header-only file with zero bytes up to 5 MiB; the size message is expected
             // rather than the binary-data one, so size is checked before the content.
             fs::resize_file(m_file, std::size_t{5} << 20);
             return m_file;
         },
         "@: it is larger than 4 MiB"},
        {"a missing file", [&] { return (m_dir / "missing.csv").string(); },
         "Cannot open file @: it does not exist"},
        {"a folder", [&] { return m_dir.string(); }, "Cannot open file @: it is a folder"},
        {"a pipe",
         [&] {
             // Opening a FIFO for reading would block until a writer came, so the refusal has to
             // come from the file-type check before any read.
             mkfifo((m_dir / "pipe").c_str(), 0600);
             return (m_dir / "pipe").string();
         },
         "Cannot open file @: it is not a regular file"},
        {"a device without end", [] { return "/dev/zero"s; }, "Cannot open file @: it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        // Seeding gives the table rows to lose, so the check after the load would catch a load
        // that clears the table or keeps part of the file, such as the two good rows before 'abc'.
        insertSeedActuals(cdsActuals);
        const Rows before = rowsOf(cdsActuals);
        std::string expected = c.message;
        expected.replace(expected.find('@'), 1, path);
        try {
            loadActualsCsv(path, cdsActuals);
            ADD_FAILURE() << "no error thrown";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
        EXPECT_EQ(rowsOf(cdsActuals), before);
    }
}

TEST_F(ActualsTest, AppendsToTheRowsTheTableHolds) {
    // The range check applies to the rounded mean: 2147483647.4 and -2147483648.5 pass, while
    // 2147483647.5 is refused above, yet the table keeps the unrounded values.
    writeFile("DayNo,NewCases7DAvg\n10,2147483647.4\n-3,-2147483648.5\n");
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    insertSeedActuals(cdsActuals);
    // The seed rows stay and the file's two rows are added to them.
    const int seeds = cdsActuals.rowCount();
    loadActualsCsv(m_file, cdsActuals);
    const Rows rows = rowsOf(cdsActuals);
    ASSERT_EQ(static_cast<int>(rows.size()), seeds + 2);
    EXPECT_EQ(rows.front(), (Row{-3, -2147483648.5}));  // ordered by day
    EXPECT_NE(std::find(rows.begin(), rows.end(), Row{10, 2147483647.4}), rows.end());
}

// Two columns copied from a spreadsheet: tab-separated, or ";"/"," without tabs, in the user's
// decimal form, with or without a header.
TEST(PastedActuals, AppendsTheRowsOfSpreadsheetText) {
    // Only the decimal separator differs from a default-constructed RegionalFormat.
    RegionalFormat comma;
    comma.decimalSeparator = ',';
    const struct {
        const char* text;
        RegionalFormat fmt;
        Rows rows;
    } cases[] = {
        {"DayNo\tNewCases7DAvg\r\n0\t5\r\n20\t6.5\r\n", RegionalFormat::c(), {{0, 5.0}, {20, 6.5}}},
        {"Day\tCases\n3\t\n\n7\t 12 \n", RegionalFormat::c(), {{3, std::nullopt}, {7, 12.0}}},
        {"1\t2,5\t\n4\t3\n", comma, {{1, 2.5}, {4, 3.0}}},
        {"1;2,5\n2;7\n", comma, {{1, 2.5}, {2, 7.0}}},
        {"1,2.5\n2;7", RegionalFormat::c(), {{1, 2.5}, {2, 7.0}}},
    };
    // A first line such as 'Day', a tab, 'Cases' is skipped as a header, blank lines are skipped,
    // cells are trimmed, an empty mean is stored as none and a trailing empty cell after a tab is
    // allowed; ';' or ',' split cells on lines without a tab, even mixed within one paste.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        // The return value is the number of rows added.
        EXPECT_EQ(appendActualsText(c.text, c.fmt, cdsActuals), c.rows.size());
        EXPECT_EQ(rowsOf(cdsActuals), c.rows);
    }
}

TEST(PastedActuals, RefusesMalformedTextAndLeavesTheTable) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "The pasted text holds no rows of reported data"},
        {"DayNo\tNewCases7DAvg\n", "The pasted text holds no rows of reported data"},
        {"1\t2\n2\t3\t4\n", "Line 2 of the pasted text: expected two cells, the day number and the 7-day mean"},
        {"1\t2\nx\t3\n", "Line 2 of the pasted text: 'x' is not a valid integer value"},
        {"1\tabc\n", "Line 1 of the pasted text: 'abc' is not a valid floating point value"},
        {"12 cases\n", "Line 1 of the pasted text: expected two cells, the day number and the 7-day mean"},
        {"1\t1e12\n",
         "Line 1 of the pasted text: '1e12' is out of range for a 7-day mean (from -2147483648 to 2147483647)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        // Pasted line numbers count from 1 with any header included; three cells with a non-empty
        // third, or a line with no separator at all, get the two-cells message.
        insertSeedActuals(cdsActuals);
        const Rows before = rowsOf(cdsActuals);
        try {
            appendActualsText(c.text, RegionalFormat::c(), cdsActuals);
            ADD_FAILURE() << "no error thrown";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
        // The seeded rows are unchanged even when earlier pasted lines were valid, as in the 'x'
        // case.
        EXPECT_EQ(rowsOf(cdsActuals), before);
    }
}

}  // namespace
}  // namespace morvane
