#include "scenarios/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <random>

#include "core/error.h"
#include "core/file_io.h"
#include "core/text.h"

namespace morvane {

namespace {

std::size_t skipBlanks(std::string_view text, std::size_t begin, std::size_t end) {
    while (begin < end && isBlank(text[begin])) ++begin;
    return begin;
}

std::size_t skipBlanksBack(std::string_view text, std::size_t begin, std::size_t end) {
    while (end > begin && isBlank(text[end - 1])) --end;
    return end;
}

std::string_view stripQuotes(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

}  // namespace

std::string_view IniFile::Line::name() const {
    return std::string_view(text).substr(nameBegin, nameEnd - nameBegin);
}

std::string_view IniFile::Line::value() const {
    return std::string_view(text).substr(valueBegin, valueEnd - valueBegin);
}

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

IniFile::Line IniFile::parseLine(std::string text) {
    Line line;
    line.text = std::move(text);
    const std::string_view t = line.text;
    const std::size_t end = skipBlanksBack(t, 0, t.size());
    const std::size_t begin = skipBlanks(t, 0, end);
    if (begin == end) {
        line.kind = LineKind::Blank;
        return line;
    }
    if (t[begin] == ';') {
        line.kind = LineKind::Comment;
        return line;
    }
    if (t[begin] == '[') {
        const std::size_t close = t.substr(0, end).rfind(']');
        if (close != std::string_view::npos && close > begin) {
            line.kind = LineKind::Section;
            line.nameEnd = skipBlanksBack(t, begin + 1, close);
            line.nameBegin = skipBlanks(t, begin + 1, line.nameEnd);
            return line;
        }
        // A "[" line without "]" is no header; it may still be a key line.
    }
    const std::size_t equals = t.substr(0, end).find('=', begin);
    if (equals == std::string_view::npos) return line;
    line.kind = LineKind::Key;
    line.nameBegin = begin;
    line.nameEnd = skipBlanksBack(t, begin, equals);
    line.valueBegin = skipBlanks(t, equals + 1, end);
    line.valueEnd = end;
    return line;
}

IniFile::Lines IniFile::parseContent(std::string_view content) {
    Lines lines;
    std::size_t start = 0;
    while (start < content.size()) {
        std::size_t newline = content.find('\n', start);
        const std::size_t next = newline == std::string_view::npos ? content.size() : newline + 1;
        if (newline == std::string_view::npos) newline = content.size();
        std::size_t stop = newline;
        if (stop > start && content[stop - 1] == '\r') --stop;
        lines.push_back(parseLine(std::string(content.substr(start, stop - start))));
        start = next;
    }
    return lines;
}

std::optional<IniFile::Lines> IniFile::loadLines() const {
    // A device or a pipe is no file to read back: a save writes into it without merging.
    struct stat info {};
    if (::stat(m_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) return Lines();
    const std::optional<std::string> content = readWholeFile(m_path);
    if (!content) return std::nullopt;
    return parseContent(*content);
}

const IniFile::Lines& IniFile::lines() const {
    if (!m_lines) m_lines = loadLines().value_or(Lines());
    return *m_lines;
}

bool IniFile::holdsBinaryData() const {
    return std::any_of(lines().begin(), lines().end(),
                       [](const Line& line) { return line.text.find('\0') != std::string::npos; });
}

std::optional<std::size_t> IniFile::findSection(const Lines& lines, std::string_view section) {
    section = trimBlanks(section);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].kind == LineKind::Section && equalsIgnoreCase(lines[i].name(), section)) return i;
    }
    return std::nullopt;
}

std::size_t IniFile::sectionEnd(const Lines& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != LineKind::Section) ++i;
    return i;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    const Lines& all = lines();
    const std::optional<std::size_t> header = findSection(all, section);
    if (!header) return std::string(defaultValue);
    key = trimBlanks(key);
    const std::size_t end = sectionEnd(all, *header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (all[i].kind == LineKind::Key && equalsIgnoreCase(all[i].name(), key)) {
            return std::string(stripQuotes(all[i].value()).substr(0, kMaxValueLength));
        }
    }
    return std::string(defaultValue);
}

void IniFile::setValue(Lines& lines, std::string_view section, std::string_view key, std::string_view value) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::optional<std::size_t> header = findSection(lines, section);
    if (!header) {
        lines.push_back(parseLine("[" + std::string(section) + "]"));
        lines.push_back(parseLine(std::string(key) + "=" + std::string(value)));
        return;
    }
    const std::size_t end = sectionEnd(lines, *header);
    std::size_t insertAt = *header + 1;
    for (std::size_t i = *header + 1; i < end; ++i) {
        if (lines[i].kind != LineKind::Key) continue;
        if (equalsIgnoreCase(lines[i].name(), key)) {
            lines[i] = parseLine(std::string(lines[i].name()) + "=" + std::string(value));
            return;
        }
        insertAt = i + 1;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                 parseLine(std::string(key) + "=" + std::string(value)));
}

void IniFile::save(const Lines& lines) const {
    const Error failure("Unable to write to " + m_path);
    std::string content;
    std::size_t size = 0;
    for (const Line& line : lines) size += line.text.size() + 2;
    content.reserve(size);
    for (const Line& line : lines) {
        content += line.text;
        content += "\r\n";
    }

    if (!writeFileAtomically(m_path, content)) throw failure;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    writeStrings(section, {{std::string(key), std::string(value)}});
}

void IniFile::writeStrings(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    // Start from the file as it is now, so lines written by others since the last read survive.
    std::optional<Lines> updated = loadLines();
    // A file that exists but cannot be read must not be replaced by only the keys written here.
    if (!updated) throw Error("Unable to write to " + m_path);
    for (const auto& [key, value] : entries) setValue(*updated, section, key, value);
    save(*updated);
    m_lines = std::move(updated);
}

}  // namespace morvane
