#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/regional_format.h"
#include "model/run_scenario.h"
#include "model/scenario.h"
#include "tuning/search_fields.h"

namespace morvane {

class Table;

/// The range texts as the user typed them; `divisor` is unused for Day1, Day2 and UnknInit.
struct RangeText {
    std::string start, end, divisor;
};

/// The texts of the ten ranges.
struct SearchRanges {
    std::array<RangeText, kRangeCount> ranges;
    RangeText& operator[](RangeParam p) { return ranges[static_cast<int>(p)]; }
    const RangeText& operator[](RangeParam p) const { return ranges[static_cast<int>(p)]; }
    /// The window's defaults: R0 250-255/100, R1 152-152/100, day 1 46-46, R2 580-620/1000, day 2 68-68,
    /// incubation 30-30/10, infectious 70-70/10, unknown proportion 40-40/100, multiplier 110-120/100,
    /// initial unknowns 40-40.
    static SearchRanges defaults();
};

/// The short name of a range for the command line ("R0", "Day1", "UnknInit", ...).
std::string_view rangeName(RangeParam p);
std::optional<RangeParam> rangeByName(std::string_view name);
/// True for the ranges that have a divisor.
bool rangeHasDivisor(RangeParam p);

/// A search as planned before it is confirmed.
struct SearchPlan {
    int32_t dayCount = 0;  ///< written into edtMaxDays
    std::array<int32_t, kRangeCount> start{};
    std::array<int32_t, kRangeCount> end{};      ///< the day-2 end already clamped to dayCount - 2
    std::array<int32_t, kRangeCount> divisor{};  ///< 1 for the ranges without a divisor
    int64_t total = 0;                           ///< combinations, skipped ones included
    int64_t skipped =
        0;  ///< those of the total never run: the second day not more than 10 days after the first
    int64_t estimateMinutes = 0;  ///< from the measured (or assumed) speed
    bool underAMinute = false;    ///< the estimate before rounding is below one minute
};

/// The speed a confirmation assumes when none could be measured.
inline constexpr double kAssumedEvaluationsPerMinute = 500;
/// The most combinations a search can record (MaxIterations and iteration are 32-bit fields).
inline constexpr int64_t kMaxSearchCombinations = 2147483647;
/// Bytes of memory one recorded row needs: its cdsModels cells, order entry and growth reserve.
inline constexpr int64_t kBytesPerModelRow = 320;

/// Minutes that `total` evaluations take at `evaluationsPerMinute`, rounded half to even; a
/// speed that is not positive counts as kAssumedEvaluationsPerMinute.
int64_t estimateMinutes(int64_t total, double evaluationsPerMinute);
/// Sets the plan's estimate (estimateMinutes and underAMinute) for its total at a speed.
void estimate(SearchPlan& plan, double evaluationsPerMinute);

/// Plans a search: converts the day count text (the DayNo of the current reported row) and the
/// range texts as whole numbers (their conversion errors), clamps the day-2 end, multiplies out
/// the total and estimates the minutes at `evaluationsPerMinute`. Refuses, with a clear message,
/// a divisor of 0, a total beyond the 32-bit range, and a search whose results would not fit in
/// memory at `bytesPerRow` a row (0: the rows are not kept, only a bounded number of them).
SearchPlan planSearch(const SearchRanges& ranges, const std::string& dayCountText,
                      double evaluationsPerMinute, int64_t bytesPerRow = kBytesPerModelRow);

/// "This process will require <total> iterations and take approximately <minutes>minutes, do you
/// wish to proceed?"
std::string confirmationMessage(const SearchPlan& plan);

/// Creates the 20 fields of cdsModels on a closed table and opens it.
void createModelsTable(Table& cdsModels);
/// Appends and posts one row (bulk appends belong inside a Table::ViewSuspension).
void appendModelRow(Table& cdsModels, const ModelRow& row);
/// The row at `position` (in the table's current order) as appendModelRow wrote it; an empty cell reads as 0.
ModelRow modelRowAt(const Table& cdsModels, int position);

/// How a search ended.
struct SearchOutcome {
    int64_t evaluated = 0;     ///< combinations run and recorded
    int64_t lastSequence = 0;  ///< the sequence number reached: all before it were handled
    bool cancelled = false;
    std::optional<std::string> error;       ///< the message that stopped the search
    std::optional<Scenario> lastEvaluated;  ///< the inputs of the last evaluated combination
    int32_t minutes = 0;                    ///< elapsed whole minutes
    int64_t total = 0;                      ///< the combinations of the plan
    /// With an error: the searched values of the combination it stopped at, "R0=2.5, Day1=46" (those
    /// whose range holds more than one value).
    std::string failedAt;
    /// How an optimisation ended, in a sentence (optimiserStopText); empty for the grid.
    std::string note;
};

/// "Stopped after N of M combinations: MESSAGE (at R0=2.5, Day1=46)" for a grid search an error
/// stopped (N the combinations before the one that failed), the note of an optimisation, or empty.
std::string stoppedMessage(const SearchOutcome& outcome);

/// A recorded row as a search keeps many of them: only what differs from row to row. Every other
/// field follows from the iteration (GridSearch::row gives the whole row back).
struct KeptRow {
    double avgPCVariance7DNewCases = 0;
    double maxVariance7DNewCases = 0;
    int32_t iteration = 0;
    int32_t timeTakenMinutes = 0;

