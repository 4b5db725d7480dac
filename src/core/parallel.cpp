/*
 * Counts the threads the hardware runs at once; an unknown count (reported as 0) gives 1.
 */
#include "parallel.h"

#include <algorithm>

namespace morvane::parallel {

int hardwareThreads() {
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace morvane::parallel
