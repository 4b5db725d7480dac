#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "regional_format.h"

namespace morvane {

/// A calendar date as a day count since 30 December 1899; day 0 stands for "not set".
class Date {
public:
    constexpr Date() = default;
    constexpr explicit Date(int32_t serial) : m_serial(serial) {}

    /// The date of a calendar day; nullopt when the day does not exist (or year outside 1..9999).
    static std::optional<Date> fromYmd(int year, int month, int day);
    /// As fromYmd for a day known to exist.
    static Date ymd(int year, int month, int day);

    constexpr int32_t serial() const { return m_serial; }
    constexpr bool isUnset() const { return m_serial == 0; }
    void toYmd(int& year, int& month, int& day) const;

    constexpr Date addDays(int64_t days) const { return Date(static_cast<int32_t>(m_serial + days)); }

    /// "dd/mm/yyyy" with the locale's separator (always day first).
    std::string toLongText(const RegionalFormat& fmt) const;
    /// "dd/mm/yy" with the locale's separator (always day first).
    std::string toShortText(const RegionalFormat& fmt) const;
    /// The user's short date form: two-digit day and month and four-digit year in the locale's order.
    std::string toLocaleText(const RegionalFormat& fmt) const;
    /// "YYYY-MM-DD"
    std::string toIso() const;

    /// Reads two or three numbers in the locale's order with its separator (a missing year is
    /// the current year; two-digit years fall within 50 years of the current one).
    static std::optional<Date> parse(std::string_view text, const RegionalFormat& fmt, int currentYear);
    /// "YYYY-MM-DD"
    static std::optional<Date> parseIso(std::string_view text);

    auto operator<=>(const Date&) const = default;

private:
    int32_t m_serial = 0;
};

/// "'<text>' is not a valid date"
std::string invalidDateMessage(std::string_view text);

}  // namespace morvane
