#pragma once

#include <string>

namespace morvane {

/// The user's regional text formats: how numbers and short dates are written and read.
struct RegionalFormat {
    enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

    char decimalSeparator = '.';
    char dateSeparator = '/';
    DateOrder dateOrder = DateOrder::DayMonthYear;

    /// The format of the C/POSIX locale: day-first dates with "/" and a decimal point.
    static RegionalFormat c() { return {}; }

    bool operator==(const RegionalFormat&) const = default;
};

}  // namespace morvane
