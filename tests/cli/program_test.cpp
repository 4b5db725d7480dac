// morvane-cli as built, in processes of its own: one program that needs nothing beside it, whose
// regional formats come from the locale named or from the system's settings.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Holds one run's exit status, which is -1 when the process did not exit normally, and its
// captured standard output and error.
struct Ran {
    int status = -1;
    std::string out, err;
};

// Reads the whole file byte for byte, so the captured output is compared exactly as the program
// wrote it.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named by process id, and anything left under that name by an earlier
        // process is cleared before use.
        m_dir = fs::temp_directory_path() / ("morvane-program-test-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        // The alone folder later gets a copy of the program with nothing else beside it.
        fs::create_directories(m_dir / "alone");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /// Runs `program` with `args` in the environment `env` ("NAME=VALUE" each, nothing else), its
    /// output and messages caught in files.
    Ran run(const fs::path& program, const std::vector<std::string>& args,
            std::vector<std::string> env = {}) {
        // Every run writes into the same two files, truncated by freopen, so each result must be
        // read before the next run.
        const fs::path out = m_dir / "out.txt", err = m_dir / "err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            // In the child, exit status 126 marks a failed redirection and 127 a failed execve,
            // which returns only on failure.
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr))
                ::_exit(126);
            std::vector<char*> argv;
            std::string name = program.string();
            argv.push_back(name.data());
            // The arguments are copied because execve needs mutable char pointers and args is
            // const.
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            // The sanitizers' settings (their suppressions) reach the program under a sanitizer run.
            for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"})
                if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
            // envp is the program's whole environment: only the variables listed plus any
            // sanitizer settings.
            std::vector<char*> envp;
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        // The files are read only after waitpid, once the child has exited and closed them.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err)};
    }

    fs::path m_dir;
};

TEST_F(ProgramTest, TheProgramAloneInAFolderRunsEveryCommandInEveryLocale) {
    const fs::path built = MORVANE_CLI;
    const fs::path alone = m_dir / "alone" / "morvane-cli";
    // A copy with no file beside it shows the program needs nothing next to it.
    fs::copy_file(built, alone);
    struct Case {
        const fs::path* program;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string start;  ///< of the output, or of the message when the status is not 0
    };
    const std::vector<std::string> summary = {"run", "--preset", "3", "--summary"};
    // with adds options after the summary arguments, so c.args.back() in the failure messages is
    // the last option given.
    const auto with = [&summary](std::vector<std::string> more) {
        std::vector<std::string> all = summary;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<std::string> german = {"LANG=de_DE.UTF-8"};
    // A German format writes the date as 15.09.21; en_US, C and POSIX write 15/09/21, and an
    // LC_ALL of C wins over a German LANG.
    const std::vector<Case> cases = {
        {&built, with({"--locale", "de_DE"}), {}, 0, "By day 45 on 15.09.21 "},
        {&built, with({"--locale", "en_US"}), {}, 0, "By day 45 on 15/09/21 "},
        {&built, summary, german, 0, "By day 45 on 15.09.21 "},
        {&built,
         with({"--locale", "xx_junk"}),
         {},
         2,
         "morvane-cli: --locale: no regional format named xx_junk"},
        {&alone, with({"--locale", "C"}), german, 0, "By day 45 on 15/09/21 "},
        {&alone, with({"--locale", "POSIX"}), {}, 0, "By day 45 on 15/09/21 "},
        {&alone, summary, {"LANG=C.UTF-8", "LC_ALL="}, 0, "By day 45 on 15/09/21 "},
        {&alone, summary, {"LC_ALL=C", "LANG=de_DE.UTF-8"}, 0, "By day 45 on 15/09/21 "},
        {&alone, with({"--locale", "de_DE"}), {}, 0, "By day 45 on 15.09.21 "},
        {&alone, summary, german, 0, "By day 45 on 15.09.21 "},
        {&alone, {"run", "--preset", "3", "--chart", (m_dir / "c.png").string()}, {}, 0, ""},
        {&alone, {"run", "--preset", "3", "--xlsx", (m_dir / "t.xlsx").string()}, {}, 0, ""},
        {&alone, {"--version"}, {}, 0, "morvane-cli "},
    };
    for (const Case& c : cases) {
        const Ran r = run(*c.program, c.args, c.env);
        // rfind at position 0 checks only a prefix, so the empty start of the chart and workbook
        // cases always matches.
        const std::string& text = c.status == 0 ? r.out : r.err;
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.args.back() << ": " << text;
    }
    // The chart and workbook must begin with the PNG and ZIP file signatures.
    EXPECT_EQ(readAll(m_dir / "c.png").rfind("\x89PNG", 0), 0u);
    EXPECT_EQ(readAll(m_dir / "t.xlsx").rfind("PK\x03\x04", 0), 0u);
}

}  // namespace
}  // namespace morvane
