#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/date.h"
#include "core/regional_format.h"
#include "run_events.h"
#include "run_scenario.h"
#include "scenario.h"

namespace morvane {

/// The figures by which runs of several scenarios are set side by side.
///
/// Peaks, total deaths and the percent infected are the run summary's own figures, rounded as it
/// rounds them (summaryTotalDeaths, summaryPercentInfected; the peaks are whole numbers already).
///
/// The capacity counts compare the same quantities, in the same way, as the run does when it
/// applies the capacity multipliers: a day is over the bed capacity when its Inpatient value is
/// greater than edtInpatientBeds, and over the tracing capacity when its Infectious value (the
/// known infectious cases, not the ActiveCases field, which adds the non-infectious and the
/// inpatients) is greater than edtCapContactTrace. Each count runs over the run's rows, days 0 to
/// daysRun, with the values as the rows hold them at the end of each day; the run applies a
/// multiplier on the day after such a day.
struct Comparison {
    Peak peakNewCases;    ///< the date is unset when no day had a new case
    Peak peakInpatients;  ///< the date is unset when no day had an inpatient
    int64_t totalDeaths = 0;
    double percentInfected = 0;  ///< to one decimal
    int32_t daysOverBeds = 0;
    int32_t daysOverTracing = 0;
    std::optional<Date> eliminationDate;
};

/// The comparison figures of a finished run of `scenario`, made with its rows kept. The capacities
/// are read from the scenario's texts in `fmt`, as the run reads them. Throws Error with the run's
/// own message when the run failed, and when a capacity or the percent infected cannot be had.
Comparison compareRun(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt);
/// The same from the run's events, made already (runEvents); the run must have finished.
Comparison compareRun(const RunResult& run, const RunEvents& events);

/// How a run's figures differ from another's (the first row of a comparison): counts as the
/// difference, dates as the days between them (none where either has no date).
struct ComparisonChanges {
    int64_t peakNewCases = 0, peakInpatients = 0, totalDeaths = 0;
    std::optional<int32_t> peakNewCasesDays, peakInpatientsDays, eliminationDays;
    double percentInfected = 0;  ///< to one decimal
    int32_t daysOverBeds = 0, daysOverTracing = 0;
};
ComparisonChanges changesFrom(const Comparison& first, const Comparison& c);

/// A row of a comparison.
struct NamedComparison {
    std::string name;
    Comparison figures;
};

/// The comparison as CSV: a header, then one row per run in order, with the columns Scenario,
/// PeakNewCases, PeakNewCasesDate, PeakInpatients, PeakInpatientsDate, TotalDeaths,
/// PercentInfected, DaysOverBeds, DaysOverTracing and EliminationDate (dates as YYYY-MM-DD, an
/// empty cell where there is none, the percent with a decimal point in any locale). With
/// `withChanges`, each figure's change from the first row follows, signed ("+12", "-3", "0").
std::string comparisonCsv(const std::vector<NamedComparison>& rows, bool withChanges);

}  // namespace morvane
