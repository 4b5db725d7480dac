/*
 * Plans, runs and records a parameter grid search. planSearch turns the range texts into whole
 * numbers, clamps the day-2 end, multiplies out the total and the skipped count, and refuses
 * searches too large to record or hold. GridSearch precomputes every range's texts and values,
 * maps a 1-based sequence number to one index per range (last range fastest), and evaluates runs
 * of 64 sequence numbers. It does this either on the calling thread or on parallel::Ordered
 * workers whose chunks come back in number order, and deliver folds each chunk into one
 * SearchOutcome. The cdsModels helpers copy ModelRow fields to and from table cells through the
 * member pointers of kModelFields.
 */
#include "grid_search.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <utility>

#include "core/convert.h"
#include "core/error.h"
#include "core/parallel.h"
#include "core/platform.h"
#include "core/table.h"
#include "core/text.h"
#include "tuning/search_common.h"

namespace morvane {

namespace {

using search::Clock;
using search::clockMinutes;
using search::effectiveThreads;
using search::fitOptions;
using search::idx;

// Sequence numbers handed to a worker at a time: long enough to make the hand-over cheap, short
// enough to keep the reorder buffer small and cancelling quick.
constexpr int64_t kChunkSize = 64;
// How long the calling thread waits for the next chunk before it looks at the cancel flag again.
constexpr auto kPoll = std::chrono::milliseconds(20);
// The least time between two onProgress calls during a run; the last call, after the run, is made
// regardless.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
// A cached value: its text and its number.
constexpr int64_t kBytesPerCachedValue = static_cast<int64_t>(sizeof(std::string) + sizeof(double));

// The number of values of each range (end - start + 1; 0 or less for an empty range).
std::array<int64_t, kRangeCount> rangeCounts(const SearchPlan& plan) {
    std::array<int64_t, kRangeCount> counts{};
    // Computed in 64 bits so that end - start of two 32-bit values cannot overflow; R0's default
    // 250 to 255 gives 6.
    for (int p = 0; p < kRangeCount; ++p) counts[p] = int64_t{plan.end[p]} - plan.start[p] + 1;
    return counts;
}

// The product of the counts, 0 when one is empty, saturated beyond the 64-bit range.
int64_t product(const std::array<int64_t, kRangeCount>& counts, bool& overflow) {
    overflow = false;
    // An empty range is checked before any multiplying, so such a plan totals 0 with overflow left
    // false.
    for (int64_t c : counts)
        if (c <= 0) return 0;
    int64_t total = 1;
    for (int64_t c : counts) {
        const auto next = checkedMultiply(total, c);
        // A missing result means total * c left the 64-bit range; INT64_MAX is returned as a
        // saturated total.
        if (!next) {
            overflow = true;
            return INT64_MAX;
        }
        total = *next;
    }
    return total;
}

// The index within each range of combination `sequence` (1-based): the last range turns fastest.
std::array<int64_t, kRangeCount> indicesOf(int64_t sequence, const std::array<int64_t, kRangeCount>& counts) {
    std::array<int64_t, kRangeCount> at{};
    // The counts must all be positive, since each is a divisor. With counts {2, 3}, sequence 4
    // gives rest 3: the last index is 3 % 3 = 0, rest becomes 1, and the first index is 1 % 2 = 1,
    // so {1, 0}.
    int64_t rest = sequence - 1;
    for (int p = kRangeCount - 1; p >= 0; --p) {
        at[p] = rest % counts[p];
        rest /= counts[p];
    }
    return at;
}

}  // namespace

// --- ranges and plan -------------------------------------------------------------------------

SearchRanges SearchRanges::defaults() {
    SearchRanges r;
    // Each entry is start, end and divisor as texts; R0 from 250 to 255 over 100 searches the
    // values 2.5 to 2.55.
    r[RangeParam::R0] = {"250", "255", "100"};
    r[RangeParam::R1] = {"152", "152", "100"};
    r[RangeParam::Day1] = {"46", "46", ""};
    r[RangeParam::R2] = {"580", "620", "1000"};
    r[RangeParam::Day2] = {"68", "68", ""};
    r[RangeParam::Incub] = {"30", "30", "10"};
    r[RangeParam::Infect] = {"70", "70", "10"};
    r[RangeParam::UnknProp] = {"40", "40", "100"};
    r[RangeParam::UnknMult] = {"110", "120", "100"};
    r[RangeParam::UnknInit] = {"40", "40", ""};
    return r;
}

std::string_view rangeName(RangeParam p) {
    return searchedInput(p).name;
}

std::optional<RangeParam> rangeByName(std::string_view name) {
    // A case-insensitive match of the names of kSearchedInputs; an unknown name gives nullopt.
    for (const SearchedInput& s : kSearchedInputs)
        if (equalsIgnoreCase(s.name, name)) return s.param;
    return std::nullopt;
}

bool rangeHasDivisor(RangeParam p) {
    return searchedInput(p).hasDivisor;
}

int64_t estimateMinutes(int64_t total, double evaluationsPerMinute) {
    // Also keeps out NaN.
    if (!(evaluationsPerMinute > 0)) evaluationsPerMinute = kAssumedEvaluationsPerMinute;
    // For example, 10000 evaluations at 500 a minute give 20.
    return roundHalfEven(static_cast<double>(total) / evaluationsPerMinute);
}

void estimate(SearchPlan& plan, double evaluationsPerMinute) {
    plan.estimateMinutes = estimateMinutes(plan.total, evaluationsPerMinute);
    // The same substitution as in estimateMinutes, so both fields use one speed. underAMinute
    // compares the unrounded ratio: 300 evaluations at 500 a minute round to 1 minute but still
    // count as under a minute.
    if (!(evaluationsPerMinute > 0)) evaluationsPerMinute = kAssumedEvaluationsPerMinute;
    plan.underAMinute = static_cast<double>(plan.total) < evaluationsPerMinute;
}

SearchPlan planSearch(const SearchRanges& ranges, const std::string& dayCountText,
                      double evaluationsPerMinute, int64_t bytesPerRow) {
    SearchPlan plan;
    // Conversion errors of strToInt leave planSearch here and in the loop below, before any check.
    plan.dayCount = strToInt(dayCountText);
    for (const SearchedInput& s : kSearchedInputs) {
        const RangeParam p = s.param;
        const RangeText& r = ranges[p];
        plan.start[idx(p)] = strToInt(r.start);
        plan.end[idx(p)] = strToInt(r.end);
        // A range without a divisor gets 1 whatever its divisor text, so the zero check below only
        // concerns the ranges that have one.
        plan.divisor[idx(p)] = rangeHasDivisor(p) ? strToInt(r.divisor) : 1;
    }
    for (const SearchedInput& s : kSearchedInputs) {
        if (plan.divisor[idx(s.param)] == 0)
            throw Error("The divisor of the " + std::string(s.name) + " range is 0: use 1 or more");
    }

    // The second intervention must leave two reported days after it.
    const int d2 = idx(RangeParam::Day2);
    // Worked in 64 bits so that dayCount - 2 cannot overflow. With dayCount 70 an end of 68 stays,
    // and with dayCount 60 it becomes 58.
    const int64_t day2End = std::min<int64_t>(plan.end[d2], int64_t{plan.dayCount} - 2);
    // The stored end is kept inside the 32-bit range, but the count below uses the unclamped
    // 64-bit end, so a day-2 range cut below its start still counts 0 or less.
    plan.end[d2] = static_cast<int32_t>(std::max<int64_t>(day2End, INT32_MIN));
    std::array<int64_t, kRangeCount> counts = rangeCounts(plan);
    counts[d2] = day2End - plan.start[d2] + 1;

    bool overflow = false;
    plan.total = product(counts, overflow);
    // The skipped count is only worked out for a total that can be recorded; an oversized one is
    // refused just after.
    if (plan.total > 0 && plan.total <= kMaxSearchCombinations) {
        // The (day 1, day 2) pairs with day 2 at most 10 days after day 1, times the other ranges.
        const int d1 = idx(RangeParam::Day1);
        const int64_t s1 = plan.start[d1], e1 = plan.end[d1], s2 = plan.start[d2], n2 = counts[d2];
        int64_t pairs = 0;
        // Day 1 values whose day-2 values are partly skipped: d - s2 + 11 of them.
        const int64_t partFrom = std::max(s1, s2 - 10), partTo = std::min(e1, s2 - 11 + n2 - 1);
        if (partFrom <= partTo) pairs += (partFrom + partTo + 2 * (11 - s2)) * (partTo - partFrom + 1) / 2;
        // Day 1 values whose day-2 values are all skipped.
        const int64_t allFrom = std::max(s1, s2 - 11 + n2);
        if (allFrom <= e1) pairs += (e1 - allFrom + 1) * n2;
        // total / (day-1 count * day-2 count) is exactly the product of the other ranges' counts,
        // since the total is the product of all of them.
        plan.skipped = pairs * (plan.total / (counts[d1] * n2));
    }
    if (plan.total > kMaxSearchCombinations) {
        // An overflowed product is reported as more than INT64_MAX, since the real total is not
        // known.
        throw Error("The ranges make " +
                    (overflow ? "more than " + std::to_string(INT64_MAX) : std::to_string(plan.total)) +
                    " combinations: more than the " + std::to_string(kMaxSearchCombinations) +
                    " a search can record");
    }
    if (plan.total > 0) {
        // The cached values are one text and one number for each value of each range. With
        // bytesPerRow 0 only they count against the limit.
        int64_t cached = 0;
        for (int64_t c : counts) cached += c;
        const int64_t bytes = plan.total * bytesPerRow + cached * kBytesPerCachedValue;
        // The limit is half the physical memory; bytes >> 20 gives the size in MB for the message.
        if (bytes > physicalMemory() / 2) {
            throw Error("The search would record up to " + std::to_string(plan.total) + " rows, about " +
                        std::to_string(bytes >> 20) + " MB: more than this computer's memory can hold");
        }
    }
    estimate(plan, evaluationsPerMinute);
    return plan;
}

std::string stoppedMessage(const SearchOutcome& outcome) {
    // An optimisation's note wins; a grid search without an error gives the empty note.
    if (!outcome.note.empty() || !outcome.error) return outcome.note;
    // lastSequence is the sequence that failed, so the message counts those before it; a failure
    // at 1 reads "Stopped after 0".
    const int64_t before = std::max<int64_t>(outcome.lastSequence - 1, 0);
    return "Stopped after " + std::to_string(before) + " of " + std::to_string(outcome.total) +
           " combinations: " + *outcome.error +
           (outcome.failedAt.empty() ? "" : " (at " + outcome.failedAt + ")");
}

std::string confirmationMessage(const SearchPlan& plan) {
    const std::string time = plan.underAMinute
                                 ? "less than a minute"
                                 : "approximately " + std::to_string(plan.estimateMinutes) + "minutes";
    return "This process will require " + std::to_string(plan.total) + " iterations and take " + time +
           ", do you wish to proceed?";
}

// --- cdsModels -------------------------------------------------------------------------------

void createModelsTable(Table& cdsModels) {
    std::vector<FieldDef> fields;
    for (const ModelFieldInfo& f : kModelFields) {
        const std::string name(f.name);
        // Only source fields get a size (kSourceFieldSize); label and name are the same text.
        fields.push_back(FieldDef{.name = name,
                                  .type = f.type,
                                  .size = f.source ? kSourceFieldSize : 0,
                                  .displayLabel = name,
                                  .displayWidth = 10});
    }
    cdsModels.setFields(std::move(fields));
    // Indexing on AvgPCVariance7DNewCases gives the table's sorted order, which resultBefore
    // mirrors for kept rows; the fields are set before the table is opened.
    cdsModels.setIndexFieldNames(modelField(ModelField::AvgPCVariance7DNewCases).name);
    cdsModels.open();
}

void appendModelRow(Table& cdsModels, const ModelRow& row) {
    std::array<Value, kModelFieldCount> values;
    for (int f = 0; f < kModelFieldCount; ++f) {
        const ModelFieldInfo& field = kModelFields[f];
        // A real member pointer picks a double cell, else a whole one an int64 cell, else the
        // field is the source and is stored as its name's text.
        values[f] = field.real    ? Value{row.*field.real}
                    : field.whole ? Value{int64_t{row.*field.whole}}
                                  : Value{std::string(rowSourceName(row.*field.source))};
    }
    cdsModels.appendRecord(values);
}

ModelRow modelRowAt(const Table& cdsModels, int position) {
    ModelRow row;
    for (int f = 0; f < kModelFieldCount; ++f) {
        const ModelFieldInfo& field = kModelFields[f];
        // The field is looked up by name for every cell; a cell of an unexpected type leaves the
        // row's default in place.
        const Value v = cdsModels.valueAt(position, cdsModels.requireField(field.name));
        if (field.real) {
            if (const auto* x = std::get_if<double>(&v)) row.*field.real = *x;
        } else if (field.whole) {
            if (const auto* i = std::get_if<int64_t>(&v)) row.*field.whole = static_cast<int32_t>(*i);
        } else if (const auto* text = std::get_if<std::string>(&v)) {
            // Any text other than the optimiser's name reads back as Grid.
            row.*field.source =
                *text == rowSourceName(RowSource::Optimiser) ? RowSource::Optimiser : RowSource::Grid;
        }
    }
    return row;
}

// --- the search ------------------------------------------------------------------------------

/// What one thread needs to evaluate combinations.
struct GridSearch::Evaluator {
    // Each thread's own copy of the base inputs; its searched texts are overwritten for every
    // combination.
    Scenario scenario;
    RunOptions options;
    // Reused from one run to the next, so runScenario fills the same result each time.
    RunResult result;
    // The start of the whole search, from which each row's timeTakenMinutes is measured.
    Clock::time_point started;
};

/// The outcome of a run of consecutive sequence numbers.
struct GridSearch::Chunk {
    std::vector<ModelRow> rows;  ///< recorded, in sequence order
    int64_t reached = 0;         ///< the last sequence number handled (run or skipped)
    int64_t lastRun = 0;         ///< the last sequence number run, a failing one included; 0: none
    bool complete = false;       ///< false: stopped early (the error, or a cancel)
    std::optional<std::string> error;

