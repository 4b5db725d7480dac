/*
 * Converts between text and numbers: it reads reals, 32-bit integers and decimal-or-hex 64-bit
 * integers, requiring the whole text to be used, and writes reals in a general form or a
 * round-trip form. A real is first tried on the exact plain-decimal reader from the header. Only
 * exponents, long digit strings and the like fall through to fast_float. Both readers use the
 * locale's decimal separator. The throwing forms wrap the optional ones and share the message
 * builders.
 */
#include "convert.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <cstdio>

#include "error.h"
#include "text.h"

namespace morvane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// "%.15G" gives "1.5E+20" or "1E-05"; the general form writes "1.5E20" and "1E-5".
std::string generalForm(double value, int digits, char separator) {
    if (value == 0.0) return "0";  // also folds -0
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*G", digits, value);
    std::string out;
    out.reserve(32);
    for (const char* p = buf; *p; ++p) {
        // For the exponent, '+' is dropped, '-' kept, and leading zeros stripped down to the last
        // digit, so "1E-05" becomes "1E-5" and "1.5E+20" becomes "1.5E20".
        if (*p == 'E') {
            out += 'E';
            ++p;
            if (*p == '-') out += '-';
            ++p;  // skip the sign
            while (*p == '0' && p[1] != '\0') ++p;
            out += p;
            break;
        }
        // Mantissa characters are copied as they are, except '.', which becomes the locale's
        // separator.
        out += (*p == '.') ? separator : *p;
    }
    return out;
}

}  // namespace

std::string invalidFloatMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid floating point value";
}

std::string invalidIntegerMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid integer value";
}

std::optional<double> tryStrToFloat(std::string_view text, const RegionalFormat& fmt) {
    // The sign is taken off here, so both readers below see unsigned text and the sign is applied
    // once at the end.
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    // Only digits or the separator may start the number: this keeps out a second sign, "inf" and "nan".
    if (s.empty() || !(isDigit(s.front()) || s.front() == fmt.decimalSeparator)) return std::nullopt;
    double value = 0;
    // Fast path: "12.5" with '.' as separator gives digits 125 and one fraction digit, so 125 / 10
    // = 12.5.
    if (readPlainUnsignedDecimal(s, fmt.decimalSeparator, value)) return negative ? -value : value;
    // General format accepts both fixed and exponent forms, with the locale's separator standing
    // in for the decimal point.
    const fast_float::parse_options options{fast_float::chars_format::general, fmt.decimalSeparator};
    const auto result = fast_float::from_chars_advanced(s.data(), s.data() + s.size(), value, options);
    // Trailing characters, such as "1.5x", are refused because result.ptr stops short of the end.
    // An overflowing "1e400" is refused whether it comes back as an error or as infinity.
    if (result.ec != std::errc() || result.ptr != s.data() + s.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

double strToFloat(std::string_view text, const RegionalFormat& fmt) {
    if (auto v = tryStrToFloat(text, fmt)) return *v;
    throw Error(invalidFloatMessage(text));
}

std::optional<int32_t> tryStrToInt(std::string_view text) {
    std::string_view s = text;
    // No blanks are trimmed here, so " 5" is refused.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    // A '-' is allowed only when no '+' was stripped: "-12" reads as -12, while "+-5" is refused.
    // An empty text stops at s.empty() before text.front() is reached.
    if (s.empty() || !(isDigit(s.front()) || (s.front() == '-' && text.front() != '+'))) return std::nullopt;
    int32_t value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value);
    // A value beyond 32 bits, such as "3000000000", makes from_chars report out of range.
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
    return value;
}

int32_t strToInt(std::string_view text) {
    if (auto v = tryStrToInt(text)) return *v;
    throw Error(invalidIntegerMessage(text));
}

std::optional<int64_t> tryStrToIntHexOrDecimal(std::string_view text) {
    std::string_view s = trimBlanks(text);
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    // The prefix needs at least one digit after it: "0x" alone stays base 10 and then fails,
    // because only its "0" is read.
    if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    // This refuses a second sign, and a sign after "0x" such as "0x-5", before the unsigned read.
    if (s.empty() || s.front() == '-' || s.front() == '+') return std::nullopt;
    uint64_t value = 0;
    const auto result = std::from_chars(s.data(), s.data() + s.size(), value, base);
    if (result.ec != std::errc() || result.ptr != s.data() + s.size()) return std::nullopt;
    // The same limit applies to both signs, so the readable range is -INT64_MAX to INT64_MAX.
    if (value > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
    return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

std::string floatToStr(double value, const RegionalFormat& fmt) {
    return generalForm(value, 15, fmt.decimalSeparator);
}

std::string floatToStrDigits(double value, int digits, const RegionalFormat& fmt) {
    // Out-of-range counts fall back to 15, so 0 or 20 both give 15 significant digits.
    if (digits < 1 || digits > 15) digits = 15;
    return generalForm(value, digits, fmt.decimalSeparator);
}

std::string floatToRoundTrip(double value) {
    char buf[64];
    // to_chars with no format or precision writes the shortest text that reads back to the same
    // double.
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    return std::string(buf, result.ptr);
}

void throwInvalidOperation() {
    throw Error(kInvalidOperation);
}

std::string localiseDecimal(std::string_view text, const RegionalFormat& fmt) {
    std::string out(text);
    for (char& c : out)
        if (c == '.') c = fmt.decimalSeparator;
    return out;
}

}  // namespace morvane
