#include "cli/cli.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status;
    std::string out, err;
};

CliRun cli(std::vector<std::string> args) {
    args.insert(args.begin(), "morvane-cli");
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    std::ostringstream out, err;
    const int status = runCli(static_cast<int>(argv.size()), argv.data(), out, err);
    return {status, out.str(), err.str()};
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

class CliTest : public ::testing::Test {
protected:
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
    for (const auto& args : std::vector<std::vector<std::string>>{{},
                                                                  {"fly"},
                                                                  {"run", "--bogus"},
                                                                  {"run", "--preset", "7"},
                                                                  {"run", "--preset"},
                                                                  {"run", "--set", "noequals"},
                                                                  {"run", "--set", "edtNothing=1"},
                                                                  {"run", "--start", "26/05/2020"},
                                                                  {"run", "--show-reported", "maybe"}}) {
        const CliRun r = cli(args);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.back());
        EXPECT_NE(r.err.find("usage: morvane-cli run"), std::string::npos);
    }
}

TEST_F(CliTest, PresetThreeSummaryAndTable) {
    const CliRun r =
        cli({"run", "--preset", "3", "--summary", "--table", path("t.csv"), "--locale", "en_AU"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto summary = lines(r.out);
    ASSERT_GE(summary.size(), 9u);
    EXPECT_EQ(summary[0].rfind("By day 45 on 15/09/21 7 day avg new cases = ", 0), 0u) << summary[0];
    EXPECT_EQ(summary.back().rfind("Maximum variation between actual vs model 7D average new cases = ", 0),
              0u);

    const auto table = lines(readFile(path("t.csv")));
    ASSERT_EQ(table.size(), 202u);
    EXPECT_EQ(table[0].rfind("DayNo,Date,Rt,EstimatedRValue,NewCases7DayAvg,", 0), 0u);
    EXPECT_EQ(table[0].substr(table[0].rfind(',') + 1), "NoDaysSinceLastNewCase");
    EXPECT_EQ(table[1].rfind("0,2021-08-01,1.78,,0,0,", 0), 0u) << table[1];
    EXPECT_EQ(table[201].rfind("200,2022-02-17,", 0), 0u) << table[201];
}

TEST_F(CliTest, FailedRunKeepsThePostedRowsAndExitsWithThree) {
    const CliRun r = cli({"run", "--set", "EdtIntervDay2=68.5", "--table", path("t.csv"), "--json",
                          path("r.json"), "--summary", "--locale", "C"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "'68.5' is not a valid integer value\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(lines(readFile(path("t.csv"))).size(), 1u + 48);  // header and days 0 to 47
    EXPECT_NE(readFile(path("r.json")).find("\"eliminated\": false"), std::string::npos);
}

TEST_F(CliTest, JsonCarriesTheRunFacts) {
    const CliRun r = cli({"run", "--set", "Intervention Trigger 3=5", "--set", "edtMaxDays=150", "--json",
                          path("r.json"), "--locale", "C"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string json = readFile(path("r.json"));
    for (const char* key :
         {"maxPCVariance7DNewCases", "sumPCVariance7DNewCases", "avgPCVariance7DNewCases", "numberVariances",
          "lblPhase2", "lblPhase3", "lblPhase4", "eliminated", "eliminationDate", "peakNewCases",
          "peakNewCasesDate", "peakDeaths", "peakDeathsDate", "peakInpatients", "peakInpatientsDate"})
        EXPECT_NE(json.find("\"" + std::string(key) + "\": "), std::string::npos) << key;
    EXPECT_NE(json.find("\"lblPhase2\": null"), std::string::npos);
    EXPECT_NE(json.find("\"lblPhase4\": \"Trigger not met\""), std::string::npos);
    EXPECT_NE(json.find("\"numberVariances\": 0,"), std::string::npos);
}

TEST_F(CliTest, FitModeAgainstACsvOfReportedMeans) {
    {
        std::ofstream f(path("a.csv"));
        f << "DayNo,NewCases7DAvg\n0,5\n20,6\n45,155\n60,365\n";
    }
    const CliRun r = cli({"run", "--preset", "1", "--fit-actuals", path("a.csv"), "--json", path("r.json"),
                          "--table", path("t.csv"), "--summary"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");  // fit runs write no summary
    EXPECT_NE(readFile(path("r.json")).find("\"numberVariances\": 3,"), std::string::npos);

    std::ofstream(path("bad.csv")) << "DayNo,NewCases7DAvg\n1,abc\n";
    const CliRun bad = cli({"run", "--fit-actuals", path("bad.csv")});
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("'abc' is not a valid floating point value"), std::string::npos);
}

TEST_F(CliTest, CommaLocaleRunsThePresetsAndRoundTripsAScenario) {
    const CliRun saved = cli({"run", "--preset", "3", "--locale", "de_DE", "--save-scenario", path("s.qmv"),
                              "--days", "80", "--table", path("a.csv")});
    ASSERT_EQ(saved.status, 0) << saved.err;
    const std::string file = readFile(path("s.qmv"));
    EXPECT_NE(file.find("R0=1,78\r\n"), std::string::npos);
    EXPECT_NE(file.find("StartDate=01.08.2021\r\n"), std::string::npos);

    const CliRun loaded = cli({"run", "--scenario", path("s.qmv"), "--locale", "de_DE", "--set",
                               "edtUnknMultiplier=1,15", "--days", "80", "--table", path("b.csv")});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    // The reported figures differ (user scenario), the projection does not.
    const auto a = lines(readFile(path("a.csv"))), b = lines(readFile(path("b.csv")));
    ASSERT_EQ(a.size(), b.size());
    auto model = [](const std::string& l) {  // DayNo to Discharges, before the reported fields
        size_t pos = 0;
        for (int field = 0; field < 26; ++field) pos = l.find(',', pos) + 1;
        return l.substr(0, pos);
    };
    EXPECT_EQ(model(a[80]), model(b[80]));
}

TEST_F(CliTest, UnwritableOutputIsAFailure) {
    const CliRun r = cli({"run", "--table", (m_dir / "missing" / "t.csv").string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("Unable to write to"), std::string::npos);
}

}  // namespace
}  // namespace morvane
