/*
 * Implements the spreadsheet writer over libxlsxwriter in its constant-memory mode, where rows
 * must reach the sheet in ascending order. Cell calls fill a buffer holding one row, one Cell per
 * column, with a kind, a value and style bits. Moving to a later row, or close(), flushes that
 * buffer into the worksheet and measures each cell's shown width as it goes. Style bit sets turn
 * into library formats on first use, one per combination. Column widths come from
 * setAllColumnWidths or autoFitColumns and are applied at close, which then commits the output
 * file; all number printing runs under the C locale.
 */
#include <locale.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/error.h"
#include "core/file_io.h"
#include "core/platform.h"
#include "spreadsheet.h"

namespace morvane {

namespace {

constexpr double kMaxColumnWidth = 255;  // Excel's limit
constexpr double kBoldFactor = 1.1;

/// Cell styles; the date bits come from the value, the others from the format calls.
enum Style : unsigned {
    kBold = 1,
    kTextRight = 2,
    kWrap = 4,
    kDate = 8,
    kDateTime = 16,
    // One past the largest combination of the five bits (31), so any style value indexes m_formats
    // directly.
    kStyleCount = 32,
};

/// Puts the calling thread in the "C" locale while alive: libxlsxwriter prints numbers with the
/// C library, and a comma locale would write "1234,5678" into the sheet.
class CNumericLocale {
public:
    // uselocale returns the thread's current locale, which the destructor puts back. If the "C"
    // locale could not be created, nothing is switched, m_previous stays empty and the destructor
    // restores nothing.
    CNumericLocale() : m_previous(cLocale() ? ::uselocale(cLocale()) : locale_t{}) {}
    CNumericLocale(const CNumericLocale&) = delete;
    CNumericLocale& operator=(const CNumericLocale&) = delete;
    ~CNumericLocale() {
        if (m_previous) ::uselocale(m_previous);
    }

private:
    static locale_t cLocale() {
        // Created once, on first use, and kept for the rest of the process; a static local is
        // initialised only once even when several threads get here.
        static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t{});
        return c;
    }
    locale_t m_previous;
};

// A 0-based row and column as an A1-style name for error messages, e.g. (0, 0) gives "A1" and (2,
// 27) gives "AB3".
std::string cellName(int row, int column) {
    char name[LXW_MAX_CELL_NAME_LENGTH];
    lxw_rowcol_to_cell(name, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column));
    return name;
}

/// Characters of the longest line (UTF-8 code points).
double textChars(const std::string& text) {
    // Counts every byte except UTF-8 continuation bytes (10xxxxxx), starting again after each
    // '\n'. For "ab\ncdé" the lines count 2 and 3 (the two bytes of é count once), so the result
    // is 3.
    int longest = 0, line = 0;
    for (const unsigned char c : text) {
        if (c == '\n') {
            longest = std::max(longest, line);
            line = 0;
        } else if ((c & 0xC0) != 0x80) {
            ++line;
        }
    }
    return std::max(longest, line);
}

/// Characters of a number as the General format shows it: at most 11, fewer digits first.
double numberChars(double value) {
    char text[40];
    // Each pass drops one digit of precision until the shortest general form fits in 11
    // characters. For 1/3, 11 digits give "0.33333333333" (13) and 10 give 12, so 9 digits give
    // "0.333333333" and the result is 11; 0.5 gives "0.5", so 3.
    for (int digits = 11; digits > 1; --digits) {
        const auto end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
        if (end - text <= 11) return static_cast<double>(end - text);
    }
    return 11;
}