    bool operator==(const KeptRow&) const = default;
};

/// The results' order, as cdsModels sorts its rows: AvgPCVariance7DNewCases ascending (equal
/// zeros of either sign tie, NaN after every number), ties in iteration order.
inline bool resultBefore(const KeptRow& a, const KeptRow& b) {
    const double x = a.avgPCVariance7DNewCases, y = b.avgPCVariance7DNewCases;
    if (x < y) return true;
    if (y < x) return false;
    if (x == y) return a.iteration < b.iteration;
    const bool xNaN = x != x, yNaN = y != y;
    if (xNaN != yNaN) return yNaN;
    return a.iteration < b.iteration;
}

/// The kept form of a whole row.
inline KeptRow keptRow(const ModelRow& row) {
    return {row.avgPCVariance7DNewCases, row.maxVariance7DNewCases, row.iteration, row.timeTakenMinutes};
}

/// The parameter grid search: every combination of the plan, in loop order, evaluated by
/// fit-mode runs on worker threads (each with its own scenario copy and run state); rows come
/// back in sequence order, so the results equal those of a serial walk whatever the thread count.
class GridSearch {
public:
    /// `base` holds every other input (its edtMaxDays is replaced by the plan's day count).
    GridSearch(const Scenario& base, const SearchPlan& plan, FitActuals actuals, const RegionalFormat& fmt);

    /// Runs the search on `threads` workers (0: one per core; 1: on the calling thread). `onRow` receives
    /// each recorded row in sequence order on the calling thread; `onProgress` is called on the calling
    /// thread now and then with the sequence number reached. Stops early when `cancel` becomes true (rows
    /// recorded so far are delivered) or at the first error (the rows before it are delivered).
    SearchOutcome run(int threads, const std::function<void(const ModelRow&)>& onRow,
                      const std::function<void(int64_t sequence)>& onProgress,
                      const std::atomic<bool>& cancel);
    /// As run, but hands the rows over a batch at a time (each in sequence order, after the
    /// batches before it), which spares the calling thread a call per row.
    SearchOutcome runBatches(int threads, const std::function<void(std::span<const ModelRow>)>& onRows,
                             const std::function<void(int64_t sequence)>& onProgress,
                             const std::atomic<bool>& cancel);

    /// As runBatches, for the sequence numbers `from` to `to` only (a block of a search shared out):
    /// rows record their minutes since `started`, the start of the whole search; the outcome's
    /// lastSequence starts from `from` - 1.
    SearchOutcome runRange(int threads, int64_t from, int64_t to,
                           std::chrono::steady_clock::time_point started,
                           const std::function<void(std::span<const ModelRow>)>& onRows,
                           const std::function<void(int64_t sequence)>& onProgress,
                           const std::atomic<bool>& cancel);

    /// The row that the search records for `kept` (its iteration within 1 to the plan's total).
    ModelRow row(const KeptRow& kept) const;
    /// The index within each range of combination `sequence` (1-based, loop order).
    std::array<int64_t, kRangeCount> indices(int64_t sequence) const;
    /// The value of every k of range `p` from its start to its end (empty when the total is 0).
    const std::vector<double>& rangeValues(RangeParam p) const { return m_values[static_cast<int>(p)]; }

    /// The inputs with combination `sequence` (1-based, loop order) written as texts; throws
    /// Error for a sequence outside 1 to the plan's total.
    Scenario combination(int64_t sequence) const;

    /// The plan the search walks.
    const SearchPlan& plan() const { return m_plan; }

private:
    struct Evaluator;
    struct Chunk;

    /// Writes the texts of the combination at indices `at` into the searched inputs.
    void writeCombination(const std::array<int64_t, kRangeCount>& at, ScenarioTexts& texts) const;
    /// Sets every field of the row of combination `sequence` (at indices `at`) but the results and the time.
    void fillRow(const std::array<int64_t, kRangeCount>& at, int64_t sequence, ModelRow& row) const;
    /// Evaluates chunk `chunk` of the sequence numbers `from` to `to`.
    void evaluateChunk(int64_t from, int64_t to, int64_t chunk, Evaluator& ev, Chunk& out,
                       const std::atomic<bool>& cancel, const std::atomic<bool>& stop) const;

    Scenario m_base;
    SearchPlan m_plan;
    FitActuals m_actuals;
    RegionalFormat m_format;
    /// Per range, the text and the value of every k from start to end (empty when total is 0).
    std::array<std::vector<std::string>, kRangeCount> m_texts;
    std::array<std::vector<double>, kRangeCount> m_values;
    /// The fields of every row read from the base inputs, or the message of the first that fails.
    double m_r3 = 0, m_r4 = 0;
    int32_t m_r3Day = 0, m_r4Day = 0;
    std::optional<std::string> m_readError;
};

/// Measures how many evaluations a minute this computer makes of the base scenario with
/// `threads` workers, by timing a short sample.
double measureEvaluationsPerMinute(const Scenario& base, const FitActuals& actuals, const RegionalFormat& fmt,
                                   int32_t dayCount, int threads);

}  // namespace morvane
