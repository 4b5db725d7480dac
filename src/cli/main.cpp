#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli.h"
#include "full_tool.h"

int main(int argc, char** argv) {
    // Charts, reports, workbooks and MPI are run by the same tool with their libraries loaded;
    // every other command starts without them.
    if (morvane::fullToolCommand(argc, argv)) {
        const std::filesystem::path program = morvane::toolCompanion("morvane-cli-full");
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
