#include "core/column_memory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <string>
#include <thread>
#include <utility>

namespace morvane {
namespace {

// Columns grow from the heap into mapped blocks and back, keeping every cell.
TEST(ColumnMemory, CellsSurviveGrowthMovesAndShrinkingAcrossTheLargeBlockSize) {
    ColumnVector<double> real;
    ColumnVector<std::string> text;
    const size_t rows = 3 * column_memory::kLargeBlock / sizeof(double) + 7;
    for (size_t r = 0; r < rows; ++r) {
        real.push_back(static_cast<double>(r) * 0.5);
        text.push_back("row " + std::to_string(r) + " of a text long enough to leave the string's own room");
    }
    ColumnVector<double> moved = std::move(real);
    ColumnVector<double> copied = moved;
    copied.resize(10);
    copied.shrink_to_fit();
    moved.resize(rows * 2, -1.0);
    for (size_t r = 0; r < rows; ++r) ASSERT_EQ(moved[r], static_cast<double>(r) * 0.5) << r;
    EXPECT_EQ(moved.back(), -1.0);
    EXPECT_EQ(copied[9], 4.5);
    EXPECT_EQ(text[rows - 1], "row " + std::to_string(rows - 1) + " of a text long enough to leave the string's own room");
    text.erase(text.begin(), text.begin() + static_cast<ptrdiff_t>(rows / 2));
    text.shrink_to_fit();
    EXPECT_EQ(text.front(), "row " + std::to_string(rows / 2) + " of a text long enough to leave the string's own room");
}

// Two threads sizing columns under one reservation get blocks that do not overlap; blocks beyond
// its room, blocks of a second reservation made meanwhile and blocks freed after it ended all serve.
TEST(ColumnMemory, AReservationHandsOutSeparateBlocksToThreadsAndOutlivesNone) {
    const size_t cells = column_memory::kLargeBlock;  // 64 KiB of bytes, 512 KiB of doubles
    ColumnVector<double> left[4], right[4];
    ColumnVector<uint8_t> beyond;
    {
        column_memory::Reservation reservation(8 * column_memory::footprint(cells * sizeof(double)));
        column_memory::Reservation nested(column_memory::footprint(cells));
        const auto fill = [cells](ColumnVector<double>* columns, double base) {
            for (int k = 0; k < 4; ++k) columns[k].assign(cells, base + k);
        };
        std::thread other(fill, right, 100.0);
        fill(left, 0.0);
        other.join();
        beyond.assign(4 * cells, 7);  // more than is left
    }
    std::pair<const char*, const char*> spans[8];
    for (int k = 0; k < 4; ++k) {
        for (const auto* c : {&left[k], &right[k]}) {
            EXPECT_TRUE(std::all_of(c->begin(), c->end(), [&](double v) { return v == c->front(); }));
        }
        EXPECT_EQ(left[k].front(), k);
        EXPECT_EQ(right[k].front(), 100.0 + k);
        spans[2 * k] = {reinterpret_cast<const char*>(left[k].data()),
                        reinterpret_cast<const char*>(left[k].data() + cells)};
        spans[2 * k + 1] = {reinterpret_cast<const char*>(right[k].data()),
                            reinterpret_cast<const char*>(right[k].data() + cells)};
    }
    std::sort(std::begin(spans), std::end(spans));
    for (int k = 0; k + 1 < 8; ++k) EXPECT_LE(spans[k].second, spans[k + 1].first);
    EXPECT_EQ(std::accumulate(beyond.begin(), beyond.end(), size_t{0}), 7 * beyond.size());
    left[0] = ColumnVector<double>();  // freed after the reservation ended
    left[1].resize(3 * cells, 9.0);    // grown out of it
    EXPECT_EQ(left[1][cells - 1], 1.0);
    EXPECT_EQ(left[1][cells], 9.0);
}

}  // namespace
}  // namespace morvane
