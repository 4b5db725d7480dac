/*
 * Checks computeLandscape, which reduces model result rows to a grid over two chosen inputs. Each
 * cell of that grid holds, for one pair of values, the lowest objective and the table position of
 * the row that reached it. A grid search runs once per suite and fills s_rows; each fixture test
 * copies those rows into a fresh cdsModels table, so tests share the results but never a table.
 * Tests on plain vectors cover ties, NaN objectives, pairs with no row and CSV output, and axis
 * names are parsed from "X,Y" text.
 */
#include "tuning/landscape.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <sstream>
#include <utility>
#include <vector>

#include "core/table.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "tuning/grid_search.h"

namespace morvane {
namespace {

// The regional format used for every scenario, range and table in this suite.
const RegionalFormat kPoint = RegionalFormat::c();

/// A small real search over R0, R2, Day1 and UnknMult (3 x 2 x 2 x 2 rows) recorded into cdsModels.
class LandscapeTest : public ::testing::Test {
protected:
    // Runs once for the whole suite before any fixture test, so every test sees the same 24 rows
    // in the order the search produced them.
    static void SetUpTestSuite() {
        Scenario base = Scenario::formDefaults(kPoint);
        applyPreset(3, base, kPoint);
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        insertSeedActuals(cdsActuals);
        SearchRanges r = SearchRanges::defaults();
        // Each range is start, end and divisor in whole units: 250 to 252 over 100 gives R0 values
        // 2.50, 2.51 and 2.52, R2 gives 0.600 and 0.601, Day1 45 and 46, and UnknMult 1.10 and
        // 1.11, hence 24 rows.
        r[RangeParam::R0] = {"250", "252", "100"};
        r[RangeParam::R2] = {"600", "601", "1000"};
        r[RangeParam::Day1] = {"45", "46", ""};
        r[RangeParam::UnknMult] = {"110", "111", "100"};
        // "140" is the day count given to planSearch.
        GridSearch search(base, planSearch(r, "140", kAssumedEvaluationsPerMinute),
                          FitActuals::fromTable(cdsActuals), kPoint);
        const std::atomic<bool> cancel{false};
        // One thread and a cancel flag that is never set, so the search runs every combination and
        // appends each row as it arrives.
        search.run(1, [](const ModelRow& row) { s_rows.push_back(row); }, {}, cancel);
    }
    // Reads the result field recorded for input p through whichever member pointer the field info
    // holds, real or whole, returning a double so both kinds compare alike.
    static double value(const ModelRow& row, RangeParam p) {
        const ModelFieldInfo& f = modelField(resultField(p));
        return f.real ? row.*f.real : row.*f.whole;
    }
    static std::vector<ModelRow> s_rows;
};
std::vector<ModelRow> LandscapeTest::s_rows;

TEST_F(LandscapeTest, EveryCellHoldsTheMinimumOverTheOtherInputs) {
    ASSERT_EQ(s_rows.size(), 24u);
    Table cdsModels("cdsModels");
    createModelsTable(cdsModels);
    for (const ModelRow& row : s_rows) appendModelRow(cdsModels, row);

    struct Case {
        RangeParam x, y;
        // Expected counts of distinct x and y values; Incub is not searched, so it yields a single
        // row.
        int columns, rows;
    };
    for (const Case& c : {Case{RangeParam::R0, RangeParam::R2, 3, 2}, Case{RangeParam::UnknMult, RangeParam::Day1, 2, 2},
                          Case{RangeParam::Day1, RangeParam::R0, 2, 3}, Case{RangeParam::R0, RangeParam::Incub, 3, 1}}) {
        SCOPED_TRACE(std::string(rangeName(c.x)) + "," + std::string(rangeName(c.y)));
        // The minimum of each pair over the full results.
        std::map<std::pair<double, double>, double> best;
        // Brute-force reference: a pair seen for the first time takes its row's objective, and a
        // later row replaces it only when strictly lower.
        for (const ModelRow& row : s_rows) {
            const auto key = std::pair{value(row, c.x), value(row, c.y)};
            if (!best.count(key) || row.avgPCVariance7DNewCases < best[key]) best[key] = row.avgPCVariance7DNewCases;
        }
        const Landscape l = computeLandscape(cdsModels, c.x, c.y);
        ASSERT_EQ(l.columns(), c.columns);
        ASSERT_EQ(l.rows(), c.rows);
        // Every pair in the reference came from a row, so every cell of these grids is filled and
        // the count equals the map's size.
        EXPECT_EQ(l.cellCount(), static_cast<int>(best.size()));
        double low = best.begin()->second, high = low;
        for (int yi = 0; yi < l.rows(); ++yi)
            for (int xi = 0; xi < l.columns(); ++xi) {
                const double x = l.xValues[xi], y = l.yValues[yi];
                ASSERT_TRUE(l.has(xi, yi));
                const double b = best.at({x, y});
                EXPECT_EQ(l.best[l.index(xi, yi)], b);
                low = std::min(low, b);
                high = std::max(high, b);
                // The row it points at has the pair and the minimum.
                const int pos = l.position[l.index(xi, yi)];
                ASSERT_GE(pos, 0);
                cdsModels.moveTo(pos);
                const ModelRow& row = s_rows[static_cast<size_t>(cdsModels.asInteger(cdsModels.requireField("iteration")) - 1)];
                EXPECT_EQ(value(row, c.x), x);
                EXPECT_EQ(value(row, c.y), y);
                EXPECT_EQ(row.avgPCVariance7DNewCases, b);
            }
        EXPECT_EQ(l.low, low);
        EXPECT_EQ(l.high, high);
        // The x values must come out strictly ascending, with no repeats.
        for (size_t i = 1; i < l.xValues.size(); ++i) EXPECT_LT(l.xValues[i - 1], l.xValues[i]);
    }
}

// Rows the optimiser adds between the grid's points stay out of the landscape, however good, and
// the positions still name rows of the whole table.
TEST_F(LandscapeTest, OptimiserRowsStayOutOfTheGridsLandscape) {
    Table cdsModels("cdsModels");
    createModelsTable(cdsModels);
    // Indexing by the objective makes positions follow objective order; the row added below scores
    // 0, so it takes position 0 and every grid row's position moves up by one.
    cdsModels.setIndexFieldNames("AvgPCVariance7DNewCases");
    for (const ModelRow& row : s_rows) appendModelRow(cdsModels, row);
    const Landscape grid = computeLandscape(cdsModels, RangeParam::R0, RangeParam::R2);
    ModelRow between = s_rows.front();
    // 2.5037 lies between the grid's R0 points 2.50 and 2.51.
    between.r0 = 2.5037;
    between.avgPCVariance7DNewCases = 0;  // better than every grid row: it sorts first
    between.source = RowSource::Optimiser;
    appendModelRow(cdsModels, between);
    const Landscape mixed = computeLandscape(cdsModels, RangeParam::R0, RangeParam::R2);
    EXPECT_EQ(mixed.xValues, grid.xValues);
    EXPECT_EQ(mixed.yValues, grid.yValues);
    EXPECT_EQ(mixed.best, grid.best);
    for (size_t c = 0; c < grid.position.size(); ++c) EXPECT_EQ(mixed.position[c], grid.position[c] + 1);
}

TEST(Landscape, TiesNaNsAndMissingPairs) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Pairs (1,10) twice with a tie, (2,10) NaN then 5, (1,20) NaN only; (2,20) has no row.
    const std::vector<double> xs = {1, 1, 2, 2, 1}, ys = {10, 10, 10, 10, 20}, os = {3, 3, nan, 5, nan};
    // Cells run along x first: (1,10) is cell 0, (2,10) is 1, (1,20) is 2 and (2,20) is 3.
    const Landscape l = computeLandscape(xs, ys, os, RangeParam::R0, RangeParam::Day2);
    ASSERT_EQ(l.columns(), 2);
    ASSERT_EQ(l.rows(), 2);
    // Traced: the tie at (1,10) keeps row 0, the first; at (2,10) the 5 in row 3 wins over the NaN
    // in row 2; (1,20) has only the NaN in row 4 yet still counts as a cell; (2,20) has no row and
    // shows -1.
    EXPECT_EQ(l.position, (std::vector<int>{0, 3, 4, -1}));
    EXPECT_EQ(l.best[0], 3);
    EXPECT_EQ(l.best[1], 5);
    EXPECT_TRUE(std::isnan(l.best[2]));
    EXPECT_EQ(l.cellCount(), 3);
    // The NaN best is left out of low and high, which span only 3 and 5.
    EXPECT_EQ(l.low, 3);
    EXPECT_EQ(l.high, 5);

