#include "cli.h"

#include <cstdio>
#include <iostream>
#include <new>
#include <string>

#include "commands.h"

namespace morvane {

int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    try {
        if (argc < 2) throw UsageError{"no command given"};
        const std::string command = argv[1];
        if (command == "--help" || command == "-h" || command == "help") {
            out << kUsage;
            return kCliOk;
        }
        if (command == "run") return runCommand(argc, argv, out, err);
        if (command == "report") return reportCommand(argc, argv, out, err);
        if (command == "compare") return compareCommand(argc, argv, out, err);
        if (command == "tune") return tuneCommand(argc, argv, out, err);
        if (command == "fit") return fitCommand(argc, argv, out, err);
        if (command == "owid") return owidCommand(argc, argv, out, err);
        if (command == "actuals") return actualsCommand(argc, argv, out, err);
        throw UsageError{"unknown command " + command};
    } catch (const UsageError& e) {
        err << "morvane-cli: " << e.message << "\n" << kUsage;
        return kCliUsage;
    } catch (const std::bad_alloc&) {
        err << "Not enough memory\n";
        return kCliFailed;
    } catch (const std::exception& e) {
        // Whatever escapes a command ends as a message and a failure, never as an abort.
        err << "morvane-cli: " << e.what() << '\n';
        return kCliFailed;
    } catch (...) {
        err << "morvane-cli: an unexpected failure\n";
        return kCliFailed;
    }
}

int finishCli(int status, std::ostream& err) {
    std::cout.flush();
    const bool delivered = std::cout.good() && std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    if (delivered || status != kCliOk) return status;  // a failed command has said why already
    err << kStandardOutputFailure << '\n';
    return kCliFailed;
}

}  // namespace morvane
