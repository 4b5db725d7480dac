#pragma once

#include <ostream>

namespace morvane {

/// Exit statuses of the command-line tool.
enum CliStatus { kCliOk = 0, kCliUsage = 2, kCliFailed = 3 };

/// Runs the command-line tool with its arguments (argv[0] is the program name).
int runCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

/// The exit status of a program whose output went to the process's standard output: `status`,
/// or kCliFailed with a message when what was written there could not all be delivered.
int finishCli(int status, std::ostream& err);

}  // namespace morvane
