#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "cli.h"
#include "full_tool.h"

namespace {

/// The full tool: beside this one (the build tree), or where the package puts it.
std::filesystem::path fullTool() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const std::filesystem::path dir = self.parent_path();
    for (const std::filesystem::path& candidate :
         {dir / "morvane-cli-full", dir / ".." / "libexec" / "morvane" / "morvane-cli-full"})
        if (std::filesystem::is_regular_file(candidate, ec)) return candidate;
    return {};
}

}  // namespace

int main(int argc, char** argv) {
    // Charts, reports, workbooks and MPI are run by the same tool with their libraries loaded;
    // every other command starts without them.
    if (morvane::fullToolCommand(argc, argv)) {
        const std::filesystem::path program = fullTool();
        if (program.empty()) {
            std::cerr << "morvane-cli: morvane-cli-full, which runs this command, is not installed beside "
                         "this program\n";
            return morvane::kCliFailed;
        }
        ::execv(program.c_str(), argv);
        std::cerr << "morvane-cli: cannot run " << program.string() << ": " << std::strerror(errno) << '\n';
        return morvane::kCliFailed;
    }
    return morvane::finishCli(morvane::runCli(argc, argv, std::cout, std::cerr), std::cerr);
}
