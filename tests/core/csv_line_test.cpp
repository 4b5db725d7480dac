// The quote splitter of one comma-separated line and the chunked line reader: the two pieces the
// provider import reads its file with.
#include "core/csv_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/text_lines.h"

namespace morvane {
namespace {

using namespace std::string_literals;
using Cells = std::vector<std::string>;
using Lines = std::vector<std::string>;

// One splitting case. cells is the exact result, so an empty line must give one empty cell, not
// none.
struct SplitCase {
    const char* what;
    std::string line;
    std::optional<Cells> cells;  ///< nullopt: a quoted cell without its closing quote
};

// A cell is quoted only when its first byte is a quote. Inside it a doubled quote becomes one, and
// text after the closing quote is kept as written up to the next comma, so "a"b"c,d gives ab"c. A
// quote that is not the first byte is plain text. One quoted cell still open at the line's end
// makes the whole result nullopt, even when earlier cells were complete.
TEST(CsvLine, SplitsCellsByTheQuoteRules) {
    const std::vector<SplitCase> cases = {
        {"empty line is one empty cell", "", Cells{""}},
        {"plain cells", "a,b,c", Cells{"a", "b", "c"}},
        {"empty cells between commas", ",,", Cells{"", "", ""}},
        {"comma at the end adds an empty cell", "a,", Cells{"a", ""}},
        {"blanks are kept", " a , b ", Cells{" a ", " b "}},
        {"quoted cell holds commas", "\"a,b\",c", Cells{"a,b", "c"}},
        {"doubled quote is one quote", "\"say \"\"hi\"\"\"", Cells{"say \"hi\""}},
        {"empty quoted cell", "\"\",x", Cells{"", "x"}},
        {"only a doubled quote", "\"\"\"\"", Cells{"\""}},
        {"text after the closing quote is kept as written", "\"a\"b\"c,d", Cells{"ab\"c", "d"}},
        {"blank before a quote makes the cell plain", " \"a,b\"", Cells{" \"a", "b\""}},
        {"quote inside a plain cell is text", "a\"b,c", Cells{"a\"b", "c"}},
        {"quoted cell last, then comma", "x,\"y\",", Cells{"x", "y", ""}},
        {"bytes beyond ASCII pass", "caf\xE9,\xC3\xA9", Cells{"caf\xE9", "\xC3\xA9"}},
        {"opening quote alone", "\"", std::nullopt},
        {"quote not closed", "a,\"b,c", std::nullopt},
        {"doubled quote at the end does not close", "\"ab\"\"", std::nullopt},
        {"a closed cell before an open one", "\"a\",\"b", std::nullopt},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(splitCsvLine(c.line), c.cells);
    }
}

TEST(CsvLine, CellsOfAnyLengthEndAtTheirCommaWhereverItFalls) {
    // Lines long enough for the search by words, with commas at every offset within a word and
    // bytes beyond ASCII (0xAC differs from a comma in its top bit only) around them.
    for (size_t length = 0; length <= 40; ++length) {
        // step moves the commas. With step 1 every byte is a comma; with step 11 one falls every
        // eleventh byte. Across lengths 0 to 40 this puts commas at every offset.
        for (size_t step = 1; step <= 11; ++step) {
            std::string line;
            // The list starts with one empty cell, so an empty line expects one empty cell, and
            // each comma opens a new one.
            Cells expected{""};
            for (size_t i = 0; i < length; ++i) {
                // For example, step 3 and length 7 put commas at offsets 2 and 5, giving the three
                // cells of bytes 0-1, 3-4 and 6.
                if (i % step == step - 1) {
                    line += ',';
                    expected.emplace_back();
                } else {
                    // Offsets divisible by 3 get 0xAC and the rest a letter, so for most steps
                    // that byte stands right before or right after a comma.
                    const char c = i % 3 == 0 ? '\xAC' : static_cast<char>('a' + i % 26);
                    line += c;
                    expected.back() += c;
                }
            }
            SCOPED_TRACE(line);
            EXPECT_EQ(splitCsvLine(line), std::optional<Cells>(expected));
        }
    }
}

// CsvLineCells reads one line cell by cell through next. next returns Cell with the cell in its
// argument, End after the last cell, and UnbalancedQuote when a quoted cell stays open.
TEST(CsvLine, CellReaderServesLineAfterLineAndStopsAtAnOpenQuote) {
    CsvLineCells reader;
    std::string_view cell;
    // A quoted cell's text lives in the reader: each line's cells are read before the next line.
    const std::vector<std::pair<std::string, Cells>> lines = {
        {"\"long quoted cell, with a comma\",1", {"long quoted cell, with a comma", "1"}},
        {"\"q\",2", {"q", "2"}},
        {"plain", {"plain"}},
    };
    // reset starts each line on the same reader, and got copies every view before the next call to
    // next.
    for (const auto& [line, expected] : lines) {
        SCOPED_TRACE(line);
        reader.reset(line);
        Cells got;
        while (reader.next(cell) == CsvLineCells::Next::Cell) got.emplace_back(cell);
        EXPECT_EQ(got, expected);
        EXPECT_EQ(reader.next(cell), CsvLineCells::Next::End) << "the end stays the end";
    }

    // After the plain cell a, the open quote is reported once; no partial cell is given and End
    // follows.
    reader.reset("a,\"b");
    ASSERT_EQ(reader.next(cell), CsvLineCells::Next::Cell);
    EXPECT_EQ(cell, "a");
    EXPECT_EQ(reader.next(cell), CsvLineCells::Next::UnbalancedQuote);
    EXPECT_EQ(reader.next(cell), CsvLineCells::Next::End) << "nothing more is read of the line";
}

/// Reads lines as records, a quoted cell open at a line's end going on in the next line; each line
/// comes with the line end that closed it. nullopt when a quoted cell is open at the end.
std::optional<Cells> readRecord(const std::vector<std::pair<std::string, std::string>>& lines) {
    CsvRecordCells reader;
    Cells cells;
    std::string_view cell;
    // Whether the previous line ended inside a quoted cell; this decides between continueQuoted
    // and reset for the next line.
    bool open = false;
    // The previous line's end, which continueQuoted puts into the cell text between the two lines'
    // parts.
    std::string_view lastEnd;
    for (const auto& [line, end] : lines) {
        if (open) {
            // Carrying the previous end into the cell keeps CR LF, CR or LF exactly as they stood
            // in the file.
            reader.continueQuoted(lastEnd, line);
        } else {
            reader.reset(line);
        }
        CsvRecordCells::Next next;
        while ((next = reader.next(cell)) == CsvRecordCells::Next::Cell) cells.emplace_back(cell);
        // Any answer but Cell ends the line; only UnbalancedQuote carries the record into the next
        // line.
        open = next == CsvRecordCells::Next::UnbalancedQuote;
        lastEnd = end;
    }
    // A quoted cell still open after the last line spoils the whole record, whatever cells were
    // already read.
    if (open) return std::nullopt;
    return cells;
}

// Each line comes with the end that followed it. The last line's end is never used, since nothing
// continues after it.
struct RecordCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> lines;  ///< each line and its line end
    std::optional<Cells> cells;
};

TEST(CsvLine, InRecordsAQuotedCellGoesOnOverLinesAndBlanksAroundItAreDropped) {
    // Unlike single lines, records drop blanks before an opening quote and around a closing quote,
    // while a cell of only blanks, or one starting with plain text, stays as written. Text after
    // the closing quote loses its blanks but keeps its quotes: "a" b "c" ,d gives ab"c" and d. In
    // "a"" the doubled quote is a quote character, so the cell stays open until the next line's
    // lone quote closes it after the LF.
    const std::vector<RecordCase> cases = {
        {"LF in quotes", {{"\"a", "\n"}, {"b\"", ""}}, Cells{"a\nb"}},
        {"each line end kept as read, an empty line included",
         {{"1,\"a", "\r\n"}, {"", "\r"}, {"b\"\"c\",2", "\n"}},
         Cells{"1", "a\r\n\rb\"c", "2"}},
        {"still open at the end", {{"\"a,", "\n"}, {"b", ""}}, std::nullopt},
        {"a doubled quote at a line's end stays open", {{"\"a\"\"", "\n"}, {"\"", ""}}, Cells{"a\"\n"}},
        {"blanks around quotes dropped, in plain cells kept",
         {{"  \"a,b\"  , c ", ""}},
         Cells{"a,b", " c "}},
        {"text after the closing quote without its blanks", {{"\"a\" b \"c\" ,d", ""}}, Cells{"ab\"c\"", "d"}},
        {"blanks alone are a cell", {{"  ,\t", ""}}, Cells{"  ", "\t"}},
        {"blank before plain text then a quote", {{" x \"y\"", ""}}, Cells{" x \"y\""}},
        {"blanks in quotes on the next line kept", {{"\"a", "\n"}, {" b\"  ", ""}}, Cells{"a\n b"}},
    };
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(readRecord(c.lines), c.cells);
    }
}

