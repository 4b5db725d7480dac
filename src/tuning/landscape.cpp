/*
 * Builds a fit landscape over two searched inputs: for each distinct pair of their values, the
 * lowest objective and the row that holds it. Two sources feed one span-based core. One is the
 * rows of cdsModels, skipping rows the optimiser added. The other is rows streamed from a running
 * grid search: SearchLandscape places each into its cell by decoding its iteration through range
 * strides, then hands one row per filled cell back to the core. Row indices are then mapped back
 * to table positions or to iteration less one. writeLandscapeCsv prints only the filled cells.
 */
#include "tuning/landscape.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>

#include "core/convert.h"
#include "core/table.h"
#include "tuning/grid_search.h"

namespace morvane {

namespace {

/// The distinct values of `v`, ascending, and for every entry of `v` the index of its value.
std::vector<double> distinctValues(std::span<const double> v, std::vector<uint32_t>& indexOf) {
    // `seen` maps each value to its index in first-seen order, which is also the order of
    // `values`.
    std::unordered_map<double, uint32_t> seen;
    std::vector<double> values;
    indexOf.resize(v.size());
    // The results come in loop order: runs of equal values are common, so the last hit is tried first.
    double last = std::numeric_limits<double>::quiet_NaN();
    uint32_t lastIndex = 0;
    for (size_t i = 0; i < v.size(); ++i) {
        const double d = v[i];
        if (d == last) {
            indexOf[i] = lastIndex;
            continue;
        }
        // try_emplace returns the existing index when the value was met before. Example: v = {3,
        // 3, 1, 3} gives values {3, 1} and indexOf {0, 0, 1, 0}, where the second 3 takes the
        // shortcut above.
        auto [it, added] = seen.try_emplace(d, static_cast<uint32_t>(values.size()));
        if (added) values.push_back(d);
        last = d;
        lastIndex = indexOf[i] = it->second;
    }
    // Renumber in ascending order.
    std::vector<uint32_t> order(values.size());
    for (uint32_t k = 0; k < order.size(); ++k) order[k] = k;
    // Continuing the example: order becomes {1, 0}, so rank is {1, 0}, sorted is {1, 3}, and
    // indexOf is rewritten to {1, 1, 0, 1}.
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return values[a] < values[b]; });
    std::vector<uint32_t> rank(values.size());
    std::vector<double> sorted(values.size());
    for (uint32_t r = 0; r < order.size(); ++r) {
        rank[order[r]] = r;
        sorted[r] = values[order[r]];
    }
    for (uint32_t& k : indexOf) k = rank[k];
    return sorted;
}

// Integer-typed model fields are written as whole numbers in the CSV.
bool isWhole(RangeParam p) {
    return modelField(resultField(p)).type == FieldType::Int32;
}

void writeValue(double v, bool whole, std::ostream& out) {
    if (whole)
        out << static_cast<int64_t>(v);
    else
        out << floatToRoundTrip(v);
}

}  // namespace

// Finds the model field that records the same Input as the searched range, by scanning
// kModelFields.
ModelField resultField(RangeParam p) {
    const Input input = searchedInput(p).input;
    for (const ModelFieldInfo& f : kModelFields)
        if (f.input == input) return f.field;
    return ModelField::R0;  // not reached: every searched input is recorded
}

// Counts the cells with a row on every call, so empty() is linear in the cell count too.
int Landscape::cellCount() const {
    return static_cast<int>(std::count_if(position.begin(), position.end(), [](int p) { return p >= 0; }));
}

Landscape computeLandscape(std::span<const double> xs, std::span<const double> ys,
                           std::span<const double> objectives, RangeParam x, RangeParam y) {
    Landscape l;
    l.x = x;
    l.y = y;
    std::vector<uint32_t> xi, yi;
    l.xValues = distinctValues(xs, xi);
    l.yValues = distinctValues(ys, yi);
    // Every pair of distinct values gets a slot, even when no row has that pair.
    const size_t cells = l.xValues.size() * l.yValues.size();
    l.best.assign(cells, std::numeric_limits<double>::quiet_NaN());
    l.position.assign(cells, -1);
    const size_t width = l.xValues.size();
    for (size_t r = 0; r < objectives.size(); ++r) {
        // Row-major by y: with 3 distinct x values, xi = 2 and yi = 1 give cell 5.
        const size_t c = static_cast<size_t>(yi[r]) * width + xi[r];
        const double v = objectives[r];
        // NaN never wins against a number; a number always wins against NaN.
        if (l.position[c] < 0 || v < l.best[c] || (std::isnan(l.best[c]) && !std::isnan(v))) {
            l.best[c] = v;
            l.position[c] = static_cast<int>(r);
        }
    }
    bool any = false;
    for (size_t c = 0; c < cells; ++c) {
        const double v = l.best[c];
        // Empty cells and non-finite bests are left out of low and high, which stay 0 if nothing
        // qualifies.
        if (l.position[c] < 0 || !std::isfinite(v)) continue;
        if (!any || v < l.low) l.low = v;
        if (!any || v > l.high) l.high = v;
        any = true;
    }
    return l;
}

Landscape computeLandscape(const Table& cdsModels, RangeParam x, RangeParam y) {
    // Empty spans give no distinct values and so no cells at all.
    if (!cdsModels.isOpen()) return computeLandscape({}, {}, {}, x, y);
    const int rows = cdsModels.rowCount();
    const int fx = cdsModels.requireField(modelField(resultField(x)).name);
    const int fy = cdsModels.requireField(modelField(resultField(y)).name);
    const int fo = cdsModels.requireField(modelField(ModelField::AvgPCVariance7DNewCases).name);
    // Doubles pass through and int64 values are widened; any other value becomes NaN.
    auto number = [](const Value& v) {
        if (auto d = std::get_if<double>(&v)) return *d;
        if (auto i = std::get_if<int64_t>(&v)) return static_cast<double>(*i);
        return std::numeric_limits<double>::quiet_NaN();
    };
    // The landscape is the grid's: rows the optimiser added between its points are left out.
    const int fs = cdsModels.fieldIndex(modelField(ModelField::Source).name);
    const std::string optimiser(rowSourceName(RowSource::Optimiser));
    std::vector<double> xs, ys, os;
    std::vector<int> origin;
    for (int pos = 0; pos < rows; ++pos) {
        if (fs >= 0) {
            const Value source = cdsModels.valueAt(pos, fs);
            if (const auto* text = std::get_if<std::string>(&source); text && *text == optimiser) continue;
        }
        xs.push_back(number(cdsModels.valueAt(pos, fx)));
        ys.push_back(number(cdsModels.valueAt(pos, fy)));
        os.push_back(number(cdsModels.valueAt(pos, fo)));
        // `origin` maps an index into the filtered columns back to the table position of its row.
        origin.push_back(pos);
    }
    Landscape l = computeLandscape(xs, ys, os, x, y);
    for (int& position : l.position)
        if (position >= 0) position = origin[static_cast<size_t>(position)];
    return l;
}

SearchLandscape::SearchLandscape(const GridSearch& search, RangeParam x, RangeParam y)
    : m_x(x), m_y(y), m_xValues(search.rangeValues(x)), m_yValues(search.rangeValues(y)) {
    // The stride of a range: the combinations one step of it spans (the last range turns fastest).
    const auto stride = [&search](RangeParam p) {
        int64_t s = 1;
        for (int q = static_cast<int>(p) + 1; q < kRangeCount; ++q)
            s *= static_cast<int64_t>(search.rangeValues(static_cast<RangeParam>(q)).size());
        return s;
    };
    // Strides are computed only for a plan with combinations; otherwise they stay at 1.
    if (search.plan().total > 0) {
        m_xStride = stride(x);
        m_yStride = stride(y);
    }
    // Iterations start at 1, so an origin of 0 marks a cell that no row has reached.
    m_best.assign(m_xValues.size() * m_yValues.size(), std::numeric_limits<double>::quiet_NaN());
    m_origin.assign(m_best.size(), 0);
}

void SearchLandscape::add(std::span<const ModelRow> rows) {
    const int64_t xCount = static_cast<int64_t>(m_xValues.size()),
                  yCount = static_cast<int64_t>(m_yValues.size());
    for (const ModelRow& row : rows) {
        // `rest` is the zero-based combination index. Example: yStride 4, yCount 3, xStride 1,
        // xCount 4, iteration 11 gives rest 10, y index 10 / 4 % 3 = 2, x index 10 % 4 = 2, cell 2
        // * 4 + 2 = 10.
        const int64_t rest = int64_t{row.iteration} - 1;
        const size_t c = static_cast<size_t>(rest / m_yStride % yCount * xCount + rest / m_xStride % xCount);
        const double v = row.avgPCVariance7DNewCases;
        // Rows come in sequence order: the first of equal objectives is the first in the results' order.
        if (m_origin[c] == 0 || v < m_best[c] || (std::isnan(m_best[c]) && !std::isnan(v))) {
            m_best[c] = v;
            m_origin[c] = row.iteration;
        }
    }
}

// Re-expresses the cells as rows and reuses computeLandscape, so the ordering, low and high match
// the table path.
Landscape SearchLandscape::result() const {
    // One row per cell that has any: its best.
    std::vector<double> xs, ys, objectives;
    std::vector<int32_t> origin;
    for (size_t yi = 0; yi < m_yValues.size(); ++yi)
        for (size_t xi = 0; xi < m_xValues.size(); ++xi) {
            const size_t c = yi * m_xValues.size() + xi;
            if (m_origin[c] == 0) continue;
            xs.push_back(m_xValues[xi]);
            ys.push_back(m_yValues[yi]);
            objectives.push_back(m_best[c]);
            origin.push_back(m_origin[c]);
        }
    Landscape l = computeLandscape(xs, ys, objectives, m_x, m_y);
    for (int& position : l.position)
        if (position >= 0) position = origin[static_cast<size_t>(position)] - 1;
    return l;
}

std::optional<std::pair<RangeParam, RangeParam>> landscapeAxesByName(std::string_view text) {
    // Splits at the first comma only, so "a,b,c" passes "b,c" to rangeByName as the second name.
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    const auto x = rangeByName(text.substr(0, comma));
    const auto y = rangeByName(text.substr(comma + 1));
    // The same range on both axes is rejected.
    if (!x || !y || *x == *y) return std::nullopt;
    return std::pair{*x, *y};
}

void writeLandscapeCsv(const Landscape& l, std::ostream& out) {
    out << rangeName(l.x) << ',' << rangeName(l.y) << ','
        << modelField(ModelField::AvgPCVariance7DNewCases).name << '\n';
    const bool wholeX = isWhole(l.x), wholeY = isWhole(l.y);
    for (int yi = 0; yi < l.rows(); ++yi)
        for (int xi = 0; xi < l.columns(); ++xi) {
            if (!l.has(xi, yi)) continue;
            writeValue(l.xValues[static_cast<size_t>(xi)], wholeX, out);
            out << ',';
            writeValue(l.yValues[static_cast<size_t>(yi)], wholeY, out);
            // A cell whose rows all lack a number holds NaN, and floatToRoundTrip writes it as it
            // formats NaN.
            out << ',' << floatToRoundTrip(l.best[l.index(xi, yi)]) << '\n';
        }
}

}  // namespace morvane
