// The chart and the report the command-line tool draws without a window.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSet>
#include <QSvgRenderer>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "cli/run_chart.h"
#include "cli_driver.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

/// What a command prints (the test fails when it cannot run).
std::string output(const std::string& command) {
    std::string text;
    // popen runs the command through the shell and pipes only its standard output. Anything the
    // command prints on stderr goes to the test's own stderr, not into the text.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    // Reads in 4096-byte blocks and appends exactly the n bytes each fread returned, so binary
    // output or output with NUL bytes comes back whole. The loop ends when fread returns 0 at the
    // end of the stream.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    // pclose returns the command's wait status, which is 0 only when it exited normally with
    // status 0. The text read is returned either way.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return text;
}

/// Blanks made single spaces, so that a line of text is found whatever the layout's spacing.
std::string simplified(const std::string& text) {
    // pdftotext -layout pads columns with runs of spaces and breaks lines, so every run of blanks
    // becomes one space: "Run No.   days\n to run" becomes "Run No. days to run".
    return std::regex_replace(text, std::regex("\\s+"), " ");
}

class ChartReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test's name make the folder unique per test and per test process.
        // TearDown removes it with everything it holds.
        m_dir = fs::temp_directory_path() / ("morvane-chart-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string path(const char* name) const { return (m_dir / name).string(); }
    fs::path m_dir;
};

TEST_F(ChartReportTest, RunDrawsItsChartWithoutAWindow) {
    struct Case {
        std::vector<std::string> args;
        const char* file;
        int width, height;
    };
    // The first case gives no size, so it checks the default of 1600x900. The file's extension
    // chooses PNG or SVG.
    const std::vector<Case> cases = {
        {{}, "default.png", 1600, 900},
        {{"--figure", "inpatients", "--chart-size", "1200x700"}, "inpatients.png", 1200, 700},
        {{"--figure", "r", "--events", "--chart-size", "2400x1350"}, "r.svg", 2400, 1350},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"run", "--preset", "3", "--locale", "C", "--chart", path(c.file)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = cli(args);
        ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
        EXPECT_EQ(r.err, "") << c.file;  // the platform's notes are not the user's concern
        if (std::string(c.file).ends_with(".svg")) {
            QSvgRenderer svg(QString::fromStdString(path(c.file)));
            ASSERT_TRUE(svg.isValid()) << c.file;
            // For SVG the size shows as the viewBox. The labels are looked for between '>' and
            // '<', which finds them only when they are written as text elements.
            EXPECT_EQ(svg.viewBox().size(), QSize(c.width, c.height));
            const std::string text = readFile(path(c.file));
            // The R figure's title and legend, and the events' labels, are in it as text.
            for (const char* expected :
                 {">Reproduction number over time<", ">R of the day<", ">Phase 1: R 1.59<"})
                EXPECT_NE(text.find(expected), std::string::npos) << expected;
        } else {
            const QImage image(QString::fromStdString(path(c.file)));
            ASSERT_FALSE(image.isNull()) << c.file;
            EXPECT_EQ(image.size(), QSize(c.width, c.height)) << c.file;
            QSet<QRgb> colours;
            // Samples every ninth pixel each way, 178 x 100 = 17,800 points for 1600x900. More
            // than 20 distinct colours among them shows lines and labels were drawn.
            for (int y = 0; y < image.height(); y += 9)
                for (int x = 0; x < image.width(); x += 9) colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 20) << c.file;  // a drawn chart, not a blank frame
        }
    }
}

TEST_F(ChartReportTest, ReportHoldsTheRunTheSummaryAndTheComparison) {
    const std::string pdf = path("report.pdf");
    const CliRun r =
        cli({"report", "--preset", "3", "--locale", "C", "--events", "--pin-preset", "6", "--pdf", pdf});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string info = output("pdfinfo '" + pdf + "'");
    // pdfinfo's page-size line: 842 x 595 points is A4 turned on its side, width first.
    EXPECT_NE(info.find("842 x 595 pts (A4)"), std::string::npos) << info;
    // "-" sends pdftotext's text to standard output, where output() reads it.
    const std::string text = simplified(output("pdftotext -layout '" + pdf + "' -"));
    EXPECT_NE(text.find("Tolvar's Morvane Modeller: scenario report"), std::string::npos);
    EXPECT_NE(text.find("Scenario: Vic 2021 wave Delta"), std::string::npos);
    EXPECT_NE(text.find("Run No. days to run 200"), std::string::npos);
    EXPECT_NE(text.find("R0 Interventions 3rd Phase - Base R value 0.95"), std::string::npos);

    // The summary as `run --summary` prints it, line by line.
    const CliRun single = cli({"run", "--preset", "3", "--locale", "C", "--summary"});
    ASSERT_EQ(single.status, 0) << single.err;
    std::istringstream lines(single.out);
    int found = 0;
    for (std::string line; std::getline(lines, line);) {
        // A line that is empty or only spaces would simplify to "" or " ", which matches almost
        // anywhere, so it is skipped and not counted.
        if (line.find_first_not_of(' ') == std::string::npos) continue;
        EXPECT_NE(text.find(simplified(line)), std::string::npos) << line;
        ++found;
    }
    // At least six lines must have been compared, so an empty or cut summary cannot pass by
    // default.
    EXPECT_GE(found, 6);

    // The pinned run and this one, each a row of the comparison.
    EXPECT_NE(text.find("Comparison with the pinned runs"), std::string::npos);
    EXPECT_NE(text.find("NSW 2022 wave Omicron"), std::string::npos);
}

