/*
 * Installs the full tool's extras: chart drawing, regional formats looked up by name, workbook
 * export and, when built with it, MPI.
 */
#include "full_tool.h"

#include "exchange/spreadsheet.h"
#include "regional/system_format.h"
#include "regional_formats.h"
#include "run_chart.h"
#ifdef MORVANE_WITH_MPI
#include "tune_shared.h"
#endif

namespace morvane {

void installFullTool() {
    installChartDrawing();
    setRegionalLookup(&regionalFormatNamed);
    setWorkbookExport(&exportTableToXlsx);
#ifdef MORVANE_WITH_MPI
    installMpi();
#endif
}

}  // namespace morvane
