#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace morvane {

/// The bounds of one text read: a file that breaks one is refused before more of it is read.
struct TextLimits {
    std::size_t maxLineBytes = 8192;       ///< longest line in UTF-8 bytes, without its line end
    std::size_t maxFileBytes = 16u << 20;  ///< largest file in bytes as stored
};

/// Why bytes were not read as lines of text.
struct TextFault {
    enum class Kind {
        Missing,      ///< no file at the path
        Unreadable,   ///< the open or a read failed (`error` holds errno)
        Folder,       ///< a folder: never read
        NotAFile,     ///< a device, pipe or socket: never read
        Binary,       ///< a NUL character, an unpaired UTF-16 surrogate or half a UTF-16 unit
        LineTooLong,  ///< a line longer than TextLimits::maxLineBytes
        TooLarge,     ///< more bytes than TextLimits::maxFileBytes
    };
    Kind kind = Kind::Binary;
    std::size_t line = 0;   ///< the line (from 1) where it was found; 0 for the file as a whole
    std::size_t limit = 0;  ///< the limit broken (LineTooLong, TooLarge)
    int error = 0;          ///< errno (Unreadable)

    /// The fault in words, to follow the file's name: "it holds binary data", "line 3 is longer
    /// than 8192 bytes", "it is larger than 16 MiB", "it is a folder", ...
    std::string reason() const;
    /// True for the faults of the content (binary data, a long line, a large file), false for a
    /// path that cannot be opened as a regular file.
    bool ofContent() const {
        return kind == Kind::Binary || kind == Kind::LineTooLong || kind == Kind::TooLarge;
    }
};

/// The encoding a text's first bytes declare.
enum class TextEncoding { Utf8, Utf8WithMark, Utf16Le, Utf16Be };

/// Splits text, fed in pieces of any size, into lines handed on as UTF-8.
///
/// The encoding follows the byte-order mark: UTF-8 (EF BB BF), UTF-16 little endian (FF FE) or
/// big endian (FE FF), decoded to UTF-8; without a mark the bytes are UTF-8 and are passed on
/// unchecked (a file in a single-byte code page reads as it is). Lines end at LF, CR LF or CR;
/// the last line needs no line end, and no line follows a final line end. The mark is not part
/// of the first line. A NUL character, a UTF-16 surrogate without its pair, an odd number of
/// UTF-16 bytes, a line longer than the limit or more bytes than the limit stop the split with a
/// fault; lines handed on before it stand. Memory stays within one line and the piece fed.
class TextLineSplitter {
public:
    using LineHandler = std::function<void(std::string_view line)>;

    TextLineSplitter(TextLimits limits, LineHandler onLine);

    /// Splits the next bytes; false (and nothing more is split) once a fault was found.
    bool feed(std::string_view bytes);
    /// Hands on the last line; false when a fault was found.
    bool finish();

    /// The fault found, if any.
    const std::optional<TextFault>& fault() const { return m_fault; }
    /// The encoding, known once three bytes were fed or the split finished.
    TextEncoding encoding() const { return m_encoding; }
    /// Lines handed on so far.
    std::size_t lineCount() const { return m_lineCount; }

private:
    bool decide(bool atEnd);
    bool splitUtf8(std::string_view bytes);
    bool splitUtf16(std::string_view bytes);
    bool addCodePoint(char32_t c);
    bool addChar(char c);
    bool endLine();
    bool fail(TextFault::Kind kind, std::size_t limit = 0);

    TextLimits m_limits;
    LineHandler m_onLine;
    std::optional<TextFault> m_fault;
    TextEncoding m_encoding = TextEncoding::Utf8;
    bool m_decided = false;
    std::string m_head;  ///< the first bytes, until the mark is known
    std::string m_line;
    bool m_afterCr = false;
    std::size_t m_lineCount = 0;
    std::size_t m_bytes = 0;
    std::string m_unit;            ///< half a UTF-16 unit carried to the next piece
    char16_t m_highSurrogate = 0;  ///< a high surrogate waiting for its pair
};

