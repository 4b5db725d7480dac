#include "global/owid_import.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>

#include "core/convert.h"
#include "core/csv_line.h"
#include "core/date.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/parallel.h"
#include "core/platform.h"
#include "core/text.h"
#include "core/text_lines.h"
#include "global/owid_data.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace morvane {

namespace {

// Bytes read from the file at a time; also the progress step.
constexpr size_t kChunk = size_t{1} << 20;
/// The longest line an import reads (the provider's lines are a few hundred bytes): a longer one
/// is refused before it is held in memory whole.
constexpr size_t kMaxLineBytes = size_t{1} << 20;
constexpr const char* kUnbalancedQuote = "Unbalanced quote mark";

enum class CellKind : uint8_t { Skip, Text, Date, Count, Real };

CellKind cellKindOf(FieldType type) {
    switch (type) {
        case FieldType::String:
            return CellKind::Text;
        case FieldType::Date:
        case FieldType::DateTime:
            return CellKind::Date;
        case FieldType::Int32:
        case FieldType::Int64:
            return CellKind::Count;
        default:
            return CellKind::Real;
    }
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

/// Reads `count` digits at the front of `s` (exactly, or from 1 to `count` when `upTo`, with no
/// digit after them) into `value` and drops them; false when they are not there.
bool takeNumber(std::string_view& s, size_t count, bool upTo, int& value) {
    size_t n = 0;
    value = 0;
    while (n < s.size() && n < count && isDigit(s[n])) value = value * 10 + (s[n++] - '0');
    if (n == 0 || (!upTo && n != count) || (upTo && n < s.size() && isDigit(s[n]))) return false;
    s.remove_prefix(n);
    return true;
}

/// A time of day as data providers write it after a date: H:MM or HH:MM, optional seconds
/// (":SS", with a fraction ".fff"), an optional "Z" or offset ("+01:00", "-0500").
bool isTimeOfDay(std::string_view s) {
    int hours = 0, minutes = 0, seconds = 0;
    if (!takeNumber(s, 2, true, hours) || hours > 23) return false;
    if (s.empty() || s.front() != ':') return false;
    s.remove_prefix(1);
    if (!takeNumber(s, 2, false, minutes) || minutes > 59) return false;
    if (!s.empty() && s.front() == ':') {
        s.remove_prefix(1);
        if (!takeNumber(s, 2, false, seconds) || seconds > 59) return false;
        if (!s.empty() && (s.front() == '.' || s.front() == ',')) {
            s.remove_prefix(1);
            if (s.empty() || !isDigit(s.front())) return false;
            while (!s.empty() && isDigit(s.front())) s.remove_prefix(1);
        }
    }
    if (s == "Z") return true;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        s.remove_prefix(1);
        int offsetHours = 0, offsetMinutes = 0;
        if (!takeNumber(s, 2, false, offsetHours) || offsetHours > 14) return false;
        if (!s.empty() && s.front() == ':') s.remove_prefix(1);
        if (!takeNumber(s, 2, false, offsetMinutes) || offsetMinutes > 59) return false;
    }
    return s.empty();
}

/// The date of a cell that may carry a time of day after it ("2021-01-05 10:00",
/// "2021-01-05T10:00:00"): the part before the time, or the cell as it is when it has none.
std::string_view withoutTimeOfDay(std::string_view cell) {
    const std::string_view s = trimBlanks(cell);
    const size_t cut = s.find_first_of(" \tT");
    if (cut == std::string_view::npos || cut == 0) return cell;
    if (!isTimeOfDay(trimBlanks(s.substr(cut + 1)))) return cell;
    return s.substr(0, cut);
}

/// The least number of columns a header read by position has: the cells up to VaccinationsPerHundred,
/// which every layout of the provider's file has filled.
constexpr size_t kMinPositionalColumns = 40;

/// True when a header (names trimmed) has the 2021 layout's columns at their positions, but for a
/// few (at most one in ten) that are named otherwise, so that its cells can go to fields by
/// position.
bool followsThe2021Positions(const std::vector<std::string>& names) {
    if (names.size() < kMinPositionalColumns) return false;
    const size_t compared = std::min<size_t>(names.size(), kOwidFieldCount);
    size_t same = 0;
    for (size_t i = 0; i < compared; ++i)
        same += equalsIgnoreCase(names[i], owidProviderColumn(static_cast<int>(i)));
    return same * 10 >= compared * 9;
}

/// A refused header: the import stops before the table changes.
struct HeaderRefused {
    std::string message;
};

/// Refuses a header that is neither the provider's by name nor by position, naming the columns it
/// lacks and, when its one cell holds another separator, saying so.
[[noreturn]] void refuseHeader(const std::vector<std::string>& names, bool hasLocation, bool hasDate) {
    std::string message = "The header (line 1) lacks the provider's ";
    if (!hasLocation && !hasDate) {
        message += "columns location and date";
    } else {
        message += std::string("column ") + (hasLocation ? "date" : "location");
    }
    message += ": this is not a CSV file of OWID's reported data";
    if (names.size() == 1) {
        for (const char separator : {';', '\t', '|'}) {
            if (names[0].find(separator) == std::string::npos) continue;
            message += separator == '\t'
                           ? std::string(" (its cells are separated by tabs, not commas)")
                           : std::string(" (its cells are separated by '") + separator + "', not by commas)";
            break;
        }
    }
    throw HeaderRefused{message};
}

/// Where one cell of a line goes.
struct CellPlan {
    int field = -1;
    CellKind kind = CellKind::Skip;
    std::string column;  ///< name for messages
};

/// Turns lines into rows of the staging table.
class LineParser {
public:
    LineParser(Table& staging, const RegionalFormat& fmt)
        : m_table(staging), m_fmt(fmt), m_year(currentYear()) {}