/// Feeds a text to the reader in reads of at most `piece` bytes and records what it hands on.
class Recorder : public ChunkedLineHandler {
public:
    // piece caps what each read call returns, so the reader must cope with reads shorter than it
    // asked for.
    Recorder(std::string bytes, std::size_t piece) : m_bytes(std::move(bytes)), m_piece(piece) {}

    std::size_t read(char* dst, std::size_t n) override {
        // Gives the smallest of the room asked for, the piece size and the bytes left, and 0 once
        // all bytes are out.
        const std::size_t got = std::min({n, m_piece, m_bytes.size() - m_pos});
        std::copy_n(m_bytes.data() + m_pos, got, dst);
        m_pos += got;
        return got;
    }
    // Calls are counted so tests can require exactly one start; the encoding and the bytes shown
    // are kept for checking.
    void start(TextEncoding encoding, std::string_view firstBytes) override {
        ++starts;
        this->encoding = encoding;
        first = std::string(firstBytes);
    }
    // Checks that start came first and that line numbers run from 1 with no gap. With reader set,
    // it asks for the end of the line just handed on. throwAtLine makes the handler throw at a
    // chosen line.
    void line(std::string_view text, std::size_t number) override {
        EXPECT_EQ(starts, 1) << "start comes before the lines";
        EXPECT_EQ(number, lines.size() + 1);
        lines.emplace_back(text);
        if (reader) ends.emplace_back(reader->lineEnd());
        if (throwAtLine == number) throw std::runtime_error("stop");
    }
    // A partial line carries the number it will have once finished, one past the lines already
    // handed on.
    void lineSoFar(std::string_view text, std::size_t number) override {
        EXPECT_EQ(number, lines.size() + 1);
        parts.emplace_back(text);
    }
    // Progress may never go back. Answering false once stopAfterChunks chunks are recorded asks
    // the reader to stop; SIZE_MAX never does.
    bool chunkRead(std::size_t consumed) override {
        EXPECT_GE(consumed, m_lastConsumed);
        m_lastConsumed = consumed;
        progress.push_back(consumed);
        return progress.size() < stopAfterChunks;
    }