/// Reads a regular file line by line through a TextLineSplitter, calling onLine for each line;
/// nullopt when the whole file was read. A folder, device, pipe or socket is never opened for
/// reading (so a FIFO cannot block and /dev/zero is not read). onLine may throw to stop the read.
std::optional<TextFault> readTextLines(const std::string& path, const TextLimits& limits,
                                       const TextLineSplitter::LineHandler& onLine);

/// The source of a ChunkedLineReader's bytes and the taker of its lines. Any call may throw to
/// stop the read; the exception leaves the reader's run as it is.
class ChunkedLineHandler {
public:
    virtual ~ChunkedLineHandler() = default;
    /// Reads up to n bytes into dst; 0 at the end of the bytes.
    virtual std::size_t read(char* dst, std::size_t n) = 0;
    /// Once, before the first line: the encoding the first bytes declare and all bytes read so
    /// far (at least three unless the bytes are shorter; any byte-order mark included).
    virtual void start(TextEncoding encoding, std::string_view firstBytes) = 0;
    /// One line, numbered from 1, without its line end; the view holds until the next call.
    virtual void line(std::string_view text, std::size_t number) = 0;
    /// After a chunk that ends within a line, when more may follow: the line so far (up to a NUL
    /// character in it), numbered as it will be; the view holds until the next call. For a
    /// handler that can refuse a long line before its end is read; none by default.
    virtual void lineSoFar(std::string_view /*text*/, std::size_t /*number*/) {}
    /// After the lines of a chunk when more may follow, with the bytes read so far: false stops
    /// the read.
    virtual bool chunkRead(std::size_t consumed) = 0;
};

/// Reads lines from bytes read in chunks of a fixed size and hands each on as a view into its
/// buffer, uncopied: the fast way through a large file of short lines.
///
/// Lines end at LF, CR LF or CR; the last line needs no line end, and no line follows a final
/// line end. A UTF-8 byte-order mark is not part of the first line; other bytes are passed on as
/// they are (UTF-16 is reported to the handler's start, not decoded: a handler that goes on gets
/// its bytes). A line longer than the limit stops the read before more than the limit and a
/// chunk of it are held (LineTooLong; Binary instead when a NUL character stands in what was
/// read of it), and so does a NUL character in a line (Binary, once the line's end is read).
/// Memory stays within about two chunks and the longest line; a line longer than a chunk is
/// searched once, not again with every chunk read, so a large limit costs no time.
class ChunkedLineReader {
public:
    enum class End {
        Finished,  ///< every line was handed on
        Stopped,   ///< the handler's chunkRead asked to stop
        Fault,     ///< fault() says why
    };

    ChunkedLineReader(std::size_t chunkBytes, std::size_t maxLineBytes);

    /// Reads all bytes of the handler's source.
    End run(ChunkedLineHandler& handler);

    /// The fault that ended the run (Binary or LineTooLong, with the line's number), if any.
    const std::optional<TextFault>& fault() const { return m_fault; }
    /// Lines whose end was read so far: those handed on and one found to hold a NUL character
    /// (not a line broken off as too long).
    std::size_t lineCount() const { return m_lineCount; }
    /// The line end, as read, of the line last handed on: "\n", "\r\n" or "\r", or empty for a
    /// last line without one. The view holds for the reader's life.
    std::string_view lineEnd() const { return m_lineEnd; }

private:
    End fail(TextFault::Kind kind, std::size_t line);

    std::size_t m_chunkBytes;
    std::size_t m_maxLineBytes;
    std::optional<TextFault> m_fault;
    std::size_t m_lineCount = 0;
    std::string_view m_lineEnd;
};

/// The lines of text in memory, or the fault that stopped the split.
struct SplitText {
    std::vector<std::string> lines;
    std::optional<TextFault> fault;
};
/// Splits a whole text held in memory.
SplitText splitTextLines(std::string_view bytes, const TextLimits& limits = {});

}  // namespace morvane
