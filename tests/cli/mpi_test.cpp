// `tune --mpi` under mpirun with 2 and 3 ranks gives what one process gives: the whole results, the
// best K, the rows before an error at a later combination, and a search resumed from its checkpoint.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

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

std::vector<std::string> cells(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string c; std::getline(in, c, ',');) out.push_back(c);
    return out;
}

struct Outcome {
    int status;
    std::string err;
};

class MpiTuneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("morvane-mpi-test-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
        // Zeros among the means make many fits equal.
        std::ofstream(path("zeros.csv")) << "DayNo,NewCases7DAvg\n0,5\n10,0\n80,0\n100,3\n";
        std::ofstream(path("a.csv")) << "DayNo,NewCases7DAvg\n0,5\n45,155\n60,365\n70,512\n100,95\n";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    /// Runs morvane-cli tune with `args`, under mpirun with `ranks` ranks and --mpi (0: alone).
    Outcome tune(int ranks, const std::vector<std::string>& args) const {
        std::string command;
        // OpenMPI keeps memory to the end of the process in plugins it unloads in MPI_Finalize, which
        // LeakSanitizer can neither name nor suppress: under the sanitizers the ranks run without
        // leak detection (the search's own code is leak-checked in one process by the other tests).
        if (ranks > 0)
            command = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" " + std::string(MORVANE_MPIEXEC) +
                      " --oversubscribe --allow-run-as-root -np " + std::to_string(ranks) + " ";
        command += std::string(MORVANE_CLI) + " tune --preset 3 --locale C";
        if (ranks > 0) command += " --mpi";
        for (const std::string& a : args) command += " '" + a + "'";
        command += " >" + path("stdout") + " 2>" + path("stderr");
        const int status = std::system(command.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(path("stderr"))};
    }

    fs::path m_dir;
};

TEST_F(MpiTuneTest, RanksGiveTheResultsOfOneProcess) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"equal fits",
         {"--actuals", path("zeros.csv"), "--range", "R0=100:103", "--range", "Day1=20:21"},
         0,
         ""},
        {"error at a later combination",
         {"--actuals", path("a.csv"), "--range", "R0=250:251", "--range", "R2=600:600", "--range",
          "UnknProp=0:100", "--range", "UnknMult=100:129"},
         3,
         "Floating point division by zero\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> alone = c.args;
        for (const std::string& a :
             {std::string("--threads"), std::string("1"), std::string("--out"), path("one.csv")})
            alone.push_back(a);
        const Outcome one = tune(0, alone);
        ASSERT_EQ(one.status, c.status) << one.err;
        const std::string whole = readFile(path("one.csv"));
        const auto wholeLines = lines(whole);
        ASSERT_GT(wholeLines.size(), 2000u);
        for (int ranks : {2, 3}) {
            for (const char* threads : {"1", "2"}) {
                SCOPED_TRACE(std::to_string(ranks) + " ranks of " + threads + " threads");
                std::vector<std::string> args = c.args;
                for (const std::string& a :
                     {std::string("--threads"), std::string(threads), std::string("--out"), path("all.csv")})
                    args.push_back(a);
                const Outcome all = tune(ranks, args);
                EXPECT_EQ(all.status, c.status) << all.err;
                EXPECT_EQ(all.err.rfind(c.message, 0), 0u) << all.err;
                EXPECT_TRUE(readFile(path("all.csv")) == whole);

                args.push_back("--top");
                args.push_back("101");
                args[args.size() - 3] = path("top.csv");
                const Outcome top = tune(ranks, args);
                EXPECT_EQ(top.status, c.status) << top.err;
                const auto best = lines(readFile(path("top.csv")));
                ASSERT_EQ(best.size(), 102u);
                EXPECT_TRUE(std::equal(best.begin(), best.end(), wholeLines.begin()));
            }
        }
    }
}

