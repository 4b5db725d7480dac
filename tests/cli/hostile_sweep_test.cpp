// Every input of the scenario, alone, set to each hostile text, run through the real command-line
// program: each run must end within seconds, by itself, with a result (status 0) or the window's
// message (status 3), and leave only whole output files.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "model/scenario.h"
#include "scenarios/scenario_file.h"
#include "support/file_system.h"

// Declared so that the child hands the test's own environment to execve unchanged.
extern char** environ;

namespace morvane {
namespace {

namespace fs = std::filesystem;

// The texts each input is set to in turn: empty and blank, words, malformed numbers, extreme
// magnitudes, non-finite words, a sign, zero, and a run of 100000 digits.
const std::vector<std::string>& hostileTexts() {
    // Static, so the vector is built once and the reference returned stays valid for every
    // parameterised run.
    static const std::vector<std::string> texts = {"",
                                                   "   ",
                                                   "abc",
                                                   "1,5",
                                                   "1.5.5",
                                                   "1e308",
                                                   "-1e308",
                                                   "nan",
                                                   "inf",
                                                   "2147483648",
                                                   "-5",
                                                   "0",
                                                   std::string(100000, '7')};
    return texts;
}

// Binary mode keeps every byte, CR included. A missing or unreadable file gives an empty string,
// which the checks below then fail on.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

/// How a child process ended.
struct Ending {
    // Only when true do status and signal describe anything; a kill after the time limit leaves it
    // false and sets timedOut instead.
    bool exited = false;  ///< ended by itself (not by a signal, not killed for taking too long)
    // The child's exit code when exited is true; a child that could not open its output files or
    // start the program ends with 127.
    int status = -1;
    int signal = 0;
    bool timedOut = false;
};

/// Runs a program with its standard output and error in files; `unprivileged`: as root, the child
/// first gives up root for the "nobody" account.
Ending runProcess(const std::vector<std::string>& args, const fs::path& out, const fs::path& err,
                  std::chrono::seconds limit, bool unprivileged = false) {
    // The pointers come from the caller's strings, which outlive the call. The const_cast only
    // fits execve's signature, since execve does not write through them.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // argv is built before the fork, so the child only opens files, changes identity and calls
    // execve.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int outFd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        // _exit rather than exit, so the child does not run the parent's exit handlers or flush
        // stdio buffers it copied from the parent.
        if (outFd < 0 || errFd < 0 || ::dup2(outFd, 1) < 0 || ::dup2(errFd, 2) < 0) ::_exit(127);
        // Groups, then the group id, then the user id: after setuid the process could no longer
        // drop groups or change its gid. A failure here ends the child with 127 rather than
        // running it as root.
        if (unprivileged && ::geteuid() == 0) {
            constexpr uid_t kNobody = 65534;
            if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)
                ::_exit(127);
        }
        ::execve(argv[0], argv.data(), environ);
        ::_exit(127);
    }
    // On a failed fork the default Ending is returned: not exited, so each caller's check of
    // exited fails.
    Ending ending;
    if (pid < 0) return ending;

    // The steady clock is used so that a change to the wall clock cannot move the deadline.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int wstatus = 0;
    // Polls every 2 ms, because waitpid with WNOHANG returns 0 while the child still runs.
    while (::waitpid(pid, &wstatus, WNOHANG) == 0) {
        // Past the deadline the child is killed and then reaped with a blocking wait. This leaves
        // no zombie, and its output files are closed before the test reads them.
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
    // Splits on '\n' only and keeps any CR. A final newline adds no empty line, and empty text
    // gives no lines. For example, "a\n\nb\n" gives "a", "", "b".
    std::vector<std::string> out;
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(begin, end - begin));
        // When the last line has no newline, begin passes the size by one, and the loop condition
        // ends the split.
        begin = end + 1;
    }
    return out;
}