TEST_F(ChartReportTest, TheBuiltProgramDrawsChartsAndReportsAndWritesWorkbooks) {
    // The program as built, in a process of its own: the same command line, status and messages.
    const std::string chart = path("handed.png");
    // MORVANE_CLI is the path of the built program, and the chart path is put in single quotes for
    // the shell. Only the file written is checked.
    output(std::string(MORVANE_CLI) + " run --preset 3 --figure deaths --chart '" + chart + "'");
    const QImage image(QString::fromStdString(chart));
    EXPECT_EQ(image.size(), QSize(1600, 900));
    const std::string pdf = path("handed.pdf");
    output(std::string(MORVANE_CLI) + " report --preset 3 --pdf '" + pdf + "'");
    // rfind(x, 0) == 0 holds only when x sits at offset 0, so the file must begin with it. The
    // workbook is checked the same way against its leading bytes.
    EXPECT_EQ(readFile(pdf).rfind("%PDF", 0), 0u);
    const std::string workbook = path("handed.xlsx");
    output(std::string(MORVANE_CLI) + " run --preset 3 --xlsx '" + workbook + "'");
    EXPECT_EQ(readFile(workbook).rfind("PK\x03\x04", 0), 0u);
    // A refused command line is refused the same way.
    const std::string refused =
        output("sh -c '" + std::string(MORVANE_CLI) + " report --preset 3 2>&1; echo status=$?' || true");
    EXPECT_NE(refused.find("morvane-cli: report needs --pdf FILE"), std::string::npos) << refused;
    EXPECT_NE(refused.find("status=2"), std::string::npos) << refused;
}

TEST_F(ChartReportTest, BadOptionsAndOutputsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  ///< the start of the message
    };
    const std::string out = path("out.pdf");
    const std::vector<Case> cases = {
        {{"run", "--preset", "3", "--chart", path("c.png"), "--figure", "everything"},
         2,
         "morvane-cli: --figure takes one of new-cases, admissions, infectious, active, inpatients, deaths, "
         "total-deaths, total-cases, r"},
        {{"run", "--preset", "3", "--chart", path("c.png"), "--chart-size", "800x600"},
         2,
         "morvane-cli: --chart-size takes WIDTHxHEIGHT, from 1200x700 to 8000x8000"},
        {{"report", "--preset", "3"}, 2, "morvane-cli: report needs --pdf FILE"},
        {{"report", "--preset", "3", "--pdf", out, "--pin-preset", "9"},
         2,
         "morvane-cli: --pin-preset takes a number from 0 to 6"},
        {{"run", "--preset", "3", "--pdf", out}, 2, "morvane-cli: unknown option --pdf"},
        {{"report", "--preset", "3", "--pdf", m_dir.string()}, 3, "Unable to write to " + m_dir.string()},
        {{"report", "--preset", "3", "--pdf", out, "--pin-scenario", path("none.qmv")},
         3,
         "The file '" + path("none.qmv") + "' is not a scenario file: it does not exist"},
    };
    for (const Case& c : cases) {
        // Before each case out.pdf is written as "old\n", so a case that empties or replaces it
        // shows as a changed file.
        std::ofstream(out) << "old\n";
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        // Only the start of stderr is compared, since a usage error is followed by the usage text.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        EXPECT_TRUE(readFile(out) == "old\n") << c.err;  // a refused report leaves the file as it was
        // No case may leave a chart file behind: each is refused before a chart is written.
        EXPECT_FALSE(fs::exists(path("c.png")));
    }
}

}  // namespace
}  // namespace morvane
