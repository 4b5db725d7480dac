#include <iostream>

#include "cli.h"
#include "full_tool.h"

// morvane-cli with every library: the program `morvane-cli` hands charts, reports, workbooks and
// searches over MPI ranks to.
int main(int argc, char** argv) {
    morvane::installFullTool();
    return morvane::finishCli(morvane::runCli(argc, argv, std::cout, std::cerr), std::cerr);
}