    /// Reads the header line and decides how cells map to fields: by column name when it names the
    /// provider's columns location and date (names compared without regard to ASCII case and
    /// surrounding blanks); by position when it follows the 2021 layout's column positions closely
    /// enough; any other header refuses the file (Error, message complete with "(line 1)").
    void header(std::string_view line, ImportResult& result) {
        std::vector<std::string> names;
        try {
            names = splitOwidLine(line);
        } catch (const Error& err) {
            throw Error(std::string(err.what()) + " (line 1)");
        }
        for (std::string& name : names) name = std::string(trimBlanks(name));
        std::vector<int> fieldOf(names.size(), -1);
        std::vector<bool> used(static_cast<size_t>(m_table.fieldCount()), false);
        bool hasLocation = false, hasDate = false;
        for (size_t i = 0; i < names.size(); ++i) {
            const int f = owidFieldOfProviderColumn(names[i]);
            if (f >= 0 && !used[static_cast<size_t>(f)]) {
                fieldOf[i] = f;
                used[static_cast<size_t>(f)] = true;
            }
            hasLocation = hasLocation || f == kOwidRegion;
            hasDate = hasDate || f == kOwidDate;
        }
        result.byColumnName = hasLocation && hasDate;
        if (!result.byColumnName && !followsThe2021Positions(names))
            refuseHeader(names, hasLocation, hasDate);
        m_plan.clear();
        if (result.byColumnName) {
            for (size_t i = 0; i < names.size(); ++i) {
                CellPlan plan;
                plan.column = names[i];
                if (fieldOf[i] >= 0) {
                    plan.field = fieldOf[i];
                    plan.kind = cellKindOf(m_table.field(plan.field).type);
                } else {
                    result.skippedColumns.push_back(plan.column);
                }
                m_plan.push_back(std::move(plan));
            }
            for (int f = 0; f < m_table.fieldCount(); ++f) {
                if (!used[static_cast<size_t>(f)]) result.missingFields.push_back(m_table.field(f).name);
            }
        } else {
            // The 2021 layout with a few columns named otherwise: the n-th cell fills the n-th field.
            for (int f = 0; f < m_table.fieldCount(); ++f) {
                CellPlan plan;
                plan.field = f;
                plan.kind = cellKindOf(m_table.field(f).type);
                const size_t i = static_cast<size_t>(f);
                plan.column = i < names.size() && !names[i].empty() ? names[i] : m_table.field(f).name;
                m_plan.push_back(std::move(plan));
            }
        }
    }

    /// Takes the cell plan of a parser that read the header, for lines of the same file.
    void followHeaderOf(const LineParser& other) { m_plan = other.m_plan; }

    /// Starts the rows, unless startPart gave them already.
    void start(size_t expectedRows) {
        if (!m_out) m_out.emplace(m_table, expectedRows);
    }
    /// Fills the rows [from, from + count) of those `rows` added in parts.
    void startPart(const Table::BulkAppender& rows, size_t from, size_t count) {
        m_out.emplace(rows, from, count);
    }

