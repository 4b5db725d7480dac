/*
 * Tests OutputFile and writeOutputFile in a fresh folder per test under the system temporary
 * directory. Targets of many kinds are written either through the stream or through a path the
 * caller opens itself, then committed. Each case checks the returned error number, the target's
 * content and kind afterwards, and that the folder lists its earlier names plus any new file.
 * Cases that need root for device nodes, foreign owners or a small mounted disk are skipped
 * without it. Other tests check that read-only, full-disk and concurrent saves keep a whole file.
 */
#include "core/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/file_system.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as bytes; for a FIFO, opening it waits for a writer, and reading ends when
// the writer closes.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
}

class OutputFileTest : public ::testing::Test {
protected:
    // The process id and test name keep parallel runs and tests apart; anything left from an
    // earlier run is removed first.
    void SetUp() override {
        m_dir = fs::temp_directory_path() /
                ("morvane-output-test-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    /// The names in the test's folder, to see that no temporary file stays behind.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& entry : fs::directory_iterator(m_dir)) out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

    fs::path m_dir;
};

/// Writes `content` to `path` through the output, by stream or, for a library, by name.
int writeThrough(const std::string& path, const std::string& content, OutputFile::Access access) {
    OutputFile out(path, access);
    // A failed open returns the output's own error number before anything is written.
    if (!out.open()) return out.error();
    if (access == OutputFile::Access::Stream) {
        out.stream() << content;
    } else {
        // The bytes go to writePath, wherever open chose it to be, and commit then completes the
        // save.
        std::FILE* file = std::fopen(out.writePath().c_str(), "wb");
        if (!file) return errno;
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    // commit can fail too: the full device's ENOSPC shows only here, since the probe before it
    // expects 0.
    return out.commit() ? 0 : out.error();
}

/// Reads everything a FIFO receives, on a thread of its own.
class FifoReader {
public:
    // The thread starts reading at once, so the writer's open of the FIFO finds a reader; received
    // waits for the thread before returning.
    explicit FifoReader(const fs::path& fifo)
        : m_thread([this, fifo] { m_received = readFile(fifo); }) {}
    std::string received() {
        m_thread.join();
        return m_received;
    }

private:
    // Declared before m_thread, so it is constructed before the thread can write to it.
    std::string m_received;
    std::thread m_thread;
};

// Every kind of target an output may be given, by stream and by name: what is replaced, what is
// written where it is, and what is refused with the target left as it was.
TEST_F(OutputFileTest, EveryKindOfTarget) {
    // Device nodes and files owned by another id can only be made as root; without root those
    // cases are skipped.
    const bool root = ::geteuid() == 0;
    const std::string content = "new content\n";
    struct Case {
        const char* name;
        std::function<bool(const fs::path& out)> setUp;  ///< false: cannot be made here
        int error;                                        ///< the expected failure, 0 for none
        std::function<void(const fs::path& out)> check;
    };
    const std::vector<Case> cases = {
        {"new file", [](const fs::path&) { return true; }, 0,
         [&](const fs::path& out) {
             EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out)));
             EXPECT_EQ(readFile(out), content);
         }},
        {"regular file keeps its mode",
         [](const fs::path& out) {
             writeFile(out, "old");
             fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             return true;
         },
         0,
         [&](const fs::path& out) {
             EXPECT_EQ(readFile(out), content);
             // Replacing the file must keep its old mode, here owner read-write and group read.
             EXPECT_EQ(fs::status(out).permissions(),
                       fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
         }},
        {"link to the user's own file",
         [](const fs::path& out) {
             writeFile(out.string() + ".real", "old");
             fs::create_symlink(out.string() + ".real", out);
             return true;
         },
         0,
         [&](const fs::path& out) {
             // The link stays a link, and the file it points to gets the new content.
             EXPECT_TRUE(fs::is_symlink(out));
             EXPECT_EQ(readFile(out.string() + ".real"), content);
         }},
        {"link into another user's file",
         [root](const fs::path& out) {
             if (!root) return false;
             writeFile(out.string() + ".theirs", "theirs");
             // The file is handed to another owner id, so the link leads to a file the saving user
             // doesn't own; the save must fail with EPERM and leave that file as it was.
             if (::chown((out.string() + ".theirs").c_str(), 65534, 65534) != 0) return false;
             fs::create_symlink(out.string() + ".theirs", out);
             return true;
         },
         EPERM, [](const fs::path& out) { EXPECT_EQ(readFile(out.string() + ".theirs"), "theirs"); }},
        {"link another user made to a device",
         [root](const fs::path& out) {
             const std::string device = out.string() + ".device";
             if (!root || ::mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0) return false;
             fs::create_symlink(device, out);
             // The link itself gets another owner id and points to a node with the full device's
             // numbers; the save must refuse it with EPERM.
             return ::lchown(out.c_str(), 65534, 65534) == 0;
         },
         EPERM, [](const fs::path& out) { EXPECT_TRUE(fs::is_symlink(out)); }},
        {"folder", [](const fs::path& out) { return fs::create_directory(out); }, EISDIR,
         [](const fs::path& out) { EXPECT_TRUE(fs::is_directory(out)); }},
        {"device node", [](const fs::path& out) { return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0; },
         0, [](const fs::path& out) { EXPECT_TRUE(fs::is_character_file(fs::symlink_status(out))); }},
        {"full device", [](const fs::path& out) { return ::mknod(out.c_str(), S_IFCHR | 0666, makedev(1, 7)) == 0; },
         ENOSPC, [](const fs::path& out) { EXPECT_TRUE(fs::is_character_file(fs::symlink_status(out))); }},
        {"temporary-looking names beside it are left alone",
         [](const fs::path& out) {
             // Names that look temporary, one of them a link to another file, must be neither
             // reused nor followed: both keep their content.
             writeFile(out.string() + ".tmp", "decoy");
             writeFile(out.string() + ".victim", "victim");
             fs::create_symlink(out.string() + ".victim", out.string() + ".tmp-link");
             return true;
         },
         0,
         [&](const fs::path& out) {
             EXPECT_EQ(readFile(out), content);
             EXPECT_EQ(readFile(out.string() + ".tmp"), "decoy");
             EXPECT_EQ(readFile(out.string() + ".victim"), "victim");
         }},
    };
    // Every case runs once per access, each time on an emptied folder.
    for (const auto access : {OutputFile::Access::Stream, OutputFile::Access::Named}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (access == OutputFile::Access::Stream ? " (stream)" : " (by name)"));
            fs::remove_all(m_dir);
            fs::create_directories(m_dir);
            const fs::path out = m_dir / "out.csv";
            if (!c.setUp(out)) {
                std::printf("note: \"%s\" cannot be set up here (needs root); skipped\n", c.name);
                continue;
            }
            // The expected names are the folder's names before the write, plus out.csv when the
            // write must succeed.
            auto expected = names();
            if (c.error == 0 && std::find(expected.begin(), expected.end(), "out.csv") == expected.end()) {
                expected.push_back("out.csv");
                std::sort(expected.begin(), expected.end());
            }
            // The probe must predict the write's error, except that it gives 0 for the full
            // device, whose error comes only with writing.
            EXPECT_EQ(OutputFile::probe(out.string()), c.error == ENOSPC ? 0 : c.error);
            EXPECT_EQ(writeThrough(out.string(), content, access), c.error) << systemMessage(c.error);
            c.check(out);
            EXPECT_EQ(names(), expected) << "a temporary file stayed behind or a file was replaced";
        }
    }
}

