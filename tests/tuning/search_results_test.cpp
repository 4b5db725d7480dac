#include "tuning/search_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "core/table_csv.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"

namespace morvane {
namespace {

const RegionalFormat kPoint = RegionalFormat::c();
const RegionalFormat kComma{','};

Scenario presetThree(const RegionalFormat& fmt) {
    Scenario s = Scenario::formDefaults(fmt);
    applyPreset(3, s, fmt);
    return s;
}

/// Reported means as DayNo,NewCases7DAvg pairs.
FitActuals actualsOf(const std::vector<std::pair<int, int>>& rows) {
    Table cdsActuals("cdsActuals");
    createActualsTable(cdsActuals);
    for (const auto& [day, avg] : rows) cdsActuals.appendRecord({Value{int64_t{day}}, Value{int64_t{avg}}});
    return FitActuals::fromTable(cdsActuals);
}

const std::vector<std::pair<int, int>> kSeed = {
    {0, 5},    {20, 6},   {30, 20},  {35, 45},  {40, 77},  {45, 155}, {60, 365}, {70, 512}, {71, 573},
    {75, 482}, {77, 451}, {79, 379}, {81, 344}, {82, 328}, {83, 322}, {84, 307}, {85, 279}, {87, 246},
    {90, 195}, {92, 175}, {93, 156}, {97, 115}, {100, 95}, {103, 81}, {110, 49}, {120, 23}, {140, 11}};
/// Zeros among the means make the fits of many combinations equal.
const std::vector<std::pair<int, int>> kZeros = {{0, 5}, {10, 0}, {80, 0}, {100, 3}};

std::string csvOf(const Table& table) {
    std::ostringstream out;
    writeTableCsv(table, out);
    return out.str();
}

std::string csvOf(const GridSearch& search, std::span<const KeptRow> rows, int threads) {
    std::string text;
    const bool ok = writeModelsCsv(search, rows, threads, [&text](std::string_view block) {
        text += block;
        return true;
    });
    EXPECT_TRUE(ok);
    return text;
}

/// Empty when the texts are equal, else the first line where they differ (a whole CSV is too long
/// for a message).
std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream x(a), y(b);
    std::string lx, ly;
    for (int line = 1;; ++line) {
        const bool more = static_cast<bool>(std::getline(x, lx)),
                   moreY = static_cast<bool>(std::getline(y, ly));
        if (!more && !moreY) return a.size() == b.size() ? "" : "the line ends differ";
        if (more != moreY || lx != ly)
            return "line " + std::to_string(line) + ": '" + (more ? lx : "(none)") + "' against '" +
                   (moreY ? ly : "(none)") + "'";
    }
}

/// Rows as the window records them: appended to cdsModels one by one.
std::string tableCsvOf(const std::vector<ModelRow>& rows) {
    Table cdsModels("cdsModels");
    createModelsTable(cdsModels);
    {
        Table::ViewSuspension quiet(cdsModels);
        for (const ModelRow& row : rows) appendModelRow(cdsModels, row);
    }
    return csvOf(cdsModels);
}

// The results' order and text equal cdsModels's for objectives that test the comparison: ties,
// zeros of both signs, infinities, NaN, subnormals. Enough rows that the sort splits them into
// several slices and merges them in more than one round.
TEST(SearchResultsTest, OrderAndTextEqualTheModelsTableForAwkwardObjectives) {
    SearchRanges ranges = SearchRanges::defaults();
    ranges[RangeParam::R0] = {"200", "299", "100"};
    ranges[RangeParam::R2] = {"500", "599", "1000"};
    ranges[RangeParam::UnknMult] = {"110", "115", "100"};
    const GridSearch search(presetThree(kPoint), planSearch(ranges, "140", kAssumedEvaluationsPerMinute),
                            actualsOf(kSeed), kPoint);
    ASSERT_EQ(search.plan().total, 60000);

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<double> awkward = {0.0, -0.0, nan, inf, -inf, 4.9e-324, 1.5, 1.5, 2.0 / 3, 1e300, -2.5};
    std::mt19937 random(7);
    std::vector<ModelRow> rows;
    for (int32_t i = 1; i <= search.plan().total; ++i) {
        if (i % 7 == 3) continue;  // combinations the search skipped
        KeptRow kept{.iteration = i, .timeTakenMinutes = static_cast<int32_t>(random() % 3)};
        const uint32_t pick = random() % 40;
        kept.avgPCVariance7DNewCases =
            pick < awkward.size() ? awkward[pick] : static_cast<double>(random() % 500) / 8;
        kept.maxVariance7DNewCases = pick % 2 ? nan : std::ldexp(static_cast<double>(random()), -20);
        rows.push_back(search.row(kept));
    }
    const std::string expected = tableCsvOf(rows);

    // Rows may also come in any order (the blocks of several ranks, say).
    std::vector<KeptRow> shuffled;
    for (const ModelRow& row : rows) shuffled.push_back(keptRow(row));
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (int threads : {1, 2, 3, 4}) {
        SCOPED_TRACE(threads);
        SearchResults results, unordered;
        results.add(rows);
        results.sort(threads);
        ASSERT_EQ(results.size(), static_cast<int64_t>(rows.size()));
        EXPECT_EQ(firstDifference(csvOf(search, results.rows(), threads), expected), "");
        unordered.add(shuffled);
        unordered.sort(threads);
        EXPECT_TRUE(std::ranges::equal(unordered.rows(), results.rows(), {}, &KeptRow::iteration,
                                       &KeptRow::iteration));
    }

    // The best K are the first K of the whole results, ties and NaN included.
    SearchResults all;
    all.add(rows);
    all.sort(1);
    for (int64_t k : {int64_t{1}, int64_t{5}, int64_t{1000}, all.size(), all.size() + 10}) {
        SCOPED_TRACE(k);
        TopRows top(k);
        // Handed over in batches, as a search does.
        for (size_t from = 0; from < rows.size(); from += 64)
            top.add(std::span(rows).subspan(from, std::min<size_t>(64, rows.size() - from)));
        const std::vector<KeptRow> best = top.sorted();
        ASSERT_EQ(static_cast<int64_t>(best.size()), std::min(k, all.size()));
        EXPECT_TRUE(
            std::equal(best.begin(), best.end(), all.rows().begin(), [](const KeptRow& a, const KeptRow& b) {
                return a.iteration == b.iteration && a.timeTakenMinutes == b.timeTakenMinutes;
            }));
    }
}

// A real search kept compactly gives the rows, and the CSV, of the same search recorded into
// cdsModels: on one and two threads, in a comma format, with many equal fits, and when an
// error stops it part-way.
TEST(SearchResultsTest, RealSearchesWriteWhatTheModelsTableWrites) {
    struct Case {
        const char* name;
        SearchRanges ranges;
        std::string dayCount;
        std::vector<std::pair<int, int>> actuals;
        const RegionalFormat* format;
        bool fails;
    };
    SearchRanges ties = SearchRanges::defaults();
    ties[RangeParam::R0] = {"100", "109", "100"};
    SearchRanges comma = SearchRanges::defaults();
    comma[RangeParam::R0] = {"250", "259", "100"};
    comma[RangeParam::Day1] = {"44", "46", ""};
    comma[RangeParam::Day2] = {"55", "68", ""};  // some day 2 values too close to day 1: skipped
    comma[RangeParam::R2] = {"600", "601", "1000"};
    SearchRanges failing = SearchRanges::defaults();
    failing[RangeParam::R0] = {"250", "251", "100"};
    failing[RangeParam::UnknProp] = {"0", "100", "100"};  // a proportion of 1 divides by zero
    failing[RangeParam::UnknMult] = {"100", "149", "100"};
    failing[RangeParam::R2] = {"600", "600", "1000"};
    const std::vector<Case> cases = {
        {"equal fits", ties, "100", kZeros, &kPoint, false},
        {"comma format, skipped combinations", comma, "140", kSeed, &kComma, false},
        {"error part-way", failing, "140", kSeed, &kPoint, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GridSearch search(presetThree(*c.format),
                                planSearch(c.ranges, c.dayCount, kAssumedEvaluationsPerMinute),
                                actualsOf(c.actuals), *c.format);
        GridSearch tableSearch = search;
        std::vector<ModelRow> recorded;
        const std::atomic<bool> cancel{false};
        const SearchOutcome expectedOutcome = tableSearch.run(
            1, [&recorded](const ModelRow& row) { recorded.push_back(row); }, {}, cancel);
        EXPECT_EQ(expectedOutcome.error.has_value(), c.fails);
        ASSERT_GT(recorded.size(), 4096u);  // more than one block of text
        const std::string expected = tableCsvOf(recorded);

        for (int threads : {1, 2}) {
            SCOPED_TRACE(threads);
            GridSearch kept = search;
            SearchResults results(kept.plan().total);
            const SearchOutcome outcome = kept.runBatches(
                threads, [&results](std::span<const ModelRow> rows) { results.add(rows); }, {}, cancel);
            EXPECT_EQ(outcome.error, expectedOutcome.error);
            EXPECT_EQ(outcome.evaluated, expectedOutcome.evaluated);
            EXPECT_EQ(outcome.lastSequence, expectedOutcome.lastSequence);
            // Before sorting, the kept rows are the recorded ones, whole again.
            ASSERT_EQ(results.size(), static_cast<int64_t>(recorded.size()));
            for (size_t i = 0; i < recorded.size(); ++i) {
                ModelRow row = kept.row(results.rows()[i]);
                row.timeTakenMinutes = recorded[i].timeTakenMinutes;
                ASSERT_EQ(row, recorded[i]) << i;
            }
            results.sort(threads);
            EXPECT_EQ(firstDifference(csvOf(kept, results.rows(), threads), expected), "");
        }
    }
}

TEST(SearchResultsTest, AnEmptySearchWritesTheHeaderAndAFailedWriteStops) {
    SearchRanges none = SearchRanges::defaults();
    none[RangeParam::R0] = {"250", "249", "100"};
    const GridSearch empty(presetThree(kPoint), planSearch(none, "140", kAssumedEvaluationsPerMinute),
                           actualsOf(kSeed), kPoint);
    Table cdsModels("cdsModels");
    createModelsTable(cdsModels);
    EXPECT_EQ(csvOf(empty, {}, 2), csvOf(cdsModels));

    // The first write that fails ends the writing.
    SearchRanges ranges = SearchRanges::defaults();
    ranges[RangeParam::R0] = {"200", "299", "100"};
    const GridSearch search(presetThree(kPoint), planSearch(ranges, "140", kAssumedEvaluationsPerMinute),
                            actualsOf(kSeed), kPoint);
    std::vector<KeptRow> rows;
    for (int32_t i = 1; i <= search.plan().total; ++i) rows.push_back({1.0 / i, 2.0, i, 0});
    for (int threads : {1, 2}) {
        int writes = 0;
        EXPECT_FALSE(
            writeModelsCsv(search, rows, threads, [&writes](std::string_view) { return ++writes < 3; }));
        EXPECT_EQ(writes, 3);
    }
}

// A row that the search cannot name fails the formatting on a worker thread: the writer throws the
// message to its caller instead of ending the program, whatever the thread count.
TEST(SearchResultsTest, AFormattingFailureOnAWorkerReachesTheCaller) {
    SearchRanges none = SearchRanges::defaults();
    none[RangeParam::R0] = {"250", "249", "100"};
    const GridSearch empty(presetThree(kPoint), planSearch(none, "140", kAssumedEvaluationsPerMinute),
                           actualsOf(kSeed), kPoint);
    // Several blocks of rows, so that two threads format them.
    const std::vector<KeptRow> rows(5000, KeptRow{1.0, 2.0, 7, 0});
    for (int threads : {1, 2, 3}) {
        SCOPED_TRACE(threads);
        int writes = 0;
        try {
            writeModelsCsv(empty, rows, threads, [&writes](std::string_view) { return ++writes > 0; });
            ADD_FAILURE() << "nothing thrown";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "There is no combination 7 in this search");
        }
        EXPECT_EQ(writes, 1);  // the header alone
    }
}

}  // namespace
}  // namespace morvane
