#include "core/text_lines.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace morvane {

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

/// Closes a descriptor on every way out.
class OpenFile {
public:
    explicit OpenFile(int fd) : m_fd(fd) {}
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile() {
        if (m_fd >= 0) ::close(m_fd);
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

TextFault pathFault(TextFault::Kind kind, int error = 0) {
    TextFault fault;
    fault.kind = kind;
    fault.error = error;
    return fault;
}

std::optional<TextFault> faultOfType(mode_t mode) {
    if (S_ISDIR(mode)) return pathFault(TextFault::Kind::Folder);
    if (!S_ISREG(mode)) return pathFault(TextFault::Kind::NotAFile);
    return std::nullopt;
}

}  // namespace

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
    if (m_fault) return false;
    m_bytes += bytes.size();
    if (m_bytes > m_limits.maxFileBytes) return fail(TextFault::Kind::TooLarge, m_limits.maxFileBytes);
    if (!m_decided) {
        m_head.append(bytes);
        return decide(false);
    }
    return m_encoding == TextEncoding::Utf16Le || m_encoding == TextEncoding::Utf16Be ? splitUtf16(bytes)
                                                                                      : splitUtf8(bytes);
}

bool TextLineSplitter::decide(bool atEnd) {
    if (m_decided) return true;
    if (m_head.size() < 3 && !atEnd) return true;
    std::string_view head = m_head;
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
    const std::string_view rest = std::string_view(first).substr(first.size() - head.size());
    return m_encoding == TextEncoding::Utf16Le || m_encoding == TextEncoding::Utf16Be ? splitUtf16(rest)
                                                                                      : splitUtf8(rest);
}

bool TextLineSplitter::finish() {
    if (m_fault || !decide(true)) return false;
    // Half a unit or a high surrogate at the end: the text was cut short, or is no UTF-16.
    if (!m_unit.empty() || m_highSurrogate != 0) return fail(TextFault::Kind::Binary);
    if (!m_line.empty()) return endLine();
    return true;
}

bool TextLineSplitter::endLine() {
    ++m_lineCount;
    m_onLine(m_line);
    m_line.clear();
    return true;
}

bool TextLineSplitter::splitUtf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        if (m_afterCr) {
            m_afterCr = false;
            if (bytes[i] == '\n') {
                ++i;
                continue;
            }
        }
        std::size_t j = i;
        while (j < bytes.size() && bytes[j] != '\n' && bytes[j] != '\r' && bytes[j] != '\0') ++j;
        if (m_line.size() + (j - i) > m_limits.maxLineBytes)
            return fail(TextFault::Kind::LineTooLong, m_limits.maxLineBytes);
        m_line.append(bytes.substr(i, j - i));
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
            m_unit.assign(1, bytes[i]);
            break;
        }
        const char16_t unit =
            little ? static_cast<char16_t>(b0 | (b1 << 8)) : static_cast<char16_t>((b0 << 8) | b1);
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
    if (m_line.size() + n > m_limits.maxLineBytes)
        return fail(TextFault::Kind::LineTooLong, m_limits.maxLineBytes);
    m_line.append(utf8, n);
    return true;
}

std::optional<TextFault> readTextLines(const std::string& path, const TextLimits& limits,
                                       const TextLineSplitter::LineHandler& onLine) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return pathFault(errno == ENOENT ? TextFault::Kind::Missing : TextFault::Kind::Unreadable, errno);
    }
    if (auto fault = faultOfType(info.st_mode)) return fault;
    if (static_cast<std::size_t>(info.st_size) > limits.maxFileBytes) {
        TextFault fault = pathFault(TextFault::Kind::TooLarge);
        fault.limit = limits.maxFileBytes;
        return fault;
    }
    // Not blocking: should the path have become a FIFO since the check, the open must not wait.
    const OpenFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (file.get() < 0) {
        return pathFault(errno == ENOENT ? TextFault::Kind::Missing : TextFault::Kind::Unreadable, errno);
    }
    if (::fstat(file.get(), &info) != 0) return pathFault(TextFault::Kind::Unreadable, errno);
    if (auto fault = faultOfType(info.st_mode)) return fault;

    TextLineSplitter splitter(limits, onLine);
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return pathFault(TextFault::Kind::Unreadable, errno);
        }
        if (!splitter.feed(std::string_view(buffer, static_cast<std::size_t>(n)))) return splitter.fault();
    }
    if (!splitter.finish()) return splitter.fault();
    return std::nullopt;
}

SplitText splitTextLines(std::string_view bytes, const TextLimits& limits) {
    SplitText result;
    TextLineSplitter splitter(limits, [&result](std::string_view line) { result.lines.emplace_back(line); });
    if (splitter.feed(bytes)) splitter.finish();
    result.fault = splitter.fault();
    return result;
}

}  // namespace morvane