    /// Appends the row of one data line; throws Error with the full message on a bad cell.
    void line(std::string_view text, int64_t lineNo) {
        m_out->addRow();
        size_t col = 0;
        try {
            if (!std::memchr(text.data(), '"', text.size())) {
                // No quote in the line: its cells are the text between its commas, found sixteen
                // bytes at a time.
                const char* p = text.data();
                const char* const end = p + text.size();
                const char* cellStart = p;
                const auto cellTo = [&](const char* comma) {
                    // Most cells of the provider's file are empty: they leave the field null as
                    // store would, without the call.
                    if (comma != cellStart && col < m_plan.size())
                        storeQuick(m_plan[col],
                                   std::string_view(cellStart, static_cast<size_t>(comma - cellStart)));
                    ++col;
                    cellStart = comma + 1;
                };
#if defined(__SSE2__)
                const __m128i commas = _mm_set1_epi8(',');
                for (; end - p >= 16; p += 16) {
                    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                    for (unsigned mask =
                             static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, commas)));
                         mask != 0; mask &= mask - 1)
                        cellTo(p + std::countr_zero(mask));
                }
#endif
                for (; p < end; ++p)
                    if (*p == ',') cellTo(p);
                if (col < m_plan.size())
                    store(m_plan[col], std::string_view(cellStart, static_cast<size_t>(end - cellStart)));
                return;
            }
            m_cells.reset(text);
            std::string_view cell;
            for (CsvLineCells::Next next; (next = m_cells.next(cell)) != CsvLineCells::Next::End; ++col) {
                if (next == CsvLineCells::Next::UnbalancedQuote) throw Error(kUnbalancedQuote);
                if (col < m_plan.size()) store(m_plan[col], cell);
            }
        } catch (const Error& e) {
            m_out->dropRow();
            std::string where = " (line " + std::to_string(lineNo);
            if (col < m_plan.size()) where += ", column " + m_plan[col].column;
            throw Error(e.what() + where + ")");
        }
    }

    size_t rows() const {
        return m_out ? m_out->rows() : 0;
    }
    void finish() {
        if (m_out) m_out->finish();
    }

private:
    /// store, with the provider's usual cells (plain decimals and whole counts, not empty, no
    /// blanks) read in line: most cells take no call.
    [[gnu::always_inline]] inline void storeQuick(const CellPlan& plan, std::string_view cell) {
        if (!isBlank(cell.front()) && !isBlank(cell.back())) {
            if (plan.kind == CellKind::Real) {
                double v;
                if (readPlainDecimal(cell, m_fmt.decimalSeparator, v)) return m_out->setReal(plan.field, v);
            } else if (plan.kind == CellKind::Count && cell.size() < 18) {
                // Digits only: the count they write.
                int64_t v = 0;
                size_t i = 0;
                while (i < cell.size() && isDigit(cell[i])) v = v * 10 + (cell[i++] - '0');
                if (i == cell.size()) return m_out->setInt(plan.field, v);
            }
        }
        store(plan, cell);
    }

    void store(const CellPlan& plan, std::string_view cell) {
        if (plan.kind == CellKind::Skip || cell.empty()) return;
        if (isBlank(cell.front()) || isBlank(cell.back())) {
            // An empty cell and an all-blank one leave the field empty.
            if (trimBlanks(cell).empty()) return;
        }
        switch (plan.kind) {
            case CellKind::Text:
                m_out->setText(plan.field, cell);
                break;
            case CellKind::Count:
                m_out->setInt(plan.field, readCount(cell));
                break;
            case CellKind::Real: {
                double v;
                if (!readPlainDecimal(cell, m_fmt.decimalSeparator, v)) {
                    const std::optional<double> general = tryStrToFloat(cell, m_fmt);
                    if (!general) throw Error(invalidFloatMessage(cell));
                    v = *general;
                }
                m_out->setReal(plan.field, v);
                break;
            }
            case CellKind::Date:
                m_out->setReal(plan.field, static_cast<double>(readDate(cell)));
                break;
            case CellKind::Skip:
                break;
        }
    }

    // A count: a real in the locale's format rounded half to even; whole numbers read directly.
    int64_t readCount(std::string_view cell) const {
        std::string_view s = trimBlanks(cell);
        const bool negative = !s.empty() && s.front() == '-';
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
        size_t i = 0;
        uint64_t v = 0;
        while (i < s.size() && i < 18 && isDigit(s[i])) v = v * 10 + static_cast<uint64_t>(s[i++] - '0');
        if (i > 0 && i < 18) {
            size_t j = i;
            // "235214.0" as OWID wrote counts in 2021.
            if (j < s.size() && s[j] == m_fmt.decimalSeparator) {
                ++j;
                while (j < s.size() && s[j] == '0') ++j;
            }
            if (j == s.size()) return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
        }
        const std::optional<double> x = tryStrToFloat(cell, m_fmt);
        if (!x) throw Error(invalidFloatMessage(cell));
        // 2^63: the first value a 64-bit whole number cannot hold.
        if (!(std::fabs(*x) < 9223372036854775808.0))
            throw Error("'" + std::string(cell) + "' is beyond the range of whole numbers");
        return roundHalfEven(*x);
    }

    // A date, "YYYY-MM-DD" or short; a time of day after it is dropped (the field keeps days).
    int32_t readDate(std::string_view cell) {
        const std::string_view written = cell;
        if (cell.size() != 10) cell = withoutTimeOfDay(cell);
        if (cell.size() == 10 && cell[4] == '-' && cell[7] == '-') {
            if (m_lastDateText == cell) return m_lastDate;
            int parts[3] = {0, 0, 0};
            const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
            bool ok = true;
            for (int k = 0; k < 3 && ok; ++k) {
                for (int j = 0; j < lengths[k]; ++j) {
                    const char c = cell[static_cast<size_t>(starts[k] + j)];
                    if (!isDigit(c)) {
                        ok = false;
                        break;
                    }
                    parts[k] = parts[k] * 10 + (c - '0');
                }
            }
            if (ok) {
                if (const auto d = Date::fromYmd(parts[0], parts[1], parts[2])) {
                    m_lastDateText.assign(cell);
                    m_lastDate = d->serial();
                    return m_lastDate;
                }
            }
        }
        if (const auto d = Date::parse(trimBlanks(cell), m_fmt, m_year)) return d->serial();
        throw Error(invalidDateMessage(written));
    }

    Table& m_table;
    const RegionalFormat& m_fmt;
    int m_year;
    std::vector<CellPlan> m_plan;
    std::optional<Table::BulkAppender> m_out;
    CsvLineCells m_cells;
    std::string m_lastDateText;
    int32_t m_lastDate = 0;
};

