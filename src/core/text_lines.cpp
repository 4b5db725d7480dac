/*
 * Splits text into lines after choosing an encoding from a leading byte-order mark: UTF-8 with
 * mark, UTF-16 little or big endian, or otherwise plain. TextLineSplitter takes chunks through
 * feed and needs finish last. It decodes UTF-16 to UTF-8, ends lines at LF, CR or CR LF, and stops
 * at the first fault (size, line length, NUL or broken UTF-16), which TextFault turns into a
 * readable reason. readTextLines checks a path and feeds the file in 64 KiB pieces, and
 * splitTextLines does the same for text in memory. ChunkedLineReader instead pulls chunks through
 * a handler and passes each line as a view into its own buffer, together with its number and line
 * end.
 */
#include "core/text_lines.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/file_io.h"

namespace morvane {

namespace {

// Lets a TooLarge reason show its limit in whole MiB when the limit divides evenly.
constexpr std::size_t kMiB = std::size_t{1} << 20;

// A path-level fault carries only its kind and an errno value. Line and limit keep their defaults.
TextFault pathFault(TextFault::Kind kind, int error = 0) {
    TextFault fault;
    fault.kind = kind;
    fault.error = error;
    return fault;
}

// A directory becomes Folder. Devices, FIFOs, sockets and other non-regular types become NotAFile.
std::optional<TextFault> faultOfType(mode_t mode) {
    if (S_ISDIR(mode)) return pathFault(TextFault::Kind::Folder);
    if (!S_ISREG(mode)) return pathFault(TextFault::Kind::NotAFile);
    return std::nullopt;
}

}  // namespace

// Each reason is a clause about the file starting with "it". For example, a TooLarge limit of
// 5242880 reads "it is larger than 5 MiB", and a limit of 1000 reads "it is larger than 1000
// bytes".
std::string TextFault::reason() const {
    switch (kind) {
        case Kind::Missing:
            return "it does not exist";
        case Kind::Unreadable:
            return "it cannot be read (" + std::string(std::strerror(error)) + ")";
        case Kind::Folder:
            return "it is a folder";
        case Kind::NotAFile:
            return "it is not a regular file";
        case Kind::Binary:
            return "it holds binary data";
        case Kind::LineTooLong:
            return "line " + std::to_string(line) + " is longer than " + std::to_string(limit) + " bytes";
        case Kind::TooLarge:
            return "it is larger than " + (limit % kMiB == 0 ? std::to_string(limit / kMiB) + " MiB"
                                                             : std::to_string(limit) + " bytes");
    }
    // Reached only for a kind value outside the listed enumerators.
    return "it cannot be read";
}

TextLineSplitter::TextLineSplitter(TextLimits limits, LineHandler onLine)
    : m_limits(limits), m_onLine(std::move(onLine)) {}

bool TextLineSplitter::fail(TextFault::Kind kind, std::size_t limit) {
    TextFault fault;
    fault.kind = kind;
    fault.line = kind == TextFault::Kind::TooLarge ? 0 : m_lineCount + 1;
    fault.limit = limit;
    m_fault = fault;
    return false;
}

bool TextLineSplitter::feed(std::string_view bytes) {
    // After a fault, all further input is refused.
    if (m_fault) return false;
    // The size limit counts raw input bytes across all feeds, before any decoding.
    m_bytes += bytes.size();
    if (m_bytes > m_limits.maxFileBytes) return fail(TextFault::Kind::TooLarge, m_limits.maxFileBytes);
    // Until the encoding is known, bytes collect in m_head and nothing is split.
    if (!m_decided) {
        m_head.append(bytes);
        return decide(false);
    }
    return m_encoding == TextEncoding::Utf16Le || m_encoding == TextEncoding::Utf16Be ? splitUtf16(bytes)
                                                                                      : splitUtf8(bytes);
}

bool TextLineSplitter::decide(bool atEnd) {
    if (m_decided) return true;
    // Three bytes are needed to recognise the UTF-8 mark, so a shorter head waits for more input
    // unless the text has ended.
    if (m_head.size() < 3 && !atEnd) return true;
    std::string_view head = m_head;
    // Without a mark, the encoding keeps its current value and no bytes are skipped.
    if (head.starts_with("\xEF\xBB\xBF")) {
        m_encoding = TextEncoding::Utf8WithMark;
        head.remove_prefix(3);
    } else if (head.starts_with("\xFF\xFE")) {
        m_encoding = TextEncoding::Utf16Le;
        head.remove_prefix(2);
    } else if (head.starts_with("\xFE\xFF")) {
        m_encoding = TextEncoding::Utf16Be;
        head.remove_prefix(2);
    }
    m_decided = true;
    const std::string first = std::exchange(m_head, std::string());
    // rest is the tail of the collected bytes behind the mark, or all of them when there is no
    // mark.
    const std::string_view rest = std::string_view(first).substr(first.size() - head.size());
    return m_encoding == TextEncoding::Utf16Le || m_encoding == TextEncoding::Utf16Be ? splitUtf16(rest)
                                                                                      : splitUtf8(rest);
}

bool TextLineSplitter::finish() {
    // decide(true) settles the encoding for texts under three bytes and splits them.
    if (m_fault || !decide(true)) return false;
    // Half a unit or a high surrogate at the end: the text was cut short, or is no UTF-16.
    if (!m_unit.empty() || m_highSurrogate != 0) return fail(TextFault::Kind::Binary);
    // A last line without a terminator is still delivered, while text ending in a line end adds no
    // empty line. So "a\nb" gives two lines and "a\n" gives one.
    if (!m_line.empty()) return endLine();
    return true;
}

bool TextLineSplitter::endLine() {
    ++m_lineCount;
    // The handler gets m_line, which is cleared right after, so the handler must copy anything it
    // keeps.
    m_onLine(m_line);
    m_line.clear();
    return true;
}

bool TextLineSplitter::splitUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        // A CR at the end of the previous run, even in an earlier feed, swallows one following LF.
        // So "a\r" followed by "\nb" yields "a" and "b" with no empty line between.
        if (m_afterCr) {
            m_afterCr = false;
            if (bytes[i] == '\n') {
                ++i;
                continue;
            }
        }
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] != '\n' && bytes[j] != '\r' && bytes[j] != '\0') ++j;
        // The length is checked before appending, so m_line never exceeds maxLineBytes. The bytes
        // are not checked as valid UTF-8.
        if (m_line.size() + (j - i) > m_limits.maxLineBytes)
            return fail(TextFault::Kind::LineTooLong, m_limits.maxLineBytes);
        m_line.append(bytes.substr(i, j - i));
        // The chunk ended mid-line, so the partial line waits in m_line for the next feed or for
        // finish.
        if (j == bytes.size()) break;
        if (bytes[j] == '\0') return fail(TextFault::Kind::Binary);
        m_afterCr = bytes[j] == '\r';
        endLine();
        i = j + 1;
    }
    return true;
}

