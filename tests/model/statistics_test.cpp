#include "model/statistics.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/error.h"

namespace morvane {
namespace {

TEST(StatisticsTest, DoublingAndHalvingTimes) {
    struct Case {
        std::array<int64_t, 10> history;  // oldest first, the day last
        int expected;
    };
    const Case cases[] = {
        {{10, 11, 12, 13, 14, 15, 16, 17, 18, 20}, 8},          // 20/11 > 1.7, 20/12 <= 1.7
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 18}, 1},          // 18/10 > 1.7 at lag 1
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 17}, 0},          // exactly 1.7 is not growth enough
        {{0, 11, 12, 13, 14, 15, 16, 17, 18, 20}, 0},           // nine days back counts too
        {{10, 11, 12, 13, 14, 0, 16, 17, 18, 20}, 0},           // a zero among the nine earlier days
        {{20, 19, 18, 17, 16, 15, 14, 13, 12, 11}, -8},         // 11/19 < 1/1.7 < 11/18
        {{30, 30, 30, 30, 30, 30, 30, 30, 10, 5}, -2},          // lag 1 is not tested when falling
        {{30, 30, 30, 30, 30, 30, 30, 30, 30, 30}, 0},          // flat
        {{10, 10, 10, 10, 10, 10, 10, 10, 10, 0}, -2},          // the day itself may be 0
        {{17, 17, 17, 17, 17, 17, 17, 17, 17, 10}, 0},          // exactly 1/1.7 is not a halving
        {{3000000000000000000, 1, 1, 1, 1, 1, 1, 1, 1, 2}, 1},  // large counts do not overflow
        {{1, 1, 1, 1, 1, 1, 1, 1, 1, 3000000000000000000}, 1},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(doublingTime(cases[i].history), cases[i].expected) << i;
}

TEST(StatisticsTest, SevenDayMeans) {
    EXPECT_DOUBLE_EQ(sevenDayMean(std::array<double, 7>{0, 0, 0, 0, 0, 0, 7.0}, false), 1.0);
    EXPECT_DOUBLE_EQ(sevenDayMean(std::array<double, 7>{0, 0, 0, 0, 0, 7.0, 3.5}, false), 1.5);
    EXPECT_DOUBLE_EQ(sevenDayMean(std::array<double, 7>{0, 1, 1, 1, 1, 1, 1}, true), 0.0);
    EXPECT_NEAR(sevenDayMean(std::array<double, 7>{2, 2, 2, 2, 2, 2, 2}, true), 2.0, 1e-12);
    EXPECT_NEAR(sevenDayMean(std::array<double, 7>{-1, -1, 1, 1, 1, 1, 1}, true), 1.0,
                1e-12);  // an even count of negatives
    EXPECT_THROW(sevenDayMean(std::array<double, 7>{-1, 1, 1, 1, 1, 1, 1}, true), Error);
}

TEST(StatisticsTest, SlidingWindowKeepsTheLastValuesOldestFirst) {
    SlidingWindow<int64_t, 3> w;
    EXPECT_EQ(std::vector<int64_t>(w.values().begin(), w.values().end()), (std::vector<int64_t>{0, 0, 0}));
    for (int64_t v = 1; v <= 7; ++v) w.push(v);
    EXPECT_EQ(std::vector<int64_t>(w.values().begin(), w.values().end()), (std::vector<int64_t>{5, 6, 7}));
}

}  // namespace
}  // namespace morvane
