#include "scenarios/ini_file.h"

#include <stdexcept>
#include <utility>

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

IniFile::IniFile(std::string path) : m_path(std::move(path)) {}

namespace {

/// The parts of one line of text, offsets counted from the line's start.
struct ParsedLine {
    bool section = false;
    bool key = false;
    std::size_t nameBegin = 0, nameEnd = 0, valueBegin = 0, valueEnd = 0;
};

ParsedLine parseLine(std::string_view t) {
    ParsedLine line;
    const std::size_t end = skipBlanksBack(t, 0, t.size());
    const std::size_t begin = skipBlanks(t, 0, end);
    if (begin == end || t[begin] == ';') return line;
    if (t[begin] == '[') {
        const std::size_t close = t.substr(0, end).rfind(']');
        if (close != std::string_view::npos && close > begin) {
            line.section = true;
            line.nameEnd = skipBlanksBack(t, begin + 1, close);
            line.nameBegin = skipBlanks(t, begin + 1, line.nameEnd);
            return line;
        }
        // A "[" line without "]" is no header; it may still be a key line.
    }
    const std::size_t equals = t.substr(0, end).find('=', begin);
    if (equals == std::string_view::npos) return line;
    line.key = true;
    line.nameBegin = begin;
    line.nameEnd = skipBlanksBack(t, begin, equals);
    line.valueBegin = skipBlanks(t, equals + 1, end);
    line.valueEnd = end;
    return line;
}

}  // namespace

std::string_view IniFile::Lines::textOf(const Line& line) const {
    return std::string_view(text).substr(line.begin, line.size);
}

std::string_view IniFile::Lines::nameOf(const Line& line) const {
    const std::string_view t = textOf(line);
    const ParsedLine parsed = parseLine(t);
    return t.substr(parsed.nameBegin, parsed.nameEnd - parsed.nameBegin);
}

std::string_view IniFile::Lines::valueOf(const Line& line) const {
    const std::string_view t = textOf(line);
    const ParsedLine parsed = parseLine(t);
    return t.substr(parsed.valueBegin, parsed.valueEnd - parsed.valueBegin);
}

IniFile::Line IniFile::Lines::store(std::string_view lineText) {
    // Offsets are 32-bit to keep a line's entry small; a read is bounded far below that.
    if (text.size() + lineText.size() > UINT32_MAX) throw std::length_error("INI text too long");
    const ParsedLine parsed = parseLine(lineText);
    Line line;
    line.begin = static_cast<std::uint32_t>(text.size());
    line.size = static_cast<std::uint32_t>(lineText.size());
    line.kind = parsed.section ? LineKind::Section : parsed.key ? LineKind::Key : LineKind::Text;
    text.append(lineText);
    return line;
}

void IniFile::Lines::add(std::string_view lineText, bool keepOther, std::size_t at) {
    const ParsedLine parsed = parseLine(lineText);
    // Key lines before the first section are never read; for reading, keep nothing of them.
    if (!keepOther && parsed.key && lines.empty()) return;
    if (!parsed.section && !parsed.key) {
        if (!keepOther) return;
        // Joins a run of other lines into one entry, so a file of blank lines costs its bytes only.
        if (at >= lines.size() && !lines.empty() && lines.back().kind == LineKind::Text &&
            lines.back().begin + lines.back().size == text.size() &&
            text.size() + 2 + lineText.size() <= UINT32_MAX) {
            text += "\r\n";
            text.append(lineText);
            lines.back().size += static_cast<std::uint32_t>(2 + lineText.size());
            return;
        }
    }
    const Line line = store(lineText);
    if (at >= lines.size()) {
        lines.push_back(line);
    } else {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), line);
    }
}

void IniFile::Lines::replace(std::size_t at, std::string_view lineText) {
    lines[at] = store(lineText);
}

IniFile::Line IniFile::Lines::storeRun(std::string_view runText) {
    Line line = store(runText);
    line.kind = LineKind::Text;  // a run may hold a comment with "=" in it: it stays what it was
    return line;
}

std::size_t IniFile::Lines::splitTrailingBlanks(std::size_t at) {
    const std::string run(textOf(lines[at]));
    // The run's lines are joined by CR LF; find where its last line that is not blank ends.
    std::size_t keep = 0;  // bytes up to the end of the last line that is not blank
    std::size_t lineStart = 0;
    while (true) {
        const std::size_t lineEnd = std::min(run.find("\r\n", lineStart), run.size());
        if (!trimBlanks(std::string_view(run).substr(lineStart, lineEnd - lineStart)).empty()) keep = lineEnd;
        if (lineEnd == run.size()) break;
        lineStart = lineEnd + 2;
    }
    if (keep == 0) return at;  // all blank
    if (keep == run.size()) return at + 1;
    lines[at] = storeRun(std::string_view(run).substr(0, keep));
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at) + 1, storeRun(std::string_view(run).substr(keep + 2)));
    return at + 1;
}