// A FIFO, named directly or reached through a link, must be written in place and stay a FIFO. The
// 200000 bytes need the reader thread to drain the pipe during the write.
TEST_F(OutputFileTest, PipesAreWrittenWhereTheyAre) {
    for (const auto access : {OutputFile::Access::Stream, OutputFile::Access::Named}) {
        for (const bool throughLink : {false, true}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(access)) + (throughLink ? " link" : " fifo"));
            const fs::path fifo = m_dir / "pipe";
            fs::remove(fifo);
            fs::remove(m_dir / "link");
            // The FIFO exists before the reader thread starts, so the thread opens the FIFO and
            // not a missing path.
            ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
            if (throughLink) fs::create_symlink(fifo, m_dir / "link");
            FifoReader reader(fifo);
            const std::string content(200000, 'x');  // more than a pipe holds at once
            EXPECT_EQ(writeThrough((throughLink ? m_dir / "link" : fifo).string(), content, access), 0);
            EXPECT_EQ(reader.received(), content);
            EXPECT_TRUE(fs::is_fifo(fifo));
        }
    }
}

TEST_F(OutputFileTest, ReadOnlyTargetsAreRefusedAndKept) {
    // The folder lets anyone create files, so only the file's own permission can stop the write.
    fs::permissions(m_dir, fs::perms::all);
    const fs::path file = m_dir / "ro.qmv";
    writeFile(file, "old");
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // As root, the file also goes to another owner id.
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
    }
    // Both error numbers come back as one string from the callback.
    const std::string outcome = testing::asUnprivilegedUser([&] {
        return std::to_string(OutputFile::probe(file.string())) + " " +
               std::to_string(writeOutputFile(file.string(), "new"));
    });
    // The probe and the write must both give EACCES, the old content must stay, and no temporary
    // file may remain in the writable folder.
    EXPECT_EQ(outcome, std::to_string(EACCES) + " " + std::to_string(EACCES));
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"ro.qmv"});
}

TEST_F(OutputFileTest, AFullDiskKeepsTheOldFile) {
    // A small mounted file system that 1 MiB of bytes must not fit in.
    testing::SmallDisk disk(m_dir / "disk", 64);
    if (!disk.mounted()) GTEST_SKIP() << "note: no small file system can be mounted here (needs root)";
    const fs::path file = disk.folder() / "table.csv";
    writeFile(file, "old");
    // The save must fail with ENOSPC, and the old file must stay as the folder's only entry.
    EXPECT_EQ(writeOutputFile(file.string(), std::string(1 << 20, 'x')), ENOSPC);
    EXPECT_EQ(readFile(file), "old");
    EXPECT_EQ(std::distance(fs::directory_iterator(disk.folder()), fs::directory_iterator()), 1);
}

// Two threads each save the same file 50 times with different contents. Every save must succeed,
// the file must end as one content whole and never a mix, and no temporary names may remain.
TEST_F(OutputFileTest, SimultaneousSavesEachLeaveAWholeFile) {
    const fs::path file = m_dir / "data.xml";
    const std::string a(300000, 'a'), b(300000, 'b');
    std::vector<int> results(2 * 50, -1);
    std::thread first([&] {
        for (int i = 0; i < 50; ++i) results[i] = writeOutputFile(file.string(), a);
    });
    std::thread second([&] {
        for (int i = 0; i < 50; ++i) results[50 + i] = writeOutputFile(file.string(), b);
    });
    first.join();
    second.join();
    EXPECT_EQ(std::count(results.begin(), results.end(), 0), 100);
    const std::string last = readFile(file);
    EXPECT_TRUE(last == a || last == b);
    EXPECT_EQ(names(), std::vector<std::string>{"data.xml"});
}

}  // namespace
}  // namespace morvane
