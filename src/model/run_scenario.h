#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/regional_format.h"
#include "day_row.h"
#include "day_span.h"
#include "scenario.h"

namespace morvane {

class Table;

/// Reported 7-day means of new cases by day number, as a fit-mode run compares against them:
/// the first entry of a day wins, and each value is already rounded to a whole number.
///
/// Memory follows the number of days held, not the largest day number: days up to a bound that
/// grows with the entries are looked up directly, any later ones by a search among them.
class FitActuals {
public:
    /// From a table with the fields DayNo and NewCases7DAvg, walked in its current order.
    static FitActuals fromTable(const Table& cdsActuals);
    /// Adds a day unless the day already has a value.
    void add(int64_t day, double newCases7DAvg);
    std::optional<int64_t> at(int64_t day) const {
        if (const int64_t* v = find(day)) return *v;
        return std::nullopt;
    }
    /// The value of a day, or null when the day has none (no optional on the way: a fit-mode run
    /// asks every day).
    const int64_t* find(int64_t day) const {
        if (day >= 0 && day < static_cast<int64_t>(m_has.size()))
            return m_has[day] ? &m_values[day] : nullptr;
        if (day < 0) return nullptr;
        return farFind(day);
    }
    /// The number of days held.
    std::size_t size() const { return m_count; }

private:
    /// Days from m_has.size() on, kept sorted by day.
    const int64_t* farFind(int64_t day) const;
    /// Moves far days into the direct table while it stays within its bound.
    void growDirect(int64_t wanted);

    std::vector<int64_t> m_values;
    std::vector<uint8_t> m_has;
    std::vector<std::pair<int64_t, int64_t>> m_far;  ///< (day, value), sorted by day
    std::size_t m_count = 0;
};

/// Writes the reported figures of a day into the row being built.
using ReportedDayLoader = std::function<void(int32_t day, DayRow& row)>;

/// How a run is made.
struct RunOptions {
    bool fitMode = false;
    bool showVicData = false;             ///< the answer to the reported-data question
    const FitActuals* actuals = nullptr;  ///< fit mode: the reported 7-day means
    ReportedDayLoader loadReportedDay;    ///< not fit mode: the built-in reported data
    RegionalFormat format;
    bool keepRows = true;  ///< false: compute without storing the day rows
};

/// A whole-number peak and the date it was set.
struct Peak {
    int64_t value = 0;
    Date date;
};

/// Everything a run leaves behind.
struct RunResult {
    std::vector<DayRow> rows;          ///< the posted rows, in day order
    std::optional<std::string> error;  ///< the message that stopped the run, if any
    /// The input whose text could not be converted, when that stopped the run.
    std::optional<Input> failedInput;
    /// True once the inputs the run reads before day 0 were converted: a run that fails before
    /// that has changed nothing yet.
    bool started = false;

    double maxPCVariance7DNewCases = 0;
    double sumPCVariance7DNewCases = 0;
    double avgPCVariance7DNewCases = 0;
    int32_t numberVariances = 0;

    /// Captions the run wrote on lblPhase2, lblPhase3 and lblPhase4 (none: left as they were).
    std::array<std::optional<std::string>, 3> phaseLabels;
    /// The day each of the four phases began: the first day the run took its R (or, within the
    /// transition days, the mean of its R and the last one's); none for a phase never reached.
    std::array<std::optional<int32_t>, 4> phaseStartDays;
    /// The day the triggers of phases 2 to 4 fired; none where there is no trigger or it never fired.
    std::array<std::optional<int32_t>, 3> triggerDays;

    /// The posted days that ended with more inpatients than edtInpatientBeds, and with more known
    /// infectious cases than edtCapContactTrace: the comparisons by which the next day applies the
    /// capacity multipliers.
    std::vector<DaySpan> overBeds, overTracing;

    bool eliminated = false;
    Date eliminationDate;
    Peak peakNewCases, peakDeaths, peakInpatients;

    int64_t population = 0;  ///< N
    double finalRemoved = 0;
    double finalDied = 0;
    int32_t daysRun = -1;  ///< the last day posted
};

/// Runs the daily model over the scenario. Never throws for bad input: the message goes to
/// result.error and the rows posted before the failure stay in result.rows.
void runScenario(const Scenario& scenario, const RunOptions& options, RunResult& result);
RunResult runScenario(const Scenario& scenario, const RunOptions& options);

/// Bytes of memory one day of an interactive run needs (the day row and its table row).
inline constexpr int64_t kBytesPerDay = 768;

}  // namespace morvane
