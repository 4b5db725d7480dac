#include "fit_target.h"

#include <algorithm>
#include <variant>

#include "core/error.h"
#include "core/table.h"

namespace morvane {

namespace {

/// The fields of cdsOwidData a fit target reads.
struct TargetFields {
    int region, date, smoothed, population;

    explicit TargetFields(const Table& data)
        : region(data.requireField("Region")),
          date(data.requireField("Date")),
          smoothed(data.requireField("NewCasesSmoothed")),
          population(data.requireField("Population")) {}
};

bool isRegion(const Table& data, int position, int field, std::string_view region) {
    const Value v = data.valueAt(position, field);
    const auto* name = std::get_if<std::string>(&v);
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
    if (!cdsOwidData.isOpen()) throw Error(noRegion);
    const TargetFields f(cdsOwidData);

    FitTarget target;
    target.region = std::string(region);
    target.from = from;
    Date earliest;  // of the row the population came from
    Date last;
    const bool found =
        forEachRegionRow(cdsOwidData, f, region, [&](int p, Date date, std::optional<double> smoothed) {
            if (last.isUnset() || date > last) last = date;
            const Value population = cdsOwidData.valueAt(p, f.population);
            if (const auto* count = std::get_if<int64_t>(&population);
                count && (earliest.isUnset() || date < earliest)) {
                earliest = date;
                target.population = *count;
            }
            if (!smoothed || date < from || (to && date > *to)) return;
            target.rows.push_back({date.serial() - from.serial(), *smoothed});
        });
    if (!found) throw Error(noRegion);
    target.to = to ? *to : std::max(last, from);
    if (target.rows.empty())
        throw Error("The region " + quoted(region) + " has no smoothed new cases from " + from.toIso() +
                    (to ? " to " + to->toIso() : std::string(" on")));
    std::stable_sort(target.rows.begin(), target.rows.end(),
                     [](const FitTargetRow& a, const FitTargetRow& b) { return a.dayNo < b.dayNo; });
    return target;
}

std::optional<DateSpan> fitTargetDates(const Table& cdsOwidData, std::string_view region) {
    if (!cdsOwidData.isOpen()) return std::nullopt;
    const TargetFields f(cdsOwidData);
    std::optional<DateSpan> span;
    forEachRegionRow(cdsOwidData, f, region, [&](int, Date date, std::optional<double> smoothed) {
        if (!smoothed) return;
        if (!span) span = DateSpan{date, date};
        span->first = std::min(span->first, date);
        span->last = std::max(span->last, date);
    });
    return span;
}

void writeFitTarget(const FitTarget& target, Table& actuals) {
    const int dayField = actuals.requireField("DayNo");
    const int meanField = actuals.requireField("NewCases7DAvg");
    Table::ViewSuspension views(actuals);
    if (!actuals.isOpen()) actuals.open();
    actuals.emptyTable();
    std::vector<Value> values(static_cast<size_t>(actuals.fieldCount()));
    for (const FitTargetRow& row : target.rows) {
        values[static_cast<size_t>(dayField)] = int64_t{row.dayNo};
        values[static_cast<size_t>(meanField)] = row.newCases7DAvg;
        actuals.appendRecord(values);
    }
    actuals.first();
}

}  // namespace morvane
