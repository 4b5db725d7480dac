/*
 * Builds the figures that set runs side by side, works out how each run's figures differ from a
 * reference run, and writes a list of named comparisons as CSV. The scenario overload of
 * compareRun first derives the run's events with runEvents and then hands them to the events
 * overload, which copies the summary figures and counts the capacity days. comparisonCsv writes
 * each row's figures and, on request, the changes from rows.front() produced by changesFrom.
 */
#include "comparison.h"

#include "core/convert.h"
#include "core/error.h"
#include "run_events.h"
#include "summary.h"

#include <cmath>
#include <sstream>

namespace morvane {

Comparison compareRun(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt) {
    // A failed run throws its own message here, before any events are derived from its rows.
    if (run.error) throw Error(*run.error);
    return compareRun(run, runEvents(scenario, run, fmt));
}

Comparison compareRun(const RunResult& run, const RunEvents& events) {
    // Checked again because this overload can also be called directly with events made earlier.
    if (run.error) throw Error(*run.error);
    Comparison c;
    c.peakNewCases = run.peakNewCases;
    c.peakInpatients = run.peakInpatients;
    c.totalDeaths = summaryTotalDeaths(run);
    c.percentInfected = summaryPercentInfected(run);
    // spanDays adds up the lengths of all spans, so the spans 3..5 and 9..9 count as 3 + 1 = 4
    // days.
    c.daysOverBeds = spanDays(events.overBeds);
    c.daysOverTracing = spanDays(events.overTracing);
    // The date is left as nullopt unless the run eliminated the outbreak, which gives an empty CSV
    // cell and no elimination days in changesFrom.
    if (run.eliminated) c.eliminationDate = run.eliminationDate;
    return c;
}

namespace {

/// A CSV cell: quoted, with its quotes doubled, when it holds a comma, a quote or a line end.
std::string csvCell(const std::string& text) {
    // Text without a comma, quote or line end is returned unchanged; a"b becomes "a""b".
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char ch : text) out += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return out + "\"";
}

std::string dateCell(const std::optional<Date>& d) {
    return d && !d->isUnset() ? d->toIso() : std::string();
}

// An unset peak date becomes nullopt, so changesFrom reports no days for that peak and the CSV
// date cell is empty.
std::optional<Date> dateOf(const Peak& p) {
    return p.date.isUnset() ? std::nullopt : std::optional<Date>(p.date);
}

std::string signedText(double v, const RegionalFormat& point) {
    const std::string text = floatToStr(v, point);
    // Only positive values get a "+" sign; zero and negative values are written as they are
    // converted.
    return v > 0 ? "+" + text : text;
}

std::string signedText(int64_t v) {
    return v > 0 ? "+" + std::to_string(v) : std::to_string(v);
}

}  // namespace

ComparisonChanges changesFrom(const Comparison& first, const Comparison& c) {
    ComparisonChanges d;
    // The result is the difference of the day serials, so a first peak on serial 100 and this
    // run's peak on serial 107 give 7. There is no result when either date is missing.
    const auto days = [](const std::optional<Date>& a, const std::optional<Date>& b) -> std::optional<int32_t> {
        if (!a || !b) return std::nullopt;
        return b->serial() - a->serial();
    };
    d.peakNewCases = c.peakNewCases.value - first.peakNewCases.value;
    d.peakNewCasesDays = days(dateOf(first.peakNewCases), dateOf(c.peakNewCases));
    d.peakInpatients = c.peakInpatients.value - first.peakInpatients.value;
    d.peakInpatientsDays = days(dateOf(first.peakInpatients), dateOf(c.peakInpatients));
    d.totalDeaths = c.totalDeaths - first.totalDeaths;
    // Both figures have one decimal: their difference is rounded back to one.
    d.percentInfected = std::round((c.percentInfected - first.percentInfected) * 10) / 10;
    d.daysOverBeds = c.daysOverBeds - first.daysOverBeds;
    d.daysOverTracing = c.daysOverTracing - first.daysOverTracing;
    d.eliminationDays = days(first.eliminationDate, c.eliminationDate);
    return d;
}

std::string comparisonCsv(const std::vector<NamedComparison>& rows, bool withChanges) {
    // The percent is written with a decimal point whatever the locale, so the file stays CSV.
    const RegionalFormat point = RegionalFormat::c();
    std::ostringstream csv;
    csv << "Scenario,PeakNewCases,PeakNewCasesDate,PeakInpatients,PeakInpatientsDate,TotalDeaths,"
           "PercentInfected,DaysOverBeds,DaysOverTracing,EliminationDate";
    if (withChanges)
        csv << ",PeakNewCasesChange,PeakNewCasesDays,PeakInpatientsChange,PeakInpatientsDays,TotalDeathsChange,"
               "PercentInfectedChange,DaysOverBedsChange,DaysOverTracingChange,EliminationDays";
    csv << '\n';
    // A missing day count gives an empty cell, and a present one is written signed.
    const auto optDays = [](const std::optional<int32_t>& d) { return d ? signedText(int64_t{*d}) : std::string(); };
    for (const NamedComparison& row : rows) {
        const Comparison& c = row.figures;
        csv << csvCell(row.name) << ',' << c.peakNewCases.value << ',' << dateCell(dateOf(c.peakNewCases)) << ','
            << c.peakInpatients.value << ',' << dateCell(dateOf(c.peakInpatients)) << ',' << c.totalDeaths << ','
            << floatToStr(c.percentInfected, point) << ',' << c.daysOverBeds << ',' << c.daysOverTracing << ','
            << dateCell(c.eliminationDate);
        if (withChanges) {
            // Every row is compared with the first, so the first row's changes are all zero.
            // rows.front() is reached only inside the loop, so an empty list writes just the
            // header.
            const ComparisonChanges d = changesFrom(rows.front().figures, c);
            csv << ',' << signedText(d.peakNewCases) << ',' << optDays(d.peakNewCasesDays) << ','
                << signedText(d.peakInpatients) << ',' << optDays(d.peakInpatientsDays) << ','
                << signedText(d.totalDeaths) << ',' << signedText(d.percentInfected, point) << ','
                << signedText(int64_t{d.daysOverBeds}) << ',' << signedText(int64_t{d.daysOverTracing}) << ','
                << optDays(d.eliminationDays);
        }
        csv << '\n';
    }
    return csv.str();
}

}  // namespace morvane
