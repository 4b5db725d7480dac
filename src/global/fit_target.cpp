/*
 * Turns a region's rows of the global data table into a fit target, and then into a scenario's
 * starting figures. makeFitTarget walks the region's shown rows once. It keeps the smoothed means
 * inside the asked dates and the population of the earliest row that has one. It also fills a map
 * of per-day figures, keyed by days since the first date, which startOf reduces to a
 * FitTargetStart. regionDayZero applies the scenario's periods and rates to that start, and
 * regionInputs and startAtRegion write the result back as scenario texts. writeFitTarget copies
 * the rows into a reported-data table, and fitTargetDates reuses the same region walk.
 */
#include "fit_target.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <variant>

#include "core/convert.h"
#include "core/error.h"
#include "core/table.h"

namespace morvane {

namespace {

/// The fields of cdsOwidData a fit target reads.
struct TargetFields {
    // Column indexes, resolved once by name so the per-row reads need no lookup.
    int region, date, smoothed, population, newCases, cumulativeCases, cumulativeDeaths;

    explicit TargetFields(const Table& data)
        : region(data.requireField("Region")),
          date(data.requireField("Date")),
          smoothed(data.requireField("NewCasesSmoothed")),
          population(data.requireField("Population")),
          newCases(data.requireField("NewCases")),
          cumulativeCases(data.requireField("CumulativeCases")),
          cumulativeDeaths(data.requireField("CumulativeDeaths")) {}
};

/// The figures of one day of a region that day 0 is made from.
struct DayFigures {
    // Each figure is empty when the cell held neither a double nor an int64.
    std::optional<double> newCases, smoothed, cumulativeCases, cumulativeDeaths;
};

/// A day's new cases: the count, else the smoothed figure, else 0; a negative correction as 0.
double newCasesOf(const DayFigures& d) {
    // The count wins whenever present, even when negative: a count of -12 with a smoothed 30 gives
    // 0, not 30.
    const double v = d.newCases ? *d.newCases : d.smoothed ? *d.smoothed : 0;
    return v > 0 ? v : 0;
}

/// The new cases of a day that has no row or no figure: the smoothed figure of the next day that
/// has one, else of the last day before.
double missingDay(const std::map<int32_t, DayFigures>& days, int32_t day) {
    // upper_bound skips the day itself and looks only at later days, which may be days 1 to 7 of
    // the map.
    for (auto it = days.upper_bound(day); it != days.end(); ++it)
        if (it->second.smoothed) return std::max(0.0, *it->second.smoothed);
    // The reverse of lower_bound(day) starts at the last key below the day, so only earlier days
    // are searched.
    for (auto it = std::make_reverse_iterator(days.lower_bound(day)); it != days.rend(); ++it)
        if (it->second.smoothed) return std::max(0.0, *it->second.smoothed);
    return 0;
}

/// What the region's days up to day 7 (days since `from`, none after `last`) say about day 0.
FitTargetStart startOf(const std::map<int32_t, DayFigures>& days, int32_t last) {
    FitTargetStart start;
    // newCasesBefore stays empty when the region's first row is after day 0; otherwise it holds
    // one entry for every day from that row to day 0, gaps included.
    if (!days.empty() && days.begin()->first <= 0) {
        const int32_t first = days.begin()->first;
        for (int32_t d = first; d <= 0; ++d) {
            const auto it = days.find(d);
            const bool known = it != days.end() && (it->second.newCases || it->second.smoothed);
            start.newCasesBefore.push_back(known ? newCasesOf(it->second) : missingDay(days, d));
        }
    }
    // Stops at the first day with no figure, so a gap on day 3 leaves only days 1 and 2; `last`
    // keeps days beyond the asked last date out.
    for (int32_t d = 1; d <= std::min(7, last); ++d) {
        const auto it = days.find(d);
        if (it == days.end() || (!it->second.newCases && !it->second.smoothed)) break;
        start.newCasesAfter.push_back(newCasesOf(it->second));
    }
    std::optional<double> cases, deaths;
    // The map is ordered by day, so each figure ends as the value of the latest day at or before
    // day 0 that has one.
    for (auto it = days.begin(); it != days.end() && it->first <= 0; ++it) {
        if (it->second.cumulativeCases) cases = it->second.cumulativeCases;
        if (it->second.cumulativeDeaths) deaths = it->second.cumulativeDeaths;
    }
    double sum = 0;
    for (double c : start.newCasesBefore) sum += c;
    // Without any reported cumulative count, the total is rebuilt from the new cases before and on
    // day 0.
    start.cumulativeCases = cases ? *cases : sum;
    start.cumulativeDeaths = deaths ? *deaths : 0;
    const auto smoothedOn = [&](int32_t d) -> double {
        const auto it = days.find(d);
        return it != days.end() && it->second.smoothed ? *it->second.smoothed : 0;
    };
    const double now = smoothedOn(0), weekBefore = smoothedOn(-7);
    // A seventh root gives the daily factor: smoothed 200 on day 0 against 100 on day -7 gives
    // 2^(1/7) ≈ 1.104.
    if (now > 0 && weekBefore > 0) start.growth = std::pow(now / weekBefore, 1.0 / 7);
    return start;
}

bool isRegion(const Table& data, int position, int field, std::string_view region) {
    const Value v = data.valueAt(position, field);
    const auto* name = std::get_if<std::string>(&v);
    // A region cell that is not text matches only an empty region name.
    return name ? *name == region : region.empty();
}

std::optional<double> realOf(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
}

std::optional<Date> dateOf(const Value& v) {
    const std::optional<double> serial = realOf(v);
    if (!serial) return std::nullopt;
    // The date cell is read as a day serial; a fractional part (a time of day) is dropped.
    return Date(static_cast<int32_t>(*serial));
}

/// Calls `row(position, date, smoothed)` for every shown row of the region that has a date; false
/// when the region has no shown row at all.
template <typename Row>
bool forEachRegionRow(const Table& data, const TargetFields& f, std::string_view region, Row&& row) {
    bool found = false;
    const int n = data.rowCount();
    for (int p = 0; p < n; ++p) {
        if (!isRegion(data, p, f.region, region)) continue;
        // A region row without a date still counts as found, but it is not handed to `row`.
        found = true;
        const std::optional<Date> date = dateOf(data.valueAt(p, f.date));
        if (date) row(p, *date, realOf(data.valueAt(p, f.smoothed)));
    }
    return found;
}

std::string quoted(std::string_view region) {
    return "'" + std::string(region) + "'";
}

}  // namespace

FitTarget makeFitTarget(const Table& cdsOwidData, std::string_view region, Date from,
                        std::optional<Date> to) {
    if (to && from > *to)
        throw Error("The first date of the fit target (" + from.toIso() + ") is after its last date (" +
                    to->toIso() + ")");
    const std::string noRegion = "There is no region named " + quoted(region) + " in the global data";
    // A closed table is reported like a missing region.
    if (!cdsOwidData.isOpen()) throw Error(noRegion);
    const TargetFields f(cdsOwidData);

    FitTarget target;
    target.region = std::string(region);
    target.from = from;
    Date earliest;  // of the row the population came from
    Date last;
    std::map<int32_t, DayFigures> days;  // up to day 7 (and the last date asked for)
    const bool found =
        forEachRegionRow(cdsOwidData, f, region, [&](int p, Date date, std::optional<double> smoothed) {
            if (last.isUnset() || date > last) last = date;
            const int32_t day = date.serial() - from.serial();
            // Rows before `from` are kept too, with negative day numbers, so startOf can look back
            // before day 0.
            if (day <= 7 && (!to || date <= *to)) {
                DayFigures& d = days[day];
                d.smoothed = smoothed;
                d.newCases = realOf(cdsOwidData.valueAt(p, f.newCases));
                d.cumulativeCases = realOf(cdsOwidData.valueAt(p, f.cumulativeCases));
                d.cumulativeDeaths = realOf(cdsOwidData.valueAt(p, f.cumulativeDeaths));
            }
            const Value population = cdsOwidData.valueAt(p, f.population);
            // The population comes from the earliest-dated row that has an int64 count, whatever
            // the table's order.
            if (const auto* count = std::get_if<int64_t>(&population);
                count && (earliest.isUnset() || date < earliest)) {
                earliest = date;
                target.population = *count;
            }
            // Only dates inside [from, to] that have a smoothed figure become target rows.
            if (!smoothed || date < from || (to && date > *to)) return;
            target.rows.push_back({date.serial() - from.serial(), *smoothed});
        });
    if (!found) throw Error(noRegion);
    // Without `to`, the last date is the region's latest dated row, but never before `from`.
    target.to = to ? *to : std::max(last, from);
    if (target.rows.empty())
        throw Error("The region " + quoted(region) + " has no smoothed new cases from " + from.toIso() +
                    (to ? " to " + to->toIso() : std::string(" on")));
    // The rows come in table order; sorting by day puts them in date order, and a stable sort
    // keeps rows of the same day in table order.
    std::stable_sort(target.rows.begin(), target.rows.end(),
                     [](const FitTargetRow& a, const FitTargetRow& b) { return a.dayNo < b.dayNo; });
    // The number of days from `from` to the last date limits newCasesAfter: from 1 March to 4
    // March gives 3, so only days 1 to 3 are used.
    target.start = startOf(days, target.to.serial() - from.serial());
    return target;
}

RegionDayZero regionDayZero(const FitTarget& target, const Scenario& scenario, const RegionalFormat& fmt) {
    // Every input is converted with the regional format before any check.
    const auto read = [&](Input input) { return strToFloat(scenario.texts[input], fmt); };
    const double Tinc = read(Input::edtIncub), Tinf = read(Input::edtInfectious),
                 p = read(Input::edtAsymptomatic), Thosp = read(Input::edtDaysToHosp),
                 hosp = read(Input::EdtHospRate), agedHosp = read(Input::edtAgedHospRate),
                 P0 = read(Input::edtAgedProp0);
    if (!(Tinc > 0 && Tinf > 0 && Thosp > 0))
        throw Error(
            "A region's day 0 needs incubation, infectious and admission periods of more than 0 days");
    if (!(p >= 0 && p < 1)) throw Error("A region's day 0 needs an unknown proportion from 0 to less than 1");
    // The admission percent of day 1, as the run starts it (docs/model.md, "Rates").
    const double m = std::clamp(P0 <= 0 ? hosp : (1 - P0 / 100) * hosp + P0 * agedHosp / 100, 0.0, 100.0);
    // The shares of the known and of the unknown infectious that leave each day (steps 11, 17, 18).
    const double leaveKnown = std::min(1.0, (1 - m / 100) / Tinf + m / (100 * Thosp));
    // With hosp 5, aged rate 20 and P0 10, m is 0.9·5 + 0.1·20 = 6.5; with Tinf 10 and Thosp 7,
    // leaveKnown ≈ 0.0935 + 0.0093 ≈ 0.103. The unknowns leave only by the infectious period.
    const double leaveUnknown = std::min(1.0, 1 / Tinf);
    const FitTargetStart& s = target.start;

    RegionDayZero z;
    double unknownWeight = 0;  // the known new cases weighted as the unknowns leave
    // Oldest first, so earlier days decay more often and day 0's cases enter undecayed: with
    // leaveKnown 0.1 and days [10, 20], infected is 10·0.9 + 20 = 29.
    for (double c : s.newCasesBefore) {
        z.infected = z.infected * (1 - leaveKnown) + c;
        unknownWeight = unknownWeight * (1 - leaveUnknown) + c;
    }
    // The known cases are the share 1 − p of all, so the unknowns are p/(1 − p) times them; p 0.2
    // gives a quarter.
    z.unknowns = unknownWeight * p / (1 - p);
    // Day 1's new cases are (1 - p) E / Tinc (step 6): from the mean of the days that follow, taken
    // back to day 1 by the growth, or from day 0 grown by a day when none follow.
    double day1 = 0;
    // The weights are 1, g, g², … so sum/weights is the day-1 value whose growth reproduces the
    // total: [100, 110] with growth 1.1 gives 210/2.1 = 100.
    if (!s.newCasesAfter.empty()) {
        double sum = 0, weights = 0, g = 1;
        for (double c : s.newCasesAfter) sum += c, weights += g, g *= s.growth;
        day1 = sum / weights;
    } else if (!s.newCasesBefore.empty()) {
        // Day 0's figure grown by one day; day1 stays 0 when both lists are empty.
        day1 = s.newCasesBefore.back() * s.growth;
    }
    z.start.exposed = Tinc * day1 / (1 - p);
    z.deaths = static_cast<int64_t>(std::llround(std::max(0.0, s.cumulativeDeaths)));
    // Floored at 0, since the active infected can exceed the reported total.
    z.resolved = std::max(0.0, s.cumulativeCases - z.infected - static_cast<double>(z.deaths));
    const size_t n = s.newCasesBefore.size();
    // The last six days before fill newCases from the end, day 0 in slot 5; with fewer days, the
    // leading slots keep their RegionStart values.
    for (size_t k = 0; k < 6 && k < n; ++k) z.start.newCases[5 - k] = s.newCasesBefore[n - 1 - k];
    return z;
}

std::vector<std::pair<Input, std::string>> regionInputs(const FitTarget& target, const RegionDayZero& dayZero,
                                                        const RegionalFormat& fmt) {
    // Persons as whole numbers: the fields show what ran.
    const auto whole = [&](double v) { return floatToStr(std::round(v), fmt); };
    std::vector<std::pair<Input, std::string>> inputs;
    if (target.population) {
        // The population goes in only when some row had one; then the whole of it is modelled.
        inputs.emplace_back(Input::edtPop, std::to_string(*target.population));
        inputs.emplace_back(Input::edtPercentPop, "100");
    }
    inputs.emplace_back(Input::edtInfected, whole(dayZero.infected));
    inputs.emplace_back(Input::edtInfectedUnknowns, whole(dayZero.unknowns));
    inputs.emplace_back(Input::edtInitResolved, whole(dayZero.resolved));
    // Deaths are already whole, so they skip the regional formatting.
    inputs.emplace_back(Input::edtInitDeaths, std::to_string(dayZero.deaths));
    return inputs;
}

void startAtRegion(const FitTarget& target, const RegionDayZero& dayZero, Scenario& scenario,
                   const RegionalFormat& fmt) {
    scenario.startDate = target.from;
    // Only the inputs regionInputs lists are overwritten; every other text of the scenario stays.
    for (const auto& [input, text] : regionInputs(target, dayZero, fmt)) scenario.texts[input] = text;
    scenario.regionStart = dayZero.start;
}

std::optional<DateSpan> fitTargetDates(const Table& cdsOwidData, std::string_view region) {
    if (!cdsOwidData.isOpen()) return std::nullopt;
    const TargetFields f(cdsOwidData);
    std::optional<DateSpan> span;
    // Rows without a smoothed figure do not widen the span, so a region with none gives no span.
    forEachRegionRow(cdsOwidData, f, region, [&](int, Date date, std::optional<double> smoothed) {
        if (!smoothed) return;
        if (!span) span = DateSpan{date, date};
        span->first = std::min(span->first, date);
        span->last = std::max(span->last, date);
    });
    return span;
}

void writeFitTarget(const FitTarget& target, Table& actuals) {
    // The field lookups come before the table is opened or emptied, so a missing field leaves the
    // table untouched.
    const int dayField = actuals.requireField("DayNo");
    const int meanField = actuals.requireField("NewCases7DAvg");
    // Holds the views back until the function returns, so the emptying and every append reach them
    // as one change.
    Table::ViewSuspension views(actuals);
    if (!actuals.isOpen()) actuals.open();
    actuals.emptyTable();
    // One buffer is reused for every record; fields other than the two set ones stay default
    // Values.
    std::vector<Value> values(static_cast<size_t>(actuals.fieldCount()));
    for (const FitTargetRow& row : target.rows) {
        values[static_cast<size_t>(dayField)] = int64_t{row.dayNo};
        values[static_cast<size_t>(meanField)] = row.newCases7DAvg;
        actuals.appendRecord(values);
    }
    actuals.first();
}

}  // namespace morvane
