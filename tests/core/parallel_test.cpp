/*
 * Tests the parallel helpers. forEachWorker runs a callable once per worker index and hands a
 * worker's exception back only after every worker has ended. Worker and Team run work in the
 * background and rethrow at join. Ordered makes numbered items on workers and hands them to the
 * caller in number order through a ring of bounded size. The callables may run on other threads,
 * so every count they keep is an atomic that the calling thread reads back once the helper has
 * returned.
 */
#include "core/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace morvane {
namespace {

TEST(ParallelTest, EveryWorkerRunsOnceWhateverTheCount) {
    // The counts include 0, so the vector is sized max(workers, 1). Every slot must then be hit
    // exactly once, which means a count of 0 still runs the callable for index 0.
    for (int workers : {0, 1, 2, 7}) {
        std::vector<std::atomic<int>> runs(static_cast<size_t>(std::max(workers, 1)));
        // The counters are atomics because workers may increment their slots at the same time.
        parallel::forEachWorker(workers, [&](int w) { ++runs[static_cast<size_t>(w)]; });
        for (const auto& r : runs) EXPECT_EQ(r.load(), 1) << workers << " workers";
    }
}

TEST(ParallelTest, AnExceptionOnAnyWorkerReachesTheCallerAfterAllHaveEnded) {
    // The thrower is the first, a middle and the last index of four, so the rethrow does not
    // depend on which worker fails.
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
        // Three of four workers counted their end, so the failing one did not cut the others
        // short, and forEachWorker returned only after they had finished.
        EXPECT_EQ(ended.load(), 3);
    }
}

TEST(ParallelTest, AWorkerThrowsAtJoinWhatItsThreadThrew) {
    parallel::Worker worker([] { throw std::logic_error("on the worker"); });
    // The exception thrown inside the thread's function comes out of join with its own type.
    EXPECT_THROW(worker.join(), std::logic_error);
    // After join has rethrown, the worker no longer counts as running.
    EXPECT_FALSE(worker.running());

    int value = 0;
    {
        // join is never called here, so the destructor must wait for the thread, or value could
        // still be 0 when it is read.
        parallel::Worker quiet([&] { value = 42; });
    }  // joined by the destructor
    EXPECT_EQ(value, 42);
}

TEST(ParallelTest, ATeamRunsEveryWorkerInTheBackgroundAndThrowsAtJoin) {
    std::vector<std::atomic<int>> runs(3);
    // Worker 2 throws after it counts, so all three counters reach 1 even though join throws.
    parallel::Team team(3, [&](int w) {
        ++runs[static_cast<size_t>(w)];
        if (w == 2) throw std::runtime_error("worker 2");
    });
    EXPECT_THROW(team.join(), std::runtime_error);
    // running() counts the workers still going, and it is 0 once join has returned or thrown.
    EXPECT_EQ(team.running(), 0);
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
}

// Items are taken in order of their numbers and are the same whatever the count of workers and the
// size of the ring (smaller than the count of items, so that the workers wait for the caller).
TEST(ParallelTest, OrderedItemsComeInOrderWhateverTheWorkers) {
    for (int workers : {0, 1, 2, 5}) {
        for (size_t ring : {1, 3, 64}) {
            // The arguments are the worker count, the item count, the ring size and a maker. The
            // maker fills out for item i and returns true while more items follow; its two further
            // parameters are ignored here.
            parallel::Ordered<std::string> items(workers, 40, ring,
                                                 [](int64_t i, std::string& out, int, const auto&) {
                                                     out = std::to_string(i * i);
                                                     return true;
                                                 });
            std::string item;
            for (int64_t i = 0; i < 40; ++i) {
                // Items are taken by number, 0 to 39 in turn, and each must hold the square made
                // for its own number.
                items.take(i, item);
                EXPECT_EQ(item, std::to_string(i * i)) << workers << " workers, ring " << ring;
            }
        }
    }
}

TEST(ParallelTest, OrderedItemsEndWithTheOneThatSaysSoAndCarryAWorkersException) {
    std::atomic<int> made{0};
    // One worker and a ring of 1000 leave the maker's own false at item 5 as the only thing that
    // stops it.
    parallel::Ordered<int64_t> items(1, 1000, 1000, [&](int64_t i, int64_t& out, int, const auto&) {
        out = i;
        ++made;
        // Returning false makes item 5 the last one. It is still delivered, but no item after it
        // is made.
        return i != 5;
    });
    int64_t item = 0;
    for (int64_t i = 0; i <= 5; ++i) {
        items.take(i, item);
        EXPECT_EQ(item, i);
    }
    // Item 6 is never made, so take with a 50 ms timeout returns false instead of waiting forever.
    EXPECT_FALSE(items.take(6, item, std::chrono::milliseconds(50)));
    // stop ends the workers before made is read, so the count can no longer grow.
    items.stop();
    // Exactly six items were made (0 to 5), not the 1000 the ring had room for.
    EXPECT_EQ(made.load(), 6);

    // Two workers and a ring of 4: item 3 throws on whichever worker makes it.
    parallel::Ordered<int> failing(2, 100, 4, [](int64_t i, int& out, int, const auto&) {
        if (i == 3) throw std::runtime_error("item 3");
        out = static_cast<int>(i);
        return true;
    });
    int last = -1;
    try {
        // The take of item 3 rethrows the maker's exception, after takes 0 to 2 returned normally.
        for (int64_t i = 0; i < 100; ++i) failing.take(i, last);
        ADD_FAILURE() << "nothing thrown";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "item 3");
        EXPECT_EQ(last, 2);  // the items before it came
    }
}

}  // namespace
}  // namespace morvane