    const ChunkedLineReader* reader = nullptr;  ///< set: the line ends are recorded
    Lines ends;
    // Partial lines from lineSoFar, in the order they came.
    Lines parts;
    int starts = 0;
    TextEncoding encoding = TextEncoding::Utf8;
    std::string first;
    Lines lines;
    std::vector<std::size_t> progress;
    std::size_t stopAfterChunks = SIZE_MAX;
    // The line number at which line throws; 0 never matches, since numbering starts at 1.
    std::size_t throwAtLine = 0;

private:
    std::string m_bytes;
    std::size_t m_piece;
    // Bytes already given out by read.
    std::size_t m_pos = 0;
    // The last consumed count, kept to check that progress only grows.
    std::size_t m_lastConsumed = 0;
};

// One reading case. The defaults describe a fault-free UTF-8 read with a 16-byte line limit.
struct ReadCase {
    const char* what;
    std::string bytes;
    Lines lines;  ///< the lines handed on (before a fault, if any)
    std::optional<TextFault::Kind> fault = std::nullopt;
    std::size_t faultLine = 0;
    std::size_t lineCount = SIZE_MAX;  ///< lines ended; SIZE_MAX: as many as handed on
    TextEncoding encoding = TextEncoding::Utf8;
    std::size_t maxLine = 16;
};