/// A byte source read in chunks.
class Source {
public:
    virtual ~Source() = default;
    /// Bytes read into dst (0 at the end); throws Error on a read error.
    virtual size_t read(char* dst, size_t n) = 0;
    virtual size_t size() const = 0;
    virtual const std::string& name() const = 0;
};

class FileSource : public Source {
public:
    explicit FileSource(const std::string& path) : m_file(path) {}
    size_t read(char* dst, size_t n) override {
        // Whole chunks, as far as the file goes: a pipe hands over its bytes in smaller pieces.
        size_t got = 0;
        while (got < n) {
            size_t part = 0;
            if (m_file.read(dst + got, n - got, part) != 0)
                throw Error("Cannot read file \"" + m_file.path() + "\"");
            if (part == 0) break;
            got += part;
        }
        return got;
    }
    size_t size() const override { return m_file.size(); }
    const std::string& name() const override { return m_file.path(); }

private:
    InputFile m_file;
};

class TextSource : public Source {
public:
    explicit TextSource(std::string_view text) : m_text(text) {}
    size_t read(char* dst, size_t n) override {
        const size_t got = std::min(n, m_text.size() - m_pos);
        std::memcpy(dst, m_text.data() + m_pos, got);
        m_pos += got;
        return got;
    }
    size_t size() const override { return m_text.size(); }
    const std::string& name() const override { return m_name; }

private:
    std::string_view m_text;
    size_t m_pos = 0;
    std::string m_name = "text";
};

struct ReadFailure {
    std::string message;
};

/// Hands the lines of a source on to the parser: the header, then every line not empty.
class ImportLines : public ChunkedLineHandler {
public:
    ImportLines(Source& source, LineParser& parser, ImportResult& result, const ImportProgress& progress)
        : m_source(source),
          m_parser(parser),
          m_result(result),
          m_progress(progress),
          m_total(source.size()) {}

    /// For the first part of a file read in two: the size of the whole file (for the row estimate),
    /// what runs once the header is read, and the fraction done from the bytes this part consumed.
    void readsFirstPart(size_t fileSize, std::function<void()> afterHeader,
                        std::function<double(size_t)> fractionDone) {
        m_total = fileSize;
        m_afterHeader = std::move(afterHeader);
        m_fractionDone = std::move(fractionDone);
    }

