#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// What `morvane-cli` leaves to `morvane-cli-full`, the same tool linked with every library: the
// commands whose libraries would slow the start of all the others. Charts and reports need Qt's
// widgets; workbooks need libxlsxwriter, which loads OpenSSL's libcrypto; searches over MPI
// ranks need MPI's libraries. Without them `morvane-cli` starts in about half the time.
namespace morvane {

class Table;

/// True when a command line needs the full tool: `report`, `run` with `--chart` or `--xlsx`, or
/// `tune` with `--mpi`. (An option name that is only another option's value counts too: the full
/// tool runs every command as `morvane-cli` does, so handing it one more costs only its start.)
bool fullToolCommand(int argc, const char* const* argv);

/// A file of the tool's own beside this program (the build tree) or where the package puts the
/// full tool; empty when there is none.
std::filesystem::path toolCompanion(const char* name);

/// Gives this program the drawing, the workbooks and (where built with it) MPI. In
/// morvane_cli_full.
void installFullTool();

/// Writes a table into a new workbook file, as exportTableToXlsx does.
using WorkbookExport = int32_t (*)(Table& table, const std::string& path);
/// The workbook export this program has; none unless installed.
WorkbookExport workbookExport();
void setWorkbookExport(WorkbookExport exporter);

}  // namespace morvane
