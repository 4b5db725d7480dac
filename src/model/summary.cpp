/*
 * Turns a finished run into the lines of its text summary, and computes the total deaths and the
 * percent infected that the summary shows. writeSummary clears the list and then appends in a
 * fixed order: an elimination notice, notes for some presets, snapshots of days 45, 60 and 80, a
 * blank line, the percent infected, the three peaks, the capacity breaches and the largest
 * variance against reported data. Day and capacity lines read the run's stored rows, so they are
 * left out for days the run never posted or when it kept no rows.
 */
#include "summary.h"

#include "core/convert.h"
#include "core/error.h"

namespace morvane {

namespace {

using F = PredictField;

// Relies on row i holding day i; a run that stopped early or kept no rows gives null for days past
// its end, and callers then leave their line out.
const DayRow* rowOfDay(const RunResult& run, int day) {
    // The rows stand in day order, one per day from day 0.
    if (day < 0 || day >= static_cast<int>(run.rows.size())) return nullptr;
    return &run.rows[day];
}

std::string num(int64_t v) {
    return std::to_string(v);
}

void dayLine(std::vector<std::string>& lines, const RunResult& run, int day, const char* avgCaption,
             const RegionalFormat& fmt) {
    const DayRow* row = rowOfDay(run, day);
    if (!row) return;
    // The row keeps its date as a number, which is turned back into a Date for display; both
    // figures are rounded half to even, so 12.5 prints as 12 and 13.5 as 14.
    lines.push_back("By day " + std::to_string(day) + " on " +
                    Date(static_cast<int32_t>(row->get(F::Date))).toShortText(fmt) + avgCaption +
                    num(roundHalfEven(row->get(F::NewCases7DayAvg))) +
                    " Number active cases = " + num(roundHalfEven(row->get(F::Infectious))));
}

/// "CAPTION exceeded from DATE for N days", and the spans and days in all when there are more; no
/// line when there is no span or its first day has no row.
void capacityLine(std::vector<std::string>& lines, const RunResult& run, const std::vector<DaySpan>& spans,
                  const char* caption, const RegionalFormat& fmt) {
    if (spans.empty()) return;
    const DayRow* row = rowOfDay(run, spans.front().first);
    if (!row) return;
    // Singular only for exactly one: 1 gives "1 day", while 0 and 2 give "0 days" and "2 days".
    const auto days = [](int32_t n) { return std::to_string(n) + (n == 1 ? " day" : " days"); };
    std::string line = std::string(caption) + " exceeded from " +
                       Date(static_cast<int32_t>(row->get(F::Date))).toShortText(fmt) + " for " +
                       days(spans.front().days());
    // The date and the first count describe only the first span; later spans appear only in the
    // count of spans and the total of days.
    if (spans.size() > 1)
        line += "; " + std::to_string(spans.size()) + " times, " + days(spanDays(spans)) + " in all";
    lines.push_back(line);
}

}  // namespace

int64_t summaryTotalDeaths(const RunResult& run) {
    return roundHalfEven(run.finalDied);
}

double summaryPercentInfected(const RunResult& run) {
    const double N = static_cast<double>(run.population);
    // Scaling by 1000 before rounding and dividing by 10 afterwards keeps one decimal of the
    // percent: finalRemoved 1,234,567 of N 4,500,000 gives 274.35, rounded to 274, shown as 27.4.
    // With N zero it throws instead of dividing, kInvalidOperation when finalRemoved is also zero
    // and kDivisionByZero otherwise.
    const double ratio = N != 0 ? run.finalRemoved * 1000 / N
                                : throw Error(run.finalRemoved == 0 ? kInvalidOperation : kDivisionByZero);
    return static_cast<double>(roundHalfEven(ratio)) / 10;
}

void writeSummary(const RunResult& run, int presetIndex, const RegionalFormat& fmt,
                  std::vector<std::string>& lines) {
    // Cleared first so the summary never mixes with earlier lines; if summaryPercentInfected
    // throws, the lines appended before it stay in the list.
    lines.clear();
    if (run.eliminated)
        lines.push_back("Scenario successfully eliminated the pathogen on " +
                        run.eliminationDate.toShortText(fmt));
    // Indexes 1 and 2 share the same notes, 4 has its own, and 0 and the others add none.
    if (presetIndex == 1 || presetIndex == 2) {
        lines.emplace_back(
            "Scenario starts when cases had reached a nadir and breaches in hotel quarantine led to an "
            "occult "
            "community spread via 3 confirmed cases in hotel workers.");
        lines.emplace_back(
            "Stage 4 restrictions 2nd Aug to 28th Sept at the earliest; this scenario assumes full "
            "compliance "
            "with restrictions - increase the 3rd phase R value to see what could happen with lower public "
            "compliance levels.");
    } else if (presetIndex == 4) {
        lines.emplace_back(
            "Initial R0 needs to be high to take into account imported +ve cases from overseas and perhaps "
            "testing issues early.");
        lines.emplace_back(
            "The initial surge severely affected New York and overwhelmed capacity which contributes to "
            "disparately high death rates");
        lines.emplace_back("System capacity measures not yet factored into model for USA");
    }
    dayLine(lines, run, 45, " 7 day avg new cases = ", fmt);
    dayLine(lines, run, 60, " 7 day avg new cases = ", fmt);
    if (presetIndex == 1 || presetIndex == 2)
        lines.emplace_back(
            "Day 68: Victorian Stage 4 restrictions announced with 7 day average new cases hitting 518");
    dayLine(lines, run, 80, " 7 day avg  new cases = ", fmt);
    // The empty string makes the blank line between the day snapshots and the totals.
    lines.emplace_back();

    lines.push_back("Percent of susceptible population infected by end of time period = " +
                    floatToStr(summaryPercentInfected(run), fmt) + "%");
    lines.push_back("Peak daily new cases = " + num(run.peakNewCases.value) + " on " +
                    run.peakNewCases.date.toShortText(fmt));
    lines.push_back("Total number Covid deaths = " + num(summaryTotalDeaths(run)) + " peaked on " +
                    run.peakDeaths.date.toShortText(fmt) + " at " + num(run.peakDeaths.value) + " per day");
    lines.push_back("Peak inpatients = " + num(run.peakInpatients.value) + " on " +
                    run.peakInpatients.date.toShortText(fmt));
    capacityLine(lines, run, run.overBeds, "Inpatient beds", fmt);
    capacityLine(lines, run, run.overTracing, "Contact tracing capacity", fmt);
    // The largest variance is rounded half to even to a whole percent.
    lines.push_back("Maximum variation between actual vs model 7D average new cases = " +
                    num(roundHalfEven(run.maxPCVariance7DNewCases)) + "%");
}

}  // namespace morvane
