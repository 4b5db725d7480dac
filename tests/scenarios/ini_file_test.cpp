/*
 * Tests IniFile, which reads values by case-insensitive section and key and writes by rewriting
 * the whole file. Reading follows fixed rules for trimming, quotes, comments, duplicates and a
 * 2047-character limit, and a binary file or a folder reads as empty with readFault set. Each
 * write starts from the file as it is on disk, keeps every line it does not change, and outputs
 * UTF-8 with CR LF whatever the input encoding. A failed write leaves the old file and no stray
 * file behind; pipes and devices are written to without being read first.
 */
#include "scenarios/ini_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "core/error.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

class IniFileTest : public ::testing::Test {
protected:
    // Each test gets a fresh folder from mkdtemp, so folderEntries can check that a write leaves
    // no temporary file behind.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ini_file_test_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    // Binary streams keep CR, NUL and UTF-16 bytes as given in both directions.
    static void writeFile(const std::string& file, const std::string& content) {
        std::ofstream out(file, std::ios::binary);
        out << content;
    }
    static std::string readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }
    // Holds just the names, as a set, so comparisons ignore the order the folder lists them in.
    std::set<std::string> folderEntries() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(m_dir)) names.insert(entry.path().filename());
        return names;
    }

    fs::path m_dir;
};

// One read: the file's content, the section and key asked for, and the value expected when the
// default is 'default'.
struct ReadCase {
    const char* content;
    const char* section;
    const char* key;
    const char* expected;
};

TEST_F(IniFileTest, ReadsValuesByClassicRules) {
    // Names match in any case; spaces and tabs around names and values go; one pair of matching
    // outer quotes is removed, so two pairs around x give one pair, while unmatched quotes stay;
    // ';' starts a comment only at a line's start; a line without '=' or before any section gives
    // nothing; only the first matching key in the first matching section counts; '[Sec' neither
    // opens nor closes a section, and text after ']' is ignored.
    const ReadCase cases[] = {
        {"[Sec]\nKey=v\n", "sec", "KEY", "v"},
        {"[sEC]\r\nkEY=v\r\n", "Sec", "Key", "v"},
        {"  [Sec]  \n \t Key \t = \t some value \t \n", "Sec", "Key", "some value"},
        {"[ Sec ]\nKey=v\n", "Sec", "Key", "v"},
        {"[Sec]\nKey=\"quoted \"\n", "Sec", "Key", "quoted "},
        {"[Sec]\nKey='single'\n", "Sec", "Key", "single"},
        {"[Sec]\nKey=\"mixed'\n", "Sec", "Key", "\"mixed'"},
        {"[Sec]\nKey=\"\n", "Sec", "Key", "\""},
        {"[Sec]\nKey=\"\"\n", "Sec", "Key", ""},
        {"[Sec]\nKey=\"\"x\"\"\n", "Sec", "Key", "\"x\""},
        {"[Sec]\nKey=a;b ; c\n", "Sec", "Key", "a;b ; c"},
        {"[Sec]\n;Key=commented\nKey=real\n", "Sec", "Key", "real"},
        {"[Sec]\nKey=\n", "Sec", "Key", ""},
        {"[Sec]\nKey\n", "Sec", "Key", "default"},
        {"[Sec]\nOther=1\n", "Sec", "Key", "default"},
        {"[Other]\nKey=1\n", "Sec", "Key", "default"},
        {"Key=before any section\n[Sec]\n", "Sec", "Key", "default"},
        {"[Sec]\nKey=first\nkey=second\n", "Sec", "Key", "first"},
        {"[Sec]\nA=1\n[Sec]\nKey=in second\n", "Sec", "Key", "default"},
        {"[Sec]\nKey=first\n[Sec]\nKey=second\n", "Sec", "Key", "first"},
        {"[Sec]\n[Next]\nKey=next\n", "Sec", "Key", "default"},
        {"[Sec]\nKey=a=b\n", "Sec", "Key", "a=b"},
        {"[Sec]\nKey=v\r\r\n", "Sec", "Key", "v"},  // a CR alone ends a line too
        {"[Sec]\nKey=no line end", "Sec", "Key", "no line end"},
        {"[Sec\nKey=v\n", "Sec", "Key", "default"},
        {"[Sec] trailing\nKey=v\n", "Sec", "Key", "v"},
        {"[Sec]\n[Bad\nKey=v\n", "Sec", "Key", "v"},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.content);
        writeFile(path("a.ini"), c.content);
        // A new IniFile for each case, so no case sees values kept from the previous file.
        EXPECT_EQ(IniFile(path("a.ini")).readString(c.section, c.key, "default"), c.expected);
    }
}