    size_t read(char* dst, size_t n) override {
        try {
            return m_source.read(dst, n);
        } catch (const Error& e) {
            throw ReadFailure{e.what()};
        }
    }

    void start(TextEncoding encoding, std::string_view firstBytes) override {
        if (encoding == TextEncoding::Utf16Le || encoding == TextEncoding::Utf16Be) {
            throw Error("The file \"" + m_source.name() +
                        "\" is UTF-16 text; only UTF-8 or single-byte CSV files can be imported");
        }
        // A first estimate of the row count from the first chunk's line length.
        const size_t have = firstBytes.size();
        const size_t lines = static_cast<size_t>(std::count(firstBytes.begin(), firstBytes.end(), '\n'));
        size_t expected = 0;
        // Generous: reserved storage costs nothing until it is used.
        if (lines > 1 && m_total > 0) expected = m_total / (have / lines) * 3 / 2 + 64;
        m_parser.start(expected);
    }

    void line(std::string_view text, size_t number) override {
        if (number == 1) {
            m_parser.header(text, m_result);
            if (m_afterHeader) m_afterHeader();
        } else if (!text.empty()) {
            m_parser.line(text, static_cast<int64_t>(number));
        }
    }

    bool chunkRead(size_t consumed) override {
        if (!m_progress || m_total == 0) return true;
        if (m_fractionDone) return m_progress(m_fractionDone(consumed));
        return m_progress(std::min(1.0, static_cast<double>(consumed) / static_cast<double>(m_total)));
    }

private:
    Source& m_source;
    LineParser& m_parser;
    ImportResult& m_result;
    const ImportProgress& m_progress;
    size_t m_total;
    std::function<void()> m_afterHeader;
    std::function<double(size_t)> m_fractionDone;
};

/// The part of a file from one offset to another, read at its offsets (two threads read two parts).
class FilePartSource : public Source {
public:
    FilePartSource(const std::string& path, size_t from, size_t to)
        : m_file(path), m_offset(from), m_to(to) {}
    size_t read(char* dst, size_t n) override {
        n = std::min(n, m_to - m_offset);
        size_t got = 0;
        while (got < n) {
            const size_t part = m_file.readAtOrThrow(m_offset + got, dst + got, n - got);
            if (part == 0) break;
            got += part;
        }
        m_offset += got;
        return got;
    }
    size_t size() const override { return m_to; }
    const std::string& name() const override { return m_file.path(); }

private:
    InputFile m_file;
    size_t m_offset;
    size_t m_to;
};

/// The data lines of one block of a file read in blocks: no header, every line a row of the
/// block's table. Any oddity (a byte-order mark where the block starts, which the line reader
/// would drop) stops it, and the whole file is read again in one piece.
class BlockLines : public ChunkedLineHandler {
public:
    BlockLines(Source& source, LineParser& parser, std::atomic<size_t>& consumed,
               const std::atomic<bool>& stop)
        : m_source(source), m_parser(parser), m_consumed(consumed), m_stop(stop) {}

    size_t read(char* dst, size_t n) override { return m_source.read(dst, n); }

    void start(TextEncoding encoding, std::string_view) override {
        if (encoding != TextEncoding::Utf8) throw Error("a byte-order mark within the file");
    }

    void line(std::string_view text, size_t number) override {
        if (!text.empty()) m_parser.line(text, static_cast<int64_t>(number));
    }

    bool chunkRead(size_t consumed) override {
        m_consumed.fetch_add(consumed - m_counted, std::memory_order_relaxed);
        m_counted = consumed;
        return !m_stop.load(std::memory_order_relaxed) && (!m_report || m_report());
    }

    /// On the thread that tells the progress: what tells it after each chunk (false: stop).
    void reportWith(std::function<bool()> report) { m_report = std::move(report); }

    /// Adds the bytes of the block not yet counted by chunkRead (those of its last chunk).
    void countRest(size_t blockBytes) {
        m_consumed.fetch_add(blockBytes - m_counted, std::memory_order_relaxed);
        m_counted = blockBytes;
    }

private:
    Source& m_source;
    LineParser& m_parser;
    std::atomic<size_t>& m_consumed;
    const std::atomic<bool>& m_stop;
    size_t m_counted = 0;
    std::function<bool()> m_report;
};

/// From this size on, a file is read in blocks by two threads.
constexpr size_t kBlocksFrom = size_t{8} << 20;
/// The size of a block (each starts at a line's start): small enough that the two block tables add
/// little to the rows' memory, large enough that their moves stay few.
constexpr size_t kBlock = size_t{2} << 20;

