/*
 * Drives the command-line tool inside the test's own process through cli() and checks its
 * commands: run, compare, tune, fit, owid, actuals, help and the version. Each test works in a
 * scratch folder that CliTest makes and removes. TuneTest adds a small file of reported means, and
 * FitTest builds one from a model run, so a fit has a known truth to find. The tests hold the tool
 * to one exit convention: 0 for success, 2 for a refused command line with the usage on stderr,
 * and 3 for a job that fails, with a one-line message. Outputs are read as text with small helpers
 * (lines, cells, jsonField), so exact spellings, column orders and number formats are part of what
 * is checked.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/tune_shared.h"
#include "cli_driver.h"
#include "core/csv_line.h"
#include "core/date.h"
#include "core/table.h"
#include "scenarios/actuals.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Splits on '\n' with getline, so a final newline adds no empty line: "a\nb\n" gives two lines. A
// '\r' before a newline stays at the end of its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class CliTest : public ::testing::Test {
protected:
    // Makes a scratch folder per test, named by process id and test name so that test processes
    // running side by side never share one; TearDown removes it with everything written there.
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("morvane-cli-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string path(const char* name) const { return (m_dir / name).string(); }
    fs::path m_dir;
};

TEST_F(CliTest, UsageErrorsExitWithTwo) {
    // Each list is refused on the command line. The cases are an unknown command, an unknown
    // option, a preset outside 0 to 6, an option missing its value, a --set without '=' or naming
    // no input, a date not written YYYY-MM-DD, the value maybe for --show-reported, and locales
    // that do not exist.
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"fly"},
                                                                  {"run", "--bogus"},
                                                                  {"run", "--preset", "7"},
                                                                  {"run", "--preset"},
                                                                  {"run", "--set", "noequals"},
                                                                  {"run", "--set", "edtNothing=1"},
                                                                  {"run", "--start", "26/05/2020"},
                                                                  {"run", "--show-reported", "maybe"},
                                                                  {"run", "--locale", "xx_junk"},
                                                                  {"tune", "--locale", "nowhere"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
        // The usage of the command named, or the list of commands when none is.
        const bool named = !args.empty() && args[0] != "fly";
        EXPECT_NE(r.err.find("usage: morvane-cli " + (named ? args[0] : std::string("COMMAND"))),
                  std::string::npos);
    }
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search restarts one character past the last match, so overlapping matches count: "aa" is
    // found three times in "aaaa".
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// Each command prints its own usage, whole, when asked for it, and after the one line of a usage error.
TEST_F(CliTest, EachCommandHasItsOwnUsage) {
    struct Case {
        std::string command;
        std::vector<std::string> fault;  ///< arguments it refuses
        std::string message;
    };
    // The cases follow allCommands() in its order, and the size check makes a command added
    // without a case fail the test. Each fault is refused while the options are read, so each
    // exits 2.
    const std::vector<Case> cases = {
        {"run", {"--days"}, "--days needs a value"},
        {"report", {"--preset", "3", "--chart", "c.png"}, "unknown option --chart"},
        {"compare", {"--preset", "1"}, "compare needs --out FILE"},
        {"tune", {"--actuals", "a.csv", "--top", "0"}, "--top takes a number of rows from 1"},
        {"fit", {"--actuals", "a.csv", "--start", "2021-02-30"}, "--start takes a date YYYY-MM-DD"},
        {"owid", {"load", "a.xml", "--locale", "C"}, "unknown option --locale"},
        {"actuals", {"--owid", "f.csv", "--region", "France"}, "actuals needs --from YYYY-MM-DD"},
    };
    const std::vector<std::unique_ptr<Command>> commands = allCommands();
    ASSERT_EQ(cases.size(), commands.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.command);
        ASSERT_EQ(commands[i]->name(), c.command);
        const CliRun help = cli({c.command, "--help"});
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.err, "");
        // The help must begin with that command's own usage line and hold "usage:" exactly once,
        // so no second usage can be appended after it.
        EXPECT_EQ(help.out.rfind("usage: morvane-cli " + c.command + " ", 0), 0u) << help.out;
        EXPECT_EQ(occurrences(help.out, "usage:"), 1u);
        for (const std::unique_ptr<Command>& other : commands) {
            if (other->name() != c.command) {
                // Any other command's usage line, "morvane-cli NAME ", in this help would show
                // text shared between commands.
                EXPECT_EQ(help.out.find("morvane-cli " + other->name() + " "), std::string::npos)
                    << other->name();
            }
        }
        // Every option the command declares is listed at the start of a line indented by two
        // spaces, with its value placeholder after one space when it takes one: an option --x with
        // value FILE must appear as "\n  --x FILE".
        for (const Option& o : commands[i]->options())
            EXPECT_NE(help.out.find("\n  " + o.name + (o.value.empty() ? "" : " " + o.value)),
                      std::string::npos)
                << o.name;
        for (const std::string& line : lines(help.out)) EXPECT_LE(line.size(), 100u) << line;
        // -h and "help NAME" are other spellings of the same request and must print the very same
        // text.
        EXPECT_EQ(cli({c.command, "-h"}).out, help.out);
        EXPECT_EQ(cli({"help", c.command}).out, help.out);

        std::vector<std::string> args = c.fault;
        args.insert(args.begin(), c.command);
        const CliRun fault = cli(args);
        EXPECT_EQ(fault.status, 2);
        EXPECT_EQ(fault.out, "");
        // A usage error prints one line, "morvane-cli: " and the message, then the whole help of
        // that command; nothing at all goes to stdout.
        EXPECT_EQ(fault.err, "morvane-cli: " + c.message + "\n" + help.out);
    }

    // Asked for among the options, the usage is all that happens: the summary is not printed.
    const CliRun late = cli({"run", "--preset", "3", "--summary", "--help"});
    EXPECT_EQ(late.status, 0);
    EXPECT_EQ(late.out, cli({"run", "--help"}).out);
}

TEST_F(CliTest, TheProgramListsItsCommandsAndSaysItsVersion) {
    const CliRun list = cli({"--help"});
    EXPECT_EQ(list.status, 0);
    EXPECT_EQ(list.err, "");
    EXPECT_EQ(list.out.rfind("usage: morvane-cli COMMAND", 0), 0u) << list.out;
    // Each command appears in the list on a line of its own, indented by two spaces and followed
    // by a space, and the whole list stays under 15 lines.
    for (const std::unique_ptr<Command>& command : allCommands())
        EXPECT_NE(list.out.find("\n  " + command->name() + " "), std::string::npos) << command->name();
    EXPECT_LT(lines(list.out).size(), 15u);
    EXPECT_EQ(cli({"help"}).out, list.out);

    const struct {
        std::vector<std::string> args;
        std::string message;
    } faults[] = {
        {{}, "no command given"}, {{"fly"}, "unknown command fly"}, {{"help", "fly"}, "unknown command fly"}};
    for (const auto& f : faults) {
        const CliRun r = cli(f.args);
        EXPECT_EQ(r.status, 2) << f.message;
        EXPECT_EQ(r.err, "morvane-cli: " + f.message + "\n" + list.out);
    }

    const CliRun version = cli({"--version"});
    EXPECT_EQ(version.status, 0);
    // MORVANE_VERSION is pasted between string literals, so it must itself be a string literal
    // defined at build time.
    EXPECT_EQ(version.out, "morvane-cli " MORVANE_VERSION "\n");
}

TEST_F(CliTest, PresetThreeSummaryAndTable) {
    const CliRun r =
        cli({"run", "--preset", "3", "--summary", "--table", path("t.csv"), "--locale", "en_AU"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto summary = lines(r.out);
    // Nine or more lines are needed. The summary opens with the state on day 45 and ends with the
    // largest variation between the model's 7-day means and the reported ones.
    ASSERT_GE(summary.size(), 9u);
    EXPECT_EQ(summary[0].rfind("By day 45 on 15/09/21 7 day avg new cases = ", 0), 0u) << summary[0];
    EXPECT_EQ(summary.back().rfind("Maximum variation between actual vs model 7D average new cases = ", 0),
              0u);

    const auto table = lines(readFile(path("t.csv")));
    // Preset 3 runs 200 days, so the table holds a header and days 0 to 200: 1 + 201 = 202 lines.
    ASSERT_EQ(table.size(), 202u);
    EXPECT_EQ(table[0].rfind("DayNo,Date,Rt,EstimatedRValue,NewCases7DayAvg,", 0), 0u);
    EXPECT_EQ(table[0].substr(table[0].rfind(',') + 1), "NoDaysSinceLastNewCase");
    // Day 0 carries the preset's R of 1.78, an empty EstimatedRValue cell and zero new cases. The
    // last row, table[201], is day 200.
    EXPECT_EQ(table[1].rfind("0,2021-08-01,1.78,,0,0,", 0), 0u) << table[1];
    EXPECT_EQ(table[201].rfind("200,2022-02-17,", 0), 0u) << table[201];
}

TEST_F(CliTest, FailedRunKeepsThePostedRowsAndExitsWithThree) {
    // EdtIntervDay2 takes whole numbers, so 68.5 is refused. The rows checked below show that the
    // refusal comes part way through the run, not before day 0.
    const CliRun r = cli({"run", "--set", "EdtIntervDay2=68.5", "--table", path("t.csv"), "--json",
                          path("r.json"), "--summary", "--locale", "C"});
    EXPECT_EQ(r.status, 3);
    // stderr holds only the message, without the "morvane-cli: " prefix and the usage that a
    // command-line error gets. --summary prints nothing for a failed run.
    EXPECT_EQ(r.err, "'68.5' is not a valid integer value\n");
    EXPECT_EQ(r.out, "");
    // The rows made before the failure are written all the same: the header and the 48 days 0 to
    // 47. The JSON is written too, and it reports no elimination.
    EXPECT_EQ(lines(readFile(path("t.csv"))).size(), 1u + 48);  // header and days 0 to 47
    EXPECT_NE(readFile(path("r.json")).find("\"eliminated\": false"), std::string::npos);
}

TEST_F(CliTest, JsonCarriesTheRunFacts) {
    // --set names an input by its label, "Intervention Trigger 3", as well as by its control name,
    // edtMaxDays.
    const CliRun r = cli({"run", "--set", "Intervention Trigger 3=5", "--set", "edtMaxDays=150", "--json",
                          path("r.json"), "--locale", "C"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readFile(path("r.json"));
    // Every fact appears as a quoted key followed by ": ", whatever its value. A run that is not a
    // fit run still carries the fit statistics' keys.
    for (const char* key :
         {"maxPCVariance7DNewCases", "sumPCVariance7DNewCases", "avgPCVariance7DNewCases", "numberVariances",
          "lblPhase2", "lblPhase3", "lblPhase4", "eliminated", "eliminationDate", "peakNewCases",
          "peakNewCasesDate", "peakDeaths", "peakDeathsDate", "peakInpatients", "peakInpatientsDate"})
        EXPECT_NE(json.find("\"" + std::string(key) + "\": "), std::string::npos) << key;
    // Phase 2 has no label, so it is null. Phase 4's label says its trigger was not met. Without
    // reported means to fit, no variance is counted, and the comma after the 0 shows more fields
    // follow.
    EXPECT_NE(json.find("\"lblPhase2\": null"), std::string::npos);
    EXPECT_NE(json.find("\"lblPhase4\": \"Trigger not met\""), std::string::npos);
    EXPECT_NE(json.find("\"numberVariances\": 0,"), std::string::npos);
}

TEST_F(CliTest, FitModeAgainstACsvOfReportedMeans) {
    {
        std::ofstream f(path("a.csv"));
        // Reported 7-day means on days 0, 20, 45 and 60, against which preset 1 is measured.
        f << "DayNo,NewCases7DAvg\n0,5\n20,6\n45,155\n60,365\n";
    }
    const CliRun r = cli({"run", "--preset", "1", "--fit-actuals", path("a.csv"), "--json", path("r.json"),
                          "--table", path("t.csv"), "--summary"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // fit runs write no summary
    // Three variances are counted from the four reported rows.
    EXPECT_NE(readFile(path("r.json")).find("\"numberVariances\": 3,"), std::string::npos);

    // A bad number in the reported file fails the whole command with status 3: the file is read as
    // part of the job, not as a command-line error.
    std::ofstream(path("bad.csv")) << "DayNo,NewCases7DAvg\n1,abc\n";
    const CliRun bad = cli({"run", "--fit-actuals", path("bad.csv")});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("'abc' is not a valid floating point value"), std::string::npos);
}

TEST_F(CliTest, CommaLocaleRunsThePresetsAndRoundTripsAScenario) {
    // de_DE reads and writes decimal commas, so the --set value 1,1 is the number 1.1. The saved
    // file writes R0 and the start date in that locale's form, each line ending with CRLF.
    const CliRun saved = cli({"run", "--preset", "3", "--locale", "de_DE", "--set", "edtUnknMultiplier=1,1",
                              "--save-scenario", path("s.qmv"), "--days", "140", "--table", path("a.csv")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string file = readFile(path("s.qmv"));
    EXPECT_NE(file.find("R0=1,78\r\n"), std::string::npos);
    EXPECT_NE(file.find("StartDate=01.08.2021\r\n"), std::string::npos);
    // The file's keys are the inputs' labels, not their control names, and Days to Run takes the
    // value given to --days.
    EXPECT_NE(file.find("Unknowns R Multiplier=1,1\r\nDays to Run=140\r\n"), std::string::npos);

    // The file alone reproduces the run: the same days and the same projection.
    const CliRun loaded =
        cli({"run", "--scenario", path("s.qmv"), "--locale", "de_DE", "--table", path("b.csv")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // The reported figures differ (user scenario), the projection does not.
    const auto a = lines(readFile(path("a.csv"))), b = lines(readFile(path("b.csv")));
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), 142u);               // the header and days 0 to 140
    // Keeps each line up to and including its 26th comma, the 26 model fields from DayNo to
    // Discharges, and drops the reported figures after them, which differ between the two runs.
    auto model = [](const std::string& l) {  // DayNo to Discharges, before the reported fields
        size_t pos = 0;
        for (int field = 0; field < 26; ++field) pos = l.find(',', pos) + 1;
        return l.substr(0, pos);
    };
    // Starting at 1 skips the header. Each day's projection must match to the character, so the
    // saved file alone reproduces every input the model uses.
    for (size_t day = 1; day < a.size(); ++day) EXPECT_EQ(model(a[day]), model(b[day])) << "line " << day;
}

TEST_F(CliTest, UnwritableOutputIsAFailure) {
    // The folder "missing" does not exist, so the table cannot be written and the command fails
    // with 3.
    const CliRun r = cli({"run", "--table", (m_dir / "missing" / "t.csv").string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Unable to write to"), std::string::npos);
}

/// What the export tests' reader prints for a workbook (sheets, size, cells), read with openpyxl.
std::string xlsxFacts(const fs::path& file) {
    // MORVANE_TEST_DATA ends in tests/data, so the reader is tests/exchange/read_xlsx.py. Its
    // stderr is merged into what is read, so a failure of the script shows in the facts the test
    // prints.
    const fs::path reader = fs::path(MORVANE_TEST_DATA).parent_path() / "exchange" / "read_xlsx.py";
    const std::string command = "python3 '" + reader.string() + "' '" + file.string() + "' 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {};
    std::string facts;
    char buffer[65536];
    // Reads the reader's whole output in 64 KiB blocks, appending exactly the bytes each fread
    // returned.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) facts.append(buffer, n);
    ::pclose(pipe);
    return facts;
}

TEST_F(CliTest, XlsxWritesThePredictionWorkbook) {
    const CliRun r = cli({"run", "--preset", "3", "--xlsx", path("p.xlsx"), "--locale", "de_DE"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string facts = xlsxFacts(path("p.xlsx"));
    // Facts are tab-separated lines. One gives the sheet's name and one the size as rows and
    // columns. A cell line gives the cell's reference, a type letter (s, d and n as the test uses
    // them), its value, its number format and further fields.
    EXPECT_NE(facts.find("sheet\tExported data\n"), std::string::npos) << facts.substr(0, 500);
    // The 202 rows are the header and days 0 to 200 of preset 3, across 41 columns.
    EXPECT_NE(facts.find("size\t202\t41\n"), std::string::npos);
    EXPECT_NE(facts.find("cell\tC1\ts\tEffective Rt Used\tGeneral\t1\t"), std::string::npos);
    // Under de_DE the date is still stored as a date with a dd/mm/yyyy format, and R as the number
    // 1.78, so the locale does not change what the workbook's cells hold.
    EXPECT_NE(facts.find("cell\tB2\td\t2021-08-01T00:00:00\tdd/mm/yyyy\t0\t"), std::string::npos);
    EXPECT_NE(facts.find("cell\tC2\tn\t1.78\tGeneral\t0\t"), std::string::npos);

    const fs::path unwritable = m_dir / "missing" / "p.xlsx";
    const CliRun bad = cli({"run", "--preset", "3", "--xlsx", unwritable.string()});
    EXPECT_EQ(bad.status, 3);
    EXPECT_EQ(bad.err.rfind("Unable to write to " + unwritable.string() + ": ", 0), 0u) << bad.err;
    // A failed workbook write fails with 3 and leaves no trace: the missing parent folder is not
    // created either.
    EXPECT_FALSE(fs::exists(unwritable.parent_path()));
}

// Twenty columns, which the tests read by index: 2 UnknownProportion, 3 UnknownROMultiplier, 5 R0,
// 7 R1DayNo, 15 AvgPCVariance7DNewCases (the objective), 16 iteration, 17 MaxIterations and 19
// Source.
const char* const kModelsHeader =
    "Incub,InfectDays,UnknownProportion,UnknownROMultiplier,UnknownInitialNo,R0,R1,R1DayNo,R2,R2DayNo,R3,"
    "R3DayNo,R4,R4DayNo,MaxVariance7DNewCases,AvgPCVariance7DNewCases,iteration,MaxIterations,"
    "TimeTakenMinutes,Source";

/// The cells of a CSV line.
std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    // A plain split on ',' with no quoting. getline drops an empty last field, so "a,b," gives
    // {"a","b"}. CSV with quoted cells goes through splitCsvLine instead.
    for (std::string c; std::getline(in, c, ',');) out.push_back(c);
    return out;
}

class TuneTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // Five reported means, on days 0, 45, 60, 70 and 100: rows 0 to 4 for --day-count-row.
        std::ofstream(path("a.csv")) << "DayNo,NewCases7DAvg\n0,5\n45,155\n60,365\n70,512\n100,95\n";
    }
};

TEST_F(TuneTest, SearchesASmallGridAndWritesTheModels) {
    // Each range is START:END over a divisor. R0 250:251 gives 2.50 and 2.51, R2 600:600 gives
    // 0.6, and UnknMult 115:115 over 100 gives 1.15, so 2 x 1 x 1 = 2 combinations run on 2
    // threads.
    const CliRun r = cli({"tune", "--preset", "3", "--actuals", path("a.csv"), "--range", "R0=250:251",
                          "--range", "r2=600:600", "--range", "UnknMult=115:115:100", "--threads", "2",
                          "--out", path("m.csv"), "--locale", "C"});
    ASSERT_EQ(r.status, 0) << r.err;
    // With --out the models go to the file, and stdout holds only the count line: two
    // combinations, none skipped.
    EXPECT_EQ(r.out, "total=2 skipped=0 estimate=0\n");
    const auto table = lines(readFile(path("m.csv")));
    ASSERT_EQ(table.size(), 3u);
    EXPECT_EQ(table[0], kModelsHeader);
    std::vector<std::string> r0s, iterations;
    for (size_t i = 1; i < table.size(); ++i) {
        const auto row = cells(table[i]);
        ASSERT_EQ(row.size(), 20u) << table[i];
        r0s.push_back(row[5]);
        iterations.push_back(row[16]);
        // Incub to R4DayNo: the ranges' values and preset 3's later interventions.
        EXPECT_EQ(row[0] + "|" + row[1] + "|" + row[2] + "|" + row[3] + "|" + row[4], "3|7|0.4|1.15|40");
        EXPECT_EQ(row[6] + "|" + row[7] + "|" + row[8] + "|" + row[9], "1.52|46|0.6|68");
        EXPECT_EQ(row[10] + "|" + row[11] + "|" + row[12] + "|" + row[13], "0.95|81|3.3|145");
        // MaxIterations is the combination count, 2, and Source says the row came from the grid
        // search, not the optimiser.
        EXPECT_EQ(row[17], "2");
        EXPECT_EQ(row[19], "grid");
    }
    // The rows are ordered by fit, which the test does not predict, so R0 values and iteration
    // numbers are compared as sorted sets.
    std::sort(r0s.begin(), r0s.end());
    std::sort(iterations.begin(), iterations.end());
    EXPECT_EQ(r0s, (std::vector<std::string>{"2.5", "2.51"}));
    EXPECT_EQ(iterations, (std::vector<std::string>{"1", "2"}));
}

TEST_F(TuneTest, DayCountComesFromTheChosenReportedRow) {
    struct Case {
        std::vector<std::string> args;
        std::string firstLine;
    };
    // Day 2 (68) must be at most two days before the day count: 100 keeps it, 60 leaves no day 2.
    for (const Case& c : {Case{{}, "total=2706 skipped=0 estimate="},
                          Case{{"--day-count-row", "4"}, "total=2706 skipped=0 estimate="},
                          Case{{"--day-count-row", "2"}, "total=0 skipped=0 estimate=0"}}) {
        // With no --day-count-row the count is the same 2706 as with row 4, whose day is 100. The
        // ranges are the defaults, since none is given.
        std::vector<std::string> args = {"tune",        "--preset", "3", "--actuals",
                                         path("a.csv"), "--locale", "C"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const auto out = lines(r.out);
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(out[0].rfind(c.firstLine, 0), 0u) << out[0];
        EXPECT_EQ(out[1], kModelsHeader);
        // Without --out the models follow the count line on stdout: the header and one row per
        // combination, so 2 + 2706 lines, or just 2 when no combination could run.
        EXPECT_EQ(out.size(), 2u + (c.firstLine.rfind("total=0", 0) == 0 ? 0 : 2706));
    }
}

TEST_F(TuneTest, BadArgumentsAndFailures) {
    // A reported file with a header and no rows, for the failure checked at the end.
    std::ofstream(path("empty.csv")) << "DayNo,NewCases7DAvg\n";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    // The status 3 cases pass the command line and fail in the job: a range value that is not a
    // number, a divisor of 0, a row number past rows 0 to 4, and --all-out aimed at a folder. The
    // status 2 cases are refused while the options are read, and tune's usage follows them.
    std::vector<Case> cases = {
        {{"--range", "R0=abc:251"}, 3, "'abc' is not a valid integer value\n"},
        {{"--range", "R2=580:620:0"}, 3, "The divisor of the R2 range is 0: use 1 or more\n"},
        {{"--day-count-row", "5"}, 3, "--day-count-row 5: the reported data has 5 rows, numbered from 0\n"},
        {{"--range", "R9=1:2"},
         2,
         "morvane-cli: --range: no range named R9 (R0, R1, R2, Day1, Day2, Incub, Infect, UnknProp, "
         "UnknMult, "
         "UnknInit)\n"},
        {{"--range", "R0=250"}, 2, "morvane-cli: --range takes NAME=START:END[:DIVISOR]"},
        {{"--range", "R0=1:2:3:4"}, 2, "morvane-cli: --range takes NAME=START:END[:DIVISOR]"},
        {{"--range", "Day1=40:50:1"}, 2, "morvane-cli: --range: Day1 has no divisor"},
        {{"--threads", "-1"}, 2, "morvane-cli: --threads takes a number from 0 to 1024"},
        {{"--day-count-row", "last"}, 2, "morvane-cli: --day-count-row takes a row number from 0"},
        {{"--days", "80"}, 2, "morvane-cli: unknown option --days"},
        {{"--landscape", "R0,R9", "--landscape-out", path("l.csv")},
         2,
         "morvane-cli: --landscape takes X,Y: two different range names"},
        {{"--landscape", "R0,R0", "--landscape-out", path("l.csv")},
         2,
         "morvane-cli: --landscape takes X,Y: two different range names"},
        {{"--landscape", "R0"}, 2, "morvane-cli: --landscape takes X,Y: two different range names"},
        {{"--landscape", "R0,R2"}, 2, "morvane-cli: --landscape and --landscape-out go together"},
        {{"--landscape-out", path("l.csv")}, 2, "morvane-cli: --landscape and --landscape-out go together"},
        {{"--top", "0"}, 2, "morvane-cli: --top takes a number of rows from 1"},
        {{"--top", "-3"}, 2, "morvane-cli: --top takes a number of rows from 1"},
        {{"--top", "ten"}, 2, "morvane-cli: --top takes a number of rows from 1"},
        {{"--top", "1.5"}, 2, "morvane-cli: --top takes a number of rows from 1"},
        {{"--top", ""}, 2, "morvane-cli: --top takes a number of rows from 1"},
        {{"--top", "99999999999"}, 2, "morvane-cli: --top takes a number of rows from 1"},
        {{"--top"}, 2, "morvane-cli: --top needs a value"},
        {{"--all-out"}, 2, "morvane-cli: --all-out needs a value"},
        {{"--all-out", path("folder")}, 3, "Unable to write to " + path("folder") + ": "},
        {{"--checkpoint", path("cp")}, 2, "morvane-cli: --checkpoint goes with --mpi and --top"},
        {{"--mpi", "--checkpoint", path("cp")}, 2, "morvane-cli: --checkpoint goes with --mpi and --top"},
        {{"--top", "5", "--checkpoint", path("cp")},
         2,
         "morvane-cli: --checkpoint goes with --mpi and --top"},
        {{"--mpi", "--all-out", path("e.csv")},
         2,
         "morvane-cli: --mpi writes neither --all-out nor --landscape"},
        {{"--mpi", "--landscape", "R0,R2", "--landscape-out", path("l.csv")},
         2,
         "morvane-cli: --mpi writes neither --all-out nor --landscape"},
    };
    // Built without MPI, the tool refuses --mpi (with MPI, the MPI tests run it under mpirun).
    if (!hasMpi())
        cases.push_back(
            {{"--mpi", "--top", "5"}, 2, "morvane-cli: --mpi: this morvane-cli was built without MPI"});
    // A folder named like a file, which the --all-out case cannot open for writing.
    fs::create_directory(path("folder"));
    for (const Case& c : cases) {
        std::vector<std::string> args = {"tune", "--actuals", path("a.csv"), "--locale", "C"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, c.status) << c.args[1];
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << r.err;
        // A refused command line prints tune's usage. A failed job prints nothing on stdout,
        // neither the count line nor any rows.
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: morvane-cli tune"), std::string::npos);
        } else {
            EXPECT_EQ(r.out, "");
        }
    }

    const CliRun missing = cli({"tune", "--preset", "3"});
    EXPECT_EQ(missing.status, 2);
    // tune cannot run without --actuals, and its absence is a command-line error with status 2.
    EXPECT_EQ(missing.err.rfind("morvane-cli: tune needs --actuals FILE\n", 0), 0u) << missing.err;

    const CliRun empty = cli({"tune", "--actuals", path("empty.csv"), "--out", path("m.csv")});
    EXPECT_EQ(empty.status, 3);
    EXPECT_EQ(empty.err, path("empty.csv") + ": the file has no rows of reported data after its header\n");
    // A reported file with no rows fails with 3, naming the file, and the models file is not
    // created.
    EXPECT_FALSE(fs::exists(path("m.csv")));
}

TEST_F(TuneTest, LandscapeHoldsTheBestObjectiveOfEveryPair) {
    // 3 x 3 x 2 combinations: each (R0, UnknMult) pair has two rows, one per R2 value.
    const CliRun r = cli({"tune",
                          "--preset",
                          "3",
                          "--actuals",
                          path("a.csv"),
                          "--range",
                          "R0=250:252",
                          "--range",
                          "R2=600:601:1000",
                          "--range",
                          "UnknMult=110:112:100",
                          "--range",
                          "Day1=45:46",
                          "--threads",
                          "2",
                          "--out",
                          path("m.csv"),
                          "--landscape",
                          "UnknMult,Day1",
                          "--landscape-out",
                          path("l.csv"),
                          "--locale",
                          "C"});
    // The ranges give 3 R0 x 2 R2 x 3 UnknMult x 2 Day1 = 36 rows, and R2 600:601 over 1000 gives
    // 0.6 and 0.601. The landscape over (UnknMult, Day1) has 3 x 2 = 6 cells, each holding the
    // lowest objective among its 3 x 2 = 6 rows.
    ASSERT_EQ(r.status, 0) << r.err;
    // The minimum per pair, read from the models CSV (UnknMult is column 3, R1DayNo 7, the objective 15).
    std::map<std::pair<std::string, std::string>, double> best;
    const auto models = lines(readFile(path("m.csv")));
    ASSERT_EQ(models.size(), 37u);
    for (size_t i = 1; i < models.size(); ++i) {
        const auto row = cells(models[i]);
        // Day1 appears in the models as R1DayNo, column 7, and UnknMult as column 3.
        const auto key = std::pair{row[3], row[7]};
        const double v = std::stod(row[15]);
        if (!best.count(key) || v < best[key]) best[key] = v;
    }
    const auto landscape = lines(readFile(path("l.csv")));
    // One landscape row per pair that occurs, under the header X,Y,AvgPCVariance7DNewCases with
    // the two range names as X and Y.
    ASSERT_EQ(landscape.size(), 1 + best.size());
    EXPECT_EQ(landscape[0], "UnknMult,Day1,AvgPCVariance7DNewCases");
    std::set<std::pair<std::string, std::string>> seen;
    for (size_t i = 1; i < landscape.size(); ++i) {
        const auto row = cells(landscape[i]);
        ASSERT_EQ(row.size(), 3u) << landscape[i];
        const auto key = std::pair{row[0], row[1]};
        ASSERT_TRUE(best.count(key)) << landscape[i];
        // The landscape's value must parse to the very same double as the lowest objective read
        // from the models file.
        EXPECT_EQ(std::stod(row[2]), best[key]) << landscape[i];
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), best.size());
    // The first row is the pair of the lowest values of both ranges: UnknMult 1.1 and Day1 45.
    EXPECT_EQ(landscape[1].rfind("1.1,45,", 0), 0u) << landscape[1];

    // Keeping only the best row leaves the landscape of every row.
    const CliRun top = cli({"tune",
                            "--preset",
                            "3",
                            "--actuals",
                            path("a.csv"),
                            "--range",
                            "R0=250:252",
                            "--range",
                            "R2=600:601:1000",
                            "--range",
                            "UnknMult=110:112:100",
                            "--range",
                            "Day1=45:46",
                            "--top",
                            "1",
                            "--out",
                            path("m1.csv"),
                            "--landscape",
                            "UnknMult,Day1",
                            "--landscape-out",
                            path("l1.csv"),
                            "--locale",
                            "C"});
    ASSERT_EQ(top.status, 0) << top.err;
    // The landscape comes from every row evaluated, not from the rows kept, so --top 1 leaves it
    // unchanged. The models file then holds the header and the single best row of the whole
    // search.
    EXPECT_EQ(readFile(path("l1.csv")), readFile(path("l.csv")));
    EXPECT_EQ(lines(readFile(path("m1.csv"))), std::vector<std::string>(models.begin(), models.begin() + 2));

    // An output that cannot be written stops the command before the search.
    fs::create_directory(path("folder"));
    // --landscape-out names a folder, so the command fails with 3 before any search: nothing on
    // stdout and no models file.
    const CliRun refused = cli({"tune", "--preset", "3", "--actuals", path("a.csv"), "--out", path("n.csv"),
                                "--landscape", "R0,R2", "--landscape-out", path("folder"), "--locale", "C"});
    EXPECT_EQ(refused.status, 3);
    EXPECT_EQ(refused.out, "");
    EXPECT_NE(refused.err.find(path("folder")), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(path("n.csv")));
}

// --top K gives the first K rows of the whole results, and --all-out every row in iteration
// order, whatever the thread count: with many equal fits (zeros among the reported means), and
// when an error stops the search part-way.
TEST_F(TuneTest, TopAndAllOutAgreeWithTheWholeResults) {
    // Zero means after day 10 let many combinations fit equally well, which tests that ties keep
    // the same order whatever the thread count.
    std::ofstream(path("zeros.csv")) << "DayNo,NewCases7DAvg\n0,5\n10,0\n80,0\n100,3\n";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
    };
    // The second case's UnknProp range runs up to 100 over 100, which is 1, and fails part way
    // with status 3. The rows compared are then only those recorded before the error.
    const std::vector<Case> cases = {
        {"equal fits", {"--actuals", path("zeros.csv"), "--range", "R0=100:104", "--range", "Day1=20:21"}, 0},
        {"error part-way",
         {"--actuals", path("a.csv"), "--range", "R0=250:251", "--range", "R2=600:600", "--range",
          "UnknProp=0:100", "--range", "UnknMult=110:129"},
         3},
    };
    const auto iterationOf = [](const std::string& line) { return std::stol(cells(line)[16]); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> base = {"tune", "--preset", "3", "--locale", "C"};
        base.insert(base.end(), c.args.begin(), c.args.end());
        std::vector<std::string> whole = base;
        for (const char* a : {"--threads", "1", "--out"}) whole.push_back(a);
        whole.push_back(path("whole.csv"));
        const CliRun full = cli(whole);
        ASSERT_EQ(full.status, c.status) << full.err;
        const auto results = lines(readFile(path("whole.csv")));
        ASSERT_GT(results.size(), 2000u);
        // The one-thread run's rows, ordered by iteration number (column 16) with the header put
        // back in front, are what --all-out must write.
        std::vector<std::string> inSequence(results.begin() + 1, results.end());
        std::stable_sort(
            inSequence.begin(), inSequence.end(),
            [&](const std::string& a, const std::string& b) { return iterationOf(a) < iterationOf(b); });
        inSequence.insert(inSequence.begin(), results[0]);

        for (const char* threads : {"1", "2", "3"}) {
            // k goes from one row, through exactly all rows, to 50 more than there are, so the
            // limit kept = min(k, rows) is checked at both ends.
            for (const size_t k : {size_t{1}, size_t{37}, results.size() - 1, results.size() + 50}) {
                SCOPED_TRACE(std::string(threads) + " threads, top " + std::to_string(k));
                std::vector<std::string> args = base;
                for (const std::string& a :
                     {std::string("--threads"), std::string(threads), std::string("--top"), std::to_string(k),
                      std::string("--out"), path("top.csv"), std::string("--all-out"), path("all.csv")})
                    args.push_back(a);
                const CliRun r = cli(args);
                ASSERT_EQ(r.status, c.status) << r.err;
                // The message of a search stopped by an error must match the one-thread run's. It
                // names the count done and the failing input, so the stop comes at the same
                // combination.
                EXPECT_EQ(r.err, full.err);
                const auto top = lines(readFile(path("top.csv")));
                const size_t kept = std::min(k, results.size() - 1);
                ASSERT_EQ(top.size(), kept + 1);
                // The kept rows, header included, must be exactly the first lines of the whole
                // result, with ties in the same order.
                EXPECT_TRUE(std::equal(top.begin(), top.end(), results.begin()));
                EXPECT_TRUE(lines(readFile(path("all.csv"))) == inSequence);
            }
        }
    }
}

TEST_F(TuneTest, SearchErrorKeepsTheRowsRecordedBeforeIt) {
    // An unknown proportion of 1 divides by zero after the 0.99 row.
    const CliRun r = cli({"tune", "--preset", "3", "--actuals", path("a.csv"), "--range", "R0=250:250",
                          "--range", "R2=600:600", "--range", "UnknMult=115:115", "--range",
                          "UnknProp=99:100", "--out", path("m.csv"), "--locale", "C"});
    // UnknProp 99:100 over the default divisor gives 0.99 and 1. The second combination fails, so
    // the status is 3, yet the count line already went to stdout.
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "Stopped after 1 of 2 combinations: Floating point division by zero (at UnknProp=1)\n");
    EXPECT_EQ(r.out, "total=2 skipped=0 estimate=0\n");
    const auto table = lines(readFile(path("m.csv")));
    // Only the header and the 0.99 row, iteration 1, stay in the models file: rows recorded before
    // the error are written.
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(cells(table[1])[2], "0.99");
    EXPECT_EQ(cells(table[1])[16], "1");
}

// --- owid import / load ---

// MORVANE_TEST_DATA is ".../tests/data"; the excerpt lives in tests/global/data.
const std::string kOwidExcerpt =
    fs::path(MORVANE_TEST_DATA).parent_path().string() + "/global/data/owid-2021-excerpt.csv";

/// The 7-day means of new cases every third day of a run of preset 3 with R0 and R2 off the
/// grid's points and the other searched inputs at the ranges' defaults, as a reported-data CSV.
class FitTest : public CliTest {
protected:
    void SetUp() override {
        CliTest::SetUp();
        // A 90-day run of preset 3 with R0 2.5137 and R2 0.6071, between the grid's points, and
        // fixed values for the other searched inputs. Its table gives the truth the fits look for.
        const CliRun made = cli({"run",
                                 "--preset",
                                 "3",
                                 "--days",
                                 "90",
                                 "--locale",
                                 "C",
                                 "--set",
                                 "edtR0=2.5137",
                                 "--set",
                                 "edtRt=1.52",
                                 "--set",
                                 "edtIntervDay=46",
                                 "--set",
                                 "edtRt2=0.6071",
                                 "--set",
                                 "EdtIntervDay2=68",
                                 "--set",
                                 "edtIncub=3",
                                 "--set",
                                 "edtInfectious=7",
                                 "--set",
                                 "edtAsymptomatic=0.4",
                                 "--set",
                                 "edtUnknMultiplier=1.15",
                                 "--set",
                                 "edtInfectedUnknowns=40",
                                 "--table",
                                 path("t.csv")});
        ASSERT_EQ(made.status, 0) << made.err;
        const auto table = lines(readFile(path("t.csv")));
        ASSERT_GT(table.size(), 90u);
        const auto header = cells(table[0]);
        // Gives the index of a header cell, or header.size() when the name is absent, which the
        // ASSERT_LT on the mean's column catches.
        const auto column = [&](const char* name) {
            return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
        };
        const size_t day = column("DayNo"), mean = column("NewCases7DayAvg");
        ASSERT_LT(mean, header.size());
        std::ofstream csv(path("a.csv"));
        csv << "DayNo,NewCases7DAvg\n";
        for (size_t i = 1; i < table.size(); ++i) {
            const auto row = cells(table[i]);
            // Keeps every third day whose mean is above zero, such as days 0, 3 and 6, as far as
            // day 90 while the means are positive.
            if (std::stoi(row[day]) % 3 == 0 && std::stod(row[mean]) > 0)
                csv << row[day] << ',' << row[mean] << '\n';
        }
    }
};

std::string jsonField(const std::string& json, const std::string& name) {
    // The key is matched with its quotes and ": ", so "(none)" means the key is missing, not that
    // its value is empty.
    const auto at = json.find("\"" + name + "\": ");
    if (at == std::string::npos) return "(none)";
    // Skips the name, its two quotes, the colon and the space (4 characters), and returns the raw
    // text up to the next comma or newline. Strings keep their quotes, so 90 as a string comes
    // back as "\"90\"".
    const auto from = at + name.size() + 4;
    return json.substr(from, json.find_first_of(",\n", from) - from);
}

TEST_F(FitTest, SavedBestRunsAgainToExactlyTheObjective) {
    const struct {
        const char* name;
        const char* locale;
        const char* threads;
    } cases[] = {{"point", "C", "1"}, {"comma", "de_DE", "2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The truth's other values: fixed by a range of one value, or kept from --set.
        const CliRun r = cli({"fit",
                              "--preset",
                              "3",
                              "--actuals",
                              path("a.csv"),
                              "--locale",
                              c.locale,
                              "--range",
                              "R0=240:260:100",
                              "--range",
                              "R2=560:640:1000",
                              "--range",
                              "Day2=64:72",
                              "--range",
                              "UnknMult=110:120:100",
                              "--range",
                              "R1=1.52:1.52",
                              "--set",
                              "edtIntervDay=46",
                              "--set",
                              "edtIncub=3",
                              "--set",
                              "edtInfectious=7",
                              "--range",
                              "UnknProp=0.4:0.4",
                              "--set",
                              "edtInfectedUnknowns=40",
                              "--evaluations",
                              "300",
                              "--threads",
                              c.threads,
                              "--json",
                              path("f.json"),
                              "--save-scenario",
                              path("s.txt")});
        // The ranges of one value, R1=1.52:1.52 and UnknProp=0.4:0.4, fix those inputs, while R0,
        // R2, Day2 and UnknMult are searched. --evaluations caps the runs at 300.
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string json = readFile(path("f.json"));
        const std::string objective = jsonField(json, "objective");
        // Five starts of 60 runs each are too short to converge.
        EXPECT_EQ(lines(r.out).at(0), "objective=" + objective + " evaluations=300 stop=cap");
        // The JSON gives inputs as strings. The start is preset 3's, edtMaxDays is the 90 days of
        // the run that made the truth, and edtIntervDay keeps the --set value.
        EXPECT_EQ(jsonField(json, "evaluations"), "300");
        EXPECT_EQ(jsonField(json, "start"), "\"2021-08-01\"");
        EXPECT_EQ(jsonField(json, "edtMaxDays"), "\"90\"");
        EXPECT_EQ(jsonField(json, "edtIntervDay"), "\"46\"");
        // Closer than the nearest grid points to the truth would come.
        EXPECT_LT(std::stod(objective), 5.0) << objective;

        // The saved scenario, run against the same means, must give the objective's text exactly.
        // The saved inputs therefore reproduce the best run to the printed digits in both locales.
        const CliRun again = cli({"run", "--scenario", path("s.txt"), "--fit-actuals", path("a.csv"),
                                  "--locale", c.locale, "--json", path("r.json")});
        ASSERT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(jsonField(readFile(path("r.json")), "avgPCVariance7DNewCases"), objective);
    }
}

// --start sets day 0 of every run of a search, as it does for run; its value is checked as run checks it.
TEST_F(FitTest, StartSetsDayZeroOfEveryRunOfFitAndTune) {
    struct Case {
        std::string command;
        std::vector<std::string> args;
        int status;
        std::string err;    ///< the start of the messages
        std::string start;  ///< the start date the fit's JSON gives, when it runs
    };
    // A start far in the future makes the run fail with 3. For tune the first combination already
    // fails, so it reports 0 of 22 done.
    const std::vector<Case> cases = {
        {"fit", {"--start", "2021-07-01"}, 0, "", "\"2021-07-01\""},
        {"fit", {}, 0, "", "\"2021-08-01\""},
        {"fit", {"--start", "9999-12-01"}, 3, "The run would pass ", ""},
        {"fit",
         {"--start", "1/7/2021"},
         2,
         "morvane-cli: --start takes a date YYYY-MM-DD\nusage: morvane-cli fit ",
         ""},
        {"fit", {"--start"}, 2, "morvane-cli: --start needs a value\nusage: morvane-cli fit ", ""},
        {"tune", {"--start", "2021-07-01"}, 0, "", ""},
        {"tune", {"--start", "9999-12-01"}, 3, "Stopped after 0 of 22 combinations: The run would pass ", ""},
        {"tune",
         {"--start", "2021-13-01"},
         2,
         "morvane-cli: --start takes a date YYYY-MM-DD\nusage: morvane-cli tune ",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command + (c.args.empty() ? "" : " " + c.args.back()));
        std::vector<std::string> args = {
            c.command,         "--preset",  "3",       "--actuals",      path("a.csv"),
            "--locale",        "C",         "--range", "R0=250:251:100", "--range",
            "R2=600:600:1000", "--threads", "1",       "--out",          path("m.csv")};
        // fit takes no --out, so the last two arguments are replaced by --evaluations 20 and a
        // JSON file.
        if (c.command == "fit") {
            args.resize(args.size() - 2);
            for (const char* a : {"--evaluations", "20", "--json"}) args.push_back(a);
            args.push_back(path("f.json"));
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Removing the JSON first keeps a file left by an earlier case from passing the check.
        fs::remove(path("f.json"));
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // An empty expected message passes for any stderr, since every string starts with "".
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        if (c.status == 0 && c.command == "fit") {
            EXPECT_EQ(jsonField(readFile(path("f.json")), "start"), c.start);
        }
    }

    // A region's data starts its fit on --from: a --start beside it would contradict it.
    const CliRun both = cli({"fit", "--owid", path("a.csv"), "--region", "France", "--from", "2021-01-01",
                             "--start", "2021-02-01"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.rfind(
                  "morvane-cli: --start goes with --actuals: with --owid the scenario starts on --from\n", 0),
              0u)
        << both.err;
}

TEST_F(FitTest, BadArgumentsAndFailures) {
    const struct {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"fit", "--preset", "3"},
         2,
         "morvane-cli: fit needs --actuals FILE, or --owid FILE --region NAME --from YYYY-MM-DD [--to "
         "YYYY-MM-DD]\n"},
        {{"fit", "--actuals", path("a.csv"), "--owid", path("a.csv")},
         2,
         "morvane-cli: fit takes either --actuals FILE or --owid FILE --region NAME --from DATE\n"},
        {{"fit", "--owid", path("a.csv"), "--region", "France"},
         2,
         "morvane-cli: fit needs --actuals FILE, or"},
        {{"fit", "--owid", path("a.csv"), "--region", "France", "--from", "1/9/2020"},
         2,
         "morvane-cli: --from takes a date YYYY-MM-DD, not 1/9/2020\n"},
        {{"fit", "--actuals", path("a.csv"), "--evaluations", "0"},
         2,
         "morvane-cli: --evaluations takes a number from 1\n"},
        {{"fit", "--actuals", path("a.csv"), "--range", "Day1=1:2:3"},
         2,
         "morvane-cli: --range: The Day1 range has no divisor\n"},
        {{"fit", "--actuals", path("missing.csv")}, 3, ""},
        {{"fit", "--preset", "3", "--actuals", path("a.csv"), "--range", "Day1=60:70", "--range",
          "Day2=60:70"},
         3,
         "No combination within the ranges could be run: the second day must be more than 10 days after the "
         "first\n"},
        {{"fit", "--preset", "3", "--actuals", path("a.csv"), "--evaluations", "5", "--json",
          path("no/such/dir/f.json")},
         3,
         "Unable to write to " + path("no/such/dir/f.json") + ": "},
    };
    // Command-line faults exit 2 with fit's usage. Job failures exit 3 with a message: a missing
    // actuals file, and ranges that leave no valid combination (Day2 at most 70 against Day1 at
    // least 60 is a gap of 10, not more than 10). A JSON path in a folder that does not exist also
    // fails.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        // substr compares only the start. For the missing file the expected text is empty, so any
        // message passes, as long as there is one.
        EXPECT_EQ(r.err.substr(0, c.err.size()), c.err);
        if (c.status == 2) {
            EXPECT_NE(r.err.find("usage: morvane-cli fit"), std::string::npos);
        } else {
            EXPECT_FALSE(r.err.empty());
        }
    }
    // The failed JSON write leaves no folder "no" behind.
    EXPECT_FALSE(fs::exists(path("no")));
}

TEST_F(CliTest, OwidImportWritesTheRegionTable) {
    // Without --save or --regions the region table goes to stdout as CSV.
    const CliRun r = cli({"owid", "import", kOwidExcerpt, "--locale", "C"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto table = lines(r.out);
    ASSERT_EQ(table.size(), 11u);  // the header and ten regions, in the region table's order
    EXPECT_EQ(
        table[0],
        "Region,ISO_Code,Continent,NewCasesPerMillion,NewDeathsPerMillion,CumCasesPerMillion,"
        "CumDeathsPerMillion,Population,PopulationDensity,MedianAge,Aged65Older,Age70Older,GDPPerCapita,"
        "ExtremePoverty,CardiovascDeathRate,DiabetesPrevalence,FemaleSmokers,MaleSmokers,"
        "HandwashingFacilities,HospBedsPerThousand,LifeExpectancy,VaccinationsPerMillion");
    EXPECT_EQ(table[1].rfind("Brunei,BRN,Asia,", 0), 0u) << table[1];
    EXPECT_EQ(table[10].rfind("World,OWID_WRL,,", 0), 0u) << table[10];
    // 7794798729 is past the largest signed 32-bit value, 2147483647, so the population comes
    // through only if it is kept in a wider type.
    EXPECT_NE(table[10].find(",7794798729,"), std::string::npos) << table[10];  // beyond 32 bits
    // Rows that are not countries, World and International, have an empty continent cell.
    EXPECT_EQ(table[5].rfind("International,OWID_INT,,", 0), 0u) << table[5];
}

TEST_F(CliTest, OwidSavedPacketLoadsBackToTheSameRegionTable) {
    // --regions sends the table to a file, so stdout stays empty, and --save writes the XML
    // packet.
    const CliRun imported = cli({"owid", "import", kOwidExcerpt, "--save", path("owid.xml"), "--regions",
                                 path("a.csv"), "--locale", "en_US"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "");
    ASSERT_TRUE(fs::exists(path("owid.xml")));
    const CliRun loaded = cli({"owid", "load", path("owid.xml")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // Loading the packet, with no --locale given, prints text equal to the CSV the import wrote
    // under en_US.
    EXPECT_EQ(loaded.out, readFile(path("a.csv")));
}

TEST_F(CliTest, OwidFailuresExitWithThree) {
    // A missing input file fails with 3, and the --regions file is not made.
    const CliRun missing = cli({"owid", "import", path("none.csv"), "--regions", path("r.csv")});
    EXPECT_EQ(missing.status, 3);
    EXPECT_EQ(missing.err.rfind("Cannot open file \"" + path("none.csv") + "\".", 0), 0u) << missing.err;
    EXPECT_FALSE(fs::exists(path("r.csv")));

    std::ofstream(path("bad.csv"))
        << "iso_code,continent,location,date,total_cases\nFRA,Europe,France,2021-01-01,x\n";
    const CliRun bad = cli({"owid", "import", path("bad.csv"), "--locale", "C"});
    EXPECT_EQ(bad.status, 3);
    // The message names the bad value, its line and its column.
    EXPECT_EQ(bad.err, "'x' is not a valid floating point value (line 2, column total_cases)\n");
    EXPECT_EQ(bad.out, "");

    // A point file under a comma locale stops at the first number with a fraction.
    const CliRun german = cli({"owid", "import", kOwidExcerpt, "--locale", "de_DE"});
    EXPECT_EQ(german.status, 3);
    EXPECT_NE(german.err.find("is not a valid floating point value (line 2, column "), std::string::npos)
        << german.err;

    // A file that is XML but not a packet is refused because it has no DATAPACKET element.
    std::ofstream(path("not.xml")) << "<html/>";
    const CliRun notPacket = cli({"owid", "load", path("not.xml")});
    EXPECT_EQ(notPacket.status, 3);
    EXPECT_EQ(notPacket.err, "Invalid XML data packet: no DATAPACKET element\n");
}

TEST_F(CliTest, OwidUsageErrorsExitWithTwo) {
    // Each list is refused with status 2 and the usage of owid, which begins with owid import;
    // errors of load print that same usage.
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"owid"},
                                               {"owid", "fly"},
                                               {"owid", "import"},
                                               {"owid", "import", "a.csv", "b.csv"},
                                               {"owid", "import", "a.csv", "--bogus"},
                                               {"owid", "import", "a.csv", "--save"},
                                               {"owid", "load", "a.xml", "--save", "b.xml"},
                                               {"owid", "load"},
                                               {"owid", "import", "a.csv", "--locale", "zz"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2) << args.size();
        EXPECT_NE(r.err.find("usage: morvane-cli owid import"), std::string::npos);
    }
}

// --- actuals ---

const std::string kSharedSample = std::string(MORVANE_TEST_DATA) + "/owid-sample-2021.csv";

/// The test's own reading of the provider's file: the (day, smoothed new cases) pairs of a region
/// within [from, to], days counted from `from`.
std::vector<std::pair<int64_t, double>> expectedTarget(const std::string& region, const std::string& from,
                                                       const std::string& to) {
    // Reads the sample its own way: column 2 is the region, 3 the date and 6 the smoothed new
    // cases. Days count from `from`, so a row three days after it is day 3.
    const Date first = *Date::parseIso(from);
    // An empty `to` means no end: Date(INT32_MAX) is later than any date in the file.
    const Date last = to.empty() ? Date(INT32_MAX) : *Date::parseIso(to);
    std::vector<std::pair<int64_t, double>> rows;
    const auto text = lines(readFile(kSharedSample));
    for (size_t i = 1; i < text.size(); ++i) {
        std::vector<std::string> cells;
        std::istringstream in(text[i]);
        for (std::string cell; std::getline(in, cell, ',');) cells.push_back(cell);
        // Short rows, other regions and days with no smoothed figure are skipped. The first day
        // number can therefore be above 0 when the figures start after `from`.
        if (cells.size() < 7 || cells[2] != region || cells[6].empty()) continue;
        const Date date = *Date::parseIso(cells[3]);
        if (date < first || date > last) continue;
        rows.emplace_back(date.serial() - first.serial(), std::stod(cells[6]));
    }
    return rows;
}

std::vector<std::pair<int64_t, double>> readActuals(const std::string& path) {
    // Reads the written file through the program's own loader into a cdsActuals table, where
    // column 0 holds the day as int64_t and column 1 the mean as double.
    Table actuals("cdsActuals");
    createActualsTable(actuals);
    loadActualsCsv(path, actuals);
    std::vector<std::pair<int64_t, double>> rows;
    for (int p = 0; p < actuals.rowCount(); ++p)
        rows.emplace_back(std::get<int64_t>(actuals.valueAt(p, 0)), std::get<double>(actuals.valueAt(p, 1)));
    return rows;
}

// A fit straight from a region: the same target `actuals` writes, the region's population and the
// from date as the scenario's start, as "Use as fit target" sets them in the window.
TEST_F(CliTest, FitFromARegionUsesItsTargetPopulationAndStart) {
    const CliRun regions = cli({"owid", "import", kSharedSample, "--locale", "C"});
    ASSERT_EQ(regions.status, 0) << regions.err;
    std::string population;
    // The population is cell 7 of France's row in the region table.
    for (const std::string& line : lines(regions.out))
        if (line.rfind("France,", 0) == 0) population = cells(line)[7];
    ASSERT_FALSE(population.empty());

    const std::vector<std::string> common{"--preset",  "3", "--evaluations", "60",
                                          "--threads", "1", "--locale",      "C"};
    std::vector<std::string> fromRegion{"fit",        "--owid", kSharedSample,      "--region",
                                        "France",     "--from", "2020-09-01",       "--to",
                                        "2020-11-30", "--json", path("region.json")};
    fromRegion.insert(fromRegion.end(), common.begin(), common.end());
    const CliRun fitted = cli(fromRegion);
    ASSERT_EQ(fitted.status, 0) << fitted.err;
    const std::string json = readFile(path("region.json"));
    // A fit from a region sets the start to --from, the population to the region's, and day 0's
    // state from the data.
    EXPECT_EQ(jsonField(json, "start"), "\"2020-09-01\"");
    EXPECT_EQ(jsonField(json, "edtPop"), "\"" + population + "\"");
    // The region's day 0 (the fit searches none of these): France's deaths to 1 September 2020.
    EXPECT_EQ(jsonField(json, "edtInitDeaths"), "\"30673\"");
    EXPECT_EQ(jsonField(json, "edtPercentPop"), "\"100\"");

    // The saved best, run against the target `actuals` writes, gives exactly the objective.
    ASSERT_EQ(cli({"actuals", "--owid", kSharedSample, "--region", "France", "--from", "2020-09-01", "--to",
                   "2020-11-30", "--out", path("france.csv"), "--locale", "C"})
                  .status,
              0);
    // The same fit run again saves its best scenario, which is then checked against the first
    // run's objective, so both runs must reach the same best.
    std::vector<std::string> again = fromRegion;
    again.insert(again.end(), {"--save-scenario", path("best.qmv")});
    ASSERT_EQ(cli(again).status, 0);
    const CliRun check = cli({"run", "--scenario", path("best.qmv"), "--fit-actuals", path("france.csv"),
                              "--locale", "C", "--json", path("check.json")});
    ASSERT_EQ(check.status, 0) << check.err;
    // The saved best, run against the file `actuals` wrote, gives exactly the fit's objective, so
    // fit and actuals read the same target.
    EXPECT_EQ(jsonField(readFile(path("check.json")), "avgPCVariance7DNewCases"),
              jsonField(json, "objective"));
}

// A region's fit with no ranges searches intervals sized for its window from the region's day 0, with
// the later phases past the window and no capacity left over from the preset: France's autumn wave of
// 2020 is followed within 15 % on average in one step. What --set gives stays.
TEST_F(CliTest, FitOfARegionWithNoRangesFollowsItsWaveInOneStep) {
    const std::vector<std::string> region{"fit",        "--owid",  kSharedSample, "--region", "France",
                                          "--from",     "2020-09-01", "--to",     "2020-11-29", "--preset",
                                          "3",          "--locale", "C",          "--json",   path("f.json")};
    // Days 0 to 89 span the window from --from to --to, so phases 3 and 4 on days 90 and 91 fall
    // just past it. Both capacities come out equal to the population.
    const CliRun r = cli(region);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readFile(path("f.json"));
    EXPECT_LT(std::stod(jsonField(json, "objective")), 15.0) << r.out;
    EXPECT_EQ(jsonField(json, "stop"), "\"converged\"");
    const std::string population = jsonField(json, "edtPop");
    EXPECT_EQ(jsonField(json, "edtInpatientBeds"), population);
    EXPECT_EQ(jsonField(json, "edtCapContactTrace"), population);
    EXPECT_EQ(jsonField(json, "edtIntervDay3"), "\"90\"");
    EXPECT_EQ(jsonField(json, "edtIntervDay4"), "\"91\"");

    // With two inputs given by --set, both come out as given.
    std::vector<std::string> withSets = region;
    withSets.insert(withSets.end(), {"--set", "edtInpatientBeds=5000", "--set", "edtRt=1.5"});
    ASSERT_EQ(cli(withSets).status, 0);
    const std::string kept = readFile(path("f.json"));
    EXPECT_EQ(jsonField(kept, "edtInpatientBeds"), "\"5000\"");
    EXPECT_EQ(jsonField(kept, "edtRt"), "\"1.5\"");  // not searched once --set gives it
}

// A region's fit with the default cap converges: ten times the runs fit no better by half a point.
// The inputs without a range keep what --set gave them.
TEST_F(CliTest, FitOfARegionConvergesAndKeepsTheInputsWithoutARange) {
    const std::vector<std::string> common{"fit",
                                          "--owid",
                                          kSharedSample,
                                          "--region",
                                          "France",
                                          "--from",
                                          "2020-09-01",
                                          "--to",
                                          "2020-11-30",
                                          "--set",
                                          "edtIncub=5.2",
                                          "--set",
                                          "edtIntervDay=20",
                                          "--range",
                                          "R0=0.5:4",
                                          "--range",
                                          "R2=0.3:3",
                                          "--range",
                                          "Day2=40:88",
                                          "--threads",
                                          "2",
                                          "--locale",
                                          "C"};
    std::vector<double> objectives;
    // The default cap (the empty string adds no --evaluations) and a cap of 500,000 must both stop
    // on convergence. The larger cap may improve the objective by at most 0.5.
    for (const char* cap : {"", "500000"}) {
        SCOPED_TRACE(cap);
        std::vector<std::string> args = common;
        if (*cap) args.insert(args.end(), {"--evaluations", cap});
        args.insert(args.end(), {"--json", path("f.json")});
        const CliRun r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string json = readFile(path("f.json"));
        // The first stdout line repeats the JSON's objective and evaluation count as raw text, so
        // both must be written with the same digits.
        EXPECT_EQ(lines(r.out).at(0), "objective=" + jsonField(json, "objective") + " evaluations=" +
                                          jsonField(json, "evaluations") + " stop=converged");
        EXPECT_EQ(jsonField(json, "stop"), "\"converged\"");
        EXPECT_EQ(jsonField(json, "edtIncub"), "\"5.2\"");
        EXPECT_EQ(jsonField(json, "edtIntervDay"), "\"20\"");
        objectives.push_back(std::stod(jsonField(json, "objective")));
    }
    EXPECT_LE(objectives[0] - objectives[1], 0.5);
}

TEST_F(CliTest, RunOfAScenarioFileThatIsNotThereFails) {
    const CliRun r = cli({"run", "--scenario", path("none.qmv"), "--locale", "C", "--table", path("t.csv")});
    EXPECT_EQ(r.status, 3);
    // stderr is only the message, and the table is not created, since the scenario is read before
    // any run.
    EXPECT_EQ(r.err, "The file '" + path("none.qmv") + "' is not a scenario file: it does not exist\n");
    EXPECT_FALSE(fs::exists(path("t.csv")));
}

TEST_F(CliTest, ActualsWritesTheRegionsSmoothedNewCasesFromDayZero) {
    struct Case {
        const char* region;
        const char* from;
        const char* to;  // "" for none
    };
    // Before the first smoothed figure, across the turn of the year, to the file's last day.
    for (const Case& c :
         {Case{"France", "2020-01-20", "2020-03-31"}, Case{"Cote d'Ivoire", "2020-03-01", "2020-06-30"},
          Case{"United States", "2021-01-01", ""}, Case{"World", "2020-12-25", "2021-01-05"}}) {
        SCOPED_TRACE(std::string(c.region) + " " + c.from);
        std::vector<std::string> args{"actuals", "--owid", kSharedSample, "--region", c.region, "--from",
                                      c.from,    "--out",  path("a.csv"), "--locale", "C"};
        if (*c.to) args.insert(args.end(), {"--to", c.to});
        const CliRun r = cli(args);
        ASSERT_EQ(r.status, 0) << r.err;
        // With --out, nothing goes to stdout or stderr.
        EXPECT_EQ(r.out + r.err, "");
        EXPECT_EQ(lines(readFile(path("a.csv"))).front(), "DayNo,NewCases7DAvg");
        const auto expected = expectedTarget(c.region, c.from, c.to);
        ASSERT_FALSE(expected.empty());
        // Equality of doubles requires the written means to read back as exactly the values the
        // test parses from the sample.
        EXPECT_EQ(readActuals(path("a.csv")), expected);
    }

    // What it writes is what a fit run reads.
    const CliRun fit =
        cli({"run", "--preset", "3", "--fit-actuals", path("a.csv"), "--json", path("r.json")});
    EXPECT_EQ(fit.status, 0) << fit.err;
}

TEST_F(CliTest, ActualsStateWritesTheRegionsDayZeroAsSetLinesOrJson) {
    const std::vector<std::string> common{
        "actuals",    "--owid",   kSharedSample, "--region", "France", "--from", "2020-09-01",      "--to",
        "2020-11-30", "--preset", "3",           "--locale", "C",      "--out",  path("france.csv")};
    std::vector<std::string> asLines = common, asJson = common;
    asLines.insert(asLines.end(), {"--state", path("state.txt")});
    asJson.insert(asJson.end(), {"--state", path("state.json")});
    ASSERT_EQ(cli(asLines).status, 0);
    ASSERT_EQ(cli(asJson).status, 0);
    const std::vector<std::string> set = lines(readFile(path("state.txt")));
    // Seven lines: a --start and six --set lines, each ready to put on a command line.
    ASSERT_EQ(set.size(), 7u);
    EXPECT_EQ(set[0], "--start 2020-09-01");
    EXPECT_EQ(set[2], "--set edtPercentPop=100");
    EXPECT_EQ(set[6], "--set edtInitDeaths=30673");
    // The JSON gives the same inputs, and what goes with the scenario besides: the sample's new cases of
    // 27 August to 1 September.
    const std::string json = readFile(path("state.json"));
    for (size_t i = 1; i < set.size(); ++i) {
        // substr(6) drops "--set " (six characters), leaving NAME=VALUE. The JSON must give the
        // same value, as a string.
        const std::string assignment = set[i].substr(6);
        const size_t eq = assignment.find('=');
        EXPECT_EQ(jsonField(json, assignment.substr(0, eq)), "\"" + assignment.substr(eq + 1) + "\"")
            << set[i];
    }
    EXPECT_EQ(jsonField(json, "start"), "\"2020-09-01\"");
    EXPECT_NE(json.find("\"newCasesBefore\": [11203, 7641, 5460, 5366, 3113, 5104]"), std::string::npos)
        << json;
    EXPECT_GT(std::stod(jsonField(json, "incubating")), 0);

    // The lines, given to run, make the scenario start there: day 0 shows them.
    std::vector<std::string> run{"run",      "--preset", "3",       "--days",        "0",
                                 "--locale", "C",        "--table", path("day0.csv")};
    for (size_t i = 1; i < set.size(); ++i) run.insert(run.end(), {"--set", set[i].substr(6)});
    run.insert(run.end(), {"--start", "2020-09-01"});
    const CliRun day0 = cli(run);
    ASSERT_EQ(day0.status, 0) << day0.err;
    EXPECT_NE(readFile(path("day0.csv")).find(",30673"), std::string::npos);
}

TEST_F(CliTest, ActualsReadsASavedPacketAsTheCsv) {
    const CliRun saved = cli({"owid", "import", kSharedSample, "--locale", "C", "--save", path("owid.xml"),
                              "--regions", path("regions.csv")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const CliRun fromCsv = cli({"actuals", "--owid", kSharedSample, "--locale", "C", "--region", "India",
                                "--from", "2021-02-01", "--to", "2021-03-01"});
    const CliRun fromPacket = cli({"actuals", "--owid", path("owid.xml"), "--region", "India", "--from",
                                   "2021-02-01", "--to", "2021-03-01"});
    ASSERT_EQ(fromCsv.status, 0) << fromCsv.err;
    ASSERT_EQ(fromPacket.status, 0) << fromPacket.err;
    // 30 lines: the header and days 0 to 28 of the window, printed on stdout since no --out is
    // given.
    EXPECT_EQ(lines(fromCsv.out).size(), 30u);
    // The saved packet, read without --locale, gives the same text as the CSV, so --owid takes
    // either form.
    EXPECT_EQ(fromPacket.out, fromCsv.out);
}

TEST_F(CliTest, ActualsFailuresSayWhyOnOneLineAndWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each case gives one line on stderr, status 3 and no output file. The cases are an unknown
    // region, a window with no smoothed figures (before the data or after it), and a first date
    // after the last.
    const Case cases[] = {
        {{"--region", "Narnia", "--from", "2021-01-01"},
         "There is no region named 'Narnia' in the global data\n"},
        {{"--region", "France", "--from", "2019-01-01", "--to", "2020-01-24"},
         "The region 'France' has no smoothed new cases from 2019-01-01 to 2020-01-24\n"},
        {{"--region", "France", "--from", "2022-01-01"},
         "The region 'France' has no smoothed new cases from 2022-01-01 on\n"},
        {{"--region", "France", "--from", "2021-02-01", "--to", "2021-01-01"},
         "The first date of the fit target (2021-02-01) is after its last date (2021-01-01)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::vector<std::string> args{"actuals", "--owid", kSharedSample, "--locale",
                                      "C",       "--out",  path("a.csv")};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 3);
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(path("a.csv")));
    }
    const CliRun missing =
        cli({"actuals", "--owid", path("none.csv"), "--region", "France", "--from", "2021-01-01"});
    EXPECT_EQ(missing.status, 3);
    // A missing data file fails with the reader's message naming the file.
    EXPECT_EQ(missing.err.rfind("Cannot open file \"" + path("none.csv") + "\".", 0), 0u) << missing.err;
}

TEST_F(CliTest, ActualsUsageErrorsExitWithTwo) {
    const std::string f = kSharedSample;
    // Each list misses one of --owid, --region or --from, or gives a date not in YYYY-MM-DD form
    // or not on the calendar, an option without its value, a stray word, or an unknown locale. All
    // exit 2 with actuals' usage.
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"actuals"},
             {"actuals", "--region", "France", "--from", "2021-01-01"},
             {"actuals", "--owid", f, "--from", "2021-01-01"},
             {"actuals", "--owid", f, "--region", "France"},
             {"actuals", "--owid", f, "--region", "France", "--from", "01/02/2021"},
             {"actuals", "--owid", f, "--region", "France", "--from", "2021-01-01", "--to", "2021-02-30"},
             {"actuals", "--owid", f, "--region", "France", "--from", "2021-01-01", "--out"},
             {"actuals", "--owid", f, "--region", "France", "--from", "2021-01-01", "extra"},
             {"actuals", "--owid", f, "--region", "France", "--from", "2021-01-01", "--locale", "zz"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_NE(r.err.find("usage: morvane-cli actuals"), std::string::npos);
    }
}

}  // namespace
}  // namespace morvane

namespace morvane {
namespace {

// Ten columns: the scenario's name, the peaks with their dates, total deaths, percent infected,
// the days over the bed and tracing capacities, and the elimination date.
const char* const kCompareHeader =
    "Scenario,PeakNewCases,PeakNewCasesDate,PeakInpatients,PeakInpatientsDate,TotalDeaths,PercentInfected,"
    "DaysOverBeds,DaysOverTracing,EliminationDate";

/// The summary line that starts with `start`, from that point on.
std::string summaryAfter(const std::string& summary, const std::string& start) {
    // Returns the rest of the first line that starts with `start`, or "(none)" when no line does.
    for (const std::string& l : lines(summary))
        if (l.rfind(start, 0) == 0) return l.substr(start.size());
    return "(none)";
}

std::string unquotedJson(const std::string& text) {
    // Strips the quotes of a JSON string, so "\"x\"" gives x, while null or a number is returned
    // as it is.
    return text.size() >= 2 && text.front() == '"' ? text.substr(1, text.size() - 2) : text;
}

TEST_F(CliTest, CompareWritesOneRowPerScenarioAsSingleRunsGiveThem) {
    // A scenario file whose name needs quoting, saved from preset 6.
    const std::string file = path("mine, saved.qmv");
    ASSERT_EQ(
        cli({"run", "--preset", "6", "--days", "10", "--save-scenario", file, "--locale", "en_AU"}).status,
        0);
    // Rows follow the order of the --preset and --scenario options. A scenario file is named by
    // its file name, a preset by its own name.
    const CliRun r = cli({"compare", "--preset", "3", "--scenario", file, "--preset", "1", "--locale",
                          "en_AU", "--out", path("c.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    const auto rows = lines(readFile(path("c.csv")));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], kCompareHeader);

    struct Expected {
        std::vector<std::string> source;  ///< the options of the single run
        std::string name;
    };
    const std::vector<Expected> expected = {{{"--preset", "3"}, "Vic 2021 wave Delta"},
                                            {{"--scenario", file}, "mine, saved.qmv"},
                                            {{"--preset", "1"}, "Vic 2nd wave 2020 stage 4"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        // splitCsvLine undoes the quoting of the file name with its comma, which cells() would
        // split in two.
        const auto row = splitCsvLine(rows[i + 1]);
        ASSERT_TRUE(row && row->size() == 10u) << rows[i + 1];
        const auto& c = *row;
        EXPECT_EQ(c[0], expected[i].name);
        std::vector<std::string> args = {"run", "--summary", "--json", path("r.json"), "--locale", "en_AU"};
        args.insert(args.end(), expected[i].source.begin(), expected[i].source.end());
        const CliRun single = cli(args);
        ASSERT_EQ(single.status, 0) << single.err;
        const std::string json = readFile(path("r.json"));
        EXPECT_EQ(c[1], jsonField(json, "peakNewCases")) << c[0];
        EXPECT_EQ(c[2], unquotedJson(jsonField(json, "peakNewCasesDate"))) << c[0];
        EXPECT_EQ(c[3], jsonField(json, "peakInpatients")) << c[0];
        EXPECT_EQ(c[4], unquotedJson(jsonField(json, "peakInpatientsDate"))) << c[0];
        // Total deaths and percent infected are checked against the summary text: the cell must be
        // what comes before " peaked on ", and the percent without its '%'.
        EXPECT_EQ(summaryAfter(single.out, "Total number Covid deaths = ").rfind(c[5] + " peaked on ", 0), 0u)
            << c[0];
        EXPECT_EQ(
            summaryAfter(single.out, "Percent of susceptible population infected by end of time period = "),
            c[6] + "%")
            << c[0];
        // No elimination: an empty cell; else the run's date.
        const std::string eliminated = jsonField(json, "eliminationDate");
        EXPECT_EQ(c[9], eliminated == "null" ? "" : unquotedJson(eliminated)) << c[0];
    }
    // Preset 3 runs to its end without eliminating; preset 1 eliminates.
    EXPECT_EQ(splitCsvLine(rows[1])->back(), "");
    EXPECT_NE(splitCsvLine(rows[3])->back(), "");
}

TEST_F(CliTest, CompareCountsTheDaysOverCapacityFromTheTable) {
    // The capacity counts against the rows of the same run's table.
    std::ofstream(path("tight.qmv"))
        << "[Morvane]\nCapacity Inpatient Beds=40\nCapacity Contact Tracing=150\n";
    // A scenario file may give only some keys under its [Morvane] section, and the run still
    // succeeds.
    const CliRun r =
        cli({"compare", "--scenario", path("tight.qmv"), "--locale", "C", "--out", path("c.csv")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto row = splitCsvLine(lines(readFile(path("c.csv"))).at(1));
    ASSERT_TRUE(row && row->size() == 10u);
    const CliRun single =
        cli({"run", "--scenario", path("tight.qmv"), "--locale", "C", "--table", path("t.csv")});
    ASSERT_EQ(single.status, 0) << single.err;
    const auto table = lines(readFile(path("t.csv")));
    const auto header = cells(table.at(0));
    const auto column = [&](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const size_t inpatient = column("Inpatient"), infectious = column("Infectious");
    int overBeds = 0, overTracing = 0;
    for (size_t i = 1; i < table.size(); ++i) {
        const auto cellsOfDay = cells(table[i]);
        // A bool adds as 0 or 1, so each day whose inpatients exceed 40 counts one, as does each
        // day with infectious above 150.
        overBeds += std::stod(cellsOfDay.at(inpatient)) > 40;
        overTracing += std::stod(cellsOfDay.at(infectious)) > 150;
    }
    // Both counts must be above zero, so the match with compare's columns 7 and 8 is never between
    // two zeros.
    EXPECT_GT(overBeds, 0);
    EXPECT_GT(overTracing, 0);
    EXPECT_EQ((*row)[7], std::to_string(overBeds));
    EXPECT_EQ((*row)[8], std::to_string(overTracing));
}

TEST_F(CliTest, CompareFailuresWriteNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  ///< the start of the first line
    };
    std::ofstream(path("bad.qmv")) << "[Morvane]\nCapacity Contact Tracing=lots\n";
    const std::string out = path("c.csv");
    // A failing source is named before its message ("none.qmv: ", "bad.qmv: "). compare takes no
    // --set, and a preset must be 0 to 6. In every case the file given to --out keeps its old
    // content.
    const std::vector<Case> cases = {
        {{"compare", "--out", out}, 2, "morvane-cli: compare needs at least one --preset or --scenario"},
        {{"compare", "--preset", "1"}, 2, "morvane-cli: compare needs --out FILE"},
        {{"compare", "--preset", "1", "--set", "edtR0=2", "--out", out},
         2,
         "morvane-cli: unknown option --set"},
        {{"compare", "--preset", "9", "--out", out}, 2, "morvane-cli: --preset takes a number from 0 to 6"},
        {{"compare", "--preset", "1", "--scenario", path("none.qmv"), "--out", out},
         3,
         "none.qmv: The file '" + path("none.qmv") + "' is not a scenario file: it does not exist"},
        {{"compare", "--scenario", path("bad.qmv"), "--preset", "1", "--locale", "C", "--out", out},
         3,
         "bad.qmv: 'lots' is not a valid floating point value"},
        {{"compare", "--preset", "1", "--out", m_dir.string()}, 3, "Unable to write to " + m_dir.string()},
    };
    for (const Case& c : cases) {
        std::ofstream(out) << "old\n";
        const CliRun r = cli(c.args);
        EXPECT_EQ(r.status, c.status) << c.err;
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        if (c.status == 3) {
            // A job failure gives exactly one line on stderr, with no usage after it.
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        }
        EXPECT_EQ(readFile(out), "old\n") << c.err;
    }
}

}  // namespace
}  // namespace morvane
