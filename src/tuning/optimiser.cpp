/*
 * Fits the searched inputs by derivative-free local search through NLopt rather than a grid. The
 * constructor fixes the search box: it takes the bounds, trims Day2 to leave two reported days,
 * and holds unbounded inputs at their base values. run picks start points (the given rows, or else
 * the base plus a Latin-hypercube spread) and splits the run budget among them. Worker threads
 * then run each start through runStart, which descends and then hops around its best until it
 * converges, spends its budget, or is cancelled or stopped. Starts share only a stop flag and an
 * evaluation counter. Their bests are sorted, merged by input texts, and the outcome's stop reason
 * is chosen as failure, then cancel, then convergence, then cap.
 */
#include "optimiser.h"

#include <nlopt.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <numeric>
#include <random>
#include <thread>
#include <utility>

#include "core/convert.h"
#include "core/error.h"
#include "core/parallel.h"
#include "tuning/search_common.h"

namespace morvane {

namespace {

using search::Clock;
using search::clockMinutes;
using search::effectiveThreads;
using search::fitOptions;
using search::idx;

// How often the calling thread wakes to check the workers while they run.
constexpr auto kPoll = std::chrono::milliseconds(20);
// Progress is reported at most this often, however fast runs finish.
constexpr auto kProgressInterval = std::chrono::milliseconds(250);
// What a combination the grid would skip (the second intervention too close to the first) scores:
// far above any fit, and higher the further it is from allowed, so a method is led back.
constexpr double kSkippedScore = 1e12;
// What a run whose objective is not a number scores.
constexpr double kNotANumberScore = 1e15;
// A local search that has converged starts again from its best with a smaller first step, down to this.
constexpr double kSmallestStep = 1e-4;
// How far a hop from the settled best may go, as a share of each range's width.
constexpr double kHopRadius = 0.2;
// Hops in a row that run nothing new (every point already seen, or skipped) end a start early.
constexpr int kMostIdleHops = 50;

// Subplex, and any value outside the listed cases, maps to NLopt's Subplex.
nlopt_algorithm algorithmOf(LocalMethod m) {
    switch (m) {
        case LocalMethod::NelderMead:
            return NLOPT_LN_NELDERMEAD;
        case LocalMethod::Bobyqa:
            return NLOPT_LN_BOBYQA;
        case LocalMethod::Subplex:
            break;
    }
    return NLOPT_LN_SBPLX;
}

/// A uniform number in [0, 1) from the generator, the same on every platform.
double unit(std::mt19937_64& rng) {
    // Keeps the top 53 bits and scales them by 2^-53, so the result does not depend on a library's
    // distribution classes, whose output differs between implementations.
    return static_cast<double>(rng() >> 11) * 0x1.0p-53;
}

}  // namespace

std::string_view optimiserStopName(OptimiserStop stop) {
    switch (stop) {
        case OptimiserStop::Converged:
            return "converged";
        case OptimiserStop::Cancelled:
            return "cancelled";
        case OptimiserStop::Failed:
            return "failed";
        case OptimiserStop::Cap:
            break;
    }
    return "cap";
}

// The sentence names the tolerance and convergence window that decided the stop, formatted with
// the C regional format.
std::string optimiserStopText(const OptimiserOutcome& outcome, const OptimiserOptions& options) {
    const std::string runs = std::to_string(outcome.evaluations);
    switch (outcome.stop) {
        case OptimiserStop::Converged:
            return "Converged after " + runs + " runs: the best improved by less than " +
                   floatToStr(options.tolerance, RegionalFormat::c()) + " over the last " +
                   std::to_string(options.convergenceRuns) + " runs of each start";
        case OptimiserStop::Cancelled:
            return "Cancelled after " + runs + " runs";
        case OptimiserStop::Failed:
            return "Stopped after " + runs + " of " + std::to_string(options.evaluations) +
                   " runs: " + outcome.error.value_or("a run failed");
        case OptimiserStop::Cap:
            break;
    }
    return "Stopped at the cap of " + std::to_string(options.evaluations) +
           " runs before converging: more runs may fit better";
}

/// One local search: its start, its share of the budget and what it found.
struct Optimiser::Start {
    // The clamped point the start's first run uses.
    Point x0{};
    // Runs this start may make; run() splits the whole budget so these add up to
    // options.evaluations.
    int64_t budget = 0;
    int number = 0;  ///< 1-based, in the order of the starts

