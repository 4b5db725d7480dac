#pragma once

#include <cstdint>
#include <optional>

namespace morvane {

// What the engine asks of the operating system, gathered in one place (file access is in
// file_io.h).

/// The computer's physical memory in bytes; 4 GiB when the system does not say.
int64_t physicalMemory();

/// The memory this process may still take, in bytes: half of the computer's physical memory,
/// and no more than what its address-space and data limits and its control group's limit leave.
int64_t memoryBudget();

/// The current year of the local calendar.
int currentYear();

/// a + b, or nothing when the sum leaves the 64-bit range.
inline std::optional<int64_t> checkedAdd(int64_t a, int64_t b) {
    int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
    return sum;
}

/// a * b, or nothing when the product leaves the 64-bit range.
inline std::optional<int64_t> checkedMultiply(int64_t a, int64_t b) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) return std::nullopt;
    return product;
}

}  // namespace morvane