// The parameter is the number of an Input value. Each one gets its own directory, named from the
// process id and that number, so parallel runs do not collide.
class HostileInputSweep : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("morvane-sweep-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam()));
        // Removes what a killed earlier run with the same name may have left.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_P(HostileInputSweep, EveryTextEndsWithAResultOrTheMessage) {
    // The integer from Range is cast back to the input it numbers.
    const Input input = static_cast<Input>(GetParam());
    const std::string name(inputName(input));
    for (const std::string& text : hostileTexts()) {
        // Shortens the 100000-digit text to 20 characters and "..." so that the failure trace
        // stays readable.
        const std::string shown = text.size() > 20 ? text.substr(0, 20) + "..." : text;
        SCOPED_TRACE(name + "='" + shown + "'");
        // The directory is emptied before each text, so the left-behind check and the output
        // checks see only this run's files.
        for (const auto& entry : fs::directory_iterator(m_dir)) fs::remove(entry.path());
        const fs::path table = m_dir / "table.csv", json = m_dir / "run.json", scenario = m_dir / "s.qmv";
        // One input is set to the hostile text, and all four outputs are asked for at once, so
        // every output is checked against the same run.
        const Ending ending = runProcess(
            {MORVANE_CLI, "run", "--locale", "en_AU", "--set", name + "=" + text, "--summary", "--table",
             table.string(), "--json", json.string(), "--save-scenario", scenario.string()},
            m_dir / "out.txt", m_dir / "err.txt", std::chrono::seconds(60));
        // Checked before exited, since a killed run also has exited false.
        ASSERT_FALSE(ending.timedOut) << "still running after 60 s";
        ASSERT_TRUE(ending.exited) << "ended by signal " << ending.signal;
        const std::string err = readFile(m_dir / "err.txt");
        if (ending.status == 0) {
            EXPECT_EQ(err, "");
            EXPECT_GE(lines(readFile(m_dir / "out.txt")).size(), 1u);  // the summary
        } else {
            // Any status other than 0 or 3 stops this input here, with standard error shown.
            ASSERT_EQ(ending.status, 3) << err;
            // One message line, as the window's error box shows it.
            ASSERT_FALSE(err.empty());
            // One line means the first newline is the last byte. For example, "Bad value\n" has
            // its newline at 9, which is its size minus 1.
            EXPECT_EQ(err.find('\n'), err.size() - 1) << err.substr(0, 200);
        }

        // Outputs are whole: every table line has the header's 41 cells, the JSON is closed,
        // the scenario file has its section, and no temporary file is left beside them.
        const auto tableLines = lines(readFile(table));
        // The table must exist with at least its header even when the run ended with status 3.
        ASSERT_GE(tableLines.size(), 1u);
        // 40 commas in each line make 41 cells, so no cell may hold a comma.
        for (const auto& line : tableLines) ASSERT_EQ(std::count(line.begin(), line.end(), ','), 40) << line;
        if (ending.status == 0) {
            // The first cell of the last row plus 2 gives the expected line count. For example, a
            // last row starting with 365 requires 367 lines: the header and rows 0 to 365.
            // std::stoll throws on a non-numeric cell, and gtest reports that as a failure.
            const int64_t expected = std::stoll(tableLines.back().substr(0, tableLines.back().find(','))) + 2;
            EXPECT_EQ(static_cast<int64_t>(tableLines.size()), expected);
        }
        const std::string runJson = readFile(json);
        // rfind at position 0 tests only the start of the string: the JSON must open with "{" on
        // its own line.
        EXPECT_EQ(runJson.rfind("{\n", 0), 0u);
        EXPECT_TRUE(runJson.ends_with("\n}\n"));
        const std::string saved = readFile(scenario);
        // The saved scenario must begin with its section line and use CR LF line ends.
        EXPECT_EQ(saved.rfind("[Morvane]\r\n", 0), 0u) << saved.substr(0, 100);
        EXPECT_TRUE(saved.ends_with("\r\n"));
        // One '=' for each scenario key, plus any '=' that the hostile text itself brought in,
        // since that text is saved as the input's value.
        EXPECT_EQ(static_cast<size_t>(std::count(saved.begin(), saved.end(), '=')),
                  scenarioKeys().size() + std::count(text.begin(), text.end(), '='));
        // Only the three outputs and the two captured streams may remain, so any temporary file
        // the program left fails here.
        for (const auto& entry : fs::directory_iterator(m_dir)) {
            const std::string file = entry.path().filename().string();
            EXPECT_TRUE(file == "table.csv" || file == "run.json" || file == "s.qmv" || file == "out.txt" ||
                        file == "err.txt")
                << "left behind: " << file;
        }
    }
}