bool TextLineSplitter::splitUtf16(std::string_view bytes) {
    const bool little = m_encoding == TextEncoding::Utf16Le;
    std::size_t i = 0;
    while (i < bytes.size()) {
        unsigned char b0 = 0;
        unsigned char b1 = 0;
        // An odd byte kept from the previous chunk is joined with this chunk's first byte to form
        // one unit.
        if (!m_unit.empty()) {
            b0 = static_cast<unsigned char>(m_unit[0]);
            b1 = static_cast<unsigned char>(bytes[i]);
            m_unit.clear();
            i += 1;
        } else if (i + 1 < bytes.size()) {
            b0 = static_cast<unsigned char>(bytes[i]);
            b1 = static_cast<unsigned char>(bytes[i + 1]);
            i += 2;
        } else {
            // A single leftover byte is kept until more input arrives.
            m_unit.assign(1, bytes[i]);
            break;
        }
        const char16_t unit =
            little ? static_cast<char16_t>(b0 | (b1 << 8)) : static_cast<char16_t>((b0 << 8) | b1);
        // A high surrogate must be followed by a low one, and the two combine. For example, D83D
        // then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        if (m_highSurrogate != 0) {
            if (unit < 0xDC00 || unit > 0xDFFF) return fail(TextFault::Kind::Binary);
            const char32_t c =
                0x10000 + ((static_cast<char32_t>(m_highSurrogate) - 0xD800) << 10) + (unit - 0xDC00);
            m_highSurrogate = 0;
            if (!addCodePoint(c)) return false;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            m_highSurrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return fail(TextFault::Kind::Binary);
        } else if (!addCodePoint(unit)) {
            return false;
        }
    }
    return true;
}