    // Filled by runStart.
    int64_t runs = 0;
    std::optional<ModelRow> best;
    std::array<std::string, kRangeCount> bestTexts;
    std::optional<std::string> error;
    bool cancelled = false;
    // Convergence: the best that last improved by the tolerance, and the run that found it.
    double reference = HUGE_VAL;
    int64_t lastGain = 0;
    bool converged = false;
};

// Delegates to the bounds constructor and then keeps the whole plan, which the other constructor
// fills only with dayCount.
Optimiser::Optimiser(const Scenario& base, const SearchPlan& plan, FitActuals actuals,
                     const RegionalFormat& fmt)
    : Optimiser(base, FitBounds::ofPlan(plan), plan.dayCount, std::move(actuals), fmt) {
    m_plan = plan;
}

Optimiser::Optimiser(const Scenario& base, const FitBounds& bounds, int32_t dayCount, FitActuals actuals,
                     const RegionalFormat& fmt)
    : m_base(base), m_bounds(bounds), m_actuals(std::move(actuals)), m_format(fmt) {
    m_plan.dayCount = dayCount;
    // Every run covers exactly dayCount days.
    m_base.texts[Input::edtMaxDays] = std::to_string(dayCount);
    // The second intervention must leave two reported days after it, as in the grid.
    if (std::optional<Interval>& day2 = m_bounds.intervals[idx(RangeParam::Day2)]) {
        // Example: with dayCount 60, Day2 may go up to 58; a Day2 range that starts at 59 throws.
        const double end = std::min(day2->high, static_cast<double>(int64_t{dayCount} - 2));
        if (end < day2->low)
            throw Error("The Day2 range is empty: it starts after day " +
                        std::to_string(int64_t{dayCount} - 2) +
                        ", the last that leaves two reported days after it");
        day2->high = end;
    }
    for (int p = 0; p < kRangeCount; ++p) {
        if (const std::optional<Interval>& i = m_bounds.intervals[p]) {
            m_low[p] = i->low;
            m_high[p] = i->high;
            // Only ranges with width become free dimensions, so every free range has m_high >
            // m_low. A single-point interval is fixed at its value.
            if (m_low[p] < m_high[p]) m_free.push_back(p);
        } else {
            // Kept as the base gives it.
            const auto v =
                tryStrToFloat(m_base.texts[searchedInput(static_cast<RangeParam>(p)).input], m_format);
            // A fixed input whose base text does not parse sits at 0.
            m_low[p] = m_high[p] = v ? *v : 0;
        }
    }
    // R3 and R4 and their days are read once for the result rows. A parse failure is kept and
    // reported at the first run instead of being thrown here.
    try {
        m_r3 = strToFloat(m_base.texts[Input::edtRt3], m_format);
        m_r4 = strToFloat(m_base.texts[Input::edtRt4], m_format);
        m_r3Day = strToInt(m_base.texts[Input::edtIntervDay3]);
        m_r4Day = strToInt(m_base.texts[Input::edtIntervDay4]);
    } catch (const Error& e) {
        m_readError = e.what();
    }
}

// Bounded ranges are formatted through intervalText; the others keep the base text verbatim. These
// texts are what runs and what the cache keys on.
std::array<std::string, kRangeCount> Optimiser::textsOf(const Point& x) const {
    std::array<std::string, kRangeCount> texts;
    for (int p = 0; p < kRangeCount; ++p) {
        const std::optional<Interval>& i = m_bounds.intervals[p];
        texts[p] = i ? intervalText(*i, x[p], m_format.decimalSeparator)
                     : m_base.texts[searchedInput(static_cast<RangeParam>(p)).input];
    }
    return texts;
}

Optimiser::Point Optimiser::pointOf(const ModelRow& row) const {
    return searchedValues(row);
}

// A non-finite coordinate is moved to the middle of its range before clamping into the box.
Optimiser::Point Optimiser::clamp(Point x) const {
    for (int p = 0; p < kRangeCount; ++p) {
        if (!std::isfinite(x[p])) x[p] = (m_low[p] + m_high[p]) / 2;
        x[p] = std::clamp(x[p], m_low[p], m_high[p]);
    }
    return x;
}

Scenario Optimiser::inputsOf(const ModelRow& row) const {
    const std::array<std::string, kRangeCount> texts = textsOf(pointOf(row));
    Scenario s = m_base;
    for (const SearchedInput& searched : kSearchedInputs)
        s.texts[searched.input] = texts[idx(searched.param)];
    return s;
}

std::vector<Optimiser::Point> Optimiser::startPoints(const std::vector<ModelRow>& starts,
                                                     const OptimiserOptions& options) const {
    // `most` caps the number of starts so each gets about minEvaluationsPerStart runs. Example:
    // 1000 evaluations at 200 per start allows 5 starts.
    const int64_t perStart = std::max<int64_t>(1, options.minEvaluationsPerStart);
    const int64_t most = std::max<int64_t>(1, options.evaluations / perStart);
    std::vector<Point> points;
    for (const ModelRow& row : starts) {
        if (static_cast<int64_t>(points.size()) >= most) break;
        points.push_back(clamp(pointOf(row)));
    }
    if (!points.empty()) return points;

    // The base inputs, then a Latin-hypercube spread over the ranges.
    Point base{};
    for (const SearchedInput& s : kSearchedInputs) {
        const auto v = tryStrToFloat(m_base.texts[s.input], m_format);
        base[idx(s.param)] = v ? *v : std::nan("");
    }
    points.push_back(clamp(base));
    // Counts the base point, so `spread` is the number of extra points, and the total never passes
    // `most`.
    const int count = static_cast<int>(std::min<int64_t>(std::max(options.spreadStarts, 1), most));
    const int spread = count - 1;
    if (spread > 0) {
        // A fixed seed makes the spread the same for the same options.
        std::mt19937_64 rng(options.seed);
        std::vector<Point> cells(static_cast<size_t>(spread));
        // For each range, the strata 0..spread-1 are shuffled and point i takes stratum order[i]
        // plus a uniform offset. Each stratum is then used exactly once per range. Example: with
        // spread 4, a point in stratum 2 gets u in [0.5, 0.75).
        for (int p = 0; p < kRangeCount; ++p) {
            std::vector<int> order(static_cast<size_t>(spread));
            std::iota(order.begin(), order.end(), 0);
            for (int i = spread - 1; i > 0; --i)
                std::swap(order[static_cast<size_t>(i)], order[static_cast<size_t>(rng() % (i + 1))]);
            for (int i = 0; i < spread; ++i) {
                const double u = (order[static_cast<size_t>(i)] + unit(rng)) / spread;
                cells[static_cast<size_t>(i)][p] = m_low[p] + u * (m_high[p] - m_low[p]);
            }
        }
        for (const Point& c : cells) points.push_back(clamp(c));
    }
    return points;
}

void Optimiser::runStart(Start& s, const OptimiserOptions& options, const std::atomic<bool>& cancel,
                         std::atomic<bool>& stop, std::atomic<int64_t>& evaluations) const {
    // Each start owns its scenario, result buffer and cache, so workers share no run state.
    Scenario scenario = m_base;
    const RunOptions runOptions = fitOptions(m_actuals, m_format);
    RunResult result;
    // Caches the score of each distinct set of formatted inputs, so points that round to the same
    // texts are run once.
    std::map<std::array<std::string, kRangeCount>, double> seen;
    const Clock::time_point started = Clock::now();
    const int d1 = idx(RangeParam::Day1), d2 = idx(RangeParam::Day2);
    double bestScore = HUGE_VAL;
    Point bestPoint = s.x0;

    // The score of a point: its run's objective, or a penalty for one the grid would skip.
    const auto score = [&](const Point& x) -> std::optional<double> {
        const std::array<std::string, kRangeCount> texts = textsOf(x);
        if (const auto it = seen.find(texts); it != seen.end()) return it->second;
        const std::optional<int32_t> day1 = tryStrToInt(texts[d1]), day2 = tryStrToInt(texts[d2]);
        // The grid skips Day2 within 10 days of Day1. Example: Day1 20 and Day2 28 give 20 + 10 -
        // 28 = 2, so the score is 3e12; Day2 31 would run.
        if (day1 && day2 && int64_t{*day1} + 10 >= *day2)
            return kSkippedScore * static_cast<double>(1 + int64_t{*day1} + 10 - *day2);
        // Returning nullopt here makes the objective force NLopt to stop. Budget, cancel and stop
        // are checked before any run is spent.
        if (s.runs >= s.budget || cancel.load(std::memory_order_relaxed) ||
            stop.load(std::memory_order_relaxed))
            return std::nullopt;
        for (const SearchedInput& searched : kSearchedInputs)
            scenario.texts[searched.input] = texts[idx(searched.param)];
        runScenario(scenario, runOptions, result);
        ++s.runs;
        evaluations.fetch_add(1, std::memory_order_relaxed);
        // A failed run, or a base value read error, ends this start and sets the shared stop flag
        // so the other starts end too.
        if (result.error || m_readError) {
            s.error = result.error ? result.error : m_readError;
            stop = true;
            return std::nullopt;
        }
        const double objective = result.avgPCVariance7DNewCases;
        // A non-finite objective is cached and ranked as the 1e15 penalty.
        const double value = std::isfinite(objective) ? objective : kNotANumberScore;
        seen.emplace(texts, value);
        // The reference moves only on a gain larger than the tolerance. Example: with tolerance
        // 0.01 and reference 5.0, a run scoring 4.995 does not reset lastGain. The start converges
        // after convergenceRuns runs without such a gain.
        if (value < s.reference - options.tolerance) {
            s.reference = value;
            s.lastGain = s.runs;
        } else if (s.runs - s.lastGain >= std::max<int64_t>(options.convergenceRuns, 1)) {
            s.converged = true;
        }
        // The `!s.best` test makes the first scored run always fill the best row.
        if (value < bestScore || !s.best) {
            bestScore = value;
            bestPoint = x;
            s.bestTexts = texts;
            const auto real = [&](RangeParam p) { return strToFloat(texts[idx(p)], m_format); };
            const auto whole = [&](RangeParam p) { return static_cast<int32_t>(std::stoll(texts[idx(p)])); };
            // The row carries the values as formatted and run, the fixed R3 and R4 from the base,
            // and the start's number in `iteration`. It is marked as an optimiser row, which the
            // table landscape leaves out.
            ModelRow& row = s.best.emplace();
            row.incub = real(RangeParam::Incub);
            row.infectDays = real(RangeParam::Infect);
            row.unknownProportion = real(RangeParam::UnknProp);
            row.unknownR0Multiplier = real(RangeParam::UnknMult);
            row.unknownInitialNo = whole(RangeParam::UnknInit);
            row.r0 = real(RangeParam::R0);
            row.r1 = real(RangeParam::R1);
            row.r1DayNo = whole(RangeParam::Day1);
            row.r2 = real(RangeParam::R2);
            row.r2DayNo = whole(RangeParam::Day2);
            row.r3 = m_r3;
            row.r3DayNo = m_r3Day;
            row.r4 = m_r4;
            row.r4DayNo = m_r4Day;
            row.maxVariance7DNewCases = result.maxPCVariance7DNewCases;
            // The raw objective is stored, even when ranking used the penalty in its place.
            row.avgPCVariance7DNewCases = objective;
            row.iteration = s.number;
            row.maxIterations = static_cast<int32_t>(std::min<int64_t>(options.evaluations, INT32_MAX));
            row.timeTakenMinutes = clockMinutes(Clock::now() - started);
            row.source = RowSource::Optimiser;
        }
        return value;
    };

    const auto finished = [&] {
        return s.converged || s.runs >= s.budget || s.error || cancel.load(std::memory_order_relaxed) ||
               stop.load(std::memory_order_relaxed);
    };
    // A start that ends before its budget without being stopped has nothing better left to find.
    const auto settle = [&] {
        s.cancelled = cancel.load();
        if (s.runs < s.budget && !s.error && !s.cancelled && !stop.load()) s.converged = true;
    };

    // When the first point cannot be scored, nothing is free, or the start is already finished, it
    // ends after at most one run.
    if (!score(s.x0) || m_free.empty() || finished()) {
        settle();
        return;
    }

    // The method walks the free inputs scaled to [0, 1].
    const unsigned n = static_cast<unsigned>(m_free.size());
    // Passes state through NLopt's void* argument; the objective lambda captures nothing, so it
    // converts to the C function pointer NLopt needs.
    struct Context {
        const Optimiser* self;
        const std::function<std::optional<double>(const Point&)>* evaluate;
        Point fixed;
        nlopt_opt opt;
    };
    // Maps each coordinate from [0, 1] back onto its range, clamping in case the method steps
    // outside.
    const auto objective = [](unsigned dims, const double* u, double*, void* data) -> double {
        auto& c = *static_cast<Context*>(data);
        Point x = c.fixed;
        for (unsigned i = 0; i < dims; ++i) {
            const int p = c.self->m_free[i];
            x[p] = c.self->m_low[p] + std::clamp(u[i], 0.0, 1.0) * (c.self->m_high[p] - c.self->m_low[p]);
        }
        const std::optional<double> v = (*c.evaluate)(x);
        if (!v) {
            // Forcing a stop makes nlopt_optimize return; HUGE_VAL keeps the point from counting
            // as a result.
            nlopt_force_stop(c.opt);
            return HUGE_VAL;
        }
        return *v;
    };

    // The handle is released by nlopt_destroy on every path out, including the throws below.
    std::unique_ptr<nlopt_opt_s, decltype(&nlopt_destroy)> opt(nlopt_create(algorithmOf(options.method), n),
                                                               &nlopt_destroy);
    if (!opt) throw std::bad_alloc();
    // Wrapped in a std::function so Context can hold a typed pointer to it.
    const std::function<std::optional<double>(const Point&)> evaluate = score;
    Context context{this, &evaluate, s.x0, opt.get()};
    const std::vector<double> lower(n, 0.0), upper(n, 1.0);
    nlopt_set_lower_bounds(opt.get(), lower.data());
    nlopt_set_upper_bounds(opt.get(), upper.data());
    nlopt_set_min_objective(opt.get(), objective, &context);
    nlopt_set_xtol_rel(opt.get(), 1e-7);
    nlopt_set_ftol_rel(opt.get(), 1e-10);

    // One run of the method from `from` with a first step of `step` (a share of each range).
    const auto local = [&](const Point& from, double step) {
        std::vector<double> u(n);
        for (unsigned i = 0; i < n; ++i) {
            const int p = m_free[i];
            // This division is defined because every free range has m_high > m_low.
            u[i] = (from[p] - m_low[p]) / (m_high[p] - m_low[p]);
        }
        // A guard only: the runs are counted by the objective, which stops the method at the budget.
        nlopt_set_maxeval(opt.get(),
                          static_cast<int>(std::min<int64_t>((s.budget - s.runs) * 20 + 100, INT32_MAX)));
        nlopt_set_initial_step1(opt.get(), step);
        double f = 0;
        // The return value is ignored: score has already recorded the best point and score.
        nlopt_optimize(opt.get(), u.data(), &f);
    };
    // Descends from the best point, looking closer each time a run of the method finds nothing better.
    const auto descend = [&](double step) {
        while (!finished() && step >= kSmallestStep) {
            const double before = bestScore;
            local(bestPoint, step);
            if (!(bestScore < before)) step /= 4;
        }
    };

    descend(options.initialStep);
    // Budget left once the best has settled: hop to a point near it and descend again from there,
    // keeping whatever is better. The hops are drawn from the seed and the start's number only, so
    // the start's result does not depend on the others.
    std::mt19937_64 rng(options.seed ^ (0x9e3779b97f4a7c15ULL * static_cast<uint64_t>(s.number)));
    int idleHops = 0;
    while (!finished() && idleHops < kMostIdleHops) {
        Point hop = bestPoint;
        for (const int p : m_free) {
            const double width = m_high[p] - m_low[p];
            // Each free coordinate moves up to 20% of its range's width either way from the best,
            // clamped into the box.
            hop[p] = std::clamp(bestPoint[p] + (2 * unit(rng) - 1) * kHopRadius * width, m_low[p], m_high[p]);
        }
        const double before = bestScore;
        const int64_t runsBefore = s.runs;
        local(hop, options.initialStep / 2);
        // A hop that spent no run counts as idle; any run resets the count.
        idleHops = s.runs == runsBefore ? idleHops + 1 : 0;
        // A hop that improved is refined with a finer descent from the new best.
        if (bestScore < before) descend(options.initialStep / 4);
    }
    settle();
}

OptimiserOutcome Optimiser::run(const std::vector<ModelRow>& starts, const OptimiserOptions& options,
                                const std::function<void(int64_t evaluations)>& onProgress,
                                const std::atomic<bool>& cancel) const {
    const Clock::time_point started = Clock::now();
    OptimiserOutcome outcome;
    // With no budget, the outcome stays empty with its default stop.
    if (options.evaluations < 1) return outcome;

    const std::vector<Point> points = startPoints(starts, options);
    std::vector<Start> work(points.size());
    const int64_t count = static_cast<int64_t>(points.size());
    for (int64_t i = 0; i < count; ++i) {
        Start& s = work[static_cast<size_t>(i)];
        s.x0 = points[static_cast<size_t>(i)];
        s.number = static_cast<int>(i + 1);
        // The remainder goes to the first starts. Example: 10 evaluations over 3 starts gives
        // budgets 4, 3 and 3.
        s.budget = options.evaluations / count + (i < options.evaluations % count ? 1 : 0);
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> evaluations{0};
    std::atomic<size_t> next{0};
    std::exception_ptr failure;
    std::mutex failureMutex;
    const auto worker = [&] {
        // Workers claim starts through the atomic counter, so each start runs exactly once on
        // whichever thread takes it.
        for (size_t i; (i = next.fetch_add(1)) < work.size();) {
            try {
                runStart(work[i], options, cancel, stop, evaluations);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (!failure) failure = std::current_exception();
                stop = true;
            }
        }
    };

    // There are never more threads than starts.
    const int threads = static_cast<int>(std::min<int64_t>(effectiveThreads(options.threads), count));
    // With a progress callback, even one worker runs on a thread of its own while this one reports.
    Clock::time_point lastProgress = started;
    // With one worker and no progress callback, the work runs on the calling thread.
    if (threads <= 1 && !onProgress) {
        worker();
    } else {
        parallel::Team pool(threads, [&](int) { worker(); });
        while (pool.running() > 0) {
            std::this_thread::sleep_for(kPoll);
            const Clock::time_point now = Clock::now();
            if (onProgress && now - lastProgress >= kProgressInterval) {
                lastProgress = now;
                onProgress(evaluations.load());
            }
        }
        pool.join();
    }
    if (failure) std::rethrow_exception(failure);

    std::vector<const Start*> found;
    bool converged = true;
    for (const Start& s : work) {
        if (s.error && !outcome.error) outcome.error = s.error;
        if (s.cancelled) outcome.cancelled = true;
        if (s.best) found.push_back(&s);
        converged = converged && s.converged;
    }
    // A stable sort keeps the starts' order among equal objectives.
    std::stable_sort(found.begin(), found.end(), [](const Start* a, const Start* b) {
        return a->best->avgPCVariance7DNewCases < b->best->avgPCVariance7DNewCases;
    });
    // Starts that ended on the same inputs give one row.
    std::vector<const Start*> distinct;
    // Comparing against the rows kept so far keeps only the best start for each set of final
    // inputs.
    for (const Start* s : found) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(),
                                      [&](const Start* d) { return d->bestTexts == s->bestTexts; });
        if (!seen) {
            distinct.push_back(s);
            outcome.rows.push_back(*s->best);
        }
    }
    // The best scenario is the base with the lowest start's inputs.
    if (!found.empty()) {
        Scenario best = m_base;
        for (const SearchedInput& searched : kSearchedInputs)
            best.texts[searched.input] = found.front()->bestTexts[idx(searched.param)];
        outcome.best = std::move(best);
    }
    outcome.evaluations = evaluations.load();
    outcome.cancelled = outcome.cancelled || cancel.load();
    // Precedence: a failure outranks a cancel, which outranks convergence; only when not every
    // start converged is the cap the reason.
    outcome.stop = outcome.error       ? OptimiserStop::Failed
                   : outcome.cancelled ? OptimiserStop::Cancelled
                   : converged         ? OptimiserStop::Converged
                                       : OptimiserStop::Cap;
    // atBounds lists which bounds the best row's values touch.
    if (!outcome.rows.empty()) outcome.atBounds = boundHits(m_bounds, searchedValues(outcome.rows.front()));
    outcome.minutes = clockMinutes(Clock::now() - started);
    // A final report, so the caller sees the full count even when the last interval had not yet
    // passed.
    if (onProgress) onProgress(outcome.evaluations);
    return outcome;
}

}  // namespace morvane
