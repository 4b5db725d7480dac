// Every input of the scenario, alone, set to each hostile text, run through the real command-line
// program: each run must end within seconds, by itself, with a result (status 0) or the window's
// message (status 3), and leave only whole output files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "model/scenario.h"
#include "scenarios/scenario_file.h"

extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

const std::vector<std::string>& hostileTexts() {
    static const std::vector<std::string> texts = {"",     "   ",   "abc",         "1,5", "1.5.5",
                                                   "1e308", "-1e308", "nan",       "inf", "2147483648",
                                                   "-5",    "0",      std::string(100000, '7')};
    return texts;
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// How a child process ended.
struct Ending {
    bool exited = false;  ///< ended by itself (not by a signal, not killed for taking too long)
    int status = -1;
    int signal = 0;
    bool timedOut = false;
};

Ending runProcess(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
                  std::chrono::seconds limit) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Ending ending;
    if (spawned != 0) return ending;

    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &wstatus, 0);
            ending.timedOut = true;
            return ending;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (WIFEXITED(wstatus)) {
        ending.exited = true;
        ending.status = WEXITSTATUS(wstatus);
    } else if (WIFSIGNALED(wstatus)) {
        ending.signal = WTERMSIG(wstatus);
    }
    return ending;
}

/// The lines of a text, each without its line end.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    return out;
}

class HostileInputSweep : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("morvane-sweep-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_P(HostileInputSweep, EveryTextEndsWithAResultOrTheMessage) {
    const Input input = static_cast<Input>(GetParam());
    const std::string name(inputName(input));
    for (const std::string& text : hostileTexts()) {
        const std::string shown = text.size() > 20 ? text.substr(0, 20) + "..." : text;
        SCOPED_TRACE(name + "='" + shown + "'");
        for (const auto& entry : fs::directory_iterator(m_dir)) fs::remove(entry.path());
        const fs::path table = m_dir / "table.csv", json = m_dir / "run.json", scenario = m_dir / "s.qmv";
        const Ending ending = runProcess({MORVANE_CLI, "run", "--locale", "en_AU", "--set", name + "=" + text,
                                          "--summary", "--table", table.string(), "--json", json.string(),
                                          "--save-scenario", scenario.string()},
                                         m_dir / "out.txt", m_dir / "err.txt", std::chrono::seconds(60));
        ASSERT_FALSE(ending.timedOut) << "still running after 60 s";
        ASSERT_TRUE(ending.exited) << "ended by signal " << ending.signal;
        const std::string err = readFile(m_dir / "err.txt");
        if (ending.status == 0) {
            EXPECT_EQ(err, "");
            EXPECT_GE(lines(readFile(m_dir / "out.txt")).size(), 1u);  // the summary
        } else {
            ASSERT_EQ(ending.status, 3) << err;
            // One message line, as the window's error box shows it.
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err.substr(0, 200);
        }

        // Outputs are whole: every table line has the header's 41 cells, the JSON is closed,
        // the scenario file has its section, and no temporary file is left beside them.
        const auto tableLines = lines(readFile(table));
        ASSERT_GE(tableLines.size(), 1u);
        for (const auto& line : tableLines) ASSERT_EQ(std::count(line.begin(), line.end(), ','), 40) << line;
        if (ending.status == 0) {
            const int64_t expected = std::stoll(tableLines.back().substr(0, tableLines.back().find(','))) + 2;
            EXPECT_EQ(static_cast<int64_t>(tableLines.size()), expected);
        }
        const std::string runJson = readFile(json);
        EXPECT_EQ(runJson.rfind("{\n", 0), 0u);
        EXPECT_TRUE(runJson.ends_with("\n}\n"));
        const std::string saved = readFile(scenario);
        EXPECT_EQ(saved.rfind("[Morvane]\r\n", 0), 0u) << saved.substr(0, 100);
        EXPECT_TRUE(saved.ends_with("\r\n"));
        EXPECT_EQ(static_cast<size_t>(std::count(saved.begin(), saved.end(), '=')),
                  scenarioKeys().size() + std::count(text.begin(), text.end(), '='));
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file == "table.csv" || file == "run.json" || file == "s.qmv" || file == "out.txt" ||
                        file == "err.txt")
                << "left behind: " << file;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllInputs, HostileInputSweep, ::testing::Range(0, kInputCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(inputName(static_cast<Input>(info.param)));
                         });

