#include "csv_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "core/csv_line.h"
#include "core/error.h"
#include "core/table.h"
#include "core/text.h"
#include "core/text_lines.h"

namespace morvane {

namespace {

/// Bytes read at a time.
constexpr size_t kChunkBytes = size_t{1} << 16;

// The cells of the whole file in one text buffer: cell k is text[cellEnd[k-1] .. cellEnd[k]) and
// record r holds cells firstCell[r] .. firstCell[r+1]-1. A few bytes per cell beyond its text keep
// memory close to the file's size until the table takes the cells.
struct CsvCells {
    std::string text;
    std::vector<size_t> cellEnd;
    std::vector<size_t> firstCell;

    size_t recordCount() const { return firstCell.size(); }
    size_t cellCount(size_t r) const {
        return (r + 1 < firstCell.size() ? firstCell[r + 1] : cellEnd.size()) - firstCell[r];
    }
    std::string_view cell(size_t r, size_t c) const {
        const size_t k = firstCell[r] + c;
        const size_t begin = k == 0 ? 0 : cellEnd[k - 1];
        return std::string_view(text).substr(begin, cellEnd[k] - begin);
    }
};

/// The line bound of the viewer's reader. Within the limits a line holds at most maxColumns
/// cells, each written in at most 2 * maxCellBytes + 2 bytes (every quote doubled, in quotes) and
/// a comma: only blanks outside the quotes, which are dropped, make a longer line.
size_t maxLineBytes(const CsvLimits& limits) {
    constexpr size_t kMax = std::numeric_limits<size_t>::max();
    if (limits.maxCellBytes > (kMax - 3) / 2) return kMax;
    const size_t cell = 2 * limits.maxCellBytes + 3;
    return limits.maxColumns > kMax / cell ? kMax : limits.maxColumns * cell;
}

/// Gathers the records of the lines the shared line reader hands on into CsvCells: the lines'
/// cells by the shared quote rules, a record going on over the next line while a quoted cell is
/// open at a line's end.
class CsvRecords : public ChunkedLineHandler {
public:
    CsvRecords(std::istream& in, const std::string& name, const CsvLimits& limits, size_t sizeHint,
               const ChunkedLineReader& reader)
        : m_in(in), m_name(name), m_limits(limits), m_reader(reader) {
        m_store.text.reserve(sizeHint);
    }

    size_t read(char* dst, size_t n) override {
        if (m_in) {
            m_in.read(dst, static_cast<std::streamsize>(n));
            if (!m_in.bad()) return static_cast<size_t>(m_in.gcount());
        }
        if (m_in.bad()) throw Error("Cannot read file '" + m_name + "'");
        return 0;
    }

    // A file in UTF-16 is read as its bytes: the NUL characters of its ASCII text refuse it.
    void start(TextEncoding, std::string_view) override {}

    void line(std::string_view text, size_t number) override {
        const bool continued = m_open;
        if (m_open) {
            m_cells.continueQuoted(m_openLineEnd, text);
        } else {
            if (text.empty()) return;  // a blank line
            m_cells.reset(text);
            m_recordLine = number;
            m_recordCells = 0;
            m_recordFirst = m_store.cellEnd.size();
        }
        m_open = readCells(m_cells, continued, number, m_recordLine, m_recordCells, true);
        if (m_open) {
            m_openLineEnd = m_reader.lineEnd();
        } else {
            m_store.firstCell.push_back(m_recordFirst);
        }
    }

    // A long line is refused as soon as the part read of it breaks a limit, rather than once all
    // of it is held: the part is checked whenever it has doubled since the last check, so its
    // bytes are read a few times at most, and only once it may hold a cell over the limit.
    void lineSoFar(std::string_view text, size_t number) override {
        if (number != m_partLine) {
            m_partLine = number;
            m_partChecked = 0;
        }
        const size_t before = m_open ? m_cells.openCellSize() + m_openLineEnd.size() : 0;
        if (before + text.size() <= m_limits.maxCellBytes || text.size() < 2 * m_partChecked) return;
        m_partChecked = text.size();
        m_part = m_cells;
        size_t count = 0;
        if (m_open) {
            m_part.continueQuoted(m_openLineEnd, text);
            count = m_recordCells;
        } else {
            m_part.reset(text);
        }
        readCells(m_part, m_open, number, m_open ? m_recordLine : number, count, false);
    }

    bool chunkRead(size_t) override { return true; }