IniFile::Loaded IniFile::load(const std::string& path, bool keepOther) {
    Loaded result;
    result.fault =
        readTextLines(path, kLimits, [&](std::string_view line) { result.lines.add(line, keepOther); });
    if (result.fault) {
        result.lines = Lines();
        if (result.fault->kind == TextFault::Kind::Missing) result.fault.reset();
    }
    return result;
}

const IniFile::Loaded& IniFile::loaded() const {
    if (!m_loaded) m_loaded = load(m_path, false);
    return *m_loaded;
}

const std::optional<TextFault>& IniFile::readFault() const {
    return loaded().fault;
}

std::optional<std::size_t> IniFile::findSection(const Lines& lines, std::string_view section) {
    section = trimBlanks(section);
    for (std::size_t i = 0; i < lines.lines.size(); ++i) {
        const Line& line = lines.lines[i];
        if (line.kind == LineKind::Section && equalsIgnoreCase(lines.nameOf(line), section)) return i;
    }
    return std::nullopt;
}

std::size_t IniFile::sectionEnd(const Lines& lines, std::size_t header) {
    std::size_t i = header + 1;
    while (i < lines.lines.size() && lines.lines[i].kind != LineKind::Section) ++i;
    return i;
}

std::optional<std::string> IniFile::findString(std::string_view section, std::string_view key) const {
    const Lines& all = loaded().lines;
    const std::optional<std::size_t> header = findSection(all, section);
    if (!header) return std::nullopt;
    key = trimBlanks(key);
    const std::size_t end = sectionEnd(all, *header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const Line& line = all.lines[i];
        if (line.kind == LineKind::Key && equalsIgnoreCase(all.nameOf(line), key)) {
            return std::string(stripQuotes(all.valueOf(line)).substr(0, kMaxValueLength));
        }
    }
    return std::nullopt;
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                std::string_view defaultValue) const {
    if (std::optional<std::string> value = findString(section, key)) return std::move(*value);
    return std::string(defaultValue);
}

void IniFile::setValue(Lines& lines, std::string_view section, std::string_view key, std::string_view value) {
    section = trimBlanks(section);
    key = trimBlanks(key);
    const std::optional<std::size_t> header = findSection(lines, section);
    if (!header) {
        lines.add("[" + std::string(section) + "]", true);
        lines.add(std::string(key) + "=" + std::string(value), true);
        return;
    }
    const std::size_t end = sectionEnd(lines, *header);
    for (std::size_t i = *header + 1; i < end; ++i) {
        const Line& line = lines.lines[i];
        if (line.kind != LineKind::Key) continue;
        if (equalsIgnoreCase(lines.nameOf(line), key)) {
            lines.replace(i, std::string(lines.nameOf(line)) + "=" + std::string(value));
            return;
        }
    }
    // A missing key goes at the end of the section: after its comments, before the blank lines
    // that part it from the next section.
    std::size_t insertAt = end;
    if (end > *header + 1 && lines.lines[end - 1].kind == LineKind::Text) insertAt = lines.splitTrailingBlanks(end - 1);
    lines.add(std::string(key) + "=" + std::string(value), true, insertAt);
}

void IniFile::save(const Lines& lines) const {
    const Error failure("Unable to write to " + m_path);
    std::string content;
    std::size_t size = 0;
    for (const Line& line : lines.lines) size += line.size + 2;
    content.reserve(size);
    for (const Line& line : lines.lines) {
        content += lines.textOf(line);
        content += "\r\n";
    }

    if (writeOutputFile(m_path, content) != 0) throw failure;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    writeStrings(section, {{std::string(key), std::string(value)}});
}

void IniFile::writeStrings(std::string_view section,
                           const std::vector<std::pair<std::string, std::string>>& entries) {
    // Start from the file as it is now, so lines written by others since the last read survive.
    Loaded updated = load(m_path, true);
    if (updated.fault) {
        // A device or pipe (/dev/stdout, a FIFO) is written without being read; a folder fails
        // at the write. A file that is no text, or cannot be read, must not be replaced by only
        // the keys written here.
        const TextFault::Kind kind = updated.fault->kind;
        if (kind != TextFault::Kind::NotAFile && kind != TextFault::Kind::Folder)
            throw Error("Unable to write to " + m_path);
        updated.fault.reset();
    }
    try {
        for (const auto& [key, value] : entries) setValue(updated.lines, section, key, value);
    } catch (const std::length_error&) {
        throw Error("Unable to write to " + m_path);
    }
    save(updated.lines);
    m_loaded = std::move(updated);
}

}  // namespace morvane
