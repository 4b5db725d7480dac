#pragma once

#include <stdexcept>
#include <string>

namespace morvane {

/// An error whose message is meant for the user, exactly as it should be shown.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

/// Message texts of the arithmetic faults the engine re-creates.
inline constexpr const char* kDivisionByZero = "Floating point division by zero";
inline constexpr const char* kInvalidOperation = "Invalid floating point operation";
inline constexpr const char* kOverflow = "Floating point overflow";

}  // namespace morvane