/// Length of the valid UTF-8 sequence at `at`, or 0 (overlong forms and surrogates are invalid).
size_t utf8SequenceLength(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    // `at` must be below text.size(). Bytes 0x80–0xC1 and 0xF5–0xFF cannot start a sequence. The
    // narrowed second-byte ranges reject overlong forms after E0 and F0, surrogates after ED, and
    // code points above U+10FFFF after F4.
    const unsigned char lead = byte(at);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

/// The text as UTF-8: valid sequences stay, any other byte is read as Latin-1. A workbook with
/// invalid UTF-8 does not open.
std::string utf8Text(const std::string& text) {
    // The first pass only looks for the first invalid byte, so a text that is already valid comes
    // back as it is without being rebuilt.
    size_t at = 0;
    while (at < text.size()) {
        const size_t length = utf8SequenceLength(text, at);
        if (length == 0) break;
        at += length;
    }
    if (at == text.size()) return text;
    std::string out = text.substr(0, at);
    while (at < text.size()) {
        const size_t length = utf8SequenceLength(text, at);
        if (length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            // Only bytes from 0x80 up get here, since ASCII is always a valid sequence; each
            // becomes the two-byte UTF-8 form of that Latin-1 code point, e.g. 0xE9 becomes C3 A9
            // ("é").
            const auto c = static_cast<unsigned char>(text[at++]);
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Called only for non-finite values: NaN is checked first, so any other value is an infinity whose
// sign picks the text.
const char* nonFiniteText(double value) {
    if (std::isnan(value)) return "NAN";
    return value > 0 ? "INF" : "-INF";
}

class XlsxWriter final : public SpreadsheetWriter {
public:
    // The output file is opened before the workbook is created. The workbook writes to the
    // output's write path, and only OutputFile::commit in close() puts it at `path`.
    // constant_memory makes the library write each row out when a later row starts, which is why
    // rows must ascend.
    explicit XlsxWriter(const std::string& path) : m_path(path), m_output(path, OutputFile::Access::Named) {
        if (!m_output.open()) throw Error(failure(systemMessage(m_output.error())));
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        m_workbook = workbook_new_opt(m_output.writePath().c_str(), &options);
        if (!m_workbook) throw Error(failure(systemMessage(ENOMEM)));
    }

    XlsxWriter(const XlsxWriter&) = delete;
    XlsxWriter& operator=(const XlsxWriter&) = delete;

    // After close() m_workbook is null, so only a writer that was never closed frees the workbook
    // here.
    ~XlsxWriter() override {
        // The output, never committed, removes its temporary file.
        if (m_workbook) lxw_workbook_free(m_workbook);
    }

    void setSheetName(const std::string& name) override {
        requireOpen();
        // m_sheet exists from the first change of row or from close(), so after that the name can
        // no longer reach the sheet.
        if (m_sheet) throw std::logic_error("the sheet name is set before the first cell");
        // Checked now so that a bad name fails here rather than later, when requireSheet creates
        // the sheet.
        const lxw_error error = workbook_validate_sheet_name(m_workbook, name.c_str());
        if (error != LXW_NO_ERROR) throw Error("Invalid sheet name '" + name + "': " + lxw_strerror(error));
        m_sheetName = name;
    }

    void writeText(int row, int column, const std::string& text) override {
        Cell& c = cell(row, column);
        c.kind = Cell::Kind::Text;
        // Converted when it is stored, so measuring and writing both use the same valid UTF-8.
        c.text = utf8Text(text);
    }

    void writeNumber(int row, int column, double value) override {
        Cell& c = cell(row, column);
        c.kind = Cell::Kind::Number;
        c.number = value;
    }

    void writeDateTime(int row, int column, double days) override {
        Cell& c = cell(row, column);
        // A non-finite day is no date: it goes out as the number's text.
        c.kind = std::isfinite(days) ? Cell::Kind::DateTime : Cell::Kind::Number;
        c.number = days;
    }

    void setTextFormatRightAligned(int row, int column) override { cell(row, column).style |= kTextRight; }

    void setWrap(int row, int column) override { cell(row, column).style |= kWrap; }

    void setBold(int row, int firstColumn, int lastColumn) override {
        // An inclusive range of columns; nothing is marked when firstColumn is greater than
        // lastColumn.
        for (int column = firstColumn; column <= lastColumn; ++column) cell(row, column).style |= kBold;
    }

    void setAllColumnWidths(double width) override {
        requireOpen();
        // Clears any fitted widths, so the later of this call and autoFitColumns decides the
        // widths.
        m_allWidth = std::clamp(width, 0.0, kMaxColumnWidth);
        m_widths.clear();
    }

    void autoFitColumns() override {
        requireOpen();
        // Works on a copy: the buffered row is measured here without being added to m_widest,
        // which gets it when flushRow runs. Cells written after this call do not change the widths
        // unless it is called again.
        std::vector<double> widest = m_widest;
        for (std::size_t column = 0; column < m_cells.size(); ++column)
            measure(widest, static_cast<int>(column), m_cells[column]);
        m_allWidth.reset();
        m_widths.clear();
        // A column gets ceil(widest) + 1, at most 255: a bold header "Amount" measures 6 × 1.1 =
        // 6.6, so 8. Columns with no shown content get no entry and keep the default width,
        // because m_allWidth was reset.
        for (std::size_t column = 0; column < widest.size(); ++column)
            if (widest[column] > 0)
                m_widths[static_cast<int>(column)] = std::min(std::ceil(widest[column]) + 1, kMaxColumnWidth);
    }

    void close() override {
        requireOpen();
        lxw_error error;
        int systemError = 0;
        {
            CNumericLocale cLocale;
            // The sheet is created even when no cell was written, so the workbook always has one
            // sheet. With no cell written m_row is still -1, but the buffer is empty and flushRow
            // writes nothing.
            requireSheet();
            flushRow();
            applyColumnWidths();
            // The library prints its internals there before returning an error, and the caller
            // reports the failure in the user's words.
            StandardErrorSilenced quiet;
            errno = 0;
            error = workbook_close(m_workbook);
            // errno is read straight after workbook_close, before any other call can change it.
            systemError = errno;
        }
        // The handle is not used again after workbook_close, whatever it returned, so later calls
        // fail in requireOpen and the destructor does not free it.
        m_workbook = nullptr;
        if (error != LXW_NO_ERROR) {
            // The library's own words name its internals; the system's reason is what a user can act on.
            throw Error(failure(systemError != 0 ? systemMessage(systemError)
                                                 : std::string("the workbook could not be written")));
        }
        // Only here does the finished file take the place of any older file at `path`.
        if (!m_output.commit()) throw Error(failure(systemMessage(m_output.error())));
    }

private:
    // `number` holds Number and DateTime values (days for DateTime); `text` is used only by Text.
    struct Cell {
        enum class Kind : uint8_t { Empty, Text, Number, DateTime };
        Kind kind = Kind::Empty;
        unsigned style = 0;
        double number = 0;
        std::string text;
    };

    std::string failure(const std::string& reason) const {
        return "Unable to write to " + m_path + ": " + reason;
    }

    void requireOpen() const {
        if (!m_workbook) throw std::logic_error("the workbook is already closed");
    }

    void requireSheet() {
        if (m_sheet) return;
        errno = 0;
        // With no name set, the library picks its own default sheet name. When the call fails
        // without setting errno, the message of ENOSPC is reported.
        m_sheet = workbook_add_worksheet(m_workbook, m_sheetName.empty() ? nullptr : m_sheetName.c_str());
        if (!m_sheet) throw Error(failure(systemMessage(errno != 0 ? errno : ENOSPC)));
    }

    /// The buffered cell; moving on to a later row writes out the buffered one.
    Cell& cell(int row, int column) {
        // Returns the same buffered cell for every call on the current row, so writes and format
        // calls for a row combine in any order. For example, writeText(0,0), setBold(0,0,2),
        // writeNumber(1,0) flushes row 0 as bold text in A1 plus bold blank cells in B1 and C1.
        requireOpen();
        if (row < 0 || row >= LXW_ROW_MAX || column < 0 || column >= LXW_COL_MAX)
            throw Error("Unable to write cell (" + std::to_string(row) + ", " + std::to_string(column) +
                        "): " + lxw_strerror(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE));
        if (row != m_row) {
            if (row < m_row)
                throw std::logic_error("row " + std::to_string(row) + " comes after row " +
                                       std::to_string(m_row) + " was written");
            // The sheet must exist before the first flush, which is why setSheetName is refused
            // from this point on.
            requireSheet();
            {
                CNumericLocale cLocale;
                flushRow();
            }
            m_row = row;
        }
        // Skipped columns become Empty cells, which flushRow leaves out unless a style was set on
        // them.
        if (static_cast<std::size_t>(column) >= m_cells.size()) m_cells.resize(column + 1);
        return m_cells[column];
    }

    static unsigned styleOf(const Cell& c) {
        unsigned style = c.style;
        // The date style comes from the value: 45000.0 is a whole day and shows as dd/mm/yyyy,
        // while 45000.5 has a time of day and gets hh:mm as well.
        if (c.kind == Cell::Kind::DateTime) style |= c.number == std::floor(c.number) ? kDate : kDateTime;
        return style;
    }

    static void measure(std::vector<double>& widest, int column, const Cell& c) {
        double chars = 0;
        switch (c.kind) {
            case Cell::Kind::Empty:
                return;
            case Cell::Kind::Text:
                chars = textChars(c.text);
                break;
            case Cell::Kind::Number:
                chars =
                    std::isfinite(c.number) ? numberChars(c.number) : std::strlen(nonFiniteText(c.number));
                break;
            case Cell::Kind::DateTime:
                // The shown lengths of "dd/mm/yyyy" and "dd/mm/yyyy hh:mm".
                chars = (styleOf(c) & kDateTime) ? 16 : 10;
                break;
        }
        if (c.style & kBold) chars *= kBoldFactor;
        // Empty cells returned above, so a styled blank cell never widens its column.
        if (static_cast<std::size_t>(column) >= widest.size()) widest.resize(column + 1, 0);
        widest[column] = std::max(widest[column], chars);
    }

    lxw_format* format(unsigned style) {
        // Style 0 gives no format, which leaves the cell in the library's default format.
        if (style == 0) return nullptr;
        lxw_format*& f = m_formats[style];
        if (!f) {
            f = workbook_add_format(m_workbook);
            if (!f) throw std::bad_alloc();
            if (style & kBold) format_set_bold(f);
            if (style & kTextRight) {
                format_set_num_format(f, "@");
                format_set_align(f, LXW_ALIGN_RIGHT);
            }
            if (style & kWrap) format_set_text_wrap(f);
            // When a date bit is combined with kTextRight, the date number format is set last and
            // replaces "@".
            if (style & kDateTime)
                format_set_num_format(f, "dd/mm/yyyy hh:mm");
            else if (style & kDate)
                format_set_num_format(f, "dd/mm/yyyy");
        }
        return f;
    }

    void check(lxw_error error, int column) const {
        if (error != LXW_NO_ERROR)
            throw Error("Unable to write cell " + cellName(m_row, column) + ": " + lxw_strerror(error));
    }

    /// Writes the buffered row into the sheet (the caller holds the C locale).
    void flushRow() {
        const auto row = static_cast<lxw_row_t>(m_row);
        for (std::size_t i = 0; i < m_cells.size(); ++i) {
            const Cell& c = m_cells[i];
            const int at = static_cast<int>(i);
            const auto column = static_cast<lxw_col_t>(i);
            const unsigned style = styleOf(c);
            // Every buffered cell is measured as it goes out, so m_widest covers all rows flushed
            // so far.
            measure(m_widest, at, c);
            switch (c.kind) {
                case Cell::Kind::Text:
                    // An empty text is written as nothing, or as a blank cell if it carries a
                    // style, so a bold empty header cell still shows as bold.
                    if (!c.text.empty()) {
                        check(worksheet_write_string(m_sheet, row, column, c.text.c_str(), format(style)),
                              at);
                        break;
                    }
                    [[fallthrough]];
                case Cell::Kind::Empty:
                    if (style != 0) check(worksheet_write_blank(m_sheet, row, column, format(style)), at);
                    break;
                case Cell::Kind::Number:
                    if (std::isfinite(c.number))
                        check(worksheet_write_number(m_sheet, row, column, c.number, format(style)), at);
                    else
                        check(worksheet_write_string(m_sheet, row, column, nonFiniteText(c.number),
                                                     format(style)),
                              at);
                    break;
                case Cell::Kind::DateTime:
                    check(worksheet_write_number(m_sheet, row, column, c.number, format(style)), at);
                    break;
            }
        }
        // Emptied so that the next row starts with no cells.
        m_cells.clear();
    }

    void applyColumnWidths() {
        auto widthOf = [this](int column) {
            const auto fitted = m_widths.find(column);
            if (fitted != m_widths.end()) return fitted->second;
            return m_allWidth.value_or(LXW_DEF_COL_WIDTH);
        };
        // Walks every column the sheet allows and groups runs of equal width into one
        // worksheet_set_column call, skipping runs at the default width. Fitted widths {A: 12, B:
        // 12, C: 8} give one call for A:B and one for C; an all-columns width of 20 gives one call
        // for the whole sheet.
        for (int first = 0; first < LXW_COL_MAX;) {
            const double width = widthOf(first);
            int last = first;
            while (last + 1 < LXW_COL_MAX && widthOf(last + 1) == width) ++last;
            if (width != LXW_DEF_COL_WIDTH) worksheet_set_column(m_sheet, first, last, width, nullptr);
            first = last + 1;
        }
    }

    std::string m_path;
    OutputFile m_output;
    lxw_workbook* m_workbook = nullptr;
    lxw_worksheet* m_sheet = nullptr;
    std::string m_sheetName;
    std::array<lxw_format*, kStyleCount> m_formats{};
    // -1 until the first cell is written, so any row from 0 counts as a later row.
    int m_row = -1;
    std::vector<Cell> m_cells;     ///< the buffered row by column
    std::vector<double> m_widest;  ///< per column: widest shown text written so far, in characters
    // Set by setAllColumnWidths; when empty, columns without a fitted width keep the library
    // default.
    std::optional<double> m_allWidth;
    std::map<int, double> m_widths;  ///< fitted widths by column
};

}  // namespace

std::unique_ptr<SpreadsheetWriter> createXlsxWriter(const std::string& path) {
    return std::make_unique<XlsxWriter>(path);
}

int32_t exportTableToXlsx(Table& table, const std::string& path) {
    // If WriteTableToSheet or close throws, the writer is destroyed on the way out without a
    // commit, and an older file at `path` stays as it was.
    const auto sheet = createXlsxWriter(path);
    sheet->setSheetName("Exported data");
    const int32_t rows = WriteTableToSheet(table, *sheet);
    sheet->close();
    return rows;
}

}  // namespace morvane