/// The offset just after the first LF at or after `at`: a line starts there whatever the line ends
/// (LF ends a line alone or as the end of CR LF). npos when none follows within a few chunks.
size_t lineStartAfter(const std::string& path, size_t at, size_t size) {
    FilePartSource source(path, at, std::min(size, at + 4 * kChunk));
    std::string buffer(64 * 1024, '\0');
    size_t offset = at;
    while (true) {
        const size_t got = source.read(buffer.data(), buffer.size());
        if (got == 0) return std::string::npos;
        const void* lf = std::memchr(buffer.data(), '\n', got);
        if (lf) return offset + static_cast<size_t>(static_cast<const char*>(lf) - buffer.data()) + 1;
        offset += got;
    }
}

/// The rows of a part of a file that starts at a line's start: its lines that are not empty, a
/// line ending at LF, CR LF or CR as the line reader splits them; `toEnd`: the part runs to the
/// end of the file, where the last line may have no end. (A line the reader refuses, with a NUL or
/// too long, is counted all the same: the read of the part then stops with a fault.)
size_t countRows(const std::string& path, size_t from, size_t to, bool toEnd) {
    FilePartSource source(path, from, to);
    // Small enough to stay in the processor's cache.
    std::vector<char> buffer(size_t{256} << 10);
    size_t rows = 0;
    // Whether the byte before is a CR, and whether it ends a line: a part starts after an LF.
    unsigned crBefore = 0, endBefore = 1;
    char last = '\n';
    while (const size_t got = source.read(buffer.data(), buffer.size())) {
        const char* const p = buffer.data();
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r');
        for (; i + 16 <= got; i += 16) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const unsigned lfs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, lf)));
            const unsigned crs = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, cr)));
            const unsigned ends = lfs | crs;
            // A line ends at each CR and at each LF not after a CR; it is empty when the byte
            // before its end ends a line too.
            const unsigned lineEnds = crs | (lfs & ~((crs << 1) | crBefore));
            // Lines are a few hundred bytes: mostly no bit is set.
            for (unsigned rowEnds = lineEnds & ~((ends << 1) | endBefore) & 0xFFFFu; rowEnds != 0;
                 rowEnds &= rowEnds - 1)
                ++rows;
            crBefore = crs >> 15;
            endBefore = ends >> 15;
        }
#endif
        for (; i < got; ++i) {
            const unsigned isLf = p[i] == '\n', isCr = p[i] == '\r';
            rows += (isCr | (isLf & ~crBefore)) & ~endBefore & 1u;
            crBefore = isCr;
            endBefore = isLf | isCr;
        }
        last = p[got - 1];
    }
    if (toEnd && last != '\n' && last != '\r') ++rows;
    return rows;
}

