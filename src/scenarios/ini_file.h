#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text_lines.h"

namespace morvane {

/// A classic INI file: "[Section]" headers, "key=value" lines and ";" comment lines.
///
/// Section and key names match regardless of ASCII letter case; names and values are trimmed of
/// blanks and tabs. The file may be UTF-8 (with or without a byte-order mark) or UTF-16 with a
/// mark, with LF, CR LF or CR line ends. Reading never fails: a missing, unreadable or malformed
/// file reads with whatever sections it has, and a file that is no text within kLimits (see
/// readFault) reads as empty. Every write replaces the file as a whole (temporary file in the
/// same folder, then rename), so the file on disk is always either the old or the new content.
class IniFile {
public:
    /// The longest value readString returns; longer values are cut.
    static constexpr std::size_t kMaxValueLength = 2047;
    /// The bounds of a read: lines of up to 8192 bytes in UTF-8 (four times the longest value
    /// read, so a full-length value fits in nearly any script), files of up to 16 MiB.
    static constexpr TextLimits kLimits{8192, std::size_t{16} << 20};

    /// An INI file at a path; nothing is read or created until first used.
    explicit IniFile(std::string path);

    /// The file's path as given.
    const std::string& path() const { return m_path; }

    /// The value of a key (first matching section, first matching key in it), or the default
    /// when the section or key is absent.
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view defaultValue) const;
    /// The value of a key as readString gives it, or nullopt when the section or key is absent.
    std::optional<std::string> findString(std::string_view section, std::string_view key) const;

    /// Why the file was read as empty although it exists: it is no text (binary data, a line or
    /// the whole file beyond kLimits), it is a folder, device or pipe (never read), or it cannot be
    /// read. nullopt for a text file and for a missing one.
    const std::optional<TextFault>& readFault() const;

    /// Sets one key and writes the file; throws Error("Unable to write to <path>") on failure.
    void writeString(std::string_view section, std::string_view key, std::string_view value);

    /// Sets several keys of one section with a single write of the file, keeping its other lines;
    /// on failure throws Error("Unable to write to <path>") and the file is left as it was. A file
    /// that is no text or cannot be read is not replaced (that failure); a device or pipe is
    /// written without being read first.
    void writeStrings(std::string_view section,
                      const std::vector<std::pair<std::string, std::string>>& entries);

private:
    enum class LineKind { Text, Section, Key };

    /// One entry of the file: a section line, a key line, or a run of other lines (blank lines,
    /// comments, anything else) joined by CR LF; its text is at `begin` in Lines::text. Twelve
    /// bytes a line: names and values are found again when asked for.
    struct Line {
        std::uint32_t begin = 0;
        std::uint32_t size = 0;
        LineKind kind = LineKind::Text;
    };

    /// The entries of a file with their texts held one after another in one string.
    struct Lines {
        std::string text;
        std::vector<Line> lines;

        std::string_view textOf(const Line& line) const;
        std::string_view nameOf(const Line& line) const;
        std::string_view valueOf(const Line& line) const;
        /// Adds a line at `at` (the end by default); runs of other lines are kept only when
        /// `keepOther` is true.
        void add(std::string_view lineText, bool keepOther, std::size_t at = SIZE_MAX);
        /// Replaces the entry at `at` by a new line.
        void replace(std::size_t at, std::string_view lineText);
        /// Splits a run of other lines at `at` before its trailing blank lines, which become an
        /// entry of their own after it; returns where the part that is not blank ends (`at` when
        /// the run is all blank, `at + 1` otherwise).
        std::size_t splitTrailingBlanks(std::size_t at);

    private:
        Line store(std::string_view lineText);
        Line storeRun(std::string_view runText);
    };

    /// What a read of the file gave.
    struct Loaded {
        Lines lines;
        std::optional<TextFault> fault;
    };

    static Loaded load(const std::string& path, bool keepOther);
    const Loaded& loaded() const;

    static std::optional<std::size_t> findSection(const Lines& lines, std::string_view section);
    static std::size_t sectionEnd(const Lines& lines, std::size_t header);
    static void setValue(Lines& lines, std::string_view section, std::string_view key,
                         std::string_view value);
    void save(const Lines& lines) const;

    std::string m_path;
    mutable std::optional<Loaded> m_loaded;
};

}  // namespace morvane