TEST_F(IniFileTest, CutsLongValuesAt2047Characters) {
    // 2049 characters: the unquoted K is cut to its first 2047, ending in 'b'. Q also ends in 'b'
    // rather than keeping its opening quote, so quotes are stripped before the cut; E, at exactly
    // 2047, stays whole.
    const std::string longValue = std::string(2046, 'a') + "bcd";
    writeFile(path("a.ini"),
              "[S]\nK=" + longValue + "\nQ=\"" + longValue + "\"\nE=" + std::string(2047, 'e') + "\n");
    const IniFile ini(path("a.ini"));
    EXPECT_EQ(ini.readString("S", "K", ""), longValue.substr(0, 2047));
    EXPECT_EQ(ini.readString("S", "Q", ""), longValue.substr(0, 2047));
    EXPECT_EQ(ini.readString("S", "E", ""), std::string(2047, 'e'));
}

TEST_F(IniFileTest, JunkMissingAndFolderFilesReadAsEmpty) {
    std::string junk;
    // A byte pattern, then a NUL and a 300000-character line; the whole file counts as binary, so
    // even the well-formed K under [S] reads as the default.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>((i * 7919) % 256);
    junk += "\0\n[S]\nK=a\0b\n"s + std::string(300000, 'x') + "\n";
    writeFile(path("junk.ini"), junk);
    const IniFile binary(path("junk.ini"));
    EXPECT_EQ(binary.readString("S", "K", "d"), "d");
    EXPECT_EQ(binary.readString("T", "K", "d"), "d");
    ASSERT_TRUE(binary.readFault());
    EXPECT_EQ(binary.readFault()->kind, TextFault::Kind::Binary);

    // A missing file reads as empty with no fault, and reading does not create it.
    EXPECT_EQ(IniFile(path("missing.ini")).readString("S", "K", "d"), "d");
    EXPECT_FALSE(IniFile(path("missing.ini")).readFault());
    EXPECT_FALSE(fs::exists(path("missing.ini")));

    fs::create_directory(path("folder.ini"));
    // A folder at the path also reads as empty, but reports a Folder fault.
    EXPECT_EQ(IniFile(path("folder.ini")).readString("S", "K", "d"), "d");
    ASSERT_TRUE(IniFile(path("folder.ini")).readFault());
    EXPECT_EQ(IniFile(path("folder.ini")).readFault()->kind, TextFault::Kind::Folder);
}

TEST_F(IniFileTest, WriteReplacesInPlaceAndKeepsOtherLines) {
    writeFile(path("a.ini"),
              "; heading comment\n"
              "[First]\n"
              "  pOP = 1 ; not a comment\n"
              "Other=x\n"
              "\n"
              "[Second]\n"
              "Pop=2\n");
    IniFile ini(path("a.ini"));
    // 'first' matches '[First]'; the key keeps the file's spelling 'pOP', its spaces and the
    // trailing '; not a comment' go with the old value, and every line end becomes CR LF.
    ini.writeString("first", "Pop", "42");
    EXPECT_EQ(readFile(path("a.ini")),
              "; heading comment\r\n"
              "[First]\r\n"
              "pOP=42\r\n"
              "Other=x\r\n"
              "\r\n"
              "[Second]\r\n"
              "Pop=2\r\n");
    // The same object returns the new value, so a write updates what it reads; a new object finds
    // the second section untouched.
    EXPECT_EQ(ini.readString("First", "Pop", ""), "42");
    EXPECT_EQ(IniFile(path("a.ini")).readString("Second", "pop", ""), "2");
}

