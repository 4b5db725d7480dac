#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regional_format.h"
#include "core/table.h"

namespace morvane {

/// What an OWID import did (PlotJuggler style: the import never shows anything itself).
struct ImportResult {
    enum class Status {
        Done,       ///< every line read; the table holds one row per data line
        Failed,     ///< stopped at `message`; see below what the table holds
        Cancelled,  ///< the progress callback returned false; the table keeps its previous rows
    };
    Status status = Status::Done;
    /// Failed: the user's message, exactly as the error box shows it, e.g.
    /// "'abc' is not a valid floating point value (line 12, column new_cases)",
    /// "'2021-13-01' is not a valid date (line 3, column date)", "Cannot open file \"x.csv\". ...".
    std::string message;
    int64_t lines = 0;       ///< lines read, the header included
    int64_t rowsStored = 0;  ///< rows in the table at the end
    /// True when the header named the provider's columns and cells went to fields by column name;
    /// false when cells went to fields by position (the n-th cell to the n-th field) because the
    /// header follows the 2021 layout's positions.
    bool byColumnName = false;
    /// By column name: header columns the table has no field for (skipped), in header order.
    std::vector<std::string> skippedColumns;
    /// By column name: fields no header column fills (they stay empty), in field order.
    std::vector<std::string> missingFields;

    bool ok() const { return status == Status::Done; }
};

/// Progress of a long operation: fraction done in [0, 1]; return false to cancel.
using ImportProgress = std::function<bool(double fraction)>;

/// Imports the provider's CSV file into cdsOwidData.
///
/// - The file is read in large chunks and parsed in place; lines end at CR LF, LF or CR; a UTF-8
///   byte-order mark is skipped. Cells follow splitOwidLine's rules.
/// - The header decides the mapping. Its names are compared without regard to ASCII case and
///   blanks around them. When it names the provider's columns location and date (with any of
///   "iso_code", "total_cases", ...), each cell goes to the field of its column
///   (owidFieldOfProviderColumn), so OWID's 59-column 2021 layout and 67-column 2024 layout fill
///   the same fields; columns the table has no field for are skipped. A header of at least 40
///   columns that has the 2021 layout's names at their positions but for at most one in ten named
///   otherwise: the n-th cell fills the n-th field. Any other header (another file, cells separated
///   by ';' or tabs, no location or no date column) stops the import before any row: Failed,
///   "The header (line 1) lacks the provider's column location: this is not a CSV file of OWID's
///   reported data" (naming the missing columns; with a word on the separator when the header's
///   one cell holds ';', a tab or '|'); the table keeps its previous rows.
/// - Empty or all-blank cells leave their field empty. Count fields read a real in `fmt`'s number
///   format and round it half to even (beyond the 64-bit range: "'99999999999999999999' is beyond
///   the range of whole numbers"); reals read in `fmt`'s format; Date reads "YYYY-MM-DD" or a
///   short date in `fmt`'s order, either of them possibly followed by a time of day after a blank
///   or a 'T' ("2021-01-05 10:00", "2021-01-05T10:00:00", "2021-01-05T10:00:00.5+01:00"), which
///   is dropped: the field keeps the calendar date as written; strings are cut to their size
///   (Region to 35 characters).
/// - A file that cannot be opened or read (also a read error part-way): Failed, the table keeps its
///   previous rows. Otherwise the table's rows are replaced (it is defined and opened if it was
///   closed; its order "Region;Date", index definitions and listeners stay): one row per data line.
/// - A cell that does not convert, an unbalanced quote, a binary (NUL) byte or a line longer than
///   1 MB (read no further than that) stops the import:
///   Failed, message = conversion message + " (line N, column NAME)" (N counts file lines from 1,
///   the header being line 1; NAME is the header's column name, or the field name when the header
///   has none there). Rows of the lines before stay; the failing line's row is dropped.
/// - A header-only or empty file leaves the table open and empty (Done). Empty lines are skipped.
/// - `progress` (may be empty) is called about every 1 MB with the fraction of the file read, and
///   once with 1.0 at the end; returning false cancels (Cancelled: the table keeps its previous rows).
///   It is called on the calling thread only.
/// - A file of 8 MB or more is read in blocks of about 2 MB by the calling thread and one helper
///   thread it starts and joins before it returns; the result, message and rows are those of a
///   read in one piece (any fault or bad cell makes it read the file again in one piece).
///
/// Plain C++: no Qt, no global state. It may run on a worker thread as long as no other thread
/// touches the table meanwhile. The rows arrive through Table::takeRowsFrom at the end, so views
/// get one Layout notification on the calling thread; for a table that views show, import into a
/// private staging Table on the worker, then call cdsOwidData.takeRowsFrom(staging) on the UI
/// thread (no copy).
ImportResult importOwidCsv(const std::string& path, Table& cdsOwidData, const RegionalFormat& fmt,
                           const ImportProgress& progress = {});

/// As importOwidCsv, from CSV text in memory (tests, small inputs).
ImportResult importOwidCsvText(std::string_view text, Table& cdsOwidData, const RegionalFormat& fmt,
                               const ImportProgress& progress = {});

/// Splits one line (without its line end) into cells: only commas separate cells; blanks
/// and tabs are kept; a cell that begins with a double quote runs to the matching closing quote
/// and may hold commas, a doubled quote inside stands for one, the quotes are not kept (text after
/// the closing quote up to the next comma is appended as it stands); a comma at the very end adds
/// one last empty cell; an empty line gives one empty cell. Cells are returned as read (an empty
/// cell is ""). Throws Error("Unbalanced quote mark") when a quoted cell has no closing quote.
std::vector<std::string> splitOwidLine(std::string_view line);

}  // namespace morvane
