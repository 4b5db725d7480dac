#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "cli.h"
#include "run_chart.h"

namespace {

/// The program that draws: beside this one (the build tree), or where the package puts it.
std::filesystem::path renderer() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path dir = self.parent_path();
    for (const std::filesystem::path& candidate :
         {dir / "morvane-cli-render", dir / ".." / "libexec" / "morvane" / "morvane-cli-render"})
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // A chart or a report is drawn by the same tool with Qt's widgets loaded; every other command
    // starts without them.
    if (morvane::drawingCommand(argc, argv)) {
        const std::filesystem::path program = renderer();
        if (program.empty()) {
            std::cerr << "morvane-cli: cannot draw charts: morvane-cli-render is not installed beside this program\n";
            return morvane::kCliFailed;
        }
        ::execv(program.c_str(), argv);
        std::cerr << "morvane-cli: cannot draw charts: " << program.string() << ": " << std::strerror(errno) << '\n';
        return morvane::kCliFailed;
    }
    return morvane::finishCli(morvane::runCli(argc, argv, std::cout, std::cerr), std::cerr);
}