// Range is half-open, so it gives every input from 0 to kInputCount - 1. gtest requires the
// generated names to be unique and made of letters, digits and underscores, so inputName's results
// must be too.
INSTANTIATE_TEST_SUITE_P(AllInputs, HostileInputSweep, ::testing::Range(0, kInputCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(inputName(static_cast<Input>(info.param)));
                         });

// Every output of the program, given each kind of target a careless or hostile user may name: a
// device or pipe is written where it is and stays what it is; a read-only file, a full disk or a
// full device is a failure that says so and leaves the target as it was.
class HostileOutputSweep : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("morvane-output-sweep-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // Anyone may create files here: only a target's own permission stops a write.
        fs::permissions(m_dir, fs::perms::all);
        // The reported figures that the tune command below reads, with day numbers 0, 45 and 60.
        std::ofstream(m_dir / "actuals.csv") << "DayNo,NewCases7DAvg\n0,5\n45,155\n60,365\n";
    }
    void TearDown() override { fs::remove_all(m_dir); }
    fs::path m_dir;
};

TEST_F(HostileOutputSweep, EveryOutputOntoEveryKindOfTarget) {
    // The excerpt is found beside the test data's folder, not from this file's path.
    const std::string owidCsv =
        (fs::path(MORVANE_TEST_DATA).parent_path() / "global/data/owid-2021-excerpt.csv").string();
    const std::string actuals = (m_dir / "actuals.csv").string();
    // Each output option with the rest of a short command; "@" stands for the target.
    const std::vector<std::vector<std::string>> commands = {
        {"run", "--preset", "3", "--table", "@"},
        {"run", "--preset", "3", "--json", "@"},
        {"run", "--preset", "3", "--xlsx", "@"},
        {"run", "--preset", "3", "--save-scenario", "@"},
        {"tune", "--preset", "3", "--actuals", actuals, "--range", "R0=250:250", "--out", "@"},
        {"owid", "import", owidCsv, "--locale", "en_AU", "--save", "@"},
        {"owid", "import", owidCsv, "--locale", "en_AU", "--regions", "@"},
        {"actuals", "--owid", owidCsv, "--locale", "en_AU", "--region", "World", "--from", "2021-04-20",
         "--out", "@"},
    };
    // A kind of target. make builds it at the path given. check states what must hold of the
    // target after the program has run.
    struct Target {
        const char* name;
        std::function<bool(const fs::path&)> make;  ///< false: cannot be made here
        bool unprivileged;                          ///< the program runs as a user permission bits stop
        // True: status 0 is expected. False: status 3 and a message starting "Unable to write to"
        // and the path.
        bool succeeds;
        std::function<void(const fs::path&)> check;
    };
    const std::string old = "old content\n";
    const auto keepsOld = [&old](const fs::path& target) { EXPECT_EQ(readFile(target), old); };
    // symlink_status is used, so a device replaced by a link or by a regular file also fails.
    const auto stillDevice = [](const fs::path& target) {
        EXPECT_TRUE(fs::is_character_file(fs::symlink_status(target)));
    };
    // Creating a device node with mknod normally needs root. Elsewhere make returns false and the
    // target is skipped with a note.
    const std::vector<Target> targets = {
        {"device node",
         [](const fs::path& t) { return ::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; }, false,
         true, stillDevice},
        {"full device",
         [](const fs::path& t) { return ::mknod(t.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; }, false,
         false, stillDevice},
        {"read-only file",
         [&old](const fs::path& t) {
             // The old content is written first, then every write bit is removed.
             std::ofstream(t) << old;
             fs::permissions(t, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
             // Root ignores permission bits, so as root the file is handed to the nobody account
             // that the child then runs as. A failed chown skips the target. Without root, the
             // child runs as the test's own user, and the bits stop it.
             return ::geteuid() != 0 || ::chown(t.c_str(), 65534, 65534) == 0;
         },
         true, false, keepsOld},
    };
    for (const auto& command : commands) {
        for (const Target& target : targets) {
            // Every command ends with "@", so the item before last is the option that names the
            // target.
            SCOPED_TRACE(command[0] + " " + command[command.size() - 2] + " onto a " + target.name);
            const fs::path path = m_dir / "target";
            // Removes the node or file from the last pass. make would fail on an existing path.
            fs::remove(path);
            if (!target.make(path)) {
                std::printf("note: a %s cannot be made here (needs root); skipped\n", target.name);
                continue;
            }
            std::vector<std::string> args = {MORVANE_CLI};
            // "@" is replaced with the target's path. All other items are passed as they are.
            for (const auto& a : command) args.push_back(a == "@" ? path.string() : a);
            const Ending ending = runProcess(args, m_dir / "out.txt", m_dir / "err.txt",
                                             std::chrono::seconds(120), target.unprivileged);
            // A run killed after 120 s also fails here.
            ASSERT_TRUE(ending.exited);
            const std::string err = readFile(m_dir / "err.txt");
            if (target.succeeds) {
                EXPECT_EQ(ending.status, 0) << err;
            } else {
                EXPECT_EQ(ending.status, 3);
                EXPECT_EQ(err.rfind("Unable to write to " + path.string(), 0), 0u) << err;
            }
            // Runs after each run, whether it passed or failed, so the target's state is always
            // checked.
            target.check(path);
            // The pipe loop removes its pipe and link, so only these four names may appear.
            for (const auto& entry : fs::directory_iterator(m_dir)) {
                const std::string file = entry.path().filename().string();
                EXPECT_TRUE(file == "target" || file == "actuals.csv" || file == "out.txt" ||
                            file == "err.txt")
                    << "left behind: " << file;
            }
        }

        // A pipe, named directly and through a link, receives the whole output and stays a pipe.
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(command[0] + " " + command[command.size() - 2] + (throughLink ? " via link" : "") +
                         " onto a pipe");
            const fs::path fifo = m_dir / "pipe", link = m_dir / "link";
            fs::remove(fifo);
            fs::remove(link);
            // mkfifo fails if the path exists, which is why both names are removed just above.
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
            if (throughLink) fs::create_symlink(fifo, link);
            std::string received;
            // Opening a pipe for writing blocks until a reader opens it. The read therefore runs
            // in a thread, and it ends when the last writer closes.
            std::thread reader([&] { received = readFile(fifo); });
            std::vector<std::string> args = {MORVANE_CLI};
            for (const auto& a : command) args.push_back(a == "@" ? (throughLink ? link : fifo).string() : a);
            const Ending ending =
                runProcess(args, m_dir / "out.txt", m_dir / "err.txt", std::chrono::seconds(120));
            // A program that never opened the pipe must not leave the reader waiting for ever.
            const int release = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
            if (release >= 0) ::close(release);
            reader.join();
            ASSERT_TRUE(ending.exited);
            EXPECT_EQ(ending.status, 0) << readFile(m_dir / "err.txt");
            EXPECT_GT(received.size(), 50u);
            // The program must write into the pipe, not replace it with a regular file.
            EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
            fs::remove(fifo);
            fs::remove(link);
        }
    }
}

// A disk that fills up part-way through an output: the old file stays, the status says so.
TEST_F(HostileOutputSweep, AFullDiskFailsEveryOutputAndKeepsTheOldFiles) {
    testing::SmallDisk disk(m_dir / "disk", 16);
    // Without a mounted disk the test is skipped, not failed.
    if (!disk.mounted()) GTEST_SKIP() << "note: no small file system can be mounted here (needs root)";
    const std::string old = "old content\n";
    for (const std::string option : {"--table", "--xlsx", "--save-scenario"}) {
        SCOPED_TRACE(option);
        const fs::path target = disk.folder() / "target";
        // The old content is written before the filler, while there is still room for it.
        std::ofstream(target) << old;
        {
            // What space is left goes to a filler, so that even a small file finds none.
            std::ofstream filler(disk.folder() / "filler", std::ios::binary);
            // Each 4096-byte block is flushed, so a failed write shows up at once and ends the
            // loop. The enclosing block closes the filler before the program runs.
            const std::string block(4096, 'f');
            while (filler.write(block.data(), block.size())) filler.flush();
        }
        const Ending ending =
            runProcess({MORVANE_CLI, "run", "--preset", "3", "--days", "400", option, target.string()},
                       m_dir / "out.txt", m_dir / "err.txt", std::chrono::seconds(60));
        ASSERT_TRUE(ending.exited);
        const std::string err = readFile(m_dir / "err.txt");
        EXPECT_EQ(ending.status, 3);
        EXPECT_EQ(err.rfind("Unable to write to " + target.string(), 0), 0u) << err;
        // The target's name holds no "xlsx", so any occurrence would come from the message itself.
        EXPECT_EQ(err.find("xlsx"), std::string::npos) << "no library internals: " << err;
        EXPECT_EQ(readFile(target), old);
        // Frees the space so that the next option's old content can be written.
        fs::remove(disk.folder() / "filler");
        // Exactly one entry, the target, so no temporary file may survive the failure.
        EXPECT_EQ(std::distance(fs::directory_iterator(disk.folder()), fs::directory_iterator()), 1);
    }
}

// Standard output that cannot take what is written: the status says so.
TEST_F(HostileOutputSweep, AFailedStandardOutputIsAFailure) {
    const std::string owidCsv =
        (fs::path(MORVANE_TEST_DATA).parent_path() / "global/data/owid-2021-excerpt.csv").string();
    // Each command writes to standard output. The table is sent there by naming /dev/stdout.
    const std::vector<std::vector<std::string>> commands = {
        {MORVANE_CLI, "run", "--preset", "3", "--summary"},
        {MORVANE_CLI, "run", "--preset", "3", "--table", "/dev/stdout"},
        {MORVANE_CLI, "tune", "--preset", "3", "--actuals", (m_dir / "actuals.csv").string(), "--range",
         "R0=250:250"},
        {MORVANE_CLI, "owid", "import", owidCsv, "--locale", "en_AU"},
        {MORVANE_CLI, "actuals", "--owid", owidCsv, "--locale", "en_AU", "--region", "World", "--from",
         "2021-04-20"},
    };
    for (const auto& command : commands) {
        SCOPED_TRACE(command[1] + " " + command.back());
        // Standard output goes to /dev/full, where every write fails for lack of space.
        const Ending ending = runProcess(command, "/dev/full", m_dir / "err.txt", std::chrono::seconds(60));
        ASSERT_TRUE(ending.exited);
        EXPECT_EQ(ending.status, 3);
        // Here the message only has to contain the words, not start with them.
        EXPECT_NE(readFile(m_dir / "err.txt").find("Unable to write to"), std::string::npos)
            << readFile(m_dir / "err.txt");
    }
}

}  // namespace
}  // namespace morvane

