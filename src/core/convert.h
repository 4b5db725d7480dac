#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "regional_format.h"

namespace morvane {

/// "'<text>' is not a valid floating point value"
std::string invalidFloatMessage(std::string_view text);
/// "'<text>' is not a valid integer value"
std::string invalidIntegerMessage(std::string_view text);

/// Reads a real: optional sign, digits, optional decimal separator, optional exponent,
/// blanks around it skipped. No thousands separators, hex, inf or nan; must be finite.
std::optional<double> tryStrToFloat(std::string_view text, const RegionalFormat& fmt);
/// As tryStrToFloat, throwing Error with invalidFloatMessage on failure.
double strToFloat(std::string_view text, const RegionalFormat& fmt);

/// Reads a 32-bit integer: optional sign and decimal digits only (no blanks).
std::optional<int32_t> tryStrToInt(std::string_view text);
/// As tryStrToInt, throwing Error with invalidIntegerMessage on failure.
int32_t strToInt(std::string_view text);

/// Reads a whole number as a classic INI integer read does: decimal, or hexadecimal after "0x".
std::optional<int64_t> tryStrToIntHexOrDecimal(std::string_view text);

/// General real-to-text form: up to 15 significant digits, shortest, the locale's separator;
/// exponent form (e.g. "1E-5", "1.5E20") for magnitudes below 1e-4 or from 1e15 on.
std::string floatToStr(double value, const RegionalFormat& fmt);
/// As floatToStr with a chosen number of significant digits (1 to 15).
std::string floatToStrDigits(double value, int digits, const RegionalFormat& fmt);

/// Shortest text that reads back to the same double, with a decimal point ("0.1", "1e+21").
std::string floatToRoundTrip(double value);

/// Throws the arithmetic fault of a value no integer can hold.
[[noreturn]] void throwInvalidOperation();

/// Rounds to the nearest integer, halves to the even neighbour. Throws Error
/// (kInvalidOperation) for NaN or a value outside the 64-bit range.
inline int64_t roundHalfEven(double value) {
    constexpr double kTwo52 = 4503599627370496.0;  // from here on every double is whole
    const double magnitude = value < 0 ? -value : value;
    if (magnitude < kTwo52) {
        // Adding and subtracting 2^52 rounds to a whole number in the default (to-even) mode.
        const double rounded = (magnitude + kTwo52) - kTwo52;
        return static_cast<int64_t>(value < 0 ? -rounded : rounded);
    }
    // 2^63 is the first double outside the 64-bit range; NaN fails the comparison too.
    if (!(magnitude < 9223372036854775808.0)) throwInvalidOperation();
    return static_cast<int64_t>(value);
}

/// Replaces every '.' of a number written with a decimal point by the locale's separator.
std::string localiseDecimal(std::string_view text, const RegionalFormat& fmt);

}  // namespace morvane
