#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace morvane {
namespace {

TEST(ParallelTest, EveryWorkerRunsOnceWhateverTheCount) {
    for (int workers : {0, 1, 2, 7}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(std::max(workers, 1)));
        parallel::forEachWorker(workers, [&](int w) { ++runs[static_cast<size_t>(w)]; });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << workers << " workers";
    }
}

TEST(ParallelTest, AnExceptionOnAnyWorkerReachesTheCallerAfterAllHaveEnded) {
    for (int thrower : {0, 1, 3}) {
        std::atomic<int> ended{0};
        try {
            parallel::forEachWorker(4, [&](int w) {
                if (w == thrower) throw std::runtime_error("worker " + std::to_string(w));
                ++ended;
            });
            ADD_FAILURE() << "nothing thrown";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "worker " + std::to_string(thrower));
        }
        EXPECT_EQ(ended.load(), 3);
    }
}

TEST(ParallelTest, AWorkerThrowsAtJoinWhatItsThreadThrew) {
    parallel::Worker worker([] { throw std::logic_error("on the worker"); });
    EXPECT_THROW(worker.join(), std::logic_error);
    EXPECT_FALSE(worker.running());

    int value = 0;
    {
        parallel::Worker quiet([&] { value = 42; });
    }  // joined by the destructor
    EXPECT_EQ(value, 42);
}

}  // namespace
}  // namespace morvane