// --- the global data readers through the program ---

namespace morvane {
namespace {

namespace fs = std::filesystem;

namespace readers {

// From the test data's folder: __FILE__ is relative where the compiler cache rewrites paths.
const fs::path kExcerpt =
    fs::path(MORVANE_TEST_DATA).parent_path() / "global" / "data" / "owid-2021-excerpt.csv";

// The search resumes after the inserted text, so a replacement that contains `from` is not scanned
// again. For example, replaced("a,b,c", ",", ";") gives "a;b;c". With all set to false only the
// first match changes, as in removing "location," once.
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
    // Puts the program's path first. It returns the status together with standard output followed
    // by standard error, which each case compares as a whole.
    const auto run = [&dir](std::vector<std::string> args) {
        args.insert(args.begin(), MORVANE_CLI);
        const Ending ending = runProcess(args, dir / "out.txt", dir / "err.txt", std::chrono::seconds(60));
        // EXPECT, not ASSERT, because gtest's ASSERT needs a function that returns void, and this
        // lambda returns a pair.
        EXPECT_TRUE(ending.exited && !ending.timedOut);
        return std::make_pair(ending.status, readFile(dir / "out.txt") + readFile(dir / "err.txt"));
    };
    const std::string csv = readFile(readers::kExcerpt);
    ASSERT_FALSE(csv.empty()) << readers::kExcerpt;
    // A good import saves the packet that the load cases change. Its output is what the upper-case
    // header must also produce.
    const auto [goodStatus, regions] = run({"owid", "import", readers::kExcerpt.string(), "--locale", "C",
                                            "--save", (dir / "good.xml").string()});
    ASSERT_EQ(goodStatus, 0) << regions;
    const std::string packet = readFile(dir / "good.xml");
    const size_t eol = csv.find('\n');
    // The FF FE mark, then each byte followed by a zero byte, which is UTF-16LE for ASCII text.
    std::string utf16 = "\xFF\xFE";
    for (const char c : packet) utf16 += std::string{c, '\0'};
    const std::string notOwid = ": this is not a CSV file of OWID's reported data";
    // The start of the column of dates, which a value put before the first becomes row 1's.
    const std::string dates = "<COLUMN attrname=\"Date\">";
    // Only the header line, up to eol, is upper-cased. The data rows stay as they were.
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
    // The two dates cases insert a value at the start of the Date column, which the reader then
    // takes as row 1's value.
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
        {"a time in a date", "load", replaced(packet, dates, dates + "20200101Txx:yy:zz\n", false), 3,
         "Invalid XML data packet: row 1 has the invalid value '20200101Txx:yy:zz' for field 'Date'\n"},
        {"an hour of 25", "load",
         replaced(replaced(packet, "fieldtype=\"date\"", "fieldtype=\"dateTime\"", false), dates,
                  dates + "20200101T25:61:61\n", false),
         3, "Invalid XML data packet: row 1 has the invalid value '20200101T25:61:61' for field 'Date'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file name follows the command: a CSV for import, XML for load.
        const fs::path file = dir / (c.command == "import" ? "in.csv" : "in.xml");
        readers::writeFile(file, c.text);
        std::vector<std::string> args = {"owid", c.command, file.string()};
        // Only import is given a locale.
        if (c.command == "import") args.insert(args.end(), {"--locale", "C"});
        const auto [status, output] = run(args);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(output, c.output);
    }
    fs::remove_all(dir);
}

// Hostile scenario and reported-data files given to the command-line program: each run ends within
// seconds, by itself, with a result (status 0) or one message line that names the file (status 3).
TEST(HostileInputFiles, EachEndsWithAResultOrAMessageNamingTheFile) {
    using namespace std::string_literals;
    const fs::path dir = fs::temp_directory_path() / ("morvane-files-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    // Writes the content in binary, so NUL and CR bytes are kept, and returns the path as a
    // string.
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
    // Each CR LF pair becomes two CRs, so every line ends in CR CR.
    std::replace(actualsCr.begin(), actualsCr.end(), '\n', '\r');
    const std::string pipe = (dir / "pipe").string();
    // Nothing ever writes to this pipe. A reader that waited on it would be stopped by the 60 s
    // limit and fail.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string large = file("large.qmv", scenario);
    // Extends the file with zero bytes to 64 << 20, that is 67,108,864 bytes.
    fs::resize_file(large, std::size_t{64} << 20);
    const std::string folder = (dir / "folder").string();

    struct Case {
        std::string what;
        std::vector<std::string> args;
        int status;
    };
    // The "s" suffix makes a std::string whose length counts the embedded NUL. A plain literal
    // would end at the NUL.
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
    // Each case runs with the same locale, time limit and checks. Only the expected status
    // differs.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {MORVANE_CLI};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // The locale is appended after the case's own arguments, so c.args.back() is still the
        // file path checked below.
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
            // The single message line must contain the file's path as given.
            EXPECT_NE(err.find(c.args.back()), std::string::npos)
                << "the message does not name the file: " << err;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace morvane
