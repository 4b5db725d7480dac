#include "tuning/search_results.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <utility>

#include "core/convert.h"
#include "core/error.h"
#include "core/parallel.h"
#include "tuning/search_common.h"

namespace morvane {

namespace {

// Rows formatted at a time: a block's text, a hundred kilobytes or two, is made in room taken once
// and passed around, so that formatting touches little fresh memory.
constexpr size_t kBlockRows = 1024;
// Slices shorter than this are not worth a thread of their own.
constexpr size_t kMinSlice = 16384;
// The text of a real or a whole number is never longer than this.
constexpr size_t kNumberChars = 32;

/// A cell as writeTableCsv writes it.
std::string cellText(const ModelFieldInfo& field, const ModelRow& row) {
    if (field.real) return floatToRoundTrip(row.*field.real);
    if (field.whole) return std::to_string(int64_t{row.*field.whole});
    const std::string text(rowSourceName(row.*field.source));
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

char* put(char* p, std::string_view text) {
    std::memcpy(p, text.data(), text.size());
    return p + text.size();
}

char* putReal(char* p, double v) {
    return std::to_chars(p, p + kNumberChars, v).ptr;
}

char* putWhole(char* p, int64_t v) {
    return std::to_chars(p, p + kNumberChars, v).ptr;
}

}  // namespace

// --- every row -----------------------------------------------------------------------------

SearchResults::SearchResults(int64_t expected) {
    if (expected > 0) m_rows.reserve(static_cast<size_t>(expected));
}

void SearchResults::add(std::span<const ModelRow> rows) {
    for (const ModelRow& row : rows) m_rows.push_back(keptRow(row));
}

void SearchResults::add(std::span<const KeptRow> rows) {
    m_rows.insert(m_rows.end(), rows.begin(), rows.end());
}

namespace {

/// The row's place in the results' order as a number: AvgPCVariance7DNewCases's bits turned so
/// that unsigned order is numeric order, with both zeros equal and every NaN last.
uint64_t orderKey(const KeptRow& row) {
    const double x = row.avgPCVariance7DNewCases;
    if (x != x) return ~uint64_t{0};
    if (x == 0) return uint64_t{1} << 63;
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    return bits >> 63 ? ~bits : bits | uint64_t{1} << 63;
}

/// Sorts `rows` in the results' order, `room` (as long) taken as the other buffer: a stable
/// radix sort on orderKey, a byte at a time, skipping the bytes all rows share; rows of equal keys
/// then put in iteration order, so that the order is resultBefore's whatever order they came in.
void radixSort(std::span<KeptRow> rows, std::span<KeptRow> room) {
    constexpr int kDigits = 8;
    std::array<std::array<uint32_t, 256>, kDigits> counts{};
    for (const KeptRow& row : rows) {
        const uint64_t key = orderKey(row);
        for (int d = 0; d < kDigits; ++d) ++counts[static_cast<size_t>(d)][(key >> (8 * d)) & 0xFF];
    }
    KeptRow* from = rows.data();
    KeptRow* to = room.data();
    const size_t n = rows.size();
    for (int d = 0; d < kDigits; ++d) {
        std::array<uint32_t, 256>& count = counts[static_cast<size_t>(d)];
        if (std::find(count.begin(), count.end(), n) != count.end()) continue;  // one value: no change
        uint32_t at = 0;
        for (uint32_t& c : count) at += std::exchange(c, at);
        const int shift = 8 * d;
        for (size_t i = 0; i < n; ++i) to[count[(orderKey(from[i]) >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != rows.data()) std::memcpy(rows.data(), from, n * sizeof(KeptRow));
    for (size_t i = 0; i < n;) {
        size_t end = i + 1;
        const uint64_t key = orderKey(rows[i]);
        while (end < n && orderKey(rows[end]) == key) ++end;
        if (end - i > 1)
            std::sort(rows.begin() + static_cast<ptrdiff_t>(i), rows.begin() + static_cast<ptrdiff_t>(end),
                      resultBefore);
        i = end;
    }
}

/// How many of the first k rows of merging the sorted `a` and `b` come from `a` (the order is
/// total: no two rows are equal).
size_t takenFromFirst(std::span<const KeptRow> a, std::span<const KeptRow> b, size_t k) {
    size_t low = k > b.size() ? k - b.size() : 0, high = std::min(k, a.size());
    while (low < high) {
        const size_t mid = low + (high - low) / 2;
        if (resultBefore(a[mid], b[k - mid - 1]))
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

}  // namespace

void SearchResults::sort(int threads) {
    const size_t n = m_rows.size();
    if (n < 2) return;
    const size_t workers = static_cast<size_t>(search::effectiveThreads(threads));
    const size_t parts = std::max<size_t>(std::min(workers, n / kMinSlice), 1);
    std::vector<size_t> bounds(parts + 1);
    for (size_t i = 0; i <= parts; ++i) bounds[i] = n * i / parts;
    ColumnVector<KeptRow> other(n);
    parallel::forEachWorker(static_cast<int>(parts), [&](int w) {
        const size_t i = static_cast<size_t>(w);
        const size_t at = bounds[i], count = bounds[i + 1] - bounds[i];
        radixSort(std::span(m_rows).subspan(at, count), std::span(other).subspan(at, count));
    });

    // Pairwise rounds: each merges neighbouring sorted runs into the other buffer, a merge cut
    // into as many pieces as there are workers to spare, each piece's start found by binary search.
    while (bounds.size() > 2) {
        const size_t runs = bounds.size() - 1;
        const size_t pairs = (runs + 1) / 2;
        const size_t pieces = std::max<size_t>(workers / pairs, 1);
        parallel::forEachWorker(static_cast<int>(pairs * pieces), [&](int w) {
            const size_t job = static_cast<size_t>(w);
            const size_t p = job / pieces, piece = job % pieces;
            const size_t a = bounds[2 * p], b = bounds[std::min(2 * p + 1, runs)],
                         c = bounds[std::min(2 * p + 2, runs)];
            const std::span<const KeptRow> first = std::span<const KeptRow>(m_rows).subspan(a, b - a);
            const std::span<const KeptRow> second = std::span<const KeptRow>(m_rows).subspan(b, c - b);
            const size_t k0 = (c - a) * piece / pieces, k1 = (c - a) * (piece + 1) / pieces;
            const size_t i0 = takenFromFirst(first, second, k0), i1 = takenFromFirst(first, second, k1);
            std::merge(first.begin() + static_cast<ptrdiff_t>(i0), first.begin() + static_cast<ptrdiff_t>(i1),
                       second.begin() + static_cast<ptrdiff_t>(k0 - i0),
                       second.begin() + static_cast<ptrdiff_t>(k1 - i1),
                       other.begin() + static_cast<ptrdiff_t>(a + k0), resultBefore);
        });
        std::vector<size_t> merged;
        for (size_t i = 0; i < bounds.size(); i += 2) merged.push_back(bounds[i]);
        if (merged.back() != n) merged.push_back(n);
        bounds = std::move(merged);
        m_rows.swap(other);
    }
}

// --- the best K ----------------------------------------------------------------------------

TopRows::TopRows(int64_t k) : m_k(static_cast<size_t>(std::max<int64_t>(k, 1))) {
    m_heap.reserve(std::min<size_t>(m_k, 1 << 16));
}

void TopRows::add(const KeptRow& kept) {
    if (m_heap.size() < m_k) {
        m_heap.push_back(kept);
        std::push_heap(m_heap.begin(), m_heap.end(), resultBefore);
    } else if (resultBefore(kept, m_heap.front())) {
        std::pop_heap(m_heap.begin(), m_heap.end(), resultBefore);
        m_heap.back() = kept;
        std::push_heap(m_heap.begin(), m_heap.end(), resultBefore);
    }
}

void TopRows::add(std::span<const ModelRow> rows) {
    for (const ModelRow& row : rows) add(keptRow(row));
}

void TopRows::add(std::span<const KeptRow> rows) {
    for (const KeptRow& row : rows) add(row);
}

std::vector<KeptRow> TopRows::sorted() const {
    std::vector<KeptRow> rows = m_heap;
    std::sort_heap(rows.begin(), rows.end(), resultBefore);
    return rows;
}

// --- the CSV -------------------------------------------------------------------------------

ModelsCsvFormat::ModelsCsvFormat(const GridSearch& search) {
    const int64_t total = search.plan().total;
    // The fields no combination changes, as the first row has them.
    const ModelRow sample = total > 0 ? search.row(KeptRow{.iteration = 1}) : ModelRow{};
    for (int f = 0; f < kModelFieldCount; ++f) {
        const ModelFieldInfo& field = kModelFields[f];
        Cell& cell = m_cells[static_cast<size_t>(f)];
        switch (field.field) {
            case ModelField::MaxVariance7DNewCases:
                cell.source = Source::MaxVariance;
                continue;
            case ModelField::AvgPCVariance7DNewCases:
                cell.source = Source::AvgVariance;
                continue;
            case ModelField::Iteration:
                cell.source = Source::Iteration;
                continue;
            case ModelField::TimeTakenMinutes:
                cell.source = Source::Minutes;
                continue;
            default:
                break;
        }
        cell.source = Source::Fixed;
        for (const SearchedInput& s : kSearchedInputs)
            if (field.input && *field.input == s.input) {
                cell.source = Source::Range;
                cell.range = static_cast<int>(s.param);
            }
        if (cell.source == Source::Fixed) {
            cell.text = cellText(field, sample);
            m_longestLine += cell.text.size();
            continue;
        }
        // The range's values as the row's field holds them.
        const std::vector<double>& values = search.rangeValues(static_cast<RangeParam>(cell.range));
        std::vector<std::string>& texts = m_texts[static_cast<size_t>(cell.range)];
        texts.clear();
        size_t longest = 0;
        for (double v : values) {
            texts.push_back(field.real ? floatToRoundTrip(v)
                                       : std::to_string(int64_t{static_cast<int32_t>(v)}));
            longest = std::max(longest, texts.back().size());
        }
        m_longestLine += longest;
    }
    for (int p = 0; p < kRangeCount; ++p)
        m_counts[static_cast<size_t>(p)] =
            static_cast<uint32_t>(search.rangeValues(static_cast<RangeParam>(p)).size());
    m_longestLine += 4 * kNumberChars + kModelFieldCount + 1;
}

std::string ModelsCsvFormat::header() {
    std::string line;
    for (const ModelFieldInfo& field : kModelFields) {
        if (!line.empty()) line += ',';
        line += field.name;
    }
    return line + '\n';
}

void ModelsCsvFormat::append(const KeptRow& row, std::string& out) const {
    // The index of each range (the search's total fits 32 bits, and so does every count).
    std::array<uint32_t, kRangeCount> at{};
    uint32_t rest = static_cast<uint32_t>(row.iteration - 1);
    for (int p = kRangeCount - 1; p >= 0; --p) {
        const uint32_t count = m_counts[static_cast<size_t>(p)];
        if (count == 0)
            throw Error("There is no combination " + std::to_string(row.iteration) + " in this search");
        at[static_cast<size_t>(p)] = rest % count;
        rest /= count;
    }
    const size_t start = out.size();
    out.resize(start + m_longestLine);
    char* const begin = out.data() + start;
    char* p = begin;
    for (size_t f = 0; f < m_cells.size(); ++f) {
        if (f) *p++ = ',';
        const Cell& cell = m_cells[f];
        switch (cell.source) {
            case Source::Range: {
                const size_t r = static_cast<size_t>(cell.range);
                p = put(p, m_texts[r][at[r]]);
                break;
            }
            case Source::Fixed:
                p = put(p, cell.text);
                break;
            case Source::MaxVariance:
                p = putReal(p, row.maxVariance7DNewCases);
                break;
            case Source::AvgVariance:
                p = putReal(p, row.avgPCVariance7DNewCases);
                break;
            case Source::Iteration:
                p = putWhole(p, row.iteration);
                break;
            case Source::Minutes:
                p = putWhole(p, row.timeTakenMinutes);
                break;
        }
    }
    *p++ = '\n';
    out.resize(start + static_cast<size_t>(p - begin));
}

bool writeModelsCsv(const GridSearch& search, std::span<const KeptRow> rows, int threads,
                    const std::function<bool(std::string_view)>& write) {
    if (!write(ModelsCsvFormat::header())) return false;
    if (rows.empty()) return true;
    const ModelsCsvFormat format(search);
    const size_t blocks = (rows.size() + kBlockRows - 1) / kBlockRows;
    const auto formatBlock = [&](size_t b, std::string& text) {
        text.clear();
        const size_t end = std::min(rows.size(), (b + 1) * kBlockRows);
        text.reserve((end - b * kBlockRows) * format.longestLine());
        for (size_t i = b * kBlockRows; i < end; ++i) format.append(rows[i], text);
    };
    const size_t workers = std::min<size_t>(static_cast<size_t>(search::effectiveThreads(threads)), blocks);
    if (workers <= 1) {
        std::string text;
        for (size_t b = 0; b < blocks; ++b) {
            formatBlock(b, text);
            if (!write(text)) return false;
        }
        return true;
    }

    // The workers format blocks in order of their numbers, never more than the ring ahead of the
    // block being written; the calling thread writes them in order.
    parallel::Ordered<std::string> formatted(static_cast<int>(workers), static_cast<int64_t>(blocks),
                                             2 * workers,
                                             [&](int64_t b, std::string& text, int, const auto&) {
                                                 formatBlock(static_cast<size_t>(b), text);
                                                 return true;
                                             });
    std::string text;
    for (size_t b = 0; b < blocks; ++b) {
        formatted.take(static_cast<int64_t>(b), text);
        if (!write(text)) return false;
    }
    return true;
}

// --- every row while the search runs -------------------------------------------------------

ModelsCsvStream::ModelsCsvStream(const GridSearch& search, std::function<bool(std::string_view)> write)
    : m_format(search), m_write(std::move(write)), m_buffer(ModelsCsvFormat::header()) {}

void ModelsCsvStream::add(std::span<const ModelRow> rows) {
    if (!m_ok) return;
    for (const ModelRow& row : rows) m_format.append(keptRow(row), m_buffer);
    if (m_buffer.size() >= kBlockRows * 128) {
        m_ok = m_write(m_buffer);
        m_buffer.clear();
    }
}

bool ModelsCsvStream::finish() {
    if (m_ok && !m_buffer.empty()) m_ok = m_write(m_buffer);
    m_buffer.clear();
    return m_ok;
}

}  // namespace morvane
