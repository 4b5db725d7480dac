// Every input of the scenario, alone, set to each hostile text, run through the real command-line
// program: each run must end within seconds, by itself, with a result (status 0) or the window's
// message (status 3), and leave only whole output files.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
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

}  // namespace
}  // namespace morvane

// --- the global data readers through the program ---

namespace morvane {
namespace {

namespace fs = std::filesystem;

namespace readers {

const fs::path kExcerpt =
    fs::path(__FILE__).parent_path().parent_path() / "global" / "data" / "owid-2021-excerpt.csv";

std::string replaced(std::string text, const std::string& from, const std::string& to, bool all = true) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
        if (!all) break;
    }
    return text;
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace readers

// A file that is not the provider's CSV file or not a whole data packet ends the program with
// status 3 and one line that says why, never with status 0 and a table of shifted or missing
// values; an upper-cased header is read by its names.
TEST(HostileGlobalFiles, EndWithTheirMessageOrTheRightFigures) {
    using readers::replaced;
    const fs::path dir = fs::temp_directory_path() / ("morvane-sweep-readers-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const auto run = [&dir](std::vector<std::string> args) {
        args.insert(args.begin(), MORVANE_CLI);
        const Ending ending = runProcess(args, dir / "out.txt", dir / "err.txt", std::chrono::seconds(60));
        EXPECT_TRUE(ending.exited && !ending.timedOut);
        return std::make_pair(ending.status, readFile(dir / "out.txt") + readFile(dir / "err.txt"));
    };
    const std::string csv = readFile(readers::kExcerpt);
    ASSERT_FALSE(csv.empty()) << readers::kExcerpt;
    const auto [goodStatus, regions] = run({"owid", "import", readers::kExcerpt.string(), "--locale", "C",
                                            "--save", (dir / "good.xml").string()});
    ASSERT_EQ(goodStatus, 0) << regions;
    const std::string packet = readFile(dir / "good.xml");
    const size_t eol = csv.find('\n');
    std::string utf16 = "\xFF\xFE";
    for (const char c : packet) utf16 += std::string{c, '\0'};
    const std::string notOwid = ": this is not a CSV file of OWID's reported data";
    std::string upperHeader = csv;
    for (size_t i = 0; i < eol; ++i)
        upperHeader[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(upperHeader[i])));

    struct Case {
        std::string name;
        std::string command;  ///< "import" or "load"
        std::string text;
        int status;
        std::string output;  ///< the whole of standard output and standard error
    };
    const std::vector<Case> cases = {
        {"upper-case header", "import", upperHeader, 0, regions},
        {"semicolons", "import", replaced(csv, ",", ";"), 3,
         "The header (line 1) lacks the provider's columns location and date" + notOwid +
             " (its cells are separated by ';', not by commas)\n"},
        {"no location column", "import", replaced(csv, "location,", "", false), 3,
         "The header (line 1) lacks the provider's column location" + notOwid + "\n"},
        {"a count of twenty digits", "import",
         csv.substr(0, eol + 1) + "FRA,Europe,France,2021-01-02,99999999999999999999\n", 3,
         "'99999999999999999999' is beyond the range of whole numbers (line 2, column total_cases)\n"},
        {"UTF-16 packet", "load", utf16, 3,
         "Invalid XML data packet: the file is UTF-16 or UTF-32 text, not a data packet in UTF-8\n"},
        {"a time in a date", "load", replaced(packet, " Date=\"", " Date=\"20200101Txx:yy:zz\" X=\"", false),
         3, "Invalid XML data packet: row 1 has the invalid value '20200101Txx:yy:zz' for field 'Date'\n"},
        {"an hour of 25", "load",
         replaced(replaced(packet, "fieldtype=\"date\"", "fieldtype=\"dateTime\"", false), " Date=\"",
                  " Date=\"20200101T25:61:61\" X=\"", false),
         3, "Invalid XML data packet: row 1 has the invalid value '20200101T25:61:61' for field 'Date'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir / (c.command == "import" ? "in.csv" : "in.xml");
        readers::writeFile(file, c.text);
        std::vector<std::string> args = {"owid", c.command, file.string()};
        if (c.command == "import") args.insert(args.end(), {"--locale", "C"});
        const auto [status, output] = run(args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output, c.output);
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvane
