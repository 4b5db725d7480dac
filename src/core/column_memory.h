#pragma once

// Memory for a table's columns. A large column (a provider file's 430,000 rows make columns of
// 3.4 MB) is mapped on its own, in pages the system may back with 2 MB pages: touching a fresh
// column then costs a few hundred page faults instead of tens of thousands, which is most of what
// an import or a load spends on a virtual machine. While a Reservation lives, large columns are
// carved from its one mapping, so that every column of a table sized at once (the null flags too)
// shares large pages. Small columns come from the usual heap.

#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace morvane {

namespace column_memory {

/// Blocks of at least this many bytes are mapped; smaller ones come from operator new.
inline constexpr std::size_t kLargeBlock = std::size_t{64} << 10;

void* allocate(std::size_t bytes);
void release(void* p, std::size_t bytes) noexcept;

/// The bytes a reservation takes for a block of `bytes` (whole pages for a mapped block).
std::size_t footprint(std::size_t bytes);

/// While one lives on a thread, columns resized on that thread leave their new cells of plain
/// types (numbers, null flags) unwritten, for a caller that writes every one of them itself.
class CellsLeftUnwritten {
public:
    CellsLeftUnwritten() : m_outer(t_active) { t_active = true; }
    ~CellsLeftUnwritten() { t_active = m_outer; }
    CellsLeftUnwritten(const CellsLeftUnwritten&) = delete;
    CellsLeftUnwritten& operator=(const CellsLeftUnwritten&) = delete;

    static bool active() noexcept { return t_active; }

private:
    static inline thread_local bool t_active = false;
    bool m_outer;
};

/// While it lives, large blocks allocated on any thread are carved from one mapping of `bytes`;
/// what is left of it at the end is given back. Only one reservation is active at a time: one
/// made while another is active reserves nothing.
class Reservation {
public:
    explicit Reservation(std::size_t bytes);
    ~Reservation();
    Reservation(const Reservation&) = delete;
    Reservation& operator=(const Reservation&) = delete;

private:
    bool m_active = false;
};

}  // namespace column_memory

/// The allocator of table columns (see column_memory).
template <class T>
struct ColumnAllocator {
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using is_always_equal = std::true_type;

    ColumnAllocator() noexcept = default;
    template <class U>
    ColumnAllocator(const ColumnAllocator<U>&) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(column_memory::allocate(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) noexcept { column_memory::release(p, n * sizeof(T)); }

    /// A new cell is zero, as in any vector, unless column_memory::CellsLeftUnwritten says that
    /// its writer comes next.
    template <class U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
        if constexpr (std::is_trivially_default_constructible_v<U>) {
            if (column_memory::CellsLeftUnwritten::active()) {
                ::new (static_cast<void*>(p)) U;
                return;
            }
        }
        ::new (static_cast<void*>(p)) U();
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }

    template <class U>
    bool operator==(const ColumnAllocator<U>&) const noexcept {
        return true;
    }
};

/// A column's cells.
template <class T>
using ColumnVector = std::vector<T, ColumnAllocator<T>>;

}  // namespace morvane
