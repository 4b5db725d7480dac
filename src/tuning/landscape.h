#pragma once

#include <optional>
#include <ostream>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "tuning/search_fields.h"

namespace morvane {

class Table;
class GridSearch;

/// The cdsModels field that records the value of a searched input.
ModelField resultField(RangeParam p);

/// The fit landscape over two searched inputs: one cell per distinct pair of their values in the
/// results, holding the best (lowest) AvgPCVariance7DNewCases over every other input and the
/// position of the row that has it.
struct Landscape {
    RangeParam x = RangeParam::R0, y = RangeParam::R2;
    std::vector<double> xValues, yValues;  ///< the distinct values, ascending
    /// Per cell, row-major by y (index = yi * xValues.size() + xi): the best objective, and the
    /// position of its row (the first one in the table's order on a tie); -1 where no row has the
    /// pair. A cell whose rows all have a NaN objective holds NaN and its first row.
    std::vector<double> best;
    std::vector<int> position;
    /// The lowest and highest finite best objectives (both 0 when there is none).
    double low = 0, high = 0;

    int columns() const { return static_cast<int>(xValues.size()); }
    int rows() const { return static_cast<int>(yValues.size()); }
    size_t index(int xi, int yi) const { return static_cast<size_t>(yi) * xValues.size() + static_cast<size_t>(xi); }
    bool has(int xi, int yi) const { return position[index(xi, yi)] >= 0; }
    /// The number of cells that hold a row.
    int cellCount() const;
    bool empty() const { return cellCount() == 0; }
};

/// The landscape of the rows of cdsModels visible in its current order (positions are those of
/// the table's cursor). An empty or closed table gives an empty landscape.
Landscape computeLandscape(const Table& cdsModels, RangeParam x, RangeParam y);
/// The landscape of rows given as the three columns it reads; positions are indices into them.
Landscape computeLandscape(std::span<const double> xs, std::span<const double> ys,
                           std::span<const double> objectives, RangeParam x, RangeParam y);

/// The landscape of a grid search's rows gathered while it runs, whichever of them are kept: the
/// cells and best objectives that computeLandscape gives for all of them in the results' order. A
/// cell's position is the iteration of its best row less one.
class SearchLandscape {
public:
    SearchLandscape(const GridSearch& search, RangeParam x, RangeParam y);
    /// Takes rows in sequence order, as GridSearch::runBatches hands them over.
    void add(std::span<const ModelRow> rows);
    Landscape result() const;

private:
    RangeParam m_x, m_y;
    std::vector<double> m_xValues, m_yValues;
    int64_t m_xStride = 1, m_yStride = 1;
    std::vector<double> m_best;     ///< per (x index, y index), row-major by y
    std::vector<int32_t> m_origin;  ///< the iteration of the best row; 0: none yet
};

/// Reads "X,Y" (two different range names) for --landscape; nullopt when it is not that.
std::optional<std::pair<RangeParam, RangeParam>> landscapeAxesByName(std::string_view text);

/// Writes the cells that hold a row as CSV: a header "X,Y,AvgPCVariance7DNewCases" with the range
/// names, then one line per cell (x ascending within y ascending), the values as cdsModels's CSV
/// carries them (whole numbers plain, reals in shortest round-trip form).
void writeLandscapeCsv(const Landscape& landscape, std::ostream& out);

}  // namespace morvane
