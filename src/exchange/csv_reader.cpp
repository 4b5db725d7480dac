#include "csv_reader.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "core/text.h"

namespace morvane {

namespace {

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

class CsvParser {
public:
    CsvParser(const std::string& name, const CsvLimits& limits, size_t sizeHint)
        : m_name(name), m_limits(limits) {
        m_cells.text.reserve(sizeHint);
    }

    void feed(const char* data, size_t size) {
        for (size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (m_bomCheck < 3) {
                static constexpr char kBom[] = "\xEF\xBB\xBF";
                if (c == kBom[m_bomCheck]) {
                    ++m_bomCheck;
                    continue;
                }
                // Not a byte-order mark after all: its bytes so far are text.
                for (int k = 0; k < m_bomCheck; ++k) take(kBom[k]);
                m_bomCheck = 3;
            }
            if (m_state == State::Unquoted || m_state == State::Quoted) {
                // Runs of ordinary bytes go in at once; only the bytes that steer the reader go
                // through take().
                const bool quoted = m_state == State::Quoted;
                size_t end = i;
                while (end < size && !steers(data[end], quoted)) ++end;
                if (end > i) {
                    appendRun(data + i, end - i);
                    m_lastWasCr = false;
                    i = end - 1;
                    continue;
                }
            }
            take(c);
        }
    }

    CsvCells finish() {
        if (m_bomCheck < 3) {
            for (int k = 0; k < m_bomCheck; ++k) take("\xEF\xBB\xBF"[k]);
        }
        if (m_state == State::Quoted) {
            throw Error("Unterminated quoted cell starting at line " + std::to_string(m_quoteLine) + " of '" +
                        m_name + "'");
        }
        endRecord();
        if (m_cells.recordCount() == 0) throw Error("The file '" + m_name + "' is empty");
        return std::move(m_cells);
    }

private:
    enum class State { CellStart, Unquoted, Quoted, QuoteInQuoted, AfterQuoted };

    void take(char c) {
        if (c == '\0') {
            throw Error("The file '" + m_name + "' is not a text file (it holds binary data at line " +
                        std::to_string(m_line) + ")");
        }
        const bool lineEnd = c == '\n' || c == '\r';
        const size_t lineOfChar = m_line;
        if (c == '\r' || (c == '\n' && !m_lastWasCr)) ++m_line;
        const bool crLfTail = c == '\n' && m_lastWasCr;
        m_lastWasCr = c == '\r';

        switch (m_state) {
            case State::Quoted:
                if (c == '"') {
                    m_state = State::QuoteInQuoted;
                } else {
                    append(c);
                }
                return;
            case State::QuoteInQuoted:
                if (c == '"') {
                    append('"');
                    m_state = State::Quoted;
                    return;
                }
                m_state = State::AfterQuoted;
                break;
            default:
                break;
        }

        if (lineEnd) {
            // The LF of a CR LF pair ends nothing more: the CR ended the record.
            if (crLfTail && m_state == State::CellStart && m_cellCount == 0 &&
                m_cellStart == m_cells.text.size()) {
                return;
            }
            endRecord();
            return;
        }
        if (c == ',') {
            endCell();
            return;
        }
        switch (m_state) {
            case State::CellStart:
                if (c == '"') {
                    // Blanks before an opening quote are not part of the cell.
                    m_cells.text.resize(m_cellStart);
                    m_state = State::Quoted;
                    m_quoteLine = lineOfChar;
                    m_quoted = true;
                    return;
                }
                if (!isBlank(c)) m_state = State::Unquoted;
                append(c);
                return;
            case State::AfterQuoted:
                // Blanks after a closing quote are dropped; anything else is kept as written.
                if (!isBlank(c)) append(c);
                return;
            default:
                append(c);
                return;
        }
    }

    static bool steers(char c, bool quoted) {
        return c == '"' || c == '\r' || c == '\n' || c == '\0' || (c == ',' && !quoted);
    }

    void append(char c) { appendRun(&c, 1); }

    void appendRun(const char* data, size_t size) {
        if (m_cells.text.size() - m_cellStart + size > m_limits.maxCellBytes) {
            throw Error("Line " + std::to_string(m_state == State::Quoted ? m_quoteLine : m_line) + " of '" +
                        m_name + "' has a cell longer than " + std::to_string(m_limits.maxCellBytes) +
                        " bytes");
        }
        m_cells.text.append(data, size);
    }

    void endCell() {
        if (m_cellCount == 0) m_recordFirst = m_cells.cellEnd.size();
        ++m_cellCount;
        if (m_cellCount > m_limits.maxColumns) {
            throw Error("Line " + std::to_string(m_recordLine) + " of '" + m_name + "' has more than " +
                        std::to_string(m_limits.maxColumns) + " cells");
        }
        m_cells.cellEnd.push_back(m_cells.text.size());
        m_cellStart = m_cells.text.size();
        m_state = State::CellStart;
    }

    void endRecord() {
        const bool blankLine = m_cellCount == 0 && !m_quoted && m_cellStart == m_cells.text.size();
        if (!blankLine) {
            endCell();
            m_cells.firstCell.push_back(m_recordFirst);
        }
        m_cellCount = 0;
        m_quoted = false;
        m_state = State::CellStart;
        m_recordLine = m_line;
    }

    const std::string& m_name;
    const CsvLimits& m_limits;
    CsvCells m_cells;
    State m_state = State::CellStart;
    int m_bomCheck = 0;  ///< bytes of a leading byte-order mark matched; 3 once past the file start
    bool m_lastWasCr = false;
    bool m_quoted = false;     ///< the current record has had a quoted cell
    size_t m_line = 1;         ///< line of the next character
    size_t m_recordLine = 1;   ///< line where the current record began
    size_t m_quoteLine = 0;    ///< line of the last opening quote
    size_t m_cellStart = 0;    ///< start of the current cell in the text
    size_t m_cellCount = 0;    ///< cells ended so far in the current record
    size_t m_recordFirst = 0;  ///< first cell of the current record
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

}  // namespace

namespace {

void readCsv(std::istream& in, const std::string& name, Table& table, const CsvLimits& limits,
             size_t sizeHint) {
    CsvParser parser(name, limits, sizeHint);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        parser.feed(buffer.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) throw Error("Cannot read file '" + name + "'");
    const CsvCells cells = parser.finish();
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