bool TextLineSplitter::addCodePoint(char32_t c) {
    // A NUL code point marks binary data, as NUL bytes do for UTF-8 input.
    if (c == 0) return fail(TextFault::Kind::Binary);
    if (m_afterCr) {
        m_afterCr = false;
        if (c == U'\n') return true;
    }
    if (c == U'\n' || c == U'\r') {
        m_afterCr = c == U'\r';
        return endLine();
    }
    char utf8[4];
    std::size_t n = 0;
    // Encodes the code point as one to four UTF-8 bytes. For example, U+00E9 becomes 0xC3 0xA9.
    if (c < 0x80) {
        utf8[n++] = static_cast<char>(c);
    } else if (c < 0x800) {
        utf8[n++] = static_cast<char>(0xC0 | (c >> 6));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        utf8[n++] = static_cast<char>(0xE0 | (c >> 12));
        utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        utf8[n++] = static_cast<char>(0xF0 | (c >> 18));
        utf8[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8[n++] = static_cast<char>(0x80 | (c & 0x3F));
    }
    // The line limit is measured in UTF-8 bytes after conversion, not in UTF-16 units.
    if (m_line.size() + n > m_limits.maxLineBytes)
        return fail(TextFault::Kind::LineTooLong, m_limits.maxLineBytes);
    m_line.append(utf8, n);
    return true;
}

std::optional<TextFault> readTextLines(const std::string& path, const TextLimits& limits,
                                       const TextLineSplitter::LineHandler& onLine) {
    struct stat info {};
    // stat separates a missing path from other failures and keeps errno for the reason.
    if (::stat(path.c_str(), &info) != 0) {
        return pathFault(errno == ENOENT ? TextFault::Kind::Missing : TextFault::Kind::Unreadable, errno);
    }
    if (auto fault = faultOfType(info.st_mode)) return fault;
    // An oversized file is refused from its stated size before it is opened.
    if (static_cast<std::size_t>(info.st_size) > limits.maxFileBytes) {
        TextFault fault = pathFault(TextFault::Kind::TooLarge);
        fault.limit = limits.maxFileBytes;
        return fault;
    }
    // Not blocking: should the path have become a FIFO since the check, the open must not wait.
    InputFile file;
    if (const int error = file.open(path, InputFile::Mode::NoWait)) {
        if (error == EISDIR) return pathFault(TextFault::Kind::Folder);
        return pathFault(error == ENOENT ? TextFault::Kind::Missing : TextFault::Kind::Unreadable, error);
    }
    // The type is checked again on the opened file, since the path may have changed after stat.
    if (!file.regular()) return pathFault(TextFault::Kind::NotAFile);

    TextLineSplitter splitter(limits, onLine);
    char buffer[65536];
    for (;;) {
        std::size_t n = 0;
        if (const int error = file.read(buffer, sizeof buffer, n))
            return pathFault(TextFault::Kind::Unreadable, error);
        // A read of zero bytes ends the input.
        if (n == 0) break;
        // feed also counts bytes, so a file that grew after stat is still held to the limit.
        if (!splitter.feed(std::string_view(buffer, n))) return splitter.fault();
    }
    if (!splitter.finish()) return splitter.fault();
    return std::nullopt;
}

ChunkedLineReader::ChunkedLineReader(std::size_t chunkBytes, std::size_t maxLineBytes)
    : m_chunkBytes(chunkBytes), m_maxLineBytes(maxLineBytes) {}

// Only LineTooLong carries a limit. The line number comes from the caller.
ChunkedLineReader::End ChunkedLineReader::fail(TextFault::Kind kind, std::size_t line) {
    TextFault fault;
    fault.kind = kind;
    fault.line = line;
    if (kind == TextFault::Kind::LineTooLong) fault.limit = m_maxLineBytes;
    m_fault = fault;
    return End::Fault;
}

ChunkedLineReader::End ChunkedLineReader::run(ChunkedLineHandler& handler) {
    // State from an earlier run is reset, so run can be called again.
    m_fault.reset();
    m_lineCount = 0;
    m_lineEnd = {};
    // The buffer holds the unfinished line followed by the next chunk, and starts at two chunks.
    std::vector<char> buf(2 * m_chunkBytes);
    std::size_t have = 0, start = 0, consumed = 0;
    // What is known of the unfinished line carried to the next chunk, so that a long line is
    // searched once and not again with every chunk: its first `heldClean` bytes hold no line end,
    // its first `heldSearched` bytes were searched for a NUL character, and `heldNul` is where
    // the first one stands in it (npos: none).
    constexpr std::size_t npos = std::string_view::npos;
    std::size_t heldClean = 0, heldSearched = 0, heldNul = npos;
    bool eof = false, first = true;
    // Runs until the input has ended and every byte has been handed out as part of a line.
    while (!(eof && start == have)) {
        // Moves the unfinished line to the front and reads the next chunk behind it.
        if (start > 0) {
            std::memmove(buf.data(), buf.data() + start, have - start);
            have -= start;
            start = 0;
        }
        if (!eof) {
            // Grows the buffer whenever less than one chunk is free behind the carried line. A
            // long line therefore grows it one chunk at a time until the line limit stops it.
            if (buf.size() - have < m_chunkBytes) buf.resize(have + m_chunkBytes);
            const std::size_t got = handler.read(buf.data() + have, m_chunkBytes);
            eof = got == 0;
            have += got;
            consumed += got;
        }
        const char* const base = buf.data();
        // The encoding is chosen once at least three bytes, or all bytes, are in. start receives
        // the encoding with every byte read so far, and only the UTF-8 mark is skipped.
        if (first && (have >= 3 || eof)) {
            first = false;
            TextEncoding encoding = TextEncoding::Utf8;
            if (have >= 2 && base[0] == '\xFF' && base[1] == '\xFE') {
                encoding = TextEncoding::Utf16Le;
            } else if (have >= 2 && base[0] == '\xFE' && base[1] == '\xFF') {
                encoding = TextEncoding::Utf16Be;
            } else if (have >= 3 && std::memcmp(base, "\xEF\xBB\xBF", 3) == 0) {
                encoding = TextEncoding::Utf8WithMark;
            }
            handler.start(encoding, std::string_view(base, have));
            if (encoding == TextEncoding::Utf8WithMark) start = 3;
        } else if (first) {
            // With fewer than three bytes and more input to come, the reader reads again before
            // deciding.
            continue;
        }

        // nulPos is the first NUL at or after start, or have when there is none. Earlier results
        // are reused instead of searching the carried line again.
        std::size_t nulPos = have;
        if (heldNul != npos) {
            nulPos = start + heldNul;
        } else {
            const char* nulHit = static_cast<const char*>(
                std::memchr(base + start + heldSearched, '\0', have - start - heldSearched));
            if (nulHit) nulPos = static_cast<std::size_t>(nulHit - base);
        }
        std::size_t lfPos = 0, crPos = 0;
        bool lfKnown = false, crKnown = false;
        const std::size_t cleanUntil = start + heldClean;
        while (start < have) {
            const std::size_t from = std::max(start, cleanUntil);
            // A line end is searched for again only once start has passed the cached position, and
            // never inside the prefix already known to hold none.
            if (!lfKnown || lfPos < start) {
                const void* hit = std::memchr(base + from, '\n', have - from);
                lfPos = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : have;
                lfKnown = true;
            }
            if (!crKnown || crPos < start) {
                const void* hit = std::memchr(base + from, '\r', have - from);
                crPos = hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - base) : have;
                crKnown = true;
            }
            const std::size_t e = std::min(lfPos, crPos);
            // An overlong line fails under the number it would have had. It counts as binary when
            // a NUL lies inside it.
            if (e - start > m_maxLineBytes) {
                return fail(nulPos < e ? TextFault::Kind::Binary : TextFault::Kind::LineTooLong,
                            m_lineCount + 1);
            }
            std::size_t next = 0;
            std::string_view end;
            // When the bytes hold no line end, the reader waits for more input. At end of input,
            // the rest is the last line, with an empty line end.
            if (e == have) {
                if (!eof) break;
                next = have;
            } else if (base[e] == '\r') {
                if (e + 1 == have && !eof) break;  // CR LF may continue in the next chunk
                const bool crLf = e + 1 < have && base[e + 1] == '\n';
                next = crLf ? e + 2 : e + 1;
                end = crLf ? "\r\n" : "\r";
            } else {
                next = e + 1;
                end = "\n";
            }
            ++m_lineCount;
            // A NUL before this line's end makes the input binary. The line is counted first so
            // the fault names it.
            if (nulPos < e) return fail(TextFault::Kind::Binary, m_lineCount);
            const std::string_view line(base + start, e - start);
            start = next;
            m_lineEnd = end;
            // The view points into the buffer and stays valid only until the next read moves or
            // refills it. m_lineEnd is empty for a last line without terminator.
            handler.line(line, m_lineCount);
        }
        // The loop above stopped at the end of the bytes or before the unfinished line's end.
        heldClean = start < have ? std::min(lfPos, crPos) - start : 0;
        heldSearched = have - start;
        heldNul = nulPos < have ? nulPos - start : npos;
        // At end of input no progress is reported, and the loop goes on to hand out the last line.
        if (eof) continue;
        if (start < have) {
            // Reports the carried part known to hold neither a line end nor a NUL, under the line
            // number it will get.
            handler.lineSoFar(std::string_view(base + start, std::min(heldClean, heldNul)), m_lineCount + 1);
        }
        // chunkRead gets the total number of bytes read so far. Returning false stops the run.
        if (!handler.chunkRead(consumed)) return End::Stopped;
    }
    return End::Finished;
}

SplitText splitTextLines(std::string_view bytes, const TextLimits& limits) {
    SplitText result;
    TextLineSplitter splitter(limits, [&result](std::string_view line) { result.lines.emplace_back(line); });
    // finish runs only when feed succeeded. The fault stays empty after a clean split, and lines
    // delivered before a fault are kept.
    if (splitter.feed(bytes)) splitter.finish();
    result.fault = splitter.fault();
    return result;
}

}  // namespace morvane