// A missing key goes at the end of its section, after the section's comments and before the
// blank lines that part it from the next one.
TEST_F(IniFileTest, WriteAppendsMissingKeysAndSections) {
    writeFile(path("a.ini"),
              "[First]\r\n"
              "A=1\r\n"
              "; about second\r\n"
              "\r\n"
              "\r\n"
              "[Second]\r\n"
              "\r\n"
              "[Empty]\r\n"
              "; nothing\r\n");
    IniFile ini(path("a.ini"));
    // B goes after the comment ending [First] and before the two blank lines; [Empty] takes C then
    // D after its comment; [Third] is new and goes at the end with no blank line before it.
    ini.writeString("First", "B", "2");
    ini.writeStrings("EMPTY", {{"C", "3"}, {"D", "4"}});
    ini.writeString("Third", "E", " 5 ");
    EXPECT_EQ(readFile(path("a.ini")),
              "[First]\r\n"
              "A=1\r\n"
              "; about second\r\n"
              "B=2\r\n"
              "\r\n"
              "\r\n"
              "[Second]\r\n"
              "\r\n"
              "[Empty]\r\n"
              "; nothing\r\n"
              "C=3\r\n"
              "D=4\r\n"
              "[Third]\r\n"
              "E= 5 \r\n");
    // ' 5 ' is written as given but reads back trimmed to '5'.
    EXPECT_EQ(ini.readString("third", "e", ""), "5");
}

TEST_F(IniFileTest, AppendedKeysLeaveTheSectionsTextAsItWas) {
    writeFile(path("a.ini"),
              "[S]\n"
              "K=1\n"
              "\n"
              "; a=b is a comment\n"
              "  \n"
              "plain text\n"
              "\n"
              " \n"
              "[T]\n"
              "X=1\n");
    IniFile ini(path("a.ini"));
    // 'plain text' has no '=' yet counts as section content like the comment, so L and M follow
    // it, and the blank and space-only lines stay before [T].
    ini.writeStrings("S", {{"L", "2"}, {"M", "3"}});
    EXPECT_EQ(readFile(path("a.ini")),
              "[S]\r\n"
              "K=1\r\n"
              "\r\n"
              "; a=b is a comment\r\n"
              "  \r\n"
              "plain text\r\n"
              "L=2\r\n"
              "M=3\r\n"
              "\r\n"
              " \r\n"
              "[T]\r\n"
              "X=1\r\n");
    const IniFile again(path("a.ini"));
    // The comment holding 'a=b' does not become a key.
    EXPECT_EQ(again.readString("S", "a", "none"), "none");
    EXPECT_EQ(again.readString("S", "M", ""), "3");
    EXPECT_EQ(again.readString("T", "X", ""), "1");
}

TEST_F(IniFileTest, FirstWriteCreatesTheFile) {
    IniFile ini(path("new.ini"));
    EXPECT_EQ(ini.readString("S", "K", "d"), "d");
    // 'k' matches 'K' regardless of case, so its value replaces the first one in place and the
    // spelling written first is kept.
    ini.writeStrings("S", {{"K", "v"}, {"L", "w"}, {"k", "again"}});
    EXPECT_EQ(readFile(path("new.ini")), "[S]\r\nK=again\r\nL=w\r\n");
    EXPECT_EQ(ini.readString("S", "K", "d"), "again");
    // Only the new file is there, so no temporary file remains.
    EXPECT_EQ(folderEntries(), std::set<std::string>{"new.ini"});
}

TEST_F(IniFileTest, WriteStartsFromTheFileAsItIsNow) {
    IniFile ini(path("a.ini"));
    EXPECT_EQ(ini.readString("S", "K", "d"), "d");
    // The file appears after the object found none; the write still keeps [Other], so it reads the
    // file again rather than using what it saw before.
    writeFile(path("a.ini"), "[Other]\nX=1\n");
    ini.writeString("S", "K", "v");
    EXPECT_EQ(readFile(path("a.ini")), "[Other]\r\nX=1\r\n[S]\r\nK=v\r\n");
}