// Hostile scenario and reported-data files given to the command-line program: each run ends within
// seconds, by itself, with a result (status 0) or one message line that names the file (status 3).
TEST(HostileInputFiles, EachEndsWithAResultOrAMessageNamingTheFile) {
    using namespace std::string_literals;
    const fs::path dir = fs::temp_directory_path() / ("morvane-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    const auto file = [&dir](const std::string& name, const std::string& content) {
        std::ofstream(dir / name, std::ios::binary) << content;
        return (dir / name).string();
    };
    const auto utf16Le = [](const std::string& ascii) {
        std::string out = "\xFF\xFE";
        for (const char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    const std::string scenario = "[Morvane]\r\nPop=5000000\r\nR0=2.4\r\n";
    const std::string actuals = "DayNo,NewCases7DAvg\r\n0,5\r\n20,6\r\n45,155\r\n";
    std::string actualsCr = actuals;
    std::replace(actualsCr.begin(), actualsCr.end(), '\n', '\r');
    const std::string pipe = (dir / "pipe").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string large = file("large.qmv", scenario);
    fs::resize_file(large, std::size_t{64} << 20);
    const std::string folder = (dir / "folder").string();

    struct Case {
        std::string what;
        std::vector<std::string> args;
        int status;
    };
    const std::vector<Case> cases = {
        {"scenario: endless device", {"run", "--scenario", "/dev/zero"}, 3},
        {"scenario: folder", {"run", "--scenario", folder}, 3},
        {"scenario: pipe", {"run", "--scenario", pipe}, 3},
        {"scenario: past the size limit", {"run", "--scenario", large}, 3},
        {"scenario: NUL byte", {"run", "--scenario", file("nul.qmv", scenario + "Rt=1\0\r\n"s)}, 3},
        {"scenario: line without end",
         {"run", "--scenario", file("endless.qmv", std::string(4 << 20, 'x'))},
         3},
        {"scenario: 10 MB of blank lines",
         {"run", "--scenario", file("blank.qmv", std::string(10'000'000, '\n') + scenario)},
         0},
        {"scenario: UTF-16", {"run", "--scenario", file("utf16.qmv", utf16Le(scenario))}, 0},
        {"scenario: mark and CR line ends",
         {"run", "--scenario", file("cr.qmv", "\xEF\xBB\xBF[Morvane]\rPop=5000000\rR0=2.4\r")},
         0},
        {"actuals: mean past the range",
         {"run", "--fit-actuals", file("range.csv", actuals + "150,1e300\r\n")},
         3},
        {"actuals: header alone", {"run", "--fit-actuals", file("header.csv", "DayNo,NewCases7DAvg\r\n")}, 3},
        {"actuals: header alone, tune", {"tune", "--actuals", (dir / "header.csv").string()}, 3},
        {"actuals: line ends alone", {"run", "--fit-actuals", file("cr-only.csv", "\r\r\r")}, 3},
        {"actuals: folder", {"run", "--fit-actuals", folder}, 3},
        {"actuals: folder, tune", {"tune", "--actuals", folder}, 3},
        {"actuals: endless device", {"run", "--fit-actuals", "/dev/zero"}, 3},
        {"actuals: endless device, tune", {"tune", "--actuals", "/dev/zero"}, 3},
        {"actuals: pipe", {"tune", "--actuals", pipe}, 3},
        {"actuals: NUL byte", {"run", "--fit-actuals", file("nul.csv", actuals + "1,\0\r\n"s)}, 3},
        {"actuals: mark before the header",
         {"run", "--fit-actuals", file("mark.csv", "\xEF\xBB\xBF" + actuals)},
         0},
        {"actuals: CR LF", {"run", "--fit-actuals", file("crlf.csv", actuals)}, 0},
        {"actuals: CR", {"run", "--fit-actuals", file("cr.csv", actualsCr)}, 0},
        {"actuals: UTF-16", {"run", "--fit-actuals", file("utf16.csv", utf16Le(actuals))}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {MORVANE_CLI};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--locale", "en_AU"});
        const Ending ending = runProcess(args, dir / "out.txt", dir / "err.txt", std::chrono::seconds(60));
        ASSERT_FALSE(ending.timedOut) << "still running after 60 s";
        ASSERT_TRUE(ending.exited) << "ended by signal " << ending.signal;
        const std::string err = readFile(dir / "err.txt");
        EXPECT_EQ(ending.status, c.status) << err;
        if (ending.status == 0) {
            EXPECT_EQ(err, "");
        } else {
            ASSERT_FALSE(err.empty());
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err.substr(0, 200);
            EXPECT_NE(err.find(c.args.back()), std::string::npos)
                << "the message does not name the file: " << err;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvane
