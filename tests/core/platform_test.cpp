/*
 * Tests the platform queries: physical memory, the memory budget derived from it, and the current
 * year. One test lowers the soft RLIMIT_AS to the present virtual size plus 512 MiB, reads the
 * budget, and puts the limit back before checking anything.
 */
#include "core/platform.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace morvane {
namespace {

// Gives this process's virtual size in bytes. The first field of /proc/self/statm counts pages and
// is multiplied by the page size; the result is 0 if the file can't be opened or read.
int64_t virtualSize() {
    long long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        if (std::fscanf(statm, "%lld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    return pages * sysconf(_SC_PAGE_SIZE);
}

TEST(Platform, MemoryBudgetIsAtMostHalfThePhysicalMemory) {
    const int64_t physical = physicalMemory();
    EXPECT_GT(physical, 0);
    const int64_t budget = memoryBudget();
    EXPECT_GE(budget, 0);
    EXPECT_LE(budget, physical / 2);
}

TEST(Platform, MemoryBudgetKeepsToTheAddressSpaceLimit) {
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // 512 << 20 = 536870912 bytes, or 512 MiB of room above what is mapped now.
    constexpr int64_t kRoom = int64_t{512} << 20;
    const int64_t used = virtualSize();
    ASSERT_GT(used, 0);
    const auto lowered = static_cast<rlim_t>(used + kRoom);
    // If the soft limit is already below used + kRoom, setting it to that sum would raise it
    // rather than lower it, so the test is skipped.
    if (saved.rlim_cur != RLIM_INFINITY && saved.rlim_cur < lowered) GTEST_SKIP() << "the limit is lower already";
    rlimit low = saved;
    low.rlim_cur = lowered;
    ASSERT_EQ(setrlimit(RLIMIT_AS, &low), 0);
    const int64_t budget = memoryBudget();
    // The saved limit is restored before any expectation runs, so a failing check does not leave
    // the process limited.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    EXPECT_GE(budget, 0);
    // What the process took since `used` was read only lowers the budget.
    EXPECT_LE(budget, kRoom);
}

TEST(Platform, CurrentYearIsWithinADayOfTheUniversalYear) {
    const auto now = std::chrono::system_clock::now();
    // Going 26 hours either way spans every civil time-zone offset from UTC. Whatever zone
    // currentYear reads in, its year then lies between these two.
    const int before = static_cast<int>(
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now - std::chrono::hours(26))}.year());
    const int after = static_cast<int>(
        std::chrono::year_month_day{std::chrono::floor<std::chrono::days>(now + std::chrono::hours(26))}.year());
    const int year = currentYear();
    EXPECT_GE(year, before);
    EXPECT_LE(year, after);
    // A year of 0 or some other small number would still pass the window checks above if the clock
    // were wrong, and this floor catches it.
    EXPECT_GE(year, 2024);
}

}  // namespace
}  // namespace morvane
