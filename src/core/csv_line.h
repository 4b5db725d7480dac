#pragma once

#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"

namespace morvane {

/// Reads the cells of one line of comma-separated text in turn, by the double-quote rules: a cell
/// that starts with a double quote runs to its closing quote, holds commas as text and a doubled
/// quote ("") as one quote, and whatever follows the closing quote up to the next comma is added
/// as written; any other cell runs to the next comma as written (quotes in it included). A line
/// holds one cell more than it has separating commas, so an empty line is one empty cell and a
/// comma at the very end adds a last, empty cell. A quoted cell without its closing quote stops
/// the read of the line.
///
/// For a record that spans lines, a quoted cell left open at the end of a line may go on in the
/// next line (continueQuoted), joined with the line end as read; and blanks around a quoted cell
/// may be dropped (dropBlanksAroundQuotes): those before its opening quote, and those between its
/// closing quote and the comma, so that `  "a,b"  ` is the cell `a,b`.
///
/// The cells are views into the line, or into the reader's own buffer for a quoted cell (valid
/// until the next cell is read); one reader serves line after line without allocating anew.
class CsvLineCells {
public:
    enum class Next {
        Cell,             ///< `cell` holds the next cell
        End,              ///< the line has no more cells
        UnbalancedQuote,  ///< a quoted cell has no closing quote in the line; nothing more is read
                          ///< of the line, and the cell's text so far is kept for continueQuoted
    };

    CsvLineCells() = default;
    explicit CsvLineCells(std::string_view line) { reset(line); }

    /// Drops the blanks outside the quotes of a quoted cell (kept as written unless set).
    void dropBlanksAroundQuotes(bool drop) { m_dropBlanks = drop; }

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
    void continueQuoted(std::string_view lineEnd, std::string_view line) {
        m_scratch.append(lineEnd);
        reset(line);
        m_continued = true;
    }

    /// The size of the text so far of a quoted cell left open by UnbalancedQuote.
    std::size_t openCellSize() const { return m_scratch.size(); }

    /// Reads the next cell of the line.
    Next next(std::string_view& cell) {
        if (!m_more) return Next::End;
        const char* quote = m_p;
        if (m_dropBlanks) {
            while (quote < m_end && isBlank(*quote)) ++quote;
        }
        if (m_continued || (quote < m_end && *quote == '"')) {
            if (m_continued) {
                m_continued = false;
            } else {
                m_scratch.clear();
                m_p = quote + 1;
            }
            if (!unquote()) {
                m_more = false;
                return Next::UnbalancedQuote;
            }
            cell = m_scratch;
        } else {
            const char* comma = findComma(m_p);
            cell = std::string_view(m_p, static_cast<std::size_t>(comma - m_p));
            m_p = comma;
        }
        if (m_p == m_end) {
            m_more = false;
        } else {
            ++m_p;  // the comma
        }
        return Next::Cell;
    }

private:
    const char* findComma(const char* from) const {
        if (from == m_end) return m_end;
        const char* comma =
            static_cast<const char*>(std::memchr(from, ',', static_cast<std::size_t>(m_end - from)));
        return comma ? comma : m_end;
    }

    /// Reads the quoted cell from m_p (after its opening quote) onto m_scratch and moves to the
    /// comma or the line end after it; false, with the rest of the line added, when the closing
    /// quote is missing.
    bool unquote() {
        const char* p = m_p;
        while (true) {
            const char* q =
                p == m_end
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
        if (m_dropBlanks) {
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
    bool m_dropBlanks = false;
    std::string m_scratch;
};

/// The cells of one line of comma-separated text by CsvLineCells' rules (used alike for a header
/// and for the rows); nullopt when a quoted cell has no closing quote.
std::optional<std::vector<std::string>> splitCsvLine(std::string_view line);

}  // namespace morvane
