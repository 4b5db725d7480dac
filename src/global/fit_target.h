#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/date.h"

namespace morvane {

class Table;

/// One reported 7-day mean of a fit target: the day counted from the target's first date, and
/// the provider's smoothed new cases of that day as read.
struct FitTargetRow {
    int32_t dayNo = 0;
    double newCases7DAvg = 0;

    bool operator==(const FitTargetRow&) const = default;
};

/// A region's reported figures made into the 7-day means a fit is measured against.
struct FitTarget {
    std::string region;
    Date from;  ///< day 0
    Date to;    ///< the last date asked for (the region's last date when none was given)
    /// The region's population: the value of its earliest row that has one; none when no row has.
    std::optional<int64_t> population;
    std::vector<FitTargetRow> rows;  ///< in date order, only the dates with a value
};

/// The first and the last date of a region with data.
struct DateSpan {
    Date first;
    Date last;
};

/// Makes the fit target of `region` (its name as the Region field holds it, compared exactly) from
/// the rows of cdsOwidData the table shows (a range or a filter hides the rows it hides): one row
/// per date in [from, to] whose NewCasesSmoothed has a value, DayNo = the days since `from`,
/// NewCases7DAvg = that value; dates without a value are left out. Without `to`, every date from
/// `from` on counts. Reads the table only (the cursor stays). Throws Error with a message for the
/// user when the table is closed or has no row of the region ("There is no region named 'X' in
/// the global data"), when `from` is after `to`, or when no date of the range has a value.
FitTarget makeFitTarget(const Table& cdsOwidData, std::string_view region, Date from,
                        std::optional<Date> to = std::nullopt);

/// The first and the last date on which the region's NewCasesSmoothed has a value, among the rows
/// the table shows; none when there is no such date (or no such region, or the table is closed).
std::optional<DateSpan> fitTargetDates(const Table& cdsOwidData, std::string_view region);

/// Replaces the rows of a reported-data table (fields DayNo and NewCases7DAvg, e.g. cdsActuals)
/// with the target's rows and leaves it on its first row; its views hear of it once. Throws Error
/// when the table lacks either field.
void writeFitTarget(const FitTarget& target, Table& actuals);

}  // namespace morvane