    std::ostringstream csv;
    writeLandscapeCsv(l, csv);
    EXPECT_EQ(csv.str().substr(0, csv.str().find('\n')), "R0,Day2,AvgPCVariance7DNewCases");
    // The header names both axes and the objective, and the two numeric cells appear as
    // consecutive lines in cell order.
    EXPECT_NE(csv.str().find("\n1,10,3\n2,10,5\n"), std::string::npos) << csv.str();

    // Empty input vectors give an empty landscape rather than an error.
    EXPECT_TRUE(computeLandscape({}, {}, {}, RangeParam::R0, RangeParam::R2).empty());
}

TEST(Landscape, AxesByName) {
    struct Case {
        const char* text;
        bool valid;
    };
    // A valid text names two different known inputs separated by one comma, and a lower-case name
    // passes; a repeat, a single name, an empty second name, a third name or an unknown name is
    // refused.
    for (const Case& c : {Case{"R0,R2", true}, Case{"unkninit,Day2", true}, Case{"R0,R0", false}, Case{"R0", false},
                          Case{"R0,", false}, Case{"R0,R2,R1", false}, Case{"X,R2", false}})
        EXPECT_EQ(landscapeAxesByName(c.text).has_value(), c.valid) << c.text;
}

}  // namespace
}  // namespace morvane
