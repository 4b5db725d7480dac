/*
 * Holds the workbook exporter the full tool installs, finds the tool's companion files on disk,
 * and decides from a raw command line whether the full tool must handle it.
 */
#include "full_tool.h"

#include <cstring>
#include <system_error>

namespace morvane {

namespace {

// Null until setWorkbookExport is called, so workbookExport() gives null in a program that never
// installed one.
WorkbookExport g_workbooks = nullptr;

}  // namespace

std::filesystem::path toolCompanion(const char* name) {
    std::error_code ec;
    // The running program's path comes from /proc/self/exe; if it cannot be read, the result is an
    // empty path.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path dir = self.parent_path();
    // The executable's own directory is tried first, then ../libexec/morvane beside it.
    for (const std::filesystem::path& candidate : {dir / name, dir / ".." / "libexec" / "morvane" / name})
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    return {};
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
    // Every argument from the second on is scanned, so an option name given as another option's
    // value also counts, e.g. "run --out --chart".
    for (int i = 2; i < argc; ++i)
        for (const char* const* o = options; *o; ++o)
            if (std::strcmp(argv[i], *o) == 0) return true;
    return false;
}

}  // namespace morvane
