/*
 * Checks planSearch, which turns per-parameter range texts and a day count into a SearchPlan of
 * whole-number starts, ends and divisors, a total and a skipped count of combinations and a time
 * estimate, and GridSearch, which maps each sequence number from 1 to the total onto a Scenario
 * and evaluates them on several threads. The row callback receives rows in sequence order, the
 * progress callback receives sequence numbers, and a shared atomic flag stops the run. The helpers
 * build preset 3 scenarios and the seed actuals, then collect rows, outcome and progress from one
 * run. The tests cover names and divisors, the cdsModels layout, plan arithmetic and errors, each
 * combination's texts, skipping close intervention days, identical results at any thread count,
 * cancelling and errors part way.
 */
#include "tuning/grid_search.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"

namespace morvane {
namespace {

// A decimal point format and, on the next line, a decimal comma one; combination texts are
// compared in both.
const RegionalFormat kPoint = RegionalFormat::c();
const RegionalFormat kComma{','};

// Form defaults with preset 3 applied in the given format; every search varies its inputs on top
// of this.
Scenario presetThree(const RegionalFormat& fmt = kPoint) {
    Scenario s = Scenario::formDefaults(fmt);
    applyPreset(3, s, fmt);
    return s;
}

FitActuals seedActuals() {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    insertSeedActuals(cdsActuals);
    return FitActuals::fromTable(cdsActuals);
}

/// The defaults with every range narrowed to its first value.
SearchRanges singleCombination() {
    // Setting end to start leaves one value in the three ranges the defaults vary; the other
    // defaults already have equal ends, so the plan's total is 1.
    SearchRanges r = SearchRanges::defaults();
    r[RangeParam::R0].end = r[RangeParam::R0].start;
    r[RangeParam::R2].end = r[RangeParam::R2].start;
    r[RangeParam::UnknMult].end = r[RangeParam::UnknMult].start;
    return r;
}

// Returns the Error's message, or "(planned)" when planning succeeds; exceptions of other types
// still propagate.
std::string planError(const SearchRanges& ranges, const std::string& dayCount) {
    try {
        planSearch(ranges, dayCount, kAssumedEvaluationsPerMinute);
    } catch (const Error& e) {
        return e.what();
    }
    return "(planned)";
}

struct Search {
    std::vector<ModelRow> rows;
    SearchOutcome outcome;
    std::vector<int64_t> progress;
};

/// Runs a search; `cancelAfter` rows set the cancel flag from the row callback (0: never).
Search runSearch(GridSearch& search, int threads, size_t cancelAfter = 0, bool cancelled = false) {
    Search s;
    std::atomic<bool> cancel{cancelled};
    s.outcome = search.run(
        threads,
        [&](const ModelRow& row) {
            s.rows.push_back(row);
            if (s.rows.size() == cancelAfter) cancel = true;
        },
        [&](int64_t sequence) { s.progress.push_back(sequence); }, cancel);
    return s;
}

// Defaults: a 140-day model, preset 3 and the decimal point format.
GridSearch searchOf(const SearchRanges& ranges, const std::string& dayCount = "140",
                    const Scenario& base = presetThree()) {
    return GridSearch(base, planSearch(ranges, dayCount, kAssumedEvaluationsPerMinute), seedActuals(),
                      kPoint);
}

// --- the plan ---

TEST(SearchFields, RangeNamesAndDivisors) {
    const struct {
        RangeParam param;
        const char* name;
        bool divisor;
    } cases[] = {
        {RangeParam::R0, "R0", true},          {RangeParam::R1, "R1", true},
        {RangeParam::Day1, "Day1", false},     {RangeParam::R2, "R2", true},
        {RangeParam::Day2, "Day2", false},     {RangeParam::Incub, "Incub", true},
        {RangeParam::Infect, "Infect", true},  {RangeParam::UnknProp, "UnknProp", true},
        {RangeParam::UnknMult, "UnknMult", true}, {RangeParam::UnknInit, "UnknInit", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rangeName(c.param), c.name);
        EXPECT_EQ(rangeHasDivisor(c.param), c.divisor) << c.name;
        EXPECT_EQ(rangeByName(c.name), c.param) << c.name;
    }
    // Names are matched regardless of case; unknown or empty names give nullopt rather than
    // throwing.
    EXPECT_EQ(rangeByName("unknmult"), RangeParam::UnknMult);
    EXPECT_EQ(rangeByName("R3"), std::nullopt);
    EXPECT_EQ(rangeByName(""), std::nullopt);
}

// Each field's name is also its display label; the loop checks names, types and the stored value
// in field order, and that kModelFields lists the same names in the same order.
TEST(SearchFields, ModelsTableHasTheTwentyFieldsInOrderAndKeepsEachValue) {
    const struct {
        const char* name;
        FieldType type;
        Value value;
    } cases[] = {
        {"Incub", FieldType::Double, 3.5},
        {"InfectDays", FieldType::Double, 7.25},
        {"UnknownProportion", FieldType::Double, 0.4},
        {"UnknownROMultiplier", FieldType::Double, 1.15},
        {"UnknownInitialNo", FieldType::Int32, int64_t{41}},
        {"R0", FieldType::Double, 2.51},
        {"R1", FieldType::Double, 1.52},
        {"R1DayNo", FieldType::Int32, int64_t{46}},
        {"R2", FieldType::Double, 0.61},
        {"R2DayNo", FieldType::Int32, int64_t{68}},
        {"R3", FieldType::Double, 0.9},
        {"R3DayNo", FieldType::Int32, int64_t{100}},
        {"R4", FieldType::Double, 1.1},
        {"R4DayNo", FieldType::Int32, int64_t{130}},
        {"MaxVariance7DNewCases", FieldType::Double, 12.5},
        {"AvgPCVariance7DNewCases", FieldType::Double, 4.75},
        {"iteration", FieldType::Int32, int64_t{17}},
        {"MaxIterations", FieldType::Int32, int64_t{99}},
        {"TimeTakenMinutes", FieldType::Int32, int64_t{3}},
        {"Source", FieldType::String, std::string("optimiser")},
    };
    ModelRow row;
    row.incub = 3.5, row.infectDays = 7.25, row.unknownProportion = 0.4, row.unknownR0Multiplier = 1.15;
    row.unknownInitialNo = 41, row.r0 = 2.51, row.r1 = 1.52, row.r1DayNo = 46, row.r2 = 0.61, row.r2DayNo = 68;
    row.r3 = 0.9, row.r3DayNo = 100, row.r4 = 1.1, row.r4DayNo = 130;
    row.maxVariance7DNewCases = 12.5, row.avgPCVariance7DNewCases = 4.75;
    row.iteration = 17, row.maxIterations = 99, row.timeTakenMinutes = 3;
    row.source = RowSource::Optimiser;

    Table cdsModels("cdsModels");
    createModelsTable(cdsModels);
    // Twenty fields, one per case, so the loop below indexes cases by field number.
    ASSERT_EQ(cdsModels.fieldCount(), static_cast<int>(std::size(cases)));
    appendModelRow(cdsModels, row);
    ASSERT_EQ(cdsModels.rowCount(), 1);
    for (int f = 0; f < cdsModels.fieldCount(); ++f) {
        const auto& c = cases[f];
        EXPECT_EQ(cdsModels.field(f).name, c.name);
        EXPECT_EQ(cdsModels.field(f).displayLabel, c.name);
        EXPECT_EQ(cdsModels.field(f).type, c.type) << c.name;
        EXPECT_EQ(cdsModels.valueAt(0, f), c.value) << c.name;
        EXPECT_EQ(kModelFields[f].name, c.name);
    }
    // Reading the row back must give the same ModelRow, so appendModelRow and modelRowAt are exact
    // inverses for these values.
    EXPECT_EQ(modelRowAt(cdsModels, 0), row);
}

// With the defaults R0 runs 250..255 (6 values), R2 580..620 (41) and UnknMult 110..120 (11): 6 x
// 41 x 11 = 2706. At 500 per minute that is 5.4 minutes, estimated as 5.
TEST(PlanSearch, DefaultsAgainstTheLastSeedDay) {
    const SearchPlan plan = planSearch(SearchRanges::defaults(), "140", 500);
    EXPECT_EQ(plan.dayCount, 140);
    EXPECT_EQ(plan.total, 2706);
    EXPECT_EQ(plan.estimateMinutes, 5);
    // Arrays in RangeParam order; dividing start by divisor gives the values, e.g. R1 152/100 =
    // 1.52 and Incub 30/10 = 3.
    EXPECT_EQ(plan.start, (std::array<int32_t, kRangeCount>{250, 152, 46, 580, 68, 30, 70, 40, 110, 40}));
    EXPECT_EQ(plan.end, (std::array<int32_t, kRangeCount>{255, 152, 46, 620, 68, 30, 70, 40, 120, 40}));
    EXPECT_EQ(plan.divisor, (std::array<int32_t, kRangeCount>{100, 100, 1, 1000, 1, 10, 10, 100, 100, 1}));
    EXPECT_EQ(confirmationMessage(plan),
              "This process will require 2706 iterations and take approximately 5minutes, do you wish to "
              "proceed?");
}

// Day 2's end is cut to the day count minus 2: with 60 days, 50..70 becomes 50..58, nine values,
// so 9 x 2706. With 200 days the cut is 198 and 70 stands. With 60 days, 68..68 is cut to end 58,
// below its start, so nothing runs.
TEST(PlanSearch, DayTwoEndStopsTwoDaysBeforeTheDayCount) {
    struct Case {
        const char* dayCount;
        const char *day2Start, *day2End;
        int32_t end;
        int64_t total;
    };
    for (const Case& c : {Case{"60", "50", "70", 58, 2706 * 9}, Case{"200", "50", "70", 70, 2706 * 21},
                          Case{"60", "68", "68", 58, 0}, Case{"70", "68", "68", 68, 2706}}) {
        SearchRanges r = SearchRanges::defaults();
        r[RangeParam::Day2] = {c.day2Start, c.day2End, ""};
        const SearchPlan plan = planSearch(r, c.dayCount, 500);
        EXPECT_EQ(plan.end[static_cast<int>(RangeParam::Day2)], c.end) << c.dayCount << " " << c.day2End;
        // The total counts every combination, including those the search later skips for days too
        // close together.
        EXPECT_EQ(plan.total, c.total) << c.dayCount << " " << c.day2End;
    }
}

TEST(PlanSearch, RangesEndingBelowTheirStartMakeNoCombinations) {
    struct Case {
        std::vector<std::pair<RangeParam, RangeText>> set;
    };
    const std::vector<Case> cases = {
        {{{RangeParam::R0, {"250", "249", "100"}}}},
        {{{RangeParam::UnknInit, {"40", "39", ""}}}},
        {{{RangeParam::Day1, {"46", "40", ""}}}},
        // Two ranges each two below their start: the negative factors do not make a combination.
        {{{RangeParam::R0, {"250", "248", "100"}}, {RangeParam::R2, {"580", "578", "1000"}}}},
    };
    // An end below its start gives no combinations; the run still ends cleanly with no rows, no
    // last evaluated combination and no error.
    for (const Case& c : cases) {
        SearchRanges r = SearchRanges::defaults();
        for (const auto& [p, text] : c.set) r[p] = text;
        GridSearch search = searchOf(r);
        EXPECT_EQ(search.plan().total, 0);
        const Search s = runSearch(search, 2);
        EXPECT_TRUE(s.rows.empty());
        EXPECT_EQ(s.outcome.evaluated, 0);
        EXPECT_FALSE(s.outcome.lastEvaluated);
        EXPECT_FALSE(s.outcome.error);
        // Progress is reported once, with 0, even when nothing runs.
        EXPECT_EQ(s.progress, std::vector<int64_t>{0});
    }
}

// Range texts and the day count must be plain whole numbers: an empty text, "1.52" and " 40" with
// a leading space are each refused with the text quoted.
TEST(PlanSearch, RefusesBadRangesWithAClearMessage) {
    struct Case {
        std::function<void(SearchRanges&)> change;
        const char* dayCount;
        std::string message;
    };
    const std::vector<Case> cases = {
        {[](SearchRanges&) {}, "", "'' is not a valid integer value"},
        {[](SearchRanges& r) { r[RangeParam::R1].end = "1.52"; }, "140",
         "'1.52' is not a valid integer value"},
        // R2 is read before day 1, though day 1 is the outer loop.
        {[](SearchRanges& r) { r[RangeParam::R2].start = "x", r[RangeParam::Day1].start = "y"; }, "140",
         "'x' is not a valid integer value"},
        {[](SearchRanges& r) { r[RangeParam::UnknInit].end = " 40"; }, "140",
         "' 40' is not a valid integer value"},
        {[](SearchRanges& r) { r[RangeParam::R2].divisor = "0"; }, "140",
         "The divisor of the R2 range is 0: use 1 or more"},
        {[](SearchRanges& r) { r[RangeParam::Incub].divisor = "0"; }, "140",
         "The divisor of the Incub range is 0: use 1 or more"},
        {[](SearchRanges& r) {
             // R0 0..99999 and R2 0..99999 give 100000 values each, times UnknMult's 11:
             // 110000000000, more than the 2147483647 rows a search can record.
             r[RangeParam::R0] = {"0", "99999", "100"}, r[RangeParam::R2] = {"0", "99999", "1"};
         },
         "140", "The ranges make 110000000000 combinations: more than the 2147483647 a search can record"},
        {[](SearchRanges& r) {
             // Each range spans 4000000001 values, so the product overflows a 64-bit count and the
             // message gives that count's maximum instead of a number. The day count of 2000000000
             // keeps day 2's cut from shrinking its range.
             for (RangeText& t : r.ranges) t.start = "-2000000000", t.end = "2000000000";
         },
         "2000000000",
         "The ranges make more than 9223372036854775807 combinations: more than the 2147483647 a search can "
         "record"},
    };
    for (const Case& c : cases) {
        SearchRanges r = SearchRanges::defaults();
        c.change(r);
        EXPECT_EQ(planError(r, c.dayCount), c.message);
    }

    // 2000000000 combinations fit under the row limit, but the memory check refuses them; only the
    // message's start and its closing phrase are compared, not the size it quotes.
    SearchRanges huge = singleCombination();
    huge[RangeParam::UnknInit] = {"1", "2000000000", ""};
    const std::string memory = planError(huge, "140");
    EXPECT_EQ(memory.rfind("The search would record up to 2000000000 rows, about ", 0), 0u) << memory;
    EXPECT_NE(memory.find("more than this computer's memory can hold"), std::string::npos) << memory;

    // The day ranges and the initial unknowns have no divisor: their divisor texts are not read.
    SearchRanges noDivisor = SearchRanges::defaults();
    // Neither of these divisor texts is parsed, so even "0" and "abc" plan without error.
    noDivisor[RangeParam::Day1].divisor = "0";
    noDivisor[RangeParam::UnknInit].divisor = "abc";
    EXPECT_EQ(planError(noDivisor, "140"), "(planned)");
}

// The estimate is combinations divided by evaluations per minute, rounded half to even: 250/500 =
// 0.5 gives 0, 750/500 = 1.5 gives 2, 1250/500 = 2.5 gives 2, 1750/500 = 3.5 gives 4. A rate of 0
// gives 2 for 750, the same as 500.
TEST(PlanSearch, EstimateRoundsHalfToEven) {
    struct Case {
        const char* combinations;
        double perMinute;
        int64_t minutes;
    };
    for (const Case& c :
         {Case{"250", 500, 0}, Case{"750", 500, 2}, Case{"1250", 500, 2}, Case{"1750", 500, 4},
          Case{"1751", 500, 4}, Case{"3000", 1000, 3}, Case{"750", 0, 2}}) {
        SearchRanges r = singleCombination();
        // singleCombination leaves every other range at one value, so the UnknInit range 1..N
        // alone sets the count to N.
        r[RangeParam::UnknInit] = {"1", c.combinations, ""};
        const SearchPlan plan = planSearch(r, "140", c.perMinute);
        EXPECT_EQ(plan.estimateMinutes, c.minutes) << c.combinations << " at " << c.perMinute;
    }
}

// Below a minute the question says so instead of "approximately 0minutes" (or "1minutes" for
// 40 seconds); from a minute on it gives the rounded minutes.
TEST(PlanSearch, ConfirmationSaysLessThanAMinuteBelowOne) {
    struct Case {
        const char* combinations;
        double perMinute;
        const char* time;
    };
    // The choice uses the unrounded time: 499/500 is below one minute, while 500/500 reaches it.
    for (const Case& c : {Case{"1", 500, "less than a minute"}, Case{"350", 500, "less than a minute"},
                          Case{"499", 500, "less than a minute"}, Case{"500", 500, "approximately 1minutes"},
                          Case{"1750", 500, "approximately 4minutes"}, Case{"400", 0, "less than a minute"}}) {
        SearchRanges r = singleCombination();
        r[RangeParam::UnknInit] = {"1", c.combinations, ""};
        const SearchPlan plan = planSearch(r, "140", c.perMinute);
        EXPECT_EQ(confirmationMessage(plan), "This process will require " + std::string(c.combinations) +
                                                 " iterations and take " + c.time + ", do you wish to proceed?")
            << c.combinations << " at " << c.perMinute;
    }
}

// --- the combinations ---

TEST(GridSearchTest, CombinationsWriteTheirValuesAsTexts) {
    struct Case {
        const RegionalFormat* fmt;
        int64_t sequence;
        Input input;
        const char* text;
    };
    // Defaults: R0 changes every 451 combinations, R2 every 11, the multiplier every one.
    const std::vector<Case> cases = {
        {&kPoint, 1, Input::edtR0, "2.5"},
        {&kPoint, 903, Input::edtR0, "2.52"},
        {&kComma, 903, Input::edtR0, "2,52"},
        {&kPoint, 2706, Input::edtR0, "2.55"},
        {&kPoint, 1, Input::edtRt, "1.52"},
        {&kComma, 1, Input::edtRt, "1,52"},
        {&kPoint, 12, Input::edtRt2, "0.581"},
        {&kPoint, 2706, Input::edtRt2, "0.62"},
        {&kPoint, 1, Input::edtIncub, "3"},
        {&kPoint, 1, Input::edtInfectious, "7"},
        {&kComma, 1, Input::edtAsymptomatic, "0,4"},
        {&kPoint, 2, Input::edtUnknMultiplier, "1.11"},
        {&kPoint, 11, Input::edtUnknMultiplier, "1.2"},
        {&kPoint, 1, Input::edtInfectedUnknowns, "40"},
        {&kPoint, 1, Input::edtIntervDay, "46"},
        {&kPoint, 1, Input::EdtIntervDay2, "68"},
        {&kComma, 1, Input::edtMaxDays, "140"},
    };
    for (const Case& c : cases) {
        const GridSearch search(presetThree(*c.fmt), planSearch(SearchRanges::defaults(), "140", 500),
                                seedActuals(), *c.fmt);
        EXPECT_EQ(search.combination(c.sequence).texts[c.input], c.text)
            << inputName(c.input) << " of " << c.sequence << " with '" << c.fmt->decimalSeparator << "'";
    }
    const GridSearch search = searchOf(SearchRanges::defaults());
    // Sequence numbers run from 1 to the total; 0 and 2707 throw.
    EXPECT_THROW(search.combination(0), Error);
    EXPECT_THROW(search.combination(2707), Error);
}

// A pair is skipped when day 1 plus 10 is at least day 2: 50 + 10 >= 60 skips (50, 60), while 49 +
// 10 < 60 keeps (49, 60).
TEST(GridSearchTest, DayTwoMustComeMoreThanTenDaysAfterDayOne) {
    SearchRanges r = singleCombination();
    r[RangeParam::Day1] = {"49", "50", ""};
    r[RangeParam::Day2] = {"60", "61", ""};
    GridSearch search = searchOf(r);
    for (int threads : {1, 2}) {
        const Search s = runSearch(search, threads);
        // (49, 60), (49, 61) and (50, 61) run; (50, 60) is skipped but keeps its number 3.
        ASSERT_EQ(s.rows.size(), 3u);
        const int32_t expected[3][3] = {{1, 49, 60}, {2, 49, 61}, {4, 50, 61}};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(s.rows[i].iteration, expected[i][0]);
            EXPECT_EQ(s.rows[i].r1DayNo, expected[i][1]);
            EXPECT_EQ(s.rows[i].r2DayNo, expected[i][2]);
            // maxIterations is the plan's total of 4, counting the skipped combination.
            EXPECT_EQ(s.rows[i].maxIterations, 4);
        }
        EXPECT_EQ(s.outcome.evaluated, 3);
        EXPECT_EQ(s.outcome.lastSequence, 4);
        EXPECT_FALSE(s.outcome.cancelled);
        ASSERT_TRUE(s.outcome.lastEvaluated);
        // The last evaluated combination is number 4, the last one run, not the skipped number 3.
        EXPECT_EQ(*s.outcome.lastEvaluated, search.combination(4));
    }
}

// Each checked row must equal a fit-mode runScenario of the same inputs built by hand, and
// combination(sequence) must reproduce exactly those inputs.
TEST(GridSearchTest, RowsMatchSerialRunsOfTheSameInputs) {
    GridSearch search = searchOf(SearchRanges::defaults());
    const Search s = runSearch(search, 2);
    ASSERT_EQ(s.rows.size(), 2706u);

    struct Case {
        int64_t sequence;
        const char *r0, *r2, *multiplier;
    };
    // 1500 - 1 = 1499 = 3 x 451 + 146 gives R0's fourth value 2.53; 146 = 13 x 11 + 3 gives R2
    // 0.593 and UnknMult 1.13.
    for (const Case& c : {Case{1, "2.5", "0.58", "1.1"}, Case{903, "2.52", "0.58", "1.1"},
                          Case{1500, "2.53", "0.593", "1.13"}, Case{2706, "2.55", "0.62", "1.2"}}) {
        Scenario inputs = presetThree();
        for (auto [input, text] : {std::pair{Input::edtR0, c.r0},
                                   {Input::edtRt, "1.52"},
                                   {Input::edtRt2, c.r2},
                                   {Input::edtIncub, "3"},
                                   {Input::edtInfectious, "7"},
                                   {Input::edtAsymptomatic, "0.4"},
                                   {Input::edtUnknMultiplier, c.multiplier},
                                   {Input::edtInfectedUnknowns, "40"},
                                   {Input::edtIntervDay, "46"},
                                   {Input::EdtIntervDay2, "68"},
                                   {Input::edtMaxDays, "140"}})
            inputs.texts[input] = text;
        const FitActuals actuals = seedActuals();
        RunOptions options;
        options.fitMode = true;
        options.actuals = &actuals;
        options.keepRows = false;
        const RunResult run = runScenario(inputs, options);
        ASSERT_FALSE(run.error) << *run.error;

        // Rows arrive in sequence order, so sequence n is at index n - 1 even with two threads.
        const ModelRow& row = s.rows[static_cast<size_t>(c.sequence - 1)];
        EXPECT_EQ(row.iteration, c.sequence);
        // The row's maxVariance7DNewCases field holds the run's maxPCVariance7DNewCases.
        EXPECT_EQ(row.maxVariance7DNewCases, run.maxPCVariance7DNewCases) << c.sequence;
        EXPECT_EQ(row.avgPCVariance7DNewCases, run.avgPCVariance7DNewCases) << c.sequence;
        EXPECT_EQ(row.r0, std::stod(c.r0));
        EXPECT_EQ(row.r2, std::stod(c.r2));
        EXPECT_EQ(row.unknownR0Multiplier, std::stod(c.multiplier));
        EXPECT_EQ(row.r1, 1.52);
        EXPECT_EQ(row.incub, 3);
        EXPECT_EQ(row.infectDays, 7);
        EXPECT_EQ(row.unknownProportion, 0.4);
        EXPECT_EQ(row.unknownInitialNo, 40);
        // Preset 3's later interventions, read from the inputs.
        EXPECT_EQ(row.r3, 0.95);
        EXPECT_EQ(row.r3DayNo, 81);
        EXPECT_EQ(row.r4, 3.3);
        EXPECT_EQ(row.r4DayNo, 145);
        EXPECT_EQ(row.maxIterations, 2706);
        EXPECT_EQ(inputs, search.combination(c.sequence));
    }
    // The final progress report is the last sequence number.
    EXPECT_EQ(s.progress.back(), 2706);
}

// Every cell of the table, row by row in table position order, for comparing whole tables.
std::vector<std::vector<Value>> tableCells(const Table& t) {
    std::vector<std::vector<Value>> cells;
    for (int pos = 0; pos < t.rowCount(); ++pos) {
        cells.emplace_back();
        for (int f = 0; f < t.fieldCount(); ++f) cells.back().push_back(t.valueAt(pos, f));
    }
    return cells;
}

TEST(GridSearchTest, ThreadCountDoesNotChangeTheModels) {
    // 3 R0 x 11 R2 x 3 day-1 x 3 day-2 x 3 multiplier values = 891 combinations.
    SearchRanges r = SearchRanges::defaults();
    r[RangeParam::R0] = {"250", "252", "100"};
    r[RangeParam::R2] = {"580", "590", "1000"};
    r[RangeParam::Day1] = {"45", "47", ""};
    r[RangeParam::Day2] = {"55", "57", ""};
    r[RangeParam::UnknMult] = {"110", "112", "100"};
    GridSearch search = searchOf(r);
    ASSERT_EQ(search.plan().total, 891);

    std::vector<ModelRow> serialRows;
    std::vector<std::vector<Value>> serialTable;
    for (int threads : {1, 2, 3}) {
        Table cdsModels("cdsModels");
        createModelsTable(cdsModels);
        ASSERT_EQ(cdsModels.fieldCount(), 20);
        std::atomic<bool> cancel{false};
        std::vector<ModelRow> rows;
        cdsModels.disableControls();
        const SearchOutcome outcome = search.run(
            threads,
            [&](const ModelRow& row) {
                rows.push_back(row);
                appendModelRow(cdsModels, row);
            },
            {}, cancel);
        cdsModels.enableControls();
        ASSERT_FALSE(outcome.error) << *outcome.error;
        // Three of the nine pairs of days are more than ten days apart.
        ASSERT_EQ(rows.size(), 297u);
        EXPECT_EQ(outcome.evaluated, 297);
        EXPECT_EQ(outcome.lastSequence, 891);
        if (threads == 1) {
            // With one thread rows arrive in ascending iteration, while the table holds them in
            // ascending AvgPCVariance7DNewCases order, as the next check shows.
            for (size_t i = 1; i < rows.size(); ++i) ASSERT_LT(rows[i - 1].iteration, rows[i].iteration);
            serialRows = rows;
            serialTable = tableCells(cdsModels);
            const int avg = cdsModels.requireField("AvgPCVariance7DNewCases");
            for (size_t i = 1; i < serialTable.size(); ++i)
                ASSERT_LE(std::get<double>(serialTable[i - 1][avg]), std::get<double>(serialTable[i][avg]));
        } else {
            // Two or three threads must deliver the same rows in the same order and leave the same
            // table as one thread.
            EXPECT_EQ(rows, serialRows) << threads << " threads";
            EXPECT_EQ(tableCells(cdsModels), serialTable) << threads << " threads";
        }
    }
}

TEST(GridSearchTest, CancelKeepsTheRowsEvaluatedBeforeIt) {
    GridSearch search = searchOf(SearchRanges::defaults());
    const Search full = runSearch(search, 1);
    ASSERT_EQ(full.rows.size(), 2706u);

    for (int threads : {1, 2}) {
        // Cancelled before starting: no rows and nothing evaluated.
        const Search before = runSearch(search, threads, 0, true);
        EXPECT_TRUE(before.rows.empty());
        EXPECT_TRUE(before.outcome.cancelled);
        EXPECT_FALSE(before.outcome.lastEvaluated);

        // Cancelled at the third row, other threads may still deliver rows already under way, so
        // at least 3 rows arrive but fewer than all. They must be the same first rows as the full
        // run, in the same order.
        const Search s = runSearch(search, threads, 3);
        EXPECT_TRUE(s.outcome.cancelled) << threads;
        EXPECT_FALSE(s.outcome.error);
        ASSERT_GE(s.rows.size(), 3u);
        ASSERT_LT(s.rows.size(), 2706u);
        EXPECT_EQ(s.outcome.evaluated, static_cast<int64_t>(s.rows.size()));
        EXPECT_TRUE(std::equal(s.rows.begin(), s.rows.end(), full.rows.begin())) << threads;
        // lastSequence and lastEvaluated refer to the last row delivered.
        EXPECT_EQ(s.outcome.lastSequence, s.rows.back().iteration);
        ASSERT_TRUE(s.outcome.lastEvaluated);
        EXPECT_EQ(*s.outcome.lastEvaluated, search.combination(s.rows.back().iteration));
    }
}

// A bad text in the base scenario fails on combination 1, so no rows arrive and lastSequence is 1,
// whether the run itself reads the text or only the row does.
TEST(GridSearchTest, AnErrorStopsTheSearchWithItsMessage) {
    struct Case {
        Input input;
        const char* text;
        const char* dayCount;
        const char* message;
    };
    // Day 3 is 81 in preset 3: over 140 days the run itself reads R3, over 70 only the row does.
    for (const Case& c : {Case{Input::edtRt3, "abc", "140", "'abc' is not a valid floating point value"},
                          Case{Input::edtRt3, "abc", "70", "'abc' is not a valid floating point value"},
                          Case{Input::edtIntervDay4, "", "140", "'' is not a valid integer value"},
                          Case{Input::edtIntervDay3, "81.5", "70", "'81.5' is not a valid integer value"}}) {
        Scenario base = presetThree();
        base.texts[c.input] = c.text;
        GridSearch search = searchOf(SearchRanges::defaults(), c.dayCount, base);
        for (int threads : {1, 2}) {
            const Search s = runSearch(search, threads);
            EXPECT_TRUE(s.rows.empty());
            ASSERT_TRUE(s.outcome.error);
            EXPECT_EQ(*s.outcome.error, c.message);
            EXPECT_EQ(s.outcome.lastSequence, 1);
            EXPECT_FALSE(s.outcome.cancelled);
            ASSERT_TRUE(s.outcome.lastEvaluated);
            EXPECT_EQ(*s.outcome.lastEvaluated, search.combination(1));
        }
    }

    // An unknown proportion of 1 divides by zero: the 100 rows before it stay, across chunks.
    SearchRanges r = singleCombination();
    // 99..100 over 100 gives UnknProp 0.99 then 1, the outer of the two; UnknMult 110..209 gives
    // 100 values inside it, 200 combinations. Sequence 101 is the first with UnknProp 1.
    r[RangeParam::UnknProp] = {"99", "100", "100"};
    r[RangeParam::UnknMult] = {"110", "209", "100"};
    GridSearch search = searchOf(r);
    for (int threads : {1, 2}) {
        const Search s = runSearch(search, threads);
        ASSERT_TRUE(s.outcome.error);
        EXPECT_EQ(*s.outcome.error, "Floating point division by zero");
        ASSERT_EQ(s.rows.size(), 100u);
        EXPECT_EQ(s.rows.back().iteration, 100);
        EXPECT_EQ(s.outcome.lastSequence, 101);
        ASSERT_TRUE(s.outcome.lastEvaluated);
        // Written as "1", with no trailing zeros.
        EXPECT_EQ(s.outcome.lastEvaluated->texts[Input::edtAsymptomatic], "1");
        // Where it stopped, among the 200 combinations, by the values that vary.
        EXPECT_EQ(stoppedMessage(s.outcome),
                  "Stopped after 100 of 200 combinations: Floating point division by zero (at UnknProp=1, "
                  "UnknMult=1.1)");
    }
}

// For each case the expected count is rebuilt here from the same rule, day 1 plus 10 at least day
// 2, with day 2 capped at 140 - 2 = 138.
TEST(PlanSearch, CountsTheCombinationsItSkips) {
    struct Case {
        const char *day1From, *day1To, *day2From, *day2To;
    };
    // Every (day 1, day 2) pair skipped, none, some, and a day-2 end cut by the day count (140 - 2).
    for (const Case& c :
         {Case{"49", "50", "60", "61"}, Case{"10", "20", "40", "50"}, Case{"40", "60", "30", "45"},
          Case{"5", "80", "0", "200"}, Case{"60", "61", "60", "70"}}) {
        SCOPED_TRACE(std::string(c.day1From) + ".." + c.day1To + ", " + c.day2From + ".." + c.day2To);
        SearchRanges r = singleCombination();
        r[RangeParam::Day1] = {c.day1From, c.day1To, ""};
        r[RangeParam::Day2] = {c.day2From, c.day2To, ""};
        r[RangeParam::R0] = {"250", "252", "100"};  // three of everything else
        const SearchPlan plan = planSearch(r, "140", kAssumedEvaluationsPerMinute);
        int64_t skipped = 0;
        for (int d1 = std::stoi(c.day1From); d1 <= std::stoi(c.day1To); ++d1)
            for (int d2 = std::stoi(c.day2From); d2 <= std::min(std::stoi(c.day2To), 138); ++d2)
                skipped += d1 + 10 >= d2 ? 3 : 0;
        EXPECT_EQ(plan.skipped, skipped);
        // The skipped count can never exceed the total.
        EXPECT_LE(plan.skipped, plan.total);
    }
    // The grid runs exactly the combinations not skipped.
    SearchRanges r = singleCombination();
    r[RangeParam::Day1] = {"40", "60", ""};
    r[RangeParam::Day2] = {"45", "62", ""};
    GridSearch search = searchOf(r);
    const Search s = runSearch(search, 2);
    // Rows delivered equal total minus skipped, so the plan's skipped count matches what the grid
    // actually passes over.
    EXPECT_EQ(static_cast<int64_t>(s.rows.size()), search.plan().total - search.plan().skipped);
    EXPECT_GT(search.plan().skipped, 0);
    // A search that finishes without error or cancel produces an empty stopped message.
    EXPECT_EQ(stoppedMessage(s.outcome), "");
}

}  // namespace
}  // namespace morvane
