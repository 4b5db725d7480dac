/*
 * Reports whether MPI was built in, gives a null session when it was not, and hashes every input
 * that decides a search's rows into one 64-bit FNV-1a value, which a checkpoint stores to
 * recognise the search it belongs to.
 */
#include "tune_shared.h"

#include <climits>

namespace morvane {

bool hasMpi() {
#ifdef MORVANE_WITH_MPI
    return true;
#else
    return false;
#endif
}

#ifndef MORVANE_WITH_MPI
std::unique_ptr<MpiSession> startMpi() {
    return nullptr;
}
#endif

uint64_t searchFingerprint(const Scenario& base, const SearchPlan& plan, const FitActuals& actuals,
                           std::optional<int64_t> top) {
    // FNV-1a over the texts and numbers that decide every row.
    uint64_t h = 1469598103934665603ull;
    const auto mix = [&h](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
    };
    const auto mixInt = [&mix](int64_t v) { mix(&v, sizeof v); };
    for (int i = 0; i < kInputCount; ++i) {
        const std::string& t = base.texts[static_cast<Input>(i)];
        // The length goes in before the bytes, so texts "ab","c" and "a","bc" hash differently.
        mixInt(static_cast<int64_t>(t.size()));
        mix(t.data(), t.size());
    }
    mixInt(base.startDate.serial());
    mixInt(base.geometricMean);
    mixInt(base.presetIndex);
    mixInt(plan.dayCount);
    for (int p = 0; p < kRangeCount; ++p) {
        mixInt(plan.start[static_cast<size_t>(p)]);
        mixInt(plan.end[static_cast<size_t>(p)]);
        mixInt(plan.divisor[static_cast<size_t>(p)]);
    }
    for (int64_t day = 0; day <= plan.dayCount; ++day) {
        const auto v = actuals.at(day);
        // A day with no actual mixes INT64_MIN, so it differs from a day whose actual is zero.
        mixInt(v ? *v : INT64_MIN);
    }
    // Without a top, 0 is mixed.
    mixInt(top.value_or(0));
    return h;
}

}  // namespace morvane
