#pragma once

#include <cstddef>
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

/// The size of a memory page in bytes.
std::size_t pageSize();

/// `bytes` (whole pages) of fresh zeroed memory straight from the system; null when it has none.
void* mapMemory(std::size_t bytes);
/// Gives back [p, p + bytes) (whole pages) of memory from mapMemory.
void unmapMemory(void* p, std::size_t bytes) noexcept;
/// Asks for large pages for [p, p + bytes) of memory from mapMemory (advice only).
void adviseLargePages(void* p, std::size_t bytes) noexcept;

/// Keeps what is written to the process's standard error away while alive (a library's own
/// diagnostics, say); it goes back to where it went by the destructor.
class StandardErrorSilenced {
public:
    StandardErrorSilenced();
    StandardErrorSilenced(const StandardErrorSilenced&) = delete;
    StandardErrorSilenced& operator=(const StandardErrorSilenced&) = delete;
    ~StandardErrorSilenced();

private:
    int m_saved = -1;
};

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
