/*
 * Converts calendar dates to and from a serial day count from 30 December 1899, and writes and
 * reads them as text. Conversions go through a day count from 1970-01-01 (daysFromCivil and
 * civilFromDays), shifted by kEpochOffset, so serial 0 is 1899-12-30. Parsing splits on the
 * locale's separator, places the numbers by its date order and widens two-digit years. The check
 * that the date exists is left to fromYmd.
 */
#include "date.h"

#include <charconv>
#include <cstdio>
#include <vector>

namespace morvane {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil algorithms).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Years are counted from March, so January and February belong to the previous year and the
    // leap day falls last.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Worked example, 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 = 0.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civilFromDays(int64_t z, int& year, int& month, int& day) {
    z += 719468;
    // This floors the division for negative day counts, so the era is right before year 0.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = static_cast<int>(y + (month <= 2));
}

// The 1970-based count of 1899-12-30 (-25569); subtracting it turns a day count into a serial.
const int64_t kEpochOffset = daysFromCivil(1899, 12, 30);

int daysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The month must be 1..12; fromYmd checks it before this call thanks to short-circuit
    // evaluation.
    return month == 2 && leap ? 29 : days[month - 1];
}

std::string twoDigits(int v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

std::string dayFirst(const Date& date, char sep, bool fourDigitYear) {
    int y, m, d;
    date.toYmd(y, m, d);
    char buf[32];
    if (fourDigitYear)
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%04d", d, sep, m, sep, y);
    else
        std::snprintf(buf, sizeof buf, "%02d%c%02d%c%02d", d, sep, m, sep, ((y % 100) + 100) % 100);
    return buf;
}

std::optional<int> parseNumber(std::string_view s, int* digits = nullptr) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (digits) *digits = static_cast<int>(s.size());
    // Nine characters at most keep the value within int. `digits` reports the length after
    // trimming spaces, which parse uses to tell "05" from "0005".
    if (s.empty() || s.size() > 9) return std::nullopt;
    int v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    // from_chars accepts a leading '-', so negatives are refused here.
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < 0) return std::nullopt;
    return v;
}

}  // namespace

std::optional<Date> Date::fromYmd(int year, int month, int day) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month))
        return std::nullopt;
    return Date(static_cast<int32_t>(daysFromCivil(year, month, day) - kEpochOffset));
}

Date Date::ymd(int year, int month, int day) {
    // The day must exist; an invalid one dereferences an empty optional.
    return *fromYmd(year, month, day);
}

void Date::toYmd(int& year, int& month, int& day) const {
    civilFromDays(m_serial + kEpochOffset, year, month, day);
}

std::string Date::toLongText(const RegionalFormat& fmt) const {
    return dayFirst(*this, fmt.dateSeparator, true);
}

std::string Date::toShortText(const RegionalFormat& fmt) const {
    return dayFirst(*this, fmt.dateSeparator, false);
}

std::string Date::toLocaleText(const RegionalFormat& fmt) const {
    int y, m, d;
    toYmd(y, m, d);
    const std::string sep(1, fmt.dateSeparator);
    char year[16];
    std::snprintf(year, sizeof year, "%04d", y);
    switch (fmt.dateOrder) {
        case RegionalFormat::DateOrder::MonthDayYear:
            return twoDigits(m) + sep + twoDigits(d) + sep + year;
        case RegionalFormat::DateOrder::YearMonthDay:
            return year + sep + twoDigits(m) + sep + twoDigits(d);
        case RegionalFormat::DateOrder::DayMonthYear:
            // Day-first is also the form returned for any order not listed.
            break;
    }
    return twoDigits(d) + sep + twoDigits(m) + sep + year;
}

std::string Date::toIso() const {
    int y, m, d;
    toYmd(y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", y, m, d);
    return buf;
}

std::optional<Date> Date::parse(std::string_view text, const RegionalFormat& fmt, int currentYear) {
    std::vector<int> parts, digits;
    std::string_view rest = text;
    while (true) {
        const auto pos = rest.find(fmt.dateSeparator);
        int written = 0;
        auto n = parseNumber(rest.substr(0, pos), &written);
        // A fourth part fails here because three are already stored. An empty part, as in
        // "12//2024", fails parseNumber.
        if (!n || parts.size() == 3) return std::nullopt;
        parts.push_back(*n);
        digits.push_back(written);
        if (pos == std::string_view::npos) break;
        rest.remove_prefix(pos + 1);
    }
    // A single number, such as "12", is not a date.
    if (parts.size() < 2) return std::nullopt;
    int year = currentYear, month = 0, day = 0;
    bool yearGiven = parts.size() == 3;
    // A year written with three digits or more is the year itself ("0005" is the year 5).
    const bool shortYear = yearGiven && digits[fmt.dateOrder == RegionalFormat::DateOrder::YearMonthDay ? 0 : 2] <= 2;
    switch (fmt.dateOrder) {
        case RegionalFormat::DateOrder::DayMonthYear:
            day = parts[0], month = parts[1];
            if (yearGiven) year = parts[2];
            break;
        case RegionalFormat::DateOrder::MonthDayYear:
            month = parts[0], day = parts[1];
            if (yearGiven) year = parts[2];
            break;
        case RegionalFormat::DateOrder::YearMonthDay:
            if (yearGiven)
                year = parts[0], month = parts[1], day = parts[2];
            else
                month = parts[0], day = parts[1];
            break;
    }
    if (shortYear) {
        // Two-digit years fall within 50 years of the current year.
        const int centuryBase = currentYear - 50;
        year += centuryBase / 100 * 100;
        // With currentYear 2024, centuryBase is 1974: "30" becomes 1930, then 2030 because that is
        // below 1974, and "80" becomes 1980. Short years therefore cover 1974 to 2073.
        if (year < centuryBase) year += 100;
    }
    return fromYmd(year, month, day);
}

std::optional<Date> Date::parseIso(std::string_view text) {
    // Only the layout is fixed here; the ranges of the numbers are left to fromYmd.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    auto y = parseNumber(text.substr(0, 4)), m = parseNumber(text.substr(5, 2)),
         d = parseNumber(text.substr(8, 2));
    if (!y || !m || !d) return std::nullopt;
    return fromYmd(*y, *m, *d);
}

std::string invalidDateMessage(std::string_view text) {
    return "'" + std::string(text) + "' is not a valid date";
}

}  // namespace morvane
