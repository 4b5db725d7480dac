#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace morvane {

/// The seventh root of the product of a window (0 when the product is 0). Throws Error
/// (kInvalidOperation) for a negative product.
double geometricSevenDayMean(std::span<const double, 7> window);

/// The 7-day mean of a window (oldest first): the sum over 7, or the seventh root of the
/// product (0 when the product is 0). Throws Error (kInvalidOperation) for a negative product.
inline double sevenDayMean(std::span<const double, 7> w, bool geometric) {
    if (geometric) return geometricSevenDayMean(w);
    // Pairwise rather than oldest to newest: three dependent steps instead of six on the hottest
    // path of the run; the results may differ only in the last digits.
    return (((w[0] + w[1]) + (w[2] + w[3])) + ((w[4] + w[5]) + w[6])) / 7;
}

/// Doubling or halving time from the day's new infections and the nine days before
/// (history[9] is the day, history[0] nine days before): T > 0 when growing beyond 1.7 times
/// within T days, -T when falling below 1/1.7 within T days (lags 2 to 9), 0 when neither.
int doublingTime(std::span<const int64_t, 10> history);

/// The last N values pushed, oldest first, always readable as one contiguous span.
template <typename T, size_t N>
class SlidingWindow {
public:
    /// Drops the oldest value and adds v as the newest.
    void push(T v) {
        m_buffer[m_next] = v;
        m_buffer[m_next + N] = v;
        m_next = m_next + 1 == N ? 0 : m_next + 1;
    }
    std::span<const T, N> values() const { return std::span<const T, N>(m_buffer.data() + m_next, N); }

private:
    // Each value is stored twice, N apart, so the window never has to be moved.
    std::array<T, 2 * N> m_buffer{};
    size_t m_next = 0;
};

}  // namespace morvane
