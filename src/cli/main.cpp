/*
 * Runs the command line on the standard streams and returns whatever finishCli makes of its
 * status.
 */
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    return morvane::finishCli(morvane::runCli(argc, argv, std::cout, std::cerr), std::cerr);
}
