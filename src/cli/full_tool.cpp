#include "full_tool.h"

#include <cstring>

namespace morvane {

namespace {

WorkbookExport g_workbooks = nullptr;

}  // namespace

WorkbookExport workbookExport() {
    return g_workbooks;
}

void setWorkbookExport(WorkbookExport exporter) {
    g_workbooks = exporter;
}

bool fullToolCommand(int argc, const char* const* argv) {
    if (argc < 2) return false;
    if (std::strcmp(argv[1], "report") == 0) return true;
    const char* const* options = nullptr;
    if (std::strcmp(argv[1], "run") == 0) {
        static const char* const run[] = {"--chart", "--xlsx", nullptr};
        options = run;
    } else if (std::strcmp(argv[1], "tune") == 0) {
        static const char* const tune[] = {"--mpi", nullptr};
        options = tune;
    } else {
        return false;
    }
    for (int i = 2; i < argc; ++i)
        for (const char* const* o = options; *o; ++o)
            if (std::strcmp(argv[i], *o) == 0) return true;
    return false;
}

}  // namespace morvane
