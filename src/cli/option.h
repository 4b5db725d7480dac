#pragma once

#include <functional>
#include <string>

namespace morvane {

/// One option of a command: what its usage shows of it and what reading it does. A command's
/// options are its only description: the parser, the usage text and the checks of the values all
/// come from them.
struct Option {
    std::string name;   ///< as typed: "--preset"
    std::string value;  ///< the name of its value in the usage ("N"); empty for a switch, which takes none
    std::string help;   ///< one paragraph, wrapped where the usage is printed
    /// Reads the value that follows the option (empty for a switch); throws UsageError for a value it
    /// refuses.
    std::function<void(const std::string& value)> read;
};

}  // namespace morvane
