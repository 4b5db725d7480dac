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

namespace detail {
/// Exact powers of ten: every one up to 10^22 is a double.
inline constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                          1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                          1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
}  // namespace detail

/// The plain decimals most numbers are written as ("12", "0.25", "4497152.6"): digits, then the
/// separator and digits, nothing more. With at most 2^53 as the digits' whole number and at most 22
/// digits after the separator, the number is that whole number over a power of ten, both exact, so
/// one division rounds it correctly: the same double as tryStrToFloat's general reader gives. False
/// for anything else (no digit on either side of the separator, a sign, an exponent, a blank, too
/// many digits), which only the general reader takes.
inline bool readPlainUnsignedDecimal(std::string_view s, char separator, double& value) {
    const char* p = s.data();
    const char* const end = p + s.size();
    uint64_t digits = 0;
    const char* const intStart = p;
    while (p < end && static_cast<unsigned>(*p - '0') < 10) digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
    size_t count = static_cast<size_t>(p - intStart);
    if (count == 0) return false;
    size_t fraction = 0;
    if (p < end) {
        if (*p != separator) return false;
        const char* const fracStart = ++p;
        while (p < end && static_cast<unsigned>(*p - '0') < 10)
            digits = digits * 10 + static_cast<uint64_t>(*p++ - '0');
        fraction = static_cast<size_t>(p - fracStart);
        if (fraction == 0 || p != end) return false;
        count += fraction;
    }
    // 19 digits cannot overflow 64 bits; 2^53 and below are exact doubles.
    if (count > 19 || digits > (uint64_t{1} << 53) || fraction > 22) return false;
    value = static_cast<double>(digits);
    if (fraction > 0) value /= detail::kPowersOfTen[fraction];
    return true;
}

/// readPlainUnsignedDecimal after an optional minus: what tryStrToFloat gives such a text.
inline bool readPlainDecimal(std::string_view s, char separator, double& value) {
    const bool negative = !s.empty() && s.front() == '-';
    if (negative) s.remove_prefix(1);
    if (!readPlainUnsignedDecimal(s, separator, value)) return false;
    if (negative) value = -value;
    return true;
}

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