    CsvCells finish() {
        if (m_open) {
            throw Error("Unterminated quoted cell starting at line " + std::to_string(m_quoteLine) + " of '" +
                        m_name + "'");
        }
        if (m_store.recordCount() == 0) throw Error("The file '" + m_name + "' is empty");
        return std::move(m_store);
    }

private:
    /// Reads the cells of line `number`, which `cells` was started on, refusing a cell over the
    /// limit and a record (begun at `recordLine`) of too many cells, and keeps them when `keep`. Without `keep` the line is the part
    /// read so far of a line, whose last cell may go on: its count is left unchecked. True when
    /// a quoted cell is open at the end.
    bool readCells(CsvRecordCells& cells, bool continued, size_t number, size_t recordLine, size_t& count,
                   bool keep) {
        std::string_view cell;
        bool counting = false;  // a cell read is still to be counted
        while (true) {
            const CsvRecordCells::Next next = cells.next(cell);
            if (counting && (keep || next != CsvRecordCells::Next::End) && ++count > m_limits.maxColumns) {
                throw Error("Line " + std::to_string(recordLine) + " of '" + m_name + "' has more than " +
                            std::to_string(m_limits.maxColumns) + " cells");
            }
            switch (next) {
                case CsvRecordCells::Next::Cell:
                    if (cell.size() > m_limits.maxCellBytes) throw cellTooLong(continued ? m_quoteLine : number);
                    if (keep) {
                        m_store.text.append(cell);
                        m_store.cellEnd.push_back(m_store.text.size());
                    }
                    counting = true;
                    continued = false;
                    break;
                case CsvRecordCells::Next::End:
                    return false;
                case CsvRecordCells::Next::UnbalancedQuote: {
                    const size_t quoteLine = continued ? m_quoteLine : number;
                    // The line end is part of the open cell as soon as it is read.
                    const size_t lineEnd = keep ? m_reader.lineEnd().size() : 0;
                    if (cells.openCellSize() + lineEnd > m_limits.maxCellBytes) throw cellTooLong(quoteLine);
                    if (keep) m_quoteLine = quoteLine;
                    return true;
                }
            }
        }
    }

    Error cellTooLong(size_t line) const {
        return Error("Line " + std::to_string(line) + " of '" + m_name + "' has a cell longer than " +
                     std::to_string(m_limits.maxCellBytes) + " bytes");
    }

    std::istream& m_in;
    const std::string& m_name;
    const CsvLimits& m_limits;
    const ChunkedLineReader& m_reader;
    CsvRecordCells m_cells;
    CsvRecordCells m_part;  ///< reads the part read so far of a long line
    CsvCells m_store;
    bool m_open = false;             ///< a quoted cell is open at the end of the last line
    std::string_view m_openLineEnd;  ///< the line end after that cell's text so far
    size_t m_quoteLine = 0;          ///< line of the open quoted cell's opening quote
    size_t m_recordLine = 0;         ///< line where the current record began
    size_t m_recordCells = 0;        ///< cells of the current record so far
    size_t m_recordFirst = 0;        ///< first cell of the current record
    size_t m_partLine = 0;           ///< line of the part last checked
    size_t m_partChecked = 0;        ///< size of the part last checked
};

// Unique column names, compared regardless of letter case as the table's field lookup does.
std::vector<std::string> columnNames(const CsvCells& cells, size_t columns) {
    std::vector<std::string> names;
    names.reserve(columns);
    auto taken = [&](const std::string& name) {
        for (const std::string& other : names) {
            if (equalsIgnoreCase(other, name)) return true;
        }
        return false;
    };
    const size_t headerCells = cells.cellCount(0);
    for (size_t c = 0; c < columns; ++c) {
        std::string base(c < headerCells ? trimBlanks(cells.cell(0, c)) : std::string_view{});
        if (base.empty()) base = "Column" + std::to_string(c + 1);
        std::string name = base;
        for (int k = 2; taken(name); ++k) name = base + "_" + std::to_string(k);
        names.push_back(std::move(name));
    }
    return names;
}

void fillTable(const CsvCells& cells, Table& table) {
    size_t columns = 0;
    for (size_t r = 0; r < cells.recordCount(); ++r) columns = std::max(columns, cells.cellCount(r));

    std::vector<FieldDef> fields;
    for (std::string& name : columnNames(cells, columns)) {
        FieldDef def;
        def.name = std::move(name);
        def.type = FieldType::String;
        def.size = 0;
        fields.push_back(std::move(def));
    }

    Table::ViewSuspension quiet(table);
    table.close();
    table.setFields(std::move(fields));
    table.open();
    Table::BulkAppender rows(table, cells.recordCount() - 1);
    for (size_t r = 1; r < cells.recordCount(); ++r) {
        rows.addRow();
        const size_t n = cells.cellCount(r);
        for (size_t c = 0; c < n; ++c) rows.setText(static_cast<int>(c), cells.cell(r, c));
    }
    rows.finish();
    table.first();
}

void readCsv(std::istream& in, const std::string& name, Table& table, const CsvLimits& limits,
             size_t sizeHint) {
    ChunkedLineReader reader(kChunkBytes, maxLineBytes(limits));
    CsvRecords records(in, name, limits, sizeHint, reader);
    if (reader.run(records) == ChunkedLineReader::End::Fault) {
        const TextFault& fault = *reader.fault();
        if (fault.kind == TextFault::Kind::LineTooLong) {
            throw Error("Line " + std::to_string(fault.line) + " of '" + name + "' is longer than " +
                        std::to_string(fault.limit) + " bytes");
        }
        throw Error("The file '" + name + "' is not a text file (it holds binary data at line " +
                    std::to_string(fault.line) + ")");
    }
    const CsvCells cells = records.finish();
    fillTable(cells, table);
}

}  // namespace

void readCsvStream(std::istream& in, const std::string& name, Table& table, const CsvLimits& limits) {
    readCsv(in, name, table, limits, 0);
}

void readCsvFile(const std::string& path, Table& table, const CsvLimits& limits) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open file '" + path + "'");
    // The cells take about the file's size: room for them up front spares the copies of growing.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    readCsv(in, path, table, limits,
            error ? 0 : static_cast<size_t>(std::min<uintmax_t>(size, uintmax_t{1} << 30)));
}

}  // namespace morvane
