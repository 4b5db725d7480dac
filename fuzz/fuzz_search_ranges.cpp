// The fine-tuning tab's range texts and day count: any texts planned as a search; a small plan is
// also searched (on the calling thread, against a few reported means).
//
// Properties: a plan that is accepted stays within the limits it promises (total within the
// 32-bit range, no divisor of 0, ends clamped to the day count); its search records a row for
// every combination it evaluates and every combination's inputs can be written.

#include <atomic>
#include <string>

#include "core/error.h"
#include "fuzz_input.h"
#include "model/scenario.h"
#include "tuning/grid_search.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t speedChoice = input.byte();
    const auto lines = input.lines(kRangeCount * 3 + 1);
    SearchRanges ranges;
    for (int i = 0; i < kRangeCount; ++i)
        ranges.ranges[i] = RangeText{lines[i * 3], lines[i * 3 + 1], lines[i * 3 + 2]};
    const double speeds[] = {0, -1, 1e-300, 500, 1e300};
    const double speed = speeds[speedChoice % 5];

    SearchPlan plan;
    try {
        plan = planSearch(ranges, lines.back(), speed);
    } catch (const Error&) {
        return 0;
    }
    fuzz::require(plan.total >= 0 && plan.total <= kMaxSearchCombinations, "the total stays within 32 bits");
    fuzz::require(plan.estimateMinutes >= 0, "the estimate is not negative");
    for (int i = 0; i < kRangeCount; ++i) fuzz::require(plan.divisor[i] != 0, "no divisor of 0");
    (void)confirmationMessage(plan);

    if (plan.total > 12 || plan.dayCount > 400) return 0;
    FitActuals actuals;
    actuals.add(0, 5);
    actuals.add(20, 6);
    actuals.add(45, 155);
    GridSearch search(Scenario::formDefaults(RegionalFormat::c()), plan, actuals, RegionalFormat::c());
    int64_t rows = 0;
    std::atomic<bool> cancel{false};
    const SearchOutcome outcome = search.run(1, [&rows](const ModelRow&) { ++rows; }, [](int64_t) {}, cancel);
    fuzz::require(rows == outcome.evaluated, "a row for every evaluated combination");
    for (int64_t sequence = 1; sequence <= plan.total; ++sequence) (void)search.combination(sequence);
    return 0;
}