TEST(ChunkedLineReader, SplitsLinesInEveryChunkSize) {
    const std::vector<ReadCase> cases = {
        {"nothing", "", {}},
        {"one line without an end", "a", {"a"}},
        {"LF", "ab\ncd\n", {"ab", "cd"}},
        {"CR LF", "ab\r\ncd\r\n", {"ab", "cd"}},
        {"CR", "ab\rcd\r", {"ab", "cd"}},
        {"mixed ends", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"CR before CR LF is a line end of its own", "a\r\r\nb", {"a", "", "b"}},
        {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
        {"blank lines are handed on", "\n\nx", {"", "", "x"}},
        {"UTF-8 mark dropped",
         "\xEF\xBB\xBFh,i\r\n1,2",
         {"h,i", "1,2"},
         {},
         0,
         SIZE_MAX,
         TextEncoding::Utf8WithMark},
        {"UTF-8 mark alone", "\xEF\xBB\xBF", {}, {}, 0, SIZE_MAX, TextEncoding::Utf8WithMark},
        {"half a mark is text", "\xEF\xBB", {"\xEF\xBB"}},
        {"UTF-16 LE is named, not decoded",
         "\xFF\xFEz",
         {"\xFF\xFEz"},
         {},
         0,
         SIZE_MAX,
         TextEncoding::Utf16Le},
        {"UTF-16 BE is named, not decoded", "\xFE\xFF", {"\xFE\xFF"}, {}, 0, SIZE_MAX, TextEncoding::Utf16Be},
        {"quotes do not join lines", "\"a\nb\"", {"\"a", "b\""}},
        {"a line at the limit", std::string(16, 'x') + "\ny", {std::string(16, 'x'), "y"}},
        {"a line over the limit",
         "ok\n" + std::string(17, 'x') + "\nz",
         {"ok"},
         TextFault::Kind::LineTooLong,
         2},
        {"a last line over the limit",
         "ok\n" + std::string(17, 'x'),
         {"ok"},
         TextFault::Kind::LineTooLong,
         2},
        {"NUL in a line", "ok\na\0b\nc"s, {"ok"}, TextFault::Kind::Binary, 2, 2},
        {"NUL in the last line", "ok\nab\0"s, {"ok"}, TextFault::Kind::Binary, 2, 2},
        {"a line held over chunks, ended by CR LF",
         std::string(12, 'x') + "\r\ny",
         {std::string(12, 'x'), "y"}},
        {"NUL early in a line held over chunks", "ok\nab\0"s + std::string(10, 'x') + "\nc", {"ok"},
         TextFault::Kind::Binary, 2, 2},
        {"NUL in a line over the limit",
         "ok\n\0"s + std::string(20, 'x'),
         {"ok"},
         TextFault::Kind::Binary,
         2,
         1},
    };
    // Chunk sizes run from 1 byte up to more than any input here, so line ends, marks and NULs
    // each fall across a chunk boundary at some size.
    for (const ReadCase& c : cases) {
        for (const std::size_t chunk :
             {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{7}, std::size_t{64}}) {
            for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, SIZE_MAX}) {
                // A line over the limit is found once more than the limit is held: within a chunk
                // of at least the limit's size when read in short pieces.
                SCOPED_TRACE(std::string(c.what) + ", chunk " + std::to_string(chunk) + ", piece " +
                             std::to_string(piece));
                Recorder recorder(c.bytes, piece);
                ChunkedLineReader reader(chunk, c.maxLine);
                const ChunkedLineReader::End end = reader.run(recorder);
                EXPECT_EQ(recorder.lines, c.lines);
                EXPECT_EQ(recorder.starts, 1);
                EXPECT_EQ(recorder.encoding, c.encoding);
                // Where the case gives no count, the reader must count exactly the lines handed
                // on.
                EXPECT_EQ(reader.lineCount(), c.lineCount == SIZE_MAX ? c.lines.size() : c.lineCount);
                if (c.fault) {
                    EXPECT_EQ(end, ChunkedLineReader::End::Fault);
                    ASSERT_TRUE(reader.fault());
                    EXPECT_EQ(reader.fault()->kind, *c.fault);
                    EXPECT_EQ(reader.fault()->line, c.faultLine);
                    // Only the length fault carries the limit that was passed.
                    if (*c.fault == TextFault::Kind::LineTooLong) {
                        EXPECT_EQ(reader.fault()->limit, c.maxLine);
                    }
                } else {
                    EXPECT_EQ(end, ChunkedLineReader::End::Finished);
                    EXPECT_FALSE(reader.fault());
                }
            }
        }
    }
}

