// morvane-cli as built: the regional formats of a named locale, or of the system's settings, come
// from the module beside it, which it loads only then; `--locale C`, and system settings that are
// all the C locale's, need no module at all.

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;

struct Ran {
    int status = -1;
    std::string out, err;
};

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RegionalModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("morvane-regional-test-" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "alone");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /// Runs `program` with `args` in the environment `env` ("NAME=VALUE" each, nothing else), its
    /// output and messages caught in files.
    Ran run(const fs::path& program, const std::vector<std::string>& args, std::vector<std::string> env = {}) {
        const fs::path out = m_dir / "out.txt", err = m_dir / "err.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (!std::freopen(out.c_str(), "w", stdout) || !std::freopen(err.c_str(), "w", stderr)) ::_exit(126);
            std::vector<char*> argv;
            std::string name = program.string();
            argv.push_back(name.data());
            std::vector<std::string> copies = args;
            for (std::string& a : copies) argv.push_back(a.data());
            argv.push_back(nullptr);
            std::vector<char*> envp;
            for (std::string& e : env) envp.push_back(e.data());
            envp.push_back(nullptr);
            ::execve(program.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err)};
    }

    fs::path m_dir;
};

TEST_F(RegionalModuleTest, NamedLocalesComeFromTheModuleAndTheCLocaleNeedsNone) {
    const fs::path built = MORVANE_CLI;
    // The tool alone in a folder: no module beside it; then with a file of that name that is no module.
    const fs::path alone = m_dir / "alone" / "morvane-cli";
    fs::copy_file(built, alone);
    const std::string notModule = "cannot load " + (m_dir / "alone" / "morvane-regional.so").string();
    struct Case {
        const fs::path* program;
        bool junkModule;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int status;
        std::string start;  ///< of the output, or of the message when the status is not 0
    };
    const std::vector<std::string> summary = {"run", "--preset", "3", "--summary"};
    const auto with = [&summary](std::vector<std::string> more) {
        std::vector<std::string> all = summary;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::vector<std::string> german = {"LANG=de_DE.UTF-8"};
    const std::vector<Case> cases = {
        {&built, false, with({"--locale", "de_DE"}), {}, 0, "By day 45 on 15.09.21 "},
        {&built, false, with({"--locale", "en_US"}), {}, 0, "By day 45 on 15/09/21 "},
        {&built, false, summary, german, 0, "By day 45 on 15.09.21 "},
        {&built, false, with({"--locale", "xx_junk"}), {}, 2,
         "morvane-cli: --locale: no regional format named xx_junk"},
        {&alone, false, with({"--locale", "C"}), german, 0, "By day 45 on 15/09/21 "},
        {&alone, false, with({"--locale", "POSIX"}), {}, 0, "By day 45 on 15/09/21 "},
        {&alone, false, summary, {"LANG=C.UTF-8", "LC_ALL="}, 0, "By day 45 on 15/09/21 "},
        {&alone, false, summary, {"LC_ALL=C", "LANG=de_DE.UTF-8"}, 0, "By day 45 on 15/09/21 "},
        {&alone, false, with({"--locale", "de_DE"}), {}, 3,
         "morvane-cli: the regional formats module (morvane-regional.so) is not installed beside this program"},
        {&alone, false, summary, german, 3, "morvane-cli: the regional formats module"},
        {&alone, false, summary, {"LC_TIME=de_DE.UTF-8"}, 3, "morvane-cli: the regional formats module"},
        {&alone, true, with({"--locale", "de_DE"}), {}, 3, "morvane-cli: " + notModule},
    };
    for (const Case& c : cases) {
        const fs::path junk = m_dir / "alone" / "morvane-regional.so";
        fs::remove(junk);
        if (c.junkModule) std::ofstream(junk) << "not a library\n";
        const Ran r = run(*c.program, c.args, c.env);
        const std::string& text = c.status == 0 ? r.out : r.err;
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_EQ(text.rfind(c.start, 0), 0u) << c.args.back() << ": " << text;
    }
}

// Without --locale, the tool gives the system's settings exactly as the full tool, which reads them
// with Qt, does: whether it needs the module for them or finds them to be the C locale's.
TEST_F(RegionalModuleTest, TheSystemsSettingsAreQtsWithOrWithoutTheModule) {
    const std::vector<std::vector<std::string>> environments = {
        {},
        {"LANG=C"},
        {"LANG=C.UTF-8"},
        {"LANG=de_DE.UTF-8"},
        {"LANG=de_DE.UTF-8", "LC_ALL=C"},
        {"LANG=C", "LC_ALL=de_DE.UTF-8"},
        {"LANG=C", "LC_NUMERIC=de_DE.UTF-8"},
        {"LANG=POSIX", "LANGUAGE=de"},
        {"LANG=en_US.UTF-8"},
    };
    const std::vector<std::string> args = {"run", "--preset", "3", "--summary"};
    for (const std::vector<std::string>& env : environments) {
        const Ran tool = run(MORVANE_CLI, args, env), full = run(MORVANE_CLI_FULL, args, env);
        const std::string where = env.empty() ? "no variables" : env.front();
        EXPECT_EQ(tool.status, 0) << where << ": " << tool.err;
        EXPECT_FALSE(tool.out.empty()) << where;
        EXPECT_EQ(tool.out, full.out) << where;
    }
}

}  // namespace
}  // namespace morvane