    // A Chunk is reused for chunk after chunk, so every field is cleared before the next one is
    // evaluated.
    void reset() {
        rows.clear();
        reached = lastRun = 0;
        complete = false;
        error.reset();
    }
};

GridSearch::GridSearch(const Scenario& base, const SearchPlan& plan, FitActuals actuals,
                       const RegionalFormat& fmt)
    : m_base(base), m_plan(plan), m_actuals(std::move(actuals)), m_format(fmt) {
    // Every combination runs over the plan's day count, whatever the base inputs held.
    m_base.texts[Input::edtMaxDays] = std::to_string(m_plan.dayCount);
    if (m_plan.total > 0) {
        bool overflow = false;
        const std::array<int64_t, kRangeCount> counts = rangeCounts(m_plan);
        // Indices, chunk bounds and the value tables all rely on the total being the product of
        // the range counts, so a plan that disagrees is refused.
        if (product(counts, overflow) != m_plan.total)
            throw Error("The search plan's total does not match its ranges");
        for (int p = 0; p < kRangeCount; ++p) {
            const bool quotient = rangeHasDivisor(static_cast<RangeParam>(p));
            m_texts[p].reserve(static_cast<size_t>(counts[p]));
            m_values[p].reserve(static_cast<size_t>(counts[p]));
            for (int64_t k = m_plan.start[p]; k <= m_plan.end[p]; ++k) {
                // A divisor range stores k / divisor (250 over 100 is 2.5) and its text in the
                // regional format; a whole range keeps k and its decimal text.
                const double v = quotient
                                     ? static_cast<double>(static_cast<long double>(k) / m_plan.divisor[p])
                                     : static_cast<double>(k);
                m_values[p].push_back(v);
                m_texts[p].push_back(quotient ? floatToStr(v, m_format) : std::to_string(k));
            }
        }
    }
    // The later interventions are not searched: every row reads them from the base inputs.
    try {
        // A failure here is not thrown: it is kept in m_readError and reported by evaluateChunk as
        // the error of the first combination run.
        m_r3 = strToFloat(m_base.texts[Input::edtRt3], m_format);
        m_r4 = strToFloat(m_base.texts[Input::edtRt4], m_format);
        m_r3Day = strToInt(m_base.texts[Input::edtIntervDay3]);
        m_r4Day = strToInt(m_base.texts[Input::edtIntervDay4]);
    } catch (const Error& e) {
        m_readError = e.what();
    }
}

void GridSearch::writeCombination(const std::array<int64_t, kRangeCount>& at, ScenarioTexts& texts) const {
    for (const SearchedInput& s : kSearchedInputs) texts[s.input] = m_texts[idx(s.param)][at[idx(s.param)]];
}

Scenario GridSearch::combination(int64_t sequence) const {
    // Combination numbers are 1-based; 0 and anything past the total are refused.
    if (sequence < 1 || sequence > m_plan.total)
        throw Error("There is no combination " + std::to_string(sequence) + " in a search of " +
                    std::to_string(m_plan.total));
    const std::array<int64_t, kRangeCount> at = indicesOf(sequence, rangeCounts(m_plan));
    Scenario s = m_base;
    writeCombination(at, s.texts);
    return s;
}

void GridSearch::fillRow(const std::array<int64_t, kRangeCount>& at, int64_t sequence, ModelRow& row) const {
    const auto value = [&](RangeParam p) { return m_values[idx(p)][at[idx(p)]]; };
    row.incub = value(RangeParam::Incub);
    row.infectDays = value(RangeParam::Infect);
    row.unknownProportion = value(RangeParam::UnknProp);
    row.unknownR0Multiplier = value(RangeParam::UnknMult);
    row.unknownInitialNo = static_cast<int32_t>(value(RangeParam::UnknInit));
    row.r0 = value(RangeParam::R0);
    row.r1 = value(RangeParam::R1);
    // The day fields are start plus index, whole numbers taken straight from the plan.
    row.r1DayNo = static_cast<int32_t>(m_plan.start[idx(RangeParam::Day1)] + at[idx(RangeParam::Day1)]);
    row.r2 = value(RangeParam::R2);
    row.r2DayNo = static_cast<int32_t>(m_plan.start[idx(RangeParam::Day2)] + at[idx(RangeParam::Day2)]);
    row.r3 = m_r3;
    row.r3DayNo = m_r3Day;
    row.r4 = m_r4;
    row.r4DayNo = m_r4Day;
    row.iteration = static_cast<int32_t>(sequence);
    row.maxIterations = static_cast<int32_t>(m_plan.total);
    row.source = RowSource::Grid;
}

std::array<int64_t, kRangeCount> GridSearch::indices(int64_t sequence) const {
    return indicesOf(sequence, rangeCounts(m_plan));
}

ModelRow GridSearch::row(const KeptRow& kept) const {
    // Only the iteration is checked; every field but the results and the time is rebuilt from it
    // by fillRow.
    if (kept.iteration < 1 || kept.iteration > m_plan.total)
        throw Error("There is no combination " + std::to_string(kept.iteration) + " in a search of " +
                    std::to_string(m_plan.total));
    ModelRow row;
    fillRow(indices(kept.iteration), kept.iteration, row);
    row.maxVariance7DNewCases = kept.maxVariance7DNewCases;
    row.avgPCVariance7DNewCases = kept.avgPCVariance7DNewCases;
    row.timeTakenMinutes = kept.timeTakenMinutes;
    return row;
}

void GridSearch::evaluateChunk(int64_t from, int64_t to, int64_t chunk, Evaluator& ev, Chunk& out,
                               const std::atomic<bool>& cancel, const std::atomic<bool>& stop) const {
    out.reset();
    // Chunk c covers 64 sequence numbers from from + 64c; with from 1, chunk 2 is 129 to 192, the
    // last cut at `to`.
    const int64_t first = from + chunk * kChunkSize;
    const int64_t last = std::min(to, first + kChunkSize - 1);
    // Set before the loop, so a cancel before the first sequence reports nothing of this chunk as
    // handled.
    out.reached = first - 1;

    const std::array<int64_t, kRangeCount> counts = rangeCounts(m_plan);
    // The indices are decoded once; the loop then steps them like an odometer instead of dividing
    // again for every sequence.
    std::array<int64_t, kRangeCount> at = indicesOf(first, counts);
    const int d1 = idx(RangeParam::Day1), d2 = idx(RangeParam::Day2);
    ScenarioTexts& texts = ev.scenario.texts;

    for (int64_t seq = first; seq <= last; ++seq) {
        // Looked at before every sequence, so a cancel or the pool's stop ends the chunk within
        // one run.
        if (cancel.load(std::memory_order_relaxed) || stop.load(std::memory_order_relaxed)) return;
        const int64_t day1 = m_plan.start[d1] + at[d1], day2 = m_plan.start[d2] + at[d2];
        // Only combinations with day 2 more than 10 days after day 1 run; the others are passed
        // over but still count as reached.
        if (day1 + 10 < day2) {
            // Set before the run, so a combination that fails still counts as the last one run.
            out.lastRun = seq;
            try {
                writeCombination(at, texts);
                runScenario(ev.scenario, ev.options, ev.result);
                const int32_t minutes = clockMinutes(Clock::now() - ev.started);
                if (ev.result.error || m_readError) {
                    // The run's own error is reported before the error kept from reading the base
                    // inputs.
                    out.error = ev.result.error ? ev.result.error : m_readError;
                    out.reached = seq;
                    return;
                }
                ModelRow& row = out.rows.emplace_back();
                fillRow(at, seq, row);
                row.maxVariance7DNewCases = ev.result.maxPCVariance7DNewCases;
                row.avgPCVariance7DNewCases = ev.result.avgPCVariance7DNewCases;
                row.timeTakenMinutes = minutes;
            } catch (const std::bad_alloc&) {
                // Only the texts and the row allocate here: the run reports its own shortage.
                out.error = "Not enough memory for the search";
                out.reached = seq;
                return;
            }
        }
        out.reached = seq;
        // Increments the last index and carries leftward: with counts {2, 3}, {0, 2} becomes {1,
        // 0}.
        for (int p = kRangeCount - 1; p >= 0 && ++at[p] == counts[p]; --p) at[p] = 0;
    }
    out.complete = true;
}

SearchOutcome GridSearch::run(int threads, const std::function<void(const ModelRow&)>& onRow,
                              const std::function<void(int64_t sequence)>& onProgress,
                              const std::atomic<bool>& cancel) {
    return runBatches(
        threads,
        [&onRow](std::span<const ModelRow> rows) {
            if (onRow)
                for (const ModelRow& row : rows) onRow(row);
        },
        onProgress, cancel);
}

SearchOutcome GridSearch::runBatches(int threads,
                                     const std::function<void(std::span<const ModelRow>)>& onRows,
                                     const std::function<void(int64_t sequence)>& onProgress,
                                     const std::atomic<bool>& cancel) {
    return runRange(threads, 1, m_plan.total, Clock::now(), onRows, onProgress, cancel);
}

SearchOutcome GridSearch::runRange(int threads, int64_t from, int64_t to,
                                   std::chrono::steady_clock::time_point started,
                                   const std::function<void(std::span<const ModelRow>)>& onRows,
                                   const std::function<void(int64_t sequence)>& onProgress,
                                   const std::atomic<bool>& cancel) {
    from = std::max<int64_t>(from, 1);
    // The range is clamped to 1 to the plan's total; a plan with total 0 gives no chunks.
    to = std::min(to, m_plan.total);
    const Clock::time_point began = Clock::now();
    // The number of chunks rounded up: 1 to 130 gives (130 + 63) / 64 = 3.
    const int64_t chunks = to >= from ? (to - from + kChunkSize) / kChunkSize : 0;
    const int workers =
        static_cast<int>(std::min<int64_t>(effectiveThreads(threads), std::max<int64_t>(chunks, 1)));

    SearchOutcome outcome;
    outcome.lastSequence = from - 1;
    int64_t lastRun = 0;
    Clock::time_point lastProgress = began;
    const auto progress = [&] {
        const Clock::time_point now = Clock::now();
        if (onProgress && now - lastProgress >= kProgressInterval) {
            lastProgress = now;
            onProgress(outcome.lastSequence);
        }
    };
    // Hands the rows of a chunk on; false when the chunk ended the search.
    const auto deliver = [&](const Chunk& chunk) {
        if (onRows && !chunk.rows.empty()) onRows(chunk.rows);
        // lastSequence takes the chunk's reached, which after an error is the failing sequence, as
        // stoppedMessage expects.
        outcome.evaluated += static_cast<int64_t>(chunk.rows.size());
        if (chunk.lastRun) lastRun = chunk.lastRun;
        outcome.lastSequence = chunk.reached;
        if (chunk.error) {
            outcome.error = chunk.error;
            return false;
        }
        if (!chunk.complete) {
            outcome.cancelled = true;
            return false;
        }
        return true;
    };

    Chunk chunk;
    if (workers <= 1) {
        Evaluator ev{m_base, fitOptions(m_actuals, m_format), {}, started};
        // The serial path has no pool to stop it, so its stop flag never becomes true.
        const std::atomic<bool> noStop{false};
        for (int64_t c = 0; c < chunks; ++c) {
            if (cancel.load()) {
                outcome.cancelled = true;
                break;
            }
            evaluateChunk(from, to, c, ev, chunk, cancel, noStop);
            if (!deliver(chunk)) break;
            progress();
        }
    } else {
        // Workers evaluate chunks in order of their numbers, never more than the ring ahead of the
        // chunk this thread hands on; this thread is woken for a batch of chunks rather than for
        // each (it also looks every kPoll).
        std::vector<std::optional<Evaluator>> evaluators(static_cast<size_t>(workers));
        // With 4 workers the ring holds 40 chunks, so evaluation never runs more than 2560
        // sequence numbers past the chunk handed on.
        const size_t ring = static_cast<size_t>(8 * workers + 8);
        parallel::Ordered<Chunk> pool(
            workers, chunks, ring,
            [&](int64_t c, Chunk& out, int worker, const std::atomic<bool>& stopping) {
                std::optional<Evaluator>& ev = evaluators[static_cast<size_t>(worker)];
                // Each worker makes its evaluator on its first chunk and keeps it, so scenario
                // copies are never shared between threads.
                if (!ev) ev.emplace(Evaluator{m_base, fitOptions(m_actuals, m_format), {}, started});
                evaluateChunk(from, to, c, *ev, out, cancel, stopping);
                // Nothing after a chunk that ended the search is needed.
                return out.complete;
            },
            ring / 2);
        for (int64_t c = 0; c < chunks;) {
            if (cancel.load()) {
                // The rows already evaluated are kept, up to the first one missing.
                outcome.cancelled = true;
                // After stop, takeMade hands on only chunks already made, in order, and stops at
                // the first missing one, so the delivered rows have no gap.
                pool.stop();
                while (c < chunks && pool.takeMade(c, chunk) && deliver(chunk)) ++c;
                break;
            }
            // take waits up to kPoll; when no chunk came, the loop looks at the cancel flag and
            // the progress again without moving on.
            if (pool.take(c, chunk, kPoll)) {
                if (!deliver(chunk)) break;
                ++c;
            }
            progress();
        }
    }

    // The last combination run is rebuilt from its number rather than copied from a worker's
    // scenario.
    if (lastRun > 0) outcome.lastEvaluated = combination(lastRun);
    outcome.total = m_plan.total;
    if (outcome.error && outcome.lastSequence >= 1 && outcome.lastSequence <= m_plan.total) {
        const std::array<int64_t, kRangeCount> at = indicesOf(outcome.lastSequence, rangeCounts(m_plan));
        for (const SearchedInput& s : kSearchedInputs) {
            // Ranges holding a single value are left out of failedAt, since they are the same in
            // every combination.
            if (m_texts[idx(s.param)].size() < 2) continue;
            if (!outcome.failedAt.empty()) outcome.failedAt += ", ";
            outcome.failedAt += std::string(s.name) + "=" + m_texts[idx(s.param)][at[idx(s.param)]];
        }
    }
    // Measured from the start of the whole search, as the rows' minutes are.
    outcome.minutes = clockMinutes(Clock::now() - started);
    // The closing progress call is made whatever the time since the last, so the caller always
    // sees the final sequence number.
    if (onProgress) onProgress(outcome.lastSequence);
    return outcome;
}

double measureEvaluationsPerMinute(const Scenario& base, const FitActuals& actuals, const RegionalFormat& fmt,
                                   int32_t dayCount, int threads) {
    constexpr int kMaxRuns = 200;
    constexpr auto kMaxTime = std::chrono::milliseconds(20);
    Scenario s = base;
    s.texts[Input::edtMaxDays] = std::to_string(dayCount);
    const RunOptions options = fitOptions(actuals, fmt);
    RunResult result;
    // The first run is left out of the timing.
    runScenario(s, options, result);  // warms the caches
    int runs = 0;
    const Clock::time_point start = Clock::now();
    Clock::duration elapsed{};
    do {
        runScenario(s, options, result);
        ++runs;
        elapsed = Clock::now() - start;
    } while (runs < kMaxRuns && elapsed < kMaxTime);
    const double seconds = std::max(std::chrono::duration<double>(elapsed).count(), 1e-9);
    // The speed of one thread scaled by the thread count: 100 runs in 0.02 s are 300000 a minute,
    // or 1200000 with 4 threads; the floor of 1e-9 s keeps the division finite.
    return runs / seconds * 60 * effectiveThreads(threads);
}

}  // namespace morvane