TEST_F(IniFileTest, WriteKeepsPermissionsOfTheReplacedFile) {
    writeFile(path("a.ini"), "[S]\nK=1\n");
    // Owner read-write plus group read; the replacement must end up with exactly these bits.
    fs::permissions(path("a.ini"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    IniFile(path("a.ini")).writeString("S", "K", "2");
    EXPECT_EQ(fs::status(path("a.ini")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniFileTest, WriteThroughSymbolicLinkReplacesItsTarget) {
    writeFile(path("real.ini"), "[S]\nK=1\n");
    fs::create_symlink("real.ini", path("link.ini"));
    // The link is followed: its target gets the new content and the link itself stays a link.
    IniFile(path("link.ini")).writeString("S", "K", "2");
    EXPECT_TRUE(fs::is_symlink(path("link.ini")));
    EXPECT_EQ(readFile(path("real.ini")), "[S]\r\nK=2\r\n");
}

// Writes two keys and expects the 'Unable to write to' error naming the IniFile's own path.
void expectUnableToWrite(IniFile& ini) {
    try {
        ini.writeStrings("S", {{"K", "new"}, {"L", "new"}});
        ADD_FAILURE() << "no error thrown";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + ini.path());
    }
}

TEST_F(IniFileTest, FailedWriteWhenTheParentIsAFile) {
    writeFile(path("plain"), "not a folder");
    // The parent path is a regular file, so nothing can be created next to the target; the plain
    // file stays unchanged and nothing else appears.
    IniFile ini(path("plain") + "/a.ini");
    expectUnableToWrite(ini);
    EXPECT_EQ(readFile(path("plain")), "not a folder");
    EXPECT_EQ(folderEntries(), std::set<std::string>{"plain"});
}

TEST_F(IniFileTest, FailedWriteOverAFolderLeavesItAlone) {
    fs::create_directory(path("target.ini"));
    writeFile(path("target.ini") + "/inside", "x");
    // A folder at the target path is neither removed nor replaced, and its contents stay.
    IniFile ini(path("target.ini"));
    expectUnableToWrite(ini);
    EXPECT_TRUE(fs::is_directory(path("target.ini")));
    EXPECT_EQ(readFile(path("target.ini") + "/inside"), "x");
    EXPECT_EQ(folderEntries(), std::set<std::string>{"target.ini"});
}

TEST_F(IniFileTest, WriteCutShortLeavesTheOldFileIntact) {
    const std::string old = "[S]\r\nK=old\r\n; keep me\r\n";
    writeFile(path("a.ini"), old);
    IniFile ini(path("a.ini"));
    ASSERT_EQ(ini.readString("S", "K", ""), "old");

    // A file size limit makes the temporary file's write fail part-way, as a full disk would.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // 64 bytes is less than the new content with its 200-character value, so writing the temporary
    // file fails part-way.
    limited.rlim_cur = 64;
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; ignored, the write
    // fails with an error instead.
    const auto previousHandler = signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool threw = false;
    try {
        ini.writeStrings("S", {{"K", std::string(200, 'n')}, {"L", "new"}});
    } catch (const Error& e) {
        threw = true;
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + path("a.ini"));
    }
    // Limit and handler come back before any check, so the rest of this test and the later ones
    // can write normally.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(threw);
    // The old bytes are untouched, no temporary file is left, and the object still reads the old K
    // and no L.
    EXPECT_EQ(readFile(path("a.ini")), old);
    EXPECT_EQ(folderEntries(), std::set<std::string>{"a.ini"});
    EXPECT_EQ(ini.readString("S", "K", ""), "old");
    EXPECT_EQ(ini.readString("S", "L", "absent"), "absent");
}

std::string utf16Le(std::string_view ascii) {
    std::string out = "\xFF\xFE";
    for (const char c : ascii) out += std::string{c, '\0'};
    return out;
}

// Like utf16Le, but with the big-endian mark and the zero byte before each ASCII character.
std::string utf16Be(std::string_view ascii) {
    std::string out = "\xFE\xFF";
    for (const char c : ascii) out += std::string{'\0', c};
    return out;
}

TEST_F(IniFileTest, WriteIntoAnyEncodingKeepsTheLinesAndWritesUtf8WithCrLf) {
    const std::string expected =
        "; about this file\r\n"
        "\r\n"
        "[S]\r\n"
        "A=1\r\n"
        "K=new\r\n"
        "; inside\r\n"
        "   \r\n"
        "[T]\r\n"
        "B=2\r\n";
    const std::string lf = "; about this file\n\n[S]\nA=1\nK=old\n; inside\n   \n[T]\nB=2\n";
    std::string cr = lf, crlf;
    std::replace(cr.begin(), cr.end(), '\n', '\r');
    for (const char c : lf) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* form;
        std::string bytes;
    } forms[] = {
        {"UTF-8, LF", lf},
        {"UTF-8, CR", cr},
        {"UTF-8 with a mark, CR LF", "\xEF\xBB\xBF" + crlf},
        {"UTF-16 LE, CR LF", utf16Le(crlf)},
        {"UTF-16 BE, CR", utf16Be(cr)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        writeFile(path("a.ini"), f.bytes);
        IniFile ini(path("a.ini"));
        EXPECT_EQ(ini.readString("S", "K", ""), "old");
        // Whatever form was read, UTF-16 in either byte order or lone CR ends included, the file
        // becomes UTF-8 without a mark and with CR LF, comment and space-only lines kept.
        ini.writeString("S", "K", "new");
        EXPECT_EQ(readFile(path("a.ini")), expected);
    }
}

TEST_F(IniFileTest, WriteKeepsLongRunsOfOtherLines) {
    std::string content = "[S]\r\nA=1\r\n";
    // One note every ten lines, so [S] spans 100000 mostly blank lines; [T] then holds 1000
    // space-only lines.
    for (int i = 0; i < 100000; ++i) content += i % 10 == 0 ? "; note\r\n" : "\r\n";
    content += "[T]\r\n";
    for (int i = 0; i < 1000; ++i) content += " \r\n";
    writeFile(path("a.ini"), content);
    // Two separate objects, so the second write reads the file as the first one left it.
    IniFile(path("a.ini")).writeStrings("T", {{"B", "2"}});
    IniFile(path("a.ini")).writeStrings("S", {{"C", "3"}});
    std::string expected = content;
    // After the section's last comment, before its blank lines; a section of blank lines only
    // takes the key at its top.
    const std::size_t lastNote = expected.rfind("; note\r\n");
    // 8 is the length of '; note' with its CR LF, so C=3 goes right after the last note.
    expected.insert(lastNote + 8, "C=3\r\n");
    expected.replace(expected.find("[T]\r\n"), 5, "[T]\r\nB=2\r\n");
    // Compared whole: a line-by-line difference of 100,000 lines would take gigabytes.
    EXPECT_TRUE(readFile(path("a.ini")) == expected);
}

TEST_F(IniFileTest, WriteDoesNotReplaceAFileThatIsNoText) {
    // A NUL byte, a line of over 9000 characters, and UTF-16 LE text ending in a lone surrogate
    // unit; none reads as text, and each write must be refused.
    const std::string cases[] = {
        "[S]\r\nK=1\r\n\0junk"s,
        "[S]\r\nK=" + std::string(9000, 'x') + "\r\n",
        utf16Le("[S]\r\n") + "\x00\xD8"s,
    };
    for (const std::string& content : cases) {
        SCOPED_TRACE(content.substr(0, 20));
        writeFile(path("a.ini"), content);
        IniFile ini(path("a.ini"));
        expectUnableToWrite(ini);
        // The file keeps its exact bytes, and no temporary file is left beside it.
        EXPECT_EQ(readFile(path("a.ini")), content);
        EXPECT_EQ(folderEntries(), std::set<std::string>{"a.ini"});
    }
}

TEST_F(IniFileTest, WriteIntoAPipeOrDeviceDoesNotReadIt) {
    // A pipe: reading it first would wait for a writer that never comes.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    std::string received;
    // Opening a FIFO for reading blocks until a writer opens it, so the reader runs on its own
    // thread while the test writes.
    std::thread reader([&] {
        std::ifstream in(path("pipe"), std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    bool written = false;
    try {
        // The writer's open pairs with the reader's; the three lines arrive as one stream, and the
        // reader ends when the writer closes.
        IniFile(path("pipe")).writeStrings("S", {{"K", "v"}, {"L", "w"}});
        written = true;
    } catch (const Error& e) {
        ADD_FAILURE() << e.what();
        std::ofstream(path("pipe"), std::ios::binary).close();  // lets the reader end
    }
    reader.join();
    // received is checked only after a write that succeeded, since on failure the reader saw just
    // an empty stream.
    if (written) {
        EXPECT_EQ(received, "[S]\r\nK=v\r\nL=w\r\n");
    }

    // A device without end: reading it first would never finish.
    EXPECT_NO_THROW(IniFile("/dev/zero").writeString("S", "K", "v"));
}

}  // namespace
}  // namespace morvane
