#include <iostream>

#include "cli.h"
#include "run_chart.h"

// morvane-cli with charts and reports: the program `morvane-cli` hands the commands that draw to.
int main(int argc, char** argv) {
    morvane::installChartDrawing();
    return morvane::finishCli(morvane::runCli(argc, argv, std::cout, std::cerr), std::cerr);
}