// lineEnd, asked during line, gives the bytes that ended that line: CR LF stays whole even with
// 1-byte chunks. It is empty for a last line that has no end, and no empty line follows a final
// end.
TEST(ChunkedLineReader, TellsEachLineEndAsReadInEveryChunkSize) {
    const std::vector<std::pair<std::string, Lines>> cases = {
        {"a\r\nb\rc\nd", {"\r\n", "\r", "\n", ""}},
        {"\r\n\r\r\n", {"\r\n", "\r", "\r\n"}},
        {std::string(10, 'x') + "\r\ny\r", {"\r\n", "\r"}},
    };
    for (const auto& [bytes, ends] : cases) {
        for (const std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{64}}) {
            SCOPED_TRACE(testing::PrintToString(bytes) + ", chunk " + std::to_string(chunk));
            Recorder recorder(bytes, SIZE_MAX);
            ChunkedLineReader reader(chunk, 16);
            recorder.reader = &reader;
            EXPECT_EQ(reader.run(recorder), ChunkedLineReader::End::Finished);
            EXPECT_EQ(recorder.ends, ends);
        }
    }
}

// With 4-byte chunks the unfinished line is handed on after each chunk ending inside it:
// abcdefghij gives abcd, then abcdefgh. In abc CR LF d the first chunk ends on the CR, and abc is
// handed on without it. After a NUL the part stops at ab and nothing further comes.
TEST(ChunkedLineReader, HandsOnTheLineSoFarAfterEachChunkThatEndsWithinIt) {
    struct Case {
        std::string bytes;
        Lines parts;
    };
    const std::vector<Case> cases = {
        {"abcdefghij\nk", {"abcd", "abcdefgh", "k"}},
        {"ab\ncd\n", {"c"}},
        {"abc\r\nd", {"abc", "d"}},
        {"ok\nab\0cdefg\n"s, {"a", "ab"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        Recorder recorder(c.bytes, SIZE_MAX);
        ChunkedLineReader(4, 16).run(recorder);
        EXPECT_EQ(recorder.parts, c.parts);
    }
}

// start sees the first chunk as read, mark included, while the lines come without the mark. For
// these 12 bytes, progress reports 4, 8 and 12 consumed.
TEST(ChunkedLineReader, StartSeesTheFirstBytesAndProgressFollowsEachChunkButTheLast) {
    Recorder recorder(
        "\xEF\xBB\xBF"
        "ab\ncd\nef\n",
        SIZE_MAX);
    ChunkedLineReader reader(4, 16);
    EXPECT_EQ(reader.run(recorder), ChunkedLineReader::End::Finished);
    EXPECT_EQ(recorder.first,
              "\xEF\xBB\xBF"
              "a")
        << "the whole first chunk, mark included";
    EXPECT_EQ(recorder.lines, (Lines{"ab", "cd", "ef"}));
    EXPECT_EQ(recorder.progress, (std::vector<std::size_t>{4, 8, 12}));

    // Fewer than three bytes: start waits for the end of the bytes, and no chunk reports progress.
    Recorder tiny("ab", 1);
    // Read one byte at a time, the two bytes never fill a 4-byte chunk, so no progress is
    // reported.
    EXPECT_EQ(ChunkedLineReader(4, 16).run(tiny), ChunkedLineReader::End::Finished);
    EXPECT_EQ(tiny.first, "ab");
    EXPECT_EQ(tiny.lines, Lines{"ab"});
    EXPECT_TRUE(tiny.progress.empty());
}

// A false from chunkRead ends the run as Stopped after that chunk's finished lines. The first
// chunk, ab LF c, hands on only ab, and the c held over is not counted.
TEST(ChunkedLineReader, StopsWhenAskedOrWhenTheHandlerThrows) {
    Recorder stopped("ab\ncd\nef\ngh", SIZE_MAX);
    stopped.stopAfterChunks = 1;
    ChunkedLineReader reader(4, 16);
    EXPECT_EQ(reader.run(stopped), ChunkedLineReader::End::Stopped);
    EXPECT_EQ(stopped.lines, Lines{"ab"});
    EXPECT_EQ(reader.lineCount(), 1u);

    Recorder throwing("ab\ncd\nef", SIZE_MAX);
    throwing.throwAtLine = 2;
    // An exception from line leaves run as the same type, and the line it was thrown in is already
    // counted.
    EXPECT_THROW(reader.run(throwing), std::runtime_error);
    EXPECT_EQ(reader.lineCount(), 2u) << "the line handed on counts";

    // The same reader runs again from the start.
    Recorder again("x\ny", SIZE_MAX);
    // The line count restarts with the new run rather than adding to the earlier ones.
    EXPECT_EQ(reader.run(again), ChunkedLineReader::End::Finished);
    EXPECT_EQ(again.lines, (Lines{"x", "y"}));
    EXPECT_EQ(reader.lineCount(), 2u);
}

}  // namespace
}  // namespace morvane
