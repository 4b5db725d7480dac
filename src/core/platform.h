#pragma once

#include <cstdint>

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

}  // namespace morvane
