#pragma once

#include <string>

namespace morvane {

/// A command line that cannot be understood: the tool prints its message on one line, then the
/// usage of the command, and exits with kCliUsage.
struct UsageError {
    std::string message;
};

}  // namespace morvane
