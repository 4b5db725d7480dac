#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace morvane {

/// A classic INI file: "[Section]" headers, "key=value" lines and ";" comment lines.
///
/// Section and key names match regardless of ASCII letter case; names and values are trimmed of
/// blanks and tabs. Reading never fails: a missing, unreadable or malformed file reads as text
/// with whatever sections it has. Every write replaces the file as a whole (temporary file in the
/// same folder, then rename), so the file on disk is always either the old or the new content.
class IniFile {
public:
    /// The longest value readString returns; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;

    /// An INI file at a path; nothing is read or created until first used.
    explicit IniFile(std::string path);

    /// The file's path as given.
    const std::string& path() const { return m_path; }

    /// The value of a key (first matching section, first matching key in it), or the default
    /// when the section or key is absent.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;

    /// True when the file holds a NUL byte, which no text file does (false for a missing file).
    bool holdsBinaryData() const;

    /// Sets one key and writes the file; throws Error("Unable to write to <path>") on failure.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    /// Sets several keys of one section with a single write of the file; on failure throws
    /// Error("Unable to write to <path>") and the file is left as it was.
    void writeStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& entries);

private:
    enum class LineKind { Other, Blank, Comment, Section, Key };

    /// One line of the file without its line end, with the parts the lookups use.
    struct Line {
        std::string text;
        LineKind kind = LineKind::Other;
        std::size_t nameBegin = 0;  ///< section or key name, trimmed
        std::size_t nameEnd = 0;
        std::size_t valueBegin = 0;  ///< key value, trimmed
        std::size_t valueEnd = 0;

        std::string_view name() const;
        std::string_view value() const;
    };
    using Lines = std::vector<Line>;

    static Line parseLine(std::string text);
    static Lines parseContent(std::string_view content);
    /// The file's lines; nullopt when the file exists but cannot be read.
    std::optional<Lines> loadLines() const;
    const Lines& lines() const;

    static std::optional<std::size_t> findSection(const Lines& lines, std::string_view section);
    static std::size_t sectionEnd(const Lines& lines, std::size_t header);
    static void setValue(Lines& lines, std::string_view section, std::string_view key,
                         std::string_view value);
    void save(const Lines& lines) const;

    std::string m_path;
    mutable std::optional<Lines> m_lines;
};

}  // namespace morvane
