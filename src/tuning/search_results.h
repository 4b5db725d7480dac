#pragma once

// The results of a grid search kept outside cdsModels: every row compactly, or only the best K,
// and their CSV written exactly as cdsModels's CSV would be.

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/column_memory.h"
#include "tuning/grid_search.h"

namespace morvane {

/// Bytes one kept row needs at most: the row as recorded, and its copy while the sorted runs merge.
inline constexpr int64_t kBytesPerKeptRow = 2 * static_cast<int64_t>(sizeof(KeptRow));

/// Every row of a search, 24 bytes each, for the command line to sort and write.
class SearchResults {
public:
    /// Room for `expected` rows is reserved (address space only until rows arrive).
    explicit SearchResults(int64_t expected = 0);

    /// Takes rows in sequence order, as GridSearch::runBatches hands them over.
    void add(std::span<const ModelRow> rows);
    void add(std::span<const KeptRow> rows);
    /// Puts the rows in the results' order (resultBefore), whatever order they were added in:
    /// `threads` workers (0: one per core) each radix-sort a slice, and the sorted slices are
    /// merged pairwise, each merge cut into pieces for the workers that the round leaves idle.
    void sort(int threads);

    /// The rows: in sequence order before sort(), in the results' order after it.
    std::span<const KeptRow> rows() const { return m_rows; }
    int64_t size() const { return static_cast<int64_t>(m_rows.size()); }

private:
    ColumnVector<KeptRow> m_rows;  ///< large ones in large pages: a million rows fault 12 pages, not 6,000
};

/// The K best rows of a search in the results' order: exactly the first K rows that sorting every
/// row would give, in memory of K rows whatever the combination count.
class TopRows {
public:
    /// `k` from 1.
    explicit TopRows(int64_t k);

    /// Takes rows in sequence order, as GridSearch::runBatches hands them over.
    void add(std::span<const ModelRow> rows);
    /// Takes rows in any order (the best of several searches' parts, say).
    void add(std::span<const KeptRow> rows);
    /// The rows kept, best first.
    std::vector<KeptRow> sorted() const;
    int64_t capacity() const { return static_cast<int64_t>(m_k); }

private:
    void add(const KeptRow& kept);
    size_t m_k;
    std::vector<KeptRow> m_heap;  ///< a max-heap in the results' order: the worst kept row on top
};

/// Writes rows of a search as lines of cdsModels's CSV, digit for digit as writeTableCsv writes a
/// cdsModels table holding them: the values of the searched ranges and the fixed fields are
/// formatted once, the results of each row by std::to_chars.
class ModelsCsvFormat {
public:
    explicit ModelsCsvFormat(const GridSearch& search);

    /// The header line, with its line end.
    static std::string header();
    /// Appends the line of `row` (an iteration of the search) with its line end.
    void append(const KeptRow& row, std::string& out) const;
    /// No line is longer than this (its line end included).
    size_t longestLine() const { return m_longestLine; }

private:
    enum class Source : uint8_t { Range, Fixed, MaxVariance, AvgVariance, Iteration, Minutes };
    struct Cell {
        Source source = Source::Fixed;
        int range = 0;     ///< Source::Range: the searched range
        std::string text;  ///< Source::Fixed: the cell's text
    };
    std::array<Cell, kModelFieldCount> m_cells;
    std::array<std::vector<std::string>, kRangeCount> m_texts;  ///< per range, the text of each value
    std::array<uint32_t, kRangeCount> m_counts{};
    size_t m_longestLine = 0;
};

/// Writes the header and the lines of `rows` through `write` (false: the write failed, and nothing
/// more is written); `threads` workers (0: one per core) format blocks of rows while the calling
/// thread writes the finished ones in order. False when a write failed.
bool writeModelsCsv(const GridSearch& search, std::span<const KeptRow> rows, int threads,
                    const std::function<bool(std::string_view)>& write);

/// Formats rows of a search in sequence order while it runs, for a CSV of every row: a header,
/// then each batch's lines, handed to `write` a block at a time.
class ModelsCsvStream {
public:
    ModelsCsvStream(const GridSearch& search, std::function<bool(std::string_view)> write);
    /// Takes rows in sequence order, as GridSearch::runBatches hands them over.
    void add(std::span<const ModelRow> rows);
    /// Writes what is left; false when any write failed.
    bool finish();

private:
    ModelsCsvFormat m_format;
    std::function<bool(std::string_view)> m_write;
    std::string m_buffer;
    bool m_ok = true;
};

}  // namespace morvane
