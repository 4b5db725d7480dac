#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regional_format.h"
#include "model/run_scenario.h"
#include "model/scenario.h"
#include "tuning/fit_bounds.h"
#include "tuning/grid_search.h"
#include "tuning/search_fields.h"

namespace morvane {

/// The derivative-free local method each start runs.
enum class LocalMethod { Subplex, NelderMead, Bobyqa };

/// How an optimisation is run.
struct OptimiserOptions {
    int64_t evaluations = 5000;       ///< model runs in all, over every start
    int threads = 0;                  ///< 0: one per core; 1: on the calling thread
    int spreadStarts = 8;             ///< starts when none are given: the base inputs and a spread round them
    int minEvaluationsPerStart = 60;  ///< fewer starts are made than would leave a start less than this
    uint64_t seed = 1;                ///< the spread of the starts
    LocalMethod method = LocalMethod::NelderMead;  // the closest on bench/fit_bench.cpp's targets
    double initialStep = 0.15;                     ///< the first step, as a share of each range's width
    /// A start has converged when its best has not improved by this much (in points of the mean
    /// error) over `convergenceRuns` of its runs.
    double tolerance = 0.01;
    int64_t convergenceRuns = 300;
};

/// Why an optimisation ended.
enum class OptimiserStop {
    Converged,  ///< every start converged, or had nothing new to run
    Cap,        ///< the runs reached OptimiserOptions::evaluations first
    Cancelled,
    Failed,  ///< a run failed
};

/// "converged", "cap", "cancelled" or "failed".
std::string_view optimiserStopName(OptimiserStop stop);

/// How an optimisation ended.
struct OptimiserOutcome {
    /// Each start's best, best first, one row for the same inputs; marked RowSource::Optimiser, with
    /// the start's number (from 1) as `iteration` and the budget as `maxIterations`.
    std::vector<ModelRow> rows;
    int64_t evaluations = 0;  ///< model runs made
    bool cancelled = false;
    std::optional<std::string> error;  ///< the message that stopped it
    std::optional<Scenario> best;      ///< the inputs of the best row, as they were run
    int32_t minutes = 0;               ///< elapsed whole minutes
    OptimiserStop stop = OptimiserStop::Cap;
    std::vector<BoundHit> atBounds;  ///< the best row's inputs at an end of their interval
};

/// What ended an optimisation, in a sentence: "Converged after 3120 runs: the best improved by less
/// than 0.01 over the last 300 runs of each start", "Stopped at the cap of 5000 runs: more runs may
/// fit better", or the stopping message.
std::string optimiserStopText(const OptimiserOutcome& outcome, const OptimiserOptions& options);

/// A derivative-free search for the inputs that fit the reported 7-day means best: from several
/// starts, a local method walks the searched inputs within their intervals; the inputs without one
/// keep the base inputs' texts. Reals are searched at their interval's step (0.001 or finer), so
/// that each text run is what a field shows of it; the days and the initial unknowns are whole. The
/// objective is AvgPCVariance7DNewCases of the same fit-mode run the grid search makes on the
/// texts written, so running a result's inputs again gives exactly its objective. Combinations
/// whose second intervention is not more than 10 days after the first are never run, as in the grid.
class Optimiser {
public:
    /// `base` holds every other input (its edtMaxDays is replaced by the plan's day count); every
    /// input is searched within its range of the plan.
    Optimiser(const Scenario& base, const SearchPlan& plan, FitActuals actuals, const RegionalFormat& fmt);
    /// Searches the inputs `bounds` gives an interval (the day-2 end clamped to `dayCount` - 2) and
    /// keeps the others' texts of `base`; its edtMaxDays becomes `dayCount`.
    Optimiser(const Scenario& base, const FitBounds& bounds, int32_t dayCount, FitActuals actuals,
              const RegionalFormat& fmt);

    /// Runs one local search from each start (a row's searched values, clamped into the ranges), or,
    /// with none, from the base inputs and a spread of points, sharing the budget evenly between the
    /// starts. The result is the same for a seed whatever the thread count. `onProgress` receives the
    /// model runs made so far, now and then, on the calling thread. Stops early at `cancel` (the best
    /// found so far is kept) or at the first failing run.
    OptimiserOutcome run(const std::vector<ModelRow>& starts, const OptimiserOptions& options,
                         const std::function<void(int64_t evaluations)>& onProgress,
                         const std::atomic<bool>& cancel) const;

    /// The base inputs with a row's searched values written as texts, as the optimiser writes them.
    Scenario inputsOf(const ModelRow& row) const;

    /// The number of searched inputs that vary (their range holds more than one value).
    int freeCount() const { return static_cast<int>(m_free.size()); }

    const SearchPlan& plan() const { return m_plan; }
    /// The intervals searched.
    const FitBounds& bounds() const { return m_bounds; }

private:
    struct Start;
    using Point = std::array<double, kRangeCount>;

    /// The texts of a point: each searched input at its interval's step, the others as in the base.
    std::array<std::string, kRangeCount> textsOf(const Point& x) const;
    Point pointOf(const ModelRow& row) const;
    Point clamp(Point x) const;
    std::vector<Point> startPoints(const std::vector<ModelRow>& starts,
                                   const OptimiserOptions& options) const;
    void runStart(Start& s, const OptimiserOptions& options, const std::atomic<bool>& cancel,
                  std::atomic<bool>& stop, std::atomic<int64_t>& evaluations) const;

    Scenario m_base;
    SearchPlan m_plan;
    FitBounds m_bounds;
    FitActuals m_actuals;
    RegionalFormat m_format;
    Point m_low{}, m_high{};
    std::vector<int> m_free;  ///< the searched inputs that vary, as RangeParam indices
    double m_r3 = 0, m_r4 = 0;
    int32_t m_r3Day = 0, m_r4Day = 0;
    std::optional<std::string> m_readError;
};

}  // namespace morvane
