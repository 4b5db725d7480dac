/*
 * Pins the prediction table's column definitions: their count, names, labels, widths, digits and
 * types, and their order against the field enum. It then fills a table from a run and checks that
 * day 0 keeps its null cells. A sort order set by the user also survives a refill.
 */
#include "core/table.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

using F = PredictField;

TEST(PredictTableTest, FieldsLabelsAndDigits) {
    const auto defs = predictFieldDefs();
    // 41 columns, in the same order as the PredictField enumerators, as the loop at the end of the
    // test checks index by index.
    ASSERT_EQ(defs.size(), 41u);
    EXPECT_EQ(defs[0].name, "DayNo");
    EXPECT_EQ(defs[0].displayWidth, 5);
    EXPECT_EQ(defs[2].label(), "Effective Rt Used");
    EXPECT_EQ(defs[2].displayDigits, 5);
    EXPECT_EQ(defs[27].label(), "ActualNewDeaths7DAvg");
    EXPECT_EQ(defs[34].label(), "Var7DNew");
    EXPECT_EQ(defs[40].name, "NoDaysSinceLastNewCase");
    EXPECT_EQ(defs[40].type, FieldType::Int32);
    EXPECT_EQ(defs[1].type, FieldType::DateTime);
    for (int i = 0; i < 41; ++i) EXPECT_EQ(defs[i].name, predictFieldName(static_cast<F>(i)));
}

TEST(PredictTableTest, FillKeepsNullsAndAChangedOrder) {
    Scenario s = Scenario::formDefaults(RegionalFormat::c());
    // A 100-day run gives 101 rows, days 0 to 100.
    s.texts[Input::edtMaxDays] = "100";
    RunOptions options;
    const RunResult r = runScenario(s, options);
    ASSERT_FALSE(r.error);

    Table t("cdsPredictData");
    createPredictTable(t);
    fillPredictTable(t, r.rows);
    ASSERT_EQ(t.rowCount(), 101);
    t.first();
    EXPECT_EQ(t.asInteger(t.requireField("DayNo")), 0);
    // CumulativeCases has no value on day 0, so its cell stays null rather than 0.
    EXPECT_TRUE(t.isNull(t.requireField("CumulativeCases")));
    EXPECT_FALSE(t.isNull(t.requireField("ActiveCases")));
    // The day-0 Exposed figure of the form defaults.
    EXPECT_DOUBLE_EQ(t.asFloat(t.requireField("Exposed")), 70.4);

    // A sort by another column survives the next fill; day lookups still find their rows.
    t.setIndexFieldNames("Susceptible");
    // A refill after the sort must keep the index on Susceptible, not revert to day order.
    fillPredictTable(t, r.rows);
    ASSERT_EQ(t.rowCount(), 101);
    const int susc = t.requireField("Susceptible");
    // Checks that each row holds no more susceptibles than the row after it.
    for (int pos = 1; pos < t.rowCount(); ++pos)
        EXPECT_LE(std::get<double>(t.valueAt(pos - 1, susc)), std::get<double>(t.valueAt(pos, susc)));
    EXPECT_EQ(t.indexFieldNames(), "Susceptible");
    EXPECT_EQ(std::get<int64_t>(t.valueAt(0, 0)), 100);  // susceptibles only fall
}

}  // namespace
}  // namespace morvane