/// Imports a large file in blocks of about kBlock bytes, parsed by two threads straight into the
/// rows of one table: a first pass counts each block's rows, so that every block knows where its
/// rows go and the table's storage is sized once (each thread sizing half of the columns), with no
/// rows copied afterwards. Block 0 holds the header, and the other thread starts once it is read.
/// Gives the result the one-piece read gives; nullopt when anything went otherwise than a clean
/// read of every block (a fault, a refused header, a bad cell, a read error, a block of another
/// number of rows than counted), for the one-piece read to give its result, message and rows.
std::optional<ImportResult> importInBlocks(const std::string& path, size_t size, Table& target,
                                           const RegionalFormat& fmt, const ImportProgress& progress) {
    std::vector<size_t> bounds{0};
    for (size_t at = kBlock; at < size; at = bounds.back() + kBlock) {
        const size_t next = lineStartAfter(path, at, size);
        if (next == std::string::npos || next >= size) break;
        bounds.push_back(next);
    }
    bounds.push_back(size);
    const size_t blocks = bounds.size() - 1;
    if (blocks < 2) return std::nullopt;

    // Runs `step(k)` for one thread's share `k` of two, on two threads; false when either threw.
    const auto onBoth = [](const auto& step) {
        try {
            parallel::forEachWorker(2, [&](int share) { step(static_cast<size_t>(share)); });
            return true;
        } catch (...) {
            return false;
        }
    };

    // Where each block's rows go: block 0's first line is the header.
    std::vector<size_t> firstRow(blocks + 1, 0);
    std::atomic<size_t> nextToCount{0};
    if (!onBoth([&](size_t) {
            for (size_t k = nextToCount++; k < blocks; k = nextToCount++)
                firstRow[k + 1] = countRows(path, bounds[k], bounds[k + 1], k + 1 == blocks);
        }))
        return std::nullopt;
    if (firstRow[1] == 0) return std::nullopt;
    firstRow[1] -= 1;
    for (size_t k = 0; k < blocks; ++k) firstRow[k + 1] += firstRow[k];

    ImportResult result;
    Table staging("cdsOwidData import");
    staging.setFields(owidDataFields());
    staging.open();
    std::optional<Table::BulkAppender> rows;
    try {
        rows.emplace(staging, firstRow[blocks], Table::BulkAppender::kInParts);
    } catch (...) {
        return std::nullopt;
    }
    if (!onBoth([&](size_t share) { rows->sizeColumns(share, 2); })) return std::nullopt;
    LineParser header(staging, fmt);
    header.startPart(*rows, 0, firstRow[1]);
    std::vector<size_t> lineCounts(blocks, 0);

    std::atomic<size_t> nextBlock{1}, consumed{0};
    std::atomic<bool> stop{false}, failed{false};
    std::mutex mutex;
    std::condition_variable turn;
    size_t blocksRead = 0;

    // The progress, on this thread only: the fraction of the file both threads have read.
    const auto tell = [&] {
        return progress(std::min(1.0, static_cast<double>(consumed) / static_cast<double>(size)));
    };
    // Parses blocks in turn into their rows; false on any fault.
    const auto work = [&](bool reportsProgress) {
        try {
            for (size_t k = nextBlock++; k < blocks; k = nextBlock++) {
                const size_t count = firstRow[k + 1] - firstRow[k];
                LineParser parser(staging, fmt);
                parser.followHeaderOf(header);
                parser.startPart(*rows, firstRow[k], count);
                FilePartSource source(path, bounds[k], bounds[k + 1]);
                BlockLines lines(source, parser, consumed, stop);
                if (reportsProgress && progress) lines.reportWith([&] { return tell(); });
                ChunkedLineReader reader(kChunk, kMaxLineBytes);
                const ChunkedLineReader::End end = reader.run(lines);
                lines.countRest(bounds[k + 1] - bounds[k]);
                if (end == ChunkedLineReader::End::Stopped) return;
                if (end != ChunkedLineReader::End::Finished || parser.rows() != count)
                    throw Error("a fault in a block");
                lineCounts[k] = reader.lineCount();
                {
                    const std::lock_guard lock(mutex);
                    ++blocksRead;
                    turn.notify_all();
                }
                if (reportsProgress && progress && !tell()) stop = true;
            }
        } catch (...) {
            const std::lock_guard lock(mutex);
            failed = true;
            turn.notify_all();
        }
    };

    parallel::Worker helper;
    // Stops and waits for the helper however this function is left.
    struct Join {
        parallel::Worker& worker;
        std::atomic<bool>& stop;
        std::mutex& mutex;
        std::condition_variable& turn;
        ~Join() {
            {
                const std::lock_guard lock(mutex);
                stop = true;
                turn.notify_all();
            }
            worker.joinQuietly();
        }
    } join{helper, stop, mutex, turn};

    // Block 0 on this thread: the header, then its lines; the helper starts once the header is
    // read.
    FilePartSource firstSource(path, 0, bounds[1]);
    ChunkedLineReader firstReader(kChunk, kMaxLineBytes);
    ImportLines firstLines(firstSource, header, result, progress);
    firstLines.readsFirstPart(
        size, [&] { helper.start([&] { work(false); }); },
        [&](size_t firstConsumed) {
            return std::min(1.0, static_cast<double>(firstConsumed + consumed) / static_cast<double>(size));
        });
    ChunkedLineReader::End end;
    try {
        end = firstReader.run(firstLines);
    } catch (...) {
        return std::nullopt;
    }
    if (end == ChunkedLineReader::End::Fault || !helper.running()) return std::nullopt;
    if (end == ChunkedLineReader::End::Finished && header.rows() != firstRow[1]) return std::nullopt;
    lineCounts[0] = firstReader.lineCount();
    consumed += bounds[1];
    {
        const std::lock_guard lock(mutex);
        ++blocksRead;
    }
    if (end == ChunkedLineReader::End::Stopped) {
        stop = true;
    } else {
        work(true);
    }
    {
        // The helper may still be parsing: the progress goes on meanwhile.
        std::unique_lock lock(mutex);
        while (!failed && !stop && blocksRead != blocks) {
            if (turn.wait_for(lock, std::chrono::milliseconds(50)) == std::cv_status::timeout && progress) {
                lock.unlock();
                if (!tell()) stop = true;
                lock.lock();
            }
        }
    }
    helper.join();  // `work` keeps its faults to itself
    size_t lines = 0;
    for (size_t n : lineCounts) lines += n;
    if (stop && !failed) {
        result.status = ImportResult::Status::Cancelled;
        result.lines = static_cast<int64_t>(lines);
        return result;
    }
    if (failed || blocksRead != blocks) return std::nullopt;
    rows->finish();

    result.lines = static_cast<int64_t>(lines);
    result.rowsStored = static_cast<int64_t>(staging.rowCount());
    if (target.indexFieldNames().empty() && target.indexName().empty()) {
        if (target.isOpen()) target.close();
        target.setIndexFieldNames(kOwidDataOrder);
    }
    target.takeRowsFrom(staging);
    if (progress) progress(1.0);
    return result;
}

