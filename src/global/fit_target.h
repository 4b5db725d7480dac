#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/date.h"
#include "core/regional_format.h"
#include "model/scenario.h"

namespace morvane {

class Table;

/// One reported 7-day mean of a fit target: the day counted from the target's first date, and
/// the provider's smoothed new cases of that day as read.
struct FitTargetRow {
    int32_t dayNo = 0;
    double newCases7DAvg = 0;

    bool operator==(const FitTargetRow&) const = default;
};

/// What a region's rows say about the first day of a fit (day 0), before a scenario's periods are
/// applied to them. A day without a reported new-case count takes its smoothed figure; a day with
/// neither (or no row) the smoothed figure of the next day that has one; a negative count (a
/// correction) counts as 0.
struct FitTargetStart {
    /// The reported new cases of every day from the region's first row to day 0, oldest first.
    std::vector<double> newCasesBefore;
    /// The reported new cases of days 1 to 7, as far as the rows (and the last date) go.
    std::vector<double> newCasesAfter;
    double cumulativeCases = 0;   ///< on day 0, or the last day before with a value
    double cumulativeDeaths = 0;  ///< likewise; 0 when no row has one
    /// The daily growth of the smoothed new cases over the week to day 0; 1 where a mean is missing
    /// or 0.
    double growth = 1;
};

/// A scenario's day 0 as a region's figures give it, by the scenario's periods and rates
/// (docs/model.md, "A region's day 0").
struct RegionDayZero {
    double infected = 0;  ///< edtInfected: the known infectious
    double unknowns = 0;  ///< edtInfectedUnknowns
    double resolved = 0;  ///< edtInitResolved: cumulative cases less the active and the dead
    int64_t deaths = 0;   ///< edtInitDeaths: cumulative deaths
    RegionStart start;    ///< those incubating, and the new cases of days -5 to 0
};

/// A region's reported figures made into the 7-day means a fit is measured against.
struct FitTarget {
    std::string region;
    Date from;  ///< day 0
    Date to;    ///< the last date asked for (the region's last date when none was given)
    /// The region's population: the value of its earliest row that has one; none when no row has.
    std::optional<int64_t> population;
    std::vector<FitTargetRow> rows;  ///< in date order, only the dates with a value
    FitTargetStart start;            ///< the figures of day 0 and the days around it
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

/// Day 0 of `scenario` from the target's figures, with the scenario's incubation and infectious
/// periods, unknown proportion, days to admission and admission rate read in `fmt`. Throws Error
/// when one of them does not convert or cannot give a day 0 (a period not above 0, a proportion
/// not within 0 to below 1).
RegionDayZero regionDayZero(const FitTarget& target, const Scenario& scenario, const RegionalFormat& fmt);

/// Makes `scenario` start where the target does: its start date, the region's population (all of
/// it: edtPercentPop 100), the inputs of `dayZero` as whole numbers and its RegionStart.
void startAtRegion(const FitTarget& target, const RegionDayZero& dayZero, Scenario& scenario,
                   const RegionalFormat& fmt);

/// The inputs startAtRegion writes, by control name, with their texts.
std::vector<std::pair<Input, std::string>> regionInputs(const FitTarget& target, const RegionDayZero& dayZero,
                                                        const RegionalFormat& fmt);

/// Replaces the rows of a reported-data table (fields DayNo and NewCases7DAvg, e.g. cdsActuals)
/// with the target's rows and leaves it on its first row; its views hear of it once. Throws Error
/// when the table lacks either field.
void writeFitTarget(const FitTarget& target, Table& actuals);

}  // namespace morvane
