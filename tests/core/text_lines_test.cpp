/*
 * These tests check the text line reader. A table of split cases goes to TextLineSplitter whole,
 * byte by byte and in pieces of three, and also to splitTextLines, and each run must give the same
 * lines, fault and encoding. The fault reason texts are checked word for word. A fixture makes a
 * temporary folder for each test and reads the files it writes there through readTextLines. Those
 * tests cover non-regular files, the file and line limits, and a handler that throws.
 */
#include "core/text_lines.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using Kind = TextFault::Kind;
using Lines = std::vector<std::string>;

struct SplitCase {
    const char* what;
    std::string bytes;
    Lines lines;  ///< the lines handed on (before a fault, if any)
    std::optional<Kind> fault = std::nullopt;
    std::size_t faultLine = 0;
    TextEncoding encoding = TextEncoding::Utf8;
    TextLimits limits = {};
};

// Sets only the line limit. The file limit stays at 16 << 20 = 16777216 bytes, so no case using
// this helper can reach it.
TextLimits smallLines(std::size_t bytes) {
    return {bytes, std::size_t{16} << 20};
}

std::vector<SplitCase> splitCases() {
    // le and be are the two UTF-16 byte-order marks put in front of the UTF-16 cases.
    const std::string le = "\xFF\xFE"s, be = "\xFE\xFF"s;
    return {
        {"nothing", "", {}},
        {"one line without an end", "a", {"a"}},
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF", "a\r\nb\r\n", {"a", "b"}},
        {"CR", "a\rb\r", {"a", "b"}},
        {"mixed ends", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"CR before CR LF is a line end of its own", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"blank lines stay", "\n\n", {"", ""}},
        {"only CRs", "\r\r\r", {"", "", ""}},
        {"UTF-8 mark dropped", "\xEF\xBB\xBFPop=1\r\n", {"Pop=1"}, {}, 0, TextEncoding::Utf8WithMark},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", {}, {}, 0, TextEncoding::Utf8WithMark},
        {"half a mark is text", "\xEF\xBB", {"\xEF\xBB"}},
        {"a mark past the start is text", "x\xEF\xBB\xBF", {"x\xEF\xBB\xBF"}},
        {"single-byte code page passes unchanged", "caf\xE9\n", {"caf\xE9"}},
        {"UTF-16 LE", le + "a\0\r\0\n\0b\0"s, {"a", "b"}, {}, 0, TextEncoding::Utf16Le},
        {"UTF-16 BE with CR", be + "\0a\0\r\0b"s, {"a", "b"}, {}, 0, TextEncoding::Utf16Be},
        {"UTF-16 to 2, 3 and 4 byte UTF-8",
         le + "\xE9\0\xAC\x20\x3D\xD8\x00\xDE"s,
         {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
         {},
         0,
         TextEncoding::Utf16Le},
        {"UTF-16 BE pair", be + "\xD8\x3D\xDE\x00\0\n"s, {"\xF0\x9F\x98\x80"}, {}, 0, TextEncoding::Utf16Be},
        {"UTF-16 mark alone", le, {}, {}, 0, TextEncoding::Utf16Le},
        {"NUL in UTF-8", "a\nb\0c\n"s, {"a"}, Kind::Binary, 2},
        {"UTF-16 without a mark holds NULs", "a\0b\0"s, {}, Kind::Binary, 1},
        {"UTF-32 mark reads as UTF-16 NUL",
         "\xFF\xFE\0\0a\0\0\0"s,
         {},
         Kind::Binary,
         1,
         TextEncoding::Utf16Le},
        {"UTF-16 NUL", le + "a\0\n\0\0\0"s, {"a"}, Kind::Binary, 2, TextEncoding::Utf16Le},
        {"UTF-16 odd byte count", le + "a\0\n\0b"s, {"a"}, Kind::Binary, 2, TextEncoding::Utf16Le},
        {"UTF-16 high surrogate at the end", le + "\x3D\xD8"s, {}, Kind::Binary, 1, TextEncoding::Utf16Le},
        {"UTF-16 high surrogate before a letter",
         le + "\x3D\xD8"
              "a\0"s,
         {},
         Kind::Binary,
         1,
         TextEncoding::Utf16Le},
        {"UTF-16 low surrogate alone",
         le + "a\0\n\0\x00\xDE"s,
         {"a"},
         Kind::Binary,
         2,
         TextEncoding::Utf16Le},
        {"line at the limit", "abcd\nabcd", {"abcd", "abcd"}, {}, 0, TextEncoding::Utf8, smallLines(4)},
        {"line over the limit",
         "abcd\nabcde\nx",
         {"abcd"},
         Kind::LineTooLong,
         2,
         TextEncoding::Utf8,
         smallLines(4)},
        {"line ends do not count", "abcd\r\n", {"abcd"}, {}, 0, TextEncoding::Utf8, smallLines(4)},
        {"UTF-16 line counted in UTF-8 bytes",
         le + "\xE9\0\xE9\0"s,
         {},
         Kind::LineTooLong,
         1,
         TextEncoding::Utf16Le,
         smallLines(3)},
        {"file at the limit", "abcde", {"abcde"}, {}, 0, TextEncoding::Utf8, {100, 5}},
        {"file over the limit", "abcdef", {}, Kind::TooLarge, 0, TextEncoding::Utf8, {100, 5}},
    };
}

struct SplitOutcome {
    Lines lines;
    std::optional<TextFault> fault;
    TextEncoding encoding;
};

// Feeding stops at the first feed that returns false, and finish runs only if every feed
// succeeded. substr shortens the last piece to what is left. With piece larger than the input, all
// bytes go in one feed. Empty input gets no feed, only finish.
SplitOutcome splitInPieces(const std::string& bytes, const TextLimits& limits, std::size_t piece) {
    SplitOutcome out;
    TextLineSplitter splitter(limits, [&out](std::string_view line) { out.lines.emplace_back(line); });
    bool going = true;
    for (std::size_t i = 0; going && i < bytes.size(); i += piece)
        going = splitter.feed(bytes.substr(i, piece));
    if (going) splitter.finish();
    out.fault = splitter.fault();
    out.encoding = splitter.encoding();
    return out;
}

TEST(TextLines, SplitsEveryEncodingAndLineEndInAnyPieces) {
    for (const SplitCase& c : splitCases()) {
        // Whole, byte by byte and in pieces of three: a mark, a CR LF or a UTF-16 unit may be cut
        // between two reads.
        for (const std::size_t piece : {c.bytes.size() + 1, std::size_t{1}, std::size_t{3}}) {
            SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
            const SplitOutcome out = splitInPieces(c.bytes, c.limits, piece);
            EXPECT_EQ(out.lines, c.lines);
            // An ASSERT here, so the dereference of out.fault below only happens when both sides
            // agree a fault exists.
            ASSERT_EQ(out.fault.has_value(), c.fault.has_value());
            if (c.fault) {
                EXPECT_EQ(out.fault->kind, *c.fault);
                EXPECT_EQ(out.fault->line, c.faultLine);
            }
            // For TooLarge cases the reported encoding is not compared.
            if (c.fault != Kind::TooLarge) {
                EXPECT_EQ(out.encoding, c.encoding);
            }
        }
    }
}

// Only whether a fault occurred is compared here, not its kind, line or the encoding.
TEST(TextLines, SplitTextLinesMatchesTheSplitter) {
    for (const SplitCase& c : splitCases()) {
        SCOPED_TRACE(c.what);
        const SplitText split = splitTextLines(c.bytes, c.limits);
        EXPECT_EQ(split.lines, c.lines);
        EXPECT_EQ(split.fault.has_value(), c.fault.has_value());
    }
}

// The TextFault fields in brace order are kind, line, limit and error number. Binary does not name
// its line, LineTooLong names the line and the limit, and Unreadable adds the system text for its
// error number. A limit of 16 << 20 reads as 16 MiB, while 1000 stays in bytes.
TEST(TextLines, ReasonsNameTheFaultAndItsLine) {
    const struct {
        TextFault fault;
        std::string reason;
    } cases[] = {
        {{Kind::Binary, 3}, "it holds binary data"},
        {{Kind::LineTooLong, 3, 8192}, "line 3 is longer than 8192 bytes"},
        {{Kind::TooLarge, 0, std::size_t{16} << 20}, "it is larger than 16 MiB"},
        {{Kind::TooLarge, 0, 1000}, "it is larger than 1000 bytes"},
        {{Kind::Folder}, "it is a folder"},
        {{Kind::NotAFile}, "it is not a regular file"},
        {{Kind::Missing}, "it does not exist"},
        {{Kind::Unreadable, 0, 0, EACCES}, "it cannot be read (Permission denied)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.fault.reason(), c.reason);
}

class TextFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "text_lines_test_XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer itself, so pattern then holds the folder
        // actually made. The ASSERT ends the test if no folder could be made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    void writeFile(const std::string& name, const std::string& content) const {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before any read.
        std::ofstream(path(name), std::ios::binary) << content;
    }
    // Collects every line the handler gets and returns them with the fault from readTextLines. The
    // limits default to the defaults of TextLimits.
    static std::pair<Lines, std::optional<TextFault>> read(const std::string& file,
                                                           const TextLimits& limits = {}) {
        Lines lines;
        auto fault =
            readTextLines(file, limits, [&lines](std::string_view line) { lines.emplace_back(line); });
        return {lines, fault};
    }

    fs::path m_dir;
};

TEST_F(TextFileTest, ReadsARegularFileAcrossManyReads) {
    // Lines of 7 bytes and CR LF ends: some CR LF pairs fall across the reader's 64 KiB blocks.
    std::string content = "\xEF\xBB\xBF";
    // Each line is 7 bytes of text plus CR LF. The mark and the lines make 3 + 40000 * 9 = 360003
    // bytes, and since 65536 is not a multiple of 9, block ends land at differing places in the
    // lines.
    for (int i = 0; i < 40000; ++i) content += "line" + std::to_string(i % 100 + 100) + "\r\n";
    writeFile("big.txt", content);
    const auto [lines, fault] = read(path("big.txt"));
    EXPECT_FALSE(fault);
    ASSERT_EQ(lines.size(), 40000u);
    for (std::size_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(lines[i], "line" + std::to_string(i % 100 + 100));
}

TEST_F(TextFileTest, OnlyARegularFileIsRead) {
    fs::create_directory(path("folder"));
    // A path below a regular file cannot be opened (the system reports that a path part is not a
    // folder). That case must come back as Unreadable, not Missing.
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    writeFile("plain", "x");
    const struct {
        std::string file;
        Kind kind;
    } cases[] = {
        {path("missing"), Kind::Missing}, {path("folder"), Kind::Folder},
        {path("fifo"), Kind::NotAFile},  // would block an open for reading until a writer came
        {"/dev/zero", Kind::NotAFile},   // would never end
        {"/dev/null", Kind::NotAFile},    {path("plain") + "/below", Kind::Unreadable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto [lines, fault] = read(c.file);
        EXPECT_TRUE(lines.empty());
        ASSERT_TRUE(fault);
        EXPECT_EQ(fault->kind, c.kind);
    }
}

TEST_F(TextFileTest, ALargeFileIsRefusedBeforeItIsRead) {
    // A sparse file: its size is known at once, nothing of it needs reading.
    { std::ofstream(path("huge"), std::ios::binary) << "a\n"; }
    // 1 << 26 bytes is 64 MiB, beyond the default 16 MiB file limit. No line may reach the
    // handler.
    fs::resize_file(path("huge"), std::size_t{1} << 26);
    const auto [lines, fault] = read(path("huge"));
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, Kind::TooLarge);
    EXPECT_EQ(fault->reason(), "it is larger than 16 MiB");
}

TEST_F(TextFileTest, AFileWithoutLineEndsStopsAtTheLineLimit) {
    // 1 << 20 bytes with no line end. The default line limit is 8192 bytes, so the first line
    // fails and no line is handed on.
    writeFile("one-line", std::string(1 << 20, 'x'));
    const auto [lines, fault] = read(path("one-line"));
    EXPECT_TRUE(lines.empty());
    ASSERT_TRUE(fault);
    EXPECT_EQ(fault->kind, Kind::LineTooLong);
    EXPECT_EQ(fault->reason(), "line 1 is longer than 8192 bytes");
}

TEST_F(TextFileTest, AHandlerMayStopTheRead) {
    writeFile("lines", "a\nb\nc\n");
    Lines seen;
    // The exception from the handler must leave readTextLines unchanged. "c" is never seen, so
    // reading stops at the throw.
    EXPECT_THROW(readTextLines(path("lines"), {},
                               [&seen](std::string_view line) {
                                   seen.emplace_back(line);
                                   if (line == "b") throw std::runtime_error("stop");
                               }),
                 std::runtime_error);
    EXPECT_EQ(seen, (Lines{"a", "b"}));
}

}  // namespace
}  // namespace morvane