ImportResult runImport(Source& source, Table& target, const RegionalFormat& fmt,
                       const ImportProgress& progress) {
    ImportResult result;
    Table staging("cdsOwidData import");
    staging.setFields(owidDataFields());
    staging.open();
    LineParser parser(staging, fmt);
    ChunkedLineReader reader(kChunk, kMaxLineBytes);
    ImportLines lines(source, parser, result, progress);
    bool failed = false;

    try {
        switch (reader.run(lines)) {
            case ChunkedLineReader::End::Finished:
                break;
            case ChunkedLineReader::End::Stopped:
                result.status = ImportResult::Status::Cancelled;
                result.lines = static_cast<int64_t>(reader.lineCount());
                return result;
            case ChunkedLineReader::End::Fault: {
                const TextFault& fault = *reader.fault();
                const std::string line = std::to_string(fault.line);
                if (fault.kind == TextFault::Kind::LineTooLong) {
                    throw Error("The file \"" + source.name() + "\" has a line longer than " +
                                std::to_string(kMaxLineBytes) + " bytes (line " + line +
                                "); it is not a CSV file of reported data");
                }
                throw Error("The file \"" + source.name() + "\" holds binary data (line " + line +
                            "); it is not a CSV text file");
            }
        }
    } catch (const ReadFailure& f) {
        // The table keeps its previous rows, as when the file cannot be opened.
        result.status = ImportResult::Status::Failed;
        result.message = f.message;
        result.lines = static_cast<int64_t>(reader.lineCount());
        return result;
    } catch (const HeaderRefused& h) {
        // Not the provider's file: nothing of it is read, and the table keeps its rows.
        result = ImportResult{};
        result.status = ImportResult::Status::Failed;
        result.message = h.message;
        result.lines = static_cast<int64_t>(reader.lineCount());
        return result;
    } catch (const Error& e) {
        failed = true;
        result.status = ImportResult::Status::Failed;
        result.message = e.what();
    }
    result.lines = static_cast<int64_t>(reader.lineCount());
    parser.finish();
    result.rowsStored = static_cast<int64_t>(parser.rows());
    if (target.indexFieldNames().empty() && target.indexName().empty()) {
        if (target.isOpen()) target.close();
        target.setIndexFieldNames(kOwidDataOrder);
    }
    target.takeRowsFrom(staging);
    if (!failed && progress) progress(1.0);
    return result;
}

}  // namespace

std::vector<std::string> splitOwidLine(std::string_view line) {
    std::optional<std::vector<std::string>> cells = splitCsvLine(line);
    if (!cells) throw Error(kUnbalancedQuote);
    return std::move(*cells);
}

ImportResult importOwidCsv(const std::string& path, Table& cdsOwidData, const RegionalFormat& fmt,
                           const ImportProgress& progress) {
    std::optional<FileSource> source;
    try {
        source.emplace(path);
    } catch (const Error& e) {
        ImportResult result;
        result.status = ImportResult::Status::Failed;
        result.message = e.what();
        return result;
    }
    if (source->size() >= kBlocksFrom && parallel::hardwareThreads() >= 2) {
        if (std::optional<ImportResult> result =
                importInBlocks(path, source->size(), cdsOwidData, fmt, progress))
            return std::move(*result);
    }
    return runImport(*source, cdsOwidData, fmt, progress);
}

ImportResult importOwidCsvText(std::string_view text, Table& cdsOwidData, const RegionalFormat& fmt,
                               const ImportProgress& progress) {
    TextSource source(text);
    return runImport(source, cdsOwidData, fmt, progress);
}

}  // namespace morvane
