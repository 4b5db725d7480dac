#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace morvane {

/// The two ways comma-separated lines are read.
enum class CsvDialect {
    Lines,    ///< a line is a record, its cells as written around quoted cells
    Records,  ///< a quoted cell may go on over lines, and the blanks around it are dropped
};

/// Reads the cells of one line of comma-separated text in turn, by the double-quote rules: a cell
/// that starts with a double quote runs to its closing quote, holds commas as text and a doubled
/// quote ("") as one quote, and whatever follows the closing quote up to the next comma is added
/// as written; any other cell runs to the next comma as written (quotes in it included). A line
/// holds one cell more than it has separating commas, so an empty line is one empty cell and a
/// comma at the very end adds a last, empty cell. A quoted cell without its closing quote stops
/// the read of the line.
///
/// In the Records dialect, a record may span lines: a quoted cell left open at the end of a line
/// goes on in the next line (continueQuoted), joined with the line end as read. And the blanks
/// around a quoted cell are dropped: those before its opening quote, and those between its
/// closing quote and the comma, so that `  "a,b"  ` is the cell `a,b`. The dialect is fixed at
/// compile time so that reading by the Lines rules pays nothing for the Records rules.
///
/// The cells are views into the line, or into the reader's own buffer for a quoted cell (valid
/// until the next cell is read); one reader serves line after line without allocating anew.
template <CsvDialect kDialect>
class BasicCsvLineCells {
public:
    enum class Next {
        Cell,             ///< `cell` holds the next cell
        End,              ///< the line has no more cells
        UnbalancedQuote,  ///< a quoted cell has no closing quote in the line; nothing more is read
                          ///< of the line (in the Records dialect the cell's text so far is kept
                          ///< for continueQuoted)
    };

    BasicCsvLineCells() = default;
    explicit BasicCsvLineCells(std::string_view line) { reset(line); }

    /// Starts on a line, which must outlive the reads of its cells.
    void reset(std::string_view line) {
        m_p = line.data();
        m_end = m_p + line.size();
        m_more = true;
        m_continued = false;
    }

    /// After next() found a quoted cell without its closing quote: goes on with that cell in the
    /// next line, after the line end that closed the last one (`lineEnd`, as read: empty, "\n",
    /// "\r\n" or "\r"). The next cell read is the cell continued, or UnbalancedQuote again.
    void continueQuoted(std::string_view lineEnd, std::string_view line)
        requires(kDialect == CsvDialect::Records)
    {
        m_scratch.append(lineEnd);
        reset(line);
        m_more = false;
        m_continued = true;
    }

    /// The size of the text so far of a quoted cell left open by UnbalancedQuote.
    std::size_t openCellSize() const
        requires(kDialect == CsvDialect::Records)
    {
        return m_scratch.size();
    }

    /// Reads the next cell of the line.
    Next next(std::string_view& cell) {
        if (!m_more) {
            if (kDialect == CsvDialect::Lines || !m_continued) return Next::End;
            m_continued = false;
            m_more = true;
            if (!unquote()) return unbalanced();
            cell = m_scratch;
        } else if (m_p < m_end && *m_p == '"') {
            m_scratch.clear();
            ++m_p;
            if (!unquote()) return unbalanced();
            cell = m_scratch;
        } else {
            const char* comma = findComma(m_p);
            if (kDialect == CsvDialect::Records && comma != m_p && isBlank(*m_p) && skipBlanksToQuote(comma)) {
                m_scratch.clear();
                if (!unquote()) return unbalanced();
                cell = m_scratch;
            } else {
                cell = std::string_view(m_p, static_cast<std::size_t>(comma - m_p));
                m_p = comma;
            }
        }
        if (m_p == m_end) {
            m_more = false;
        } else {
            ++m_p;  // the comma
        }
        return Next::Cell;
    }

private:
    Next unbalanced() {
        m_more = false;
        return Next::UnbalancedQuote;
    }

    /// The first comma from `from` on, or the line end. Cells are mostly a few bytes long, too
    /// short for a call to memchr to pay: eight bytes at a time are tested in a word (a zero byte
    /// of the word xor commas is a comma; the lowest flag found is the first comma, since a false
    /// flag can only follow a true one).
    const char* findComma(const char* from) const {
        if (from >= m_end) return m_end;
        const char* p = from;
        if constexpr (std::endian::native == std::endian::little) {
            constexpr uint64_t kCommas = 0x2C2C2C2C2C2C2C2Cull, kOnes = 0x0101010101010101ull,
                               kHigh = 0x8080808080808080ull;
            while (m_end - p >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                const uint64_t x = word ^ kCommas;
                const uint64_t flags = (x - kOnes) & ~x & kHigh;
                if (flags) return p + (std::countr_zero(flags) >> 3);
                p += 8;
            }
        }
        while (p < m_end && *p != ',') ++p;
        return p;
    }

    /// At blanks that open a cell running to `comma` if unquoted: moves past them and the quote
    /// after them, if one follows.
    bool skipBlanksToQuote(const char* comma) {
        const char* quote = m_p + 1;
        while (quote < comma && isBlank(*quote)) ++quote;
        if (quote == comma || *quote != '"') return false;
        m_p = quote + 1;
        return true;
    }

    /// Reads the quoted cell from m_p (after its opening quote) onto m_scratch and moves to the
    /// comma or the line end after it; false, with the rest of the line added, when the closing
    /// quote is missing.
    bool unquote() {
        const char* p = m_p;
        while (true) {
            const char* q =
                p >= m_end
                    ? nullptr
                    : static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(m_end - p)));
            if (!q) {
                m_scratch.append(p, m_end);
                m_p = m_end;
                return false;
            }
            m_scratch.append(p, q);
            p = q + 1;
            if (p < m_end && *p == '"') {
                m_scratch.push_back('"');
                ++p;
                continue;
            }
            break;
        }
        const char* comma = findComma(p);
        if constexpr (kDialect == CsvDialect::Records) {
            for (; p < comma; ++p) {
                if (!isBlank(*p)) m_scratch.push_back(*p);
            }
        } else {
            m_scratch.append(p, comma);
        }
        m_p = comma;
        return true;
    }

    const char* m_p = nullptr;
    const char* m_end = nullptr;
    bool m_more = false;
    bool m_continued = false;  ///< the next cell goes on with the quoted cell in m_scratch
    std::string m_scratch;
};

/// The cells of one line, a line being a record.
using CsvLineCells = BasicCsvLineCells<CsvDialect::Lines>;
/// The cells of records that may span lines.
using CsvRecordCells = BasicCsvLineCells<CsvDialect::Records>;

/// The cells of one line of comma-separated text by CsvLineCells' rules (used alike for a header
/// and for the rows); nullopt when a quoted cell has no closing quote.
std::optional<std::vector<std::string>> splitCsvLine(std::string_view line);

}  // namespace morvane
