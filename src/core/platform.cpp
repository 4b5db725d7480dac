/*
 * Gathers the engine's Linux system queries: page and physical-memory sizes, a memory budget,
 * anonymous page mappings, a scoped redirect of standard error and the local year. The budget
 * starts at half the physical memory and is lowered by each resource or control-group limit minus
 * what the process already uses, never going below zero. Sizes the system does not report fall
 * back to fixed defaults.
 */
#include "platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <optional>

namespace morvane {

namespace {

/// The size of a memory page in bytes; 0 when the system does not say.
int64_t systemPageSize() {
    const long size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 when it cannot tell; that and 0 both become 0, which the callers treat as
    // unknown.
    return size > 0 ? size : 0;
}

/// A number from a one-line file of the system ("max" and unreadable files give nothing).
std::optional<int64_t> numberInFile(const char* path) {
    std::FILE* file = std::fopen(path, "re");
    if (!file) return std::nullopt;
    long long value = 0;
    const bool read = std::fscanf(file, "%lld", &value) == 1;
    std::fclose(file);
    // A file holding "max" fails the %lld scan, so an unlimited group gives nothing; zero and
    // negative values are dropped too.
    if (!read || value <= 0) return std::nullopt;
    return value;
}

}  // namespace

int64_t physicalMemory() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const int64_t page = systemPageSize();
    // Example: 2,097,152 pages of 4096 bytes give 8 GiB; when either count is unknown the result
    // is 2^32 bytes.
    return pages > 0 && page > 0 ? static_cast<int64_t>(pages) * page : int64_t{1} << 32;
}

int64_t memoryBudget() {
    const int64_t page = systemPageSize();
    int64_t budget = physicalMemory() / 2;
    // What the process holds now, as the limits count it.
    int64_t virtualSize = 0, dataSize = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "re")) {
        long long size = 0, resident = 0, shared = 0, text = 0, lib = 0, data = 0;
        // statm counts pages: the first field is the whole virtual size, the sixth the data and
        // stack, each scaled by the page size.
        if (std::fscanf(statm, "%lld %lld %lld %lld %lld %lld", &size, &resident, &shared, &text, &lib,
                        &data) == 6 &&
            page > 0) {
            virtualSize = size * page;
            dataSize = data * page;
        }
        std::fclose(statm);
    }
    const auto limitBy = [&budget](int resource, int64_t used) {
        rlimit limit{};
        if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
        // An infinite or unreadable limit leaves the budget as it is. Example: an 8 GiB
        // address-space limit with 3 GiB mapped caps the budget at 5 GiB.
        budget = std::min(budget, static_cast<int64_t>(limit.rlim_cur) - used);
    };
    limitBy(RLIMIT_AS, virtualSize);
    limitBy(RLIMIT_DATA, dataSize);
    // The group's current use is read only when its limit is a number; when it is unreadable the
    // whole limit counts as free.
    if (const auto groupLimit = numberInFile("/sys/fs/cgroup/memory.max"))
        budget = std::min(budget, *groupLimit - numberInFile("/sys/fs/cgroup/memory.current").value_or(0));
    return std::max<int64_t>(budget, 0);
}

std::size_t pageSize() {
    static const std::size_t size = [] {
        const int64_t page = systemPageSize();
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

void* mapMemory(std::size_t bytes) {
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void unmapMemory(void* p, std::size_t bytes) noexcept {
    ::munmap(p, bytes);
}

void adviseLargePages(void* p, std::size_t bytes) noexcept {
    ::madvise(p, bytes, MADV_HUGEPAGE);
}

StandardErrorSilenced::StandardErrorSilenced() {
    std::fflush(stderr);
    m_saved = ::dup(STDERR_FILENO);
    const int nowhere = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // If the dup or the open fails, standard error stays where it was; the flush first sends text
    // already buffered to the old target.
    if (m_saved >= 0 && nowhere >= 0) ::dup2(nowhere, STDERR_FILENO);
    if (nowhere >= 0) ::close(nowhere);
}

StandardErrorSilenced::~StandardErrorSilenced() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, STDERR_FILENO);
    ::close(m_saved);
}

int currentYear() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    // localtime_r fills a local struct, so concurrent calls share no static result.
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

}  // namespace morvane
