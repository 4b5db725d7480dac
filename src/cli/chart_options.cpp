#include <array>
#include <cstring>
#include <string_view>

#include "full_tool.h"
#include "run_chart.h"

namespace morvane {

namespace {

constexpr std::array<std::string_view, 9> kItemNames = {
    "new-cases", "admissions", "infectious", "active", "inpatients", "deaths", "total-deaths", "total-cases", "r"};

const ChartDrawing* g_drawing = nullptr;
WorkbookExport g_workbooks = nullptr;

}  // namespace

std::optional<int> chartItemByName(const std::string& name) {
    for (size_t i = 0; i < kItemNames.size(); ++i)
        if (kItemNames[i] == name) return static_cast<int>(i);
    return std::nullopt;
}

std::string chartItemNameList() {
    std::string list;
    for (std::string_view n : kItemNames) list += (list.empty() ? "" : ", ") + std::string(n);
    return list;
}

const ChartDrawing* chartDrawing() {
    return g_drawing;
}

void setChartDrawing(const ChartDrawing* drawing) {
    g_drawing = drawing;
}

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