TEST_F(MpiTuneTest, AResumedSearchTakesTheCheckpointsRowsAndRunsOnlyTheBlocksAfterThem) {
    const std::vector<std::string> search = {"--actuals", path("zeros.csv"), "--range",   "R0=100:105",
                                             "--range",   "Day1=20:21",      "--threads", "1"};
    auto args = search;
    for (const std::string& a : {std::string("--out"), path("one.csv")}) args.push_back(a);
    ASSERT_EQ(tune(0, args).status, 0);
    const auto whole = lines(readFile(path("one.csv")));

    // A whole search leaves a checkpoint of all its blocks; run again, it gives the same rows.
    args = search;
    for (const std::string& a : {std::string("--top"), std::string("40"), std::string("--checkpoint"),
                                 path("cp"), std::string("--out"), path("top.csv")})
        args.push_back(a);
    const Outcome first = tune(2, args);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string best = readFile(path("top.csv"));
    ASSERT_EQ(lines(best), std::vector<std::string>(whole.begin(), whole.begin() + 41));
    const Outcome again = tune(3, args);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(readFile(path("top.csv")), best);

    // A checkpoint after the first two blocks, as a stopped search leaves it, with the best row's
    // objective marked: the resumed search keeps that row as it was recorded instead of running
    // its block again, and runs every later block.
    const auto checkpoint = lines(readFile(path("cp")));
    ASSERT_GE(checkpoint.size(), 4u);
    std::istringstream blocks(checkpoint[2]);
    std::string word;
    int64_t blockSize = 0, taken = 0;
    blocks >> word >> blockSize >> taken;
    ASSERT_EQ(word, "blocks");
    ASSERT_GT(taken, 3);
    std::vector<std::string> before;  // the rows of the first two blocks, best first
    for (size_t i = 1; i < whole.size(); ++i)
        if (std::stoll(cells(whole[i])[16]) <= 2 * blockSize) before.push_back(whole[i]);
    ASSERT_GT(before.size(), 40u);
    std::vector<std::string> marked = cells(before[0]);
    marked[15] = "-1";
    std::ofstream cp(path("cp"), std::ios::trunc);
    cp << checkpoint[0] << '\n'
       << checkpoint[1] << '\n'
       << "blocks " << blockSize << " 2\n"
       << "rows 40\n";
    cp << "-1 " << marked[14] << ' ' << marked[16] << ' ' << marked[18] << '\n';
    for (size_t i = 1; i < 40; ++i) {
        const auto row = cells(before[i]);
        cp << row[15] << ' ' << row[14] << ' ' << row[16] << ' ' << row[18] << '\n';
    }
    cp.close();
    std::vector<std::string> expected = {whole[0]};
    std::string joined;
    for (size_t i = 0; i < marked.size(); ++i) joined += (i ? "," : "") + marked[i];
    expected.push_back(joined);
    for (size_t i = 1; i < whole.size() && expected.size() < 41; ++i)
        if (whole[i] != before[0]) expected.push_back(whole[i]);
    const Outcome resumed = tune(2, args);
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(lines(readFile(path("top.csv"))), expected);

    // A search stopped by an error leaves the checkpoint of the blocks before it: resumed, it stops
    // at the same combination with the same message and rows.
    const std::vector<std::string> failing = {"--actuals",    path("a.csv"),
                                              "--range",      "R0=250:251",
                                              "--range",      "R2=600:600",
                                              "--range",      "UnknProp=0:100",
                                              "--range",      "UnknMult=100:129",
                                              "--threads",    "1",
                                              "--top",        "30",
                                              "--checkpoint", path("failing.cp"),
                                              "--out",        path("failing.csv")};
    const Outcome stopped = tune(2, failing);
    EXPECT_EQ(stopped.status, 3);
    EXPECT_EQ(stopped.err.rfind("Floating point division by zero\n", 0), 0u) << stopped.err;
    const std::string stoppedRows = readFile(path("failing.csv"));
    EXPECT_EQ(lines(stoppedRows).size(), 31u);
    const Outcome resumedStop = tune(3, failing);
    EXPECT_EQ(resumedStop.status, 3);
    EXPECT_EQ(resumedStop.err.rfind("Floating point division by zero\n", 0), 0u) << resumedStop.err;
    EXPECT_EQ(readFile(path("failing.csv")), stoppedRows);

    // The checkpoint of another search is refused.
    args[args.size() - 5] = "41";
    const Outcome other = tune(2, args);
    EXPECT_EQ(other.status, 3);
    EXPECT_EQ(other.err.rfind(path("cp") + ": the checkpoint of another search", 0), 0u) << other.err;
}

}  // namespace
