#include "full_tool.h"

#include "exchange/spreadsheet.h"
#include "run_chart.h"
#ifdef MORVANE_WITH_MPI
#include "tune_shared.h"
#endif

namespace morvane {

void installFullTool() {
    installChartDrawing();
    setWorkbookExport(&exportTableToXlsx);
#ifdef MORVANE_WITH_MPI
    installMpi();
#endif
}

}  // namespace morvane
