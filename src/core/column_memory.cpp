#include "core/column_memory.h"

#include <cstdint>
#include <mutex>

#include "core/platform.h"

namespace morvane::column_memory {

namespace {

// The address sanitizer sees only the heap: under it every block comes from operator new (GCC
// names it __SANITIZE_ADDRESS__, clang by __has_feature).
#if defined(__has_feature)
#define MORVANE_HAS_FEATURE(x) __has_feature(x)
#else
#define MORVANE_HAS_FEATURE(x) 0
#endif
#if defined(__SANITIZE_ADDRESS__) || MORVANE_HAS_FEATURE(address_sanitizer)
constexpr bool kMapLargeBlocks = false;
#else
constexpr bool kMapLargeBlocks = true;
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t roundUp(std::size_t bytes, std::size_t unit) {
    return (bytes + unit - 1) / unit * unit;
}

bool isMapped(std::size_t bytes) {
    return kMapLargeBlocks && bytes >= kLargeBlock;
}

/// `bytes` (whole pages) of fresh memory, starting on a large-page boundary when it spans one,
/// marked for large pages; null when the system has none to give.
char* mapFresh(std::size_t bytes) {
    const std::size_t extra = bytes >= kHugePage ? kHugePage - pageSize() : 0;
    void* mapped = mapMemory(bytes + extra);
    if (!mapped) return nullptr;
    char* start = static_cast<char*>(mapped);
    if (extra > 0) {
        char* aligned = reinterpret_cast<char*>(roundUp(reinterpret_cast<std::uintptr_t>(start), kHugePage));
        if (aligned > start) unmapMemory(start, static_cast<std::size_t>(aligned - start));
        const std::size_t tail = static_cast<std::size_t>(start + bytes + extra - (aligned + bytes));
        if (tail > 0) unmapMemory(aligned + bytes, tail);
        start = aligned;
    }
    // Advice only: where the system keeps no large pages the block still serves.
    adviseLargePages(start, bytes);
    return start;
}

/// The active reservation, if any (end is null when there is none): [next, end) is still free.
struct Region {
    std::mutex lock;
    char* next = nullptr;
    char* end = nullptr;
};

Region& region() {
    static Region r;
    return r;
}

}  // namespace

std::size_t footprint(std::size_t bytes) {
    return isMapped(bytes) ? roundUp(bytes, pageSize()) : 0;
}

void* allocate(std::size_t bytes) {
    if (!isMapped(bytes)) return ::operator new(bytes);
    const std::size_t size = roundUp(bytes, pageSize());
    {
        Region& r = region();
        std::lock_guard guard(r.lock);
        if (static_cast<std::size_t>(r.end - r.next) >= size) {
            char* block = r.next;
            r.next += size;
            return block;
        }
    }
    char* block = mapFresh(size);
    if (!block) throw std::bad_alloc();
    return block;
}

void release(void* p, std::size_t bytes) noexcept {
    if (!p) return;
    if (!isMapped(bytes)) {
        ::operator delete(p);
        return;
    }
    unmapMemory(p, roundUp(bytes, pageSize()));
}

Reservation::Reservation(std::size_t bytes) {
    if (!kMapLargeBlocks || bytes == 0) return;
    Region& r = region();
    std::lock_guard guard(r.lock);
    if (r.end) return;
    const std::size_t size = roundUp(bytes, pageSize());
    char* block = mapFresh(size);
    if (!block) return;  // the blocks are then mapped one by one
    r.next = block;
    r.end = block + size;
    m_active = true;
}

Reservation::~Reservation() {
    if (!m_active) return;
    Region& r = region();
    std::lock_guard guard(r.lock);
    if (r.end > r.next) unmapMemory(r.next, static_cast<std::size_t>(r.end - r.next));
    r.next = r.end = nullptr;
}

}  // namespace morvane::column_memory
