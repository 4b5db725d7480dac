/*
 * Turns rows of a search results table into model runs and summarises them. bestPositions ranks
 * table positions by their AvgPCVariance7DNewCases figure. scenarioOfRow writes a row's input
 * fields over a base scenario as text. fitBand runs one such scenario per row and keeps, for each
 * day, the lowest and highest value of one figure. fitQualityWord labels a mean error.
 */
#include "tuning/fit_band.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "core/convert.h"
#include "core/table.h"

namespace morvane {

std::vector<int> bestPositions(const Table& cdsModels, int count) {
    if (!cdsModels.isOpen() || count <= 0) return {};
    const int field = cdsModels.requireField(modelField(ModelField::AvgPCVariance7DNewCases).name);
    const int rows = cdsModels.rowCount();
    std::vector<double> objective(static_cast<size_t>(rows));
    for (int pos = 0; pos < rows; ++pos) {
        const Value v = cdsModels.valueAt(pos, field);
        const auto* d = std::get_if<double>(&v);
        // A missing figure, a non-double figure or a NaN becomes infinity, so it sorts after every
        // number. Between two such rows the earlier position still wins the tie.
        objective[static_cast<size_t>(pos)] = d && !std::isnan(*d) ? *d : std::numeric_limits<double>::infinity();
    }
    std::vector<int> order(static_cast<size_t>(rows));
    std::iota(order.begin(), order.end(), 0);
    // Only the first min(count, rows) positions are ordered. For example, count 3 over 10 rows
    // sorts 3 positions, and the erase below drops the other 7.
    const auto take = order.begin() + std::min(count, rows);
    std::partial_sort(order.begin(), take, order.end(), [&](int a, int b) {
        const double x = objective[static_cast<size_t>(a)], y = objective[static_cast<size_t>(b)];
        return x != y ? x < y : a < b;
    });
    order.erase(take, order.end());
    return order;
}

Scenario scenarioOfRow(const Scenario& base, const ModelRow& row, const RegionalFormat& fmt) {
    Scenario s = base;
    for (const ModelFieldInfo& f : kModelFields) {
        if (!f.input) continue;
        // Only fields tied to an input are written. A field with a real member goes through
        // floatToStr in the given format, and any other field prints its whole member with
        // to_string.
        s.texts[*f.input] = f.real ? floatToStr(row.*f.real, fmt) : std::to_string(row.*f.whole);
    }
    return s;
}

FitBand fitBand(const Scenario& base, std::span<const ModelRow> rows, PredictField figure, RunOptions options) {
    // Each run is forced to be a plain run that asks to keep its day rows, because the loop below
    // reads run.rows.
    options.fitMode = false;
    options.actuals = nullptr;
    options.keepRows = true;
    std::vector<double> low, high;
    std::vector<uint8_t> seen;
    FitBand band;
    for (const ModelRow& row : rows) {
        const RunResult run = runScenario(scenarioOfRow(base, row, options.format), options);
        if (!run.started) continue;
        ++band.runs;
        for (const DayRow& day : run.rows) {
            if (!day.has(PredictField::DayNo) || !day.has(figure)) continue;
            const double d = day.get(PredictField::DayNo);
            // Negative day numbers are skipped, and a fractional day number is truncated, so 2.7
            // goes to slot 2.
            if (d < 0) continue;
            const size_t k = static_cast<size_t>(d);
            // The vectors grow to the largest day seen. seen marks the filled slots, so a day's
            // first value sets both low and high instead of being compared against the zero fill.
            if (k >= seen.size()) {
                seen.resize(k + 1, 0);
                low.resize(k + 1, 0);
                high.resize(k + 1, 0);
            }
            const double v = day.get(figure);
            if (!seen[k]) {
                seen[k] = 1;
                low[k] = high[k] = v;
            } else {
                low[k] = std::min(low[k], v);
                high[k] = std::max(high[k], v);
            }
        }
    }
    // Slots that no run reached are dropped, so band.day can have gaps, for example days 0, 1 and
    // 3.
    for (size_t k = 0; k < seen.size(); ++k) {
        if (!seen[k]) continue;
        band.day.push_back(static_cast<double>(k));
        band.low.push_back(low[k]);
        band.high.push_back(high[k]);
    }
    return band;
}

std::string fitQualityWord(double meanErrorPercent) {
    // Exactly 10 and exactly 30 both count as "fair". A NaN fails both tests and gives "poor".
    if (meanErrorPercent < 10) return "good";
    if (meanErrorPercent <= 30) return "fair";
    return "poor";
}

}  // namespace morvane
