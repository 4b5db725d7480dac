#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace morvane::parallel {

// The one place where the engine and the window start threads. Every thread started here is
// joined before the function that started it returns (or by the owner's destructor), and an
// exception thrown on a thread is carried back to the caller instead of ending the program.

/// The number of threads the computer runs at once (at least 1).
int hardwareThreads();

/// Collects the first exception thrown by any of several threads.
class FirstError {
public:
    /// Runs `body`, keeping what it throws if nothing was kept before. Returns true when it threw.
    template <class Body>
    bool capture(Body&& body) noexcept {
        try {
            std::forward<Body>(body)();
            return false;
        } catch (...) {
            keep(std::current_exception());
            return true;
        }
    }
    void keep(std::exception_ptr error) noexcept {
        std::lock_guard lock(m_mutex);
        if (!m_error) m_error = std::move(error);
    }
    bool failed() const noexcept {
        std::lock_guard lock(m_mutex);
        return static_cast<bool>(m_error);
    }
    /// Throws the kept exception, if any.
    void rethrow() {
        std::exception_ptr error;
        {
            std::lock_guard lock(m_mutex);
            error = std::exchange(m_error, nullptr);
        }
        if (error) std::rethrow_exception(error);
    }

private:
    mutable std::mutex m_mutex;
    std::exception_ptr m_error;
};

/// One thread that runs a function, joined by `join()` or at the latest by the destructor.
/// What the function throws is kept and thrown again by `join()`. When no thread can be
/// started, the function runs on the caller's thread inside `join()`, so that nothing is lost.
class Worker {
public:
    Worker() = default;
    explicit Worker(std::function<void()> body) { start(std::move(body)); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;
    ~Worker() {
        if (m_thread.joinable()) m_thread.join();
    }

    /// Starts `body` on a new thread. The worker must not be running.
    void start(std::function<void()> body) {
        m_body = std::move(body);
        try {
            m_thread = std::thread([this] { m_error.capture(m_body); });
        } catch (const std::system_error&) {
            m_deferred = true;  // run by join()
        }
    }
    bool running() const { return m_thread.joinable() || m_deferred; }
    /// True when no thread could be started: the function waits for `join()`.
    bool deferred() const { return m_deferred; }
    /// Waits for the function to end and throws what it threw.
    void join() {
        if (m_thread.joinable()) m_thread.join();
        if (m_deferred) {
            m_deferred = false;
            m_error.capture(m_body);
        }
        m_error.rethrow();
    }
    /// Waits for the function to end; what it threw is dropped. For owners shutting down.
    void joinQuietly() noexcept {
        if (m_thread.joinable()) m_thread.join();
        m_deferred = false;
    }

private:
    std::function<void()> m_body;
    FirstError m_error;
    std::thread m_thread;
    bool m_deferred = false;
};

/// Runs `body(worker)` for worker = 0 .. workers-1, each on a thread of its own (worker 0 on the
/// calling thread), and returns when all have ended. The first exception thrown is thrown
/// again here, after every worker has ended. A worker whose thread cannot be started runs on
/// the calling thread after worker 0, so results never depend on how many threads started.
template <class Body>
void forEachWorker(int workers, Body&& body) {
    if (workers <= 1) {
        body(0);
        return;
    }
    FirstError error;
    std::vector<std::thread> threads;
    std::vector<int> leftOver;
    threads.reserve(static_cast<size_t>(workers - 1));
    for (int w = 1; w < workers; ++w) {
        try {
            threads.emplace_back([&error, &body, w] { error.capture([&] { body(w); }); });
        } catch (const std::system_error&) {
            leftOver.push_back(w);
        }
    }
    error.capture([&] { body(0); });
    for (int w : leftOver) error.capture([&] { body(w); });
    for (std::thread& t : threads) t.join();
    error.rethrow();
}

/// Runs `first` and `second` side by side (`first` on the calling thread) and returns when both
/// have ended; the first exception is thrown again.
template <class First, class Second>
void both(First&& first, Second&& second) {
    forEachWorker(2, [&](int w) {
        if (w == 0)
            first();
        else
            second();
    });
}

/// Threads that run `body(worker)` for worker = 0 .. workers-1 in the background (none on the
/// caller), joined by `join()` or at the latest by the destructor. What a worker throws first is
/// thrown again by `join()`. A worker whose thread cannot be started runs on the caller's thread
/// inside `join()`.
class Team {
public:
    Team(int workers, std::function<void(int)> body) : m_body(std::move(body)) {
        m_threads.reserve(static_cast<size_t>(std::max(workers, 0)));
        for (int w = 0; w < workers; ++w) {
            ++m_running;
            try {
                m_threads.emplace_back([this, w] {
                    m_error.capture([&] { m_body(w); });
                    --m_running;
                });
            } catch (const std::system_error&) {
                --m_running;
                m_deferred.push_back(w);
            }
        }
    }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
    ~Team() { joinQuietly(); }

    /// The workers whose threads started and have not yet ended.
    int running() const { return m_running.load(); }
    /// How many threads started.
    int started() const { return static_cast<int>(m_threads.size()); }
    /// Waits for every worker (running those that had no thread) and throws what one threw first.
    void join() {
        for (std::thread& t : m_threads)
            if (t.joinable()) t.join();
        for (const int w : std::exchange(m_deferred, {})) m_error.capture([&] { m_body(w); });
        m_error.rethrow();
    }
    /// Waits for the threads; what they threw is dropped and workers that had no thread never run.
    /// For owners shutting down.
    void joinQuietly() noexcept {
        for (std::thread& t : m_threads)
            if (t.joinable()) t.join();
        m_deferred.clear();
    }

private:
    std::function<void(int)> m_body;
    FirstError m_error;
    std::atomic<int> m_running{0};
    std::vector<int> m_deferred;
    std::vector<std::thread> m_threads;
};

/// Items 0 .. count-1 made by background workers in order of their numbers and taken by the caller
/// in that order: each is made into a ring of `ring` slots, never more than the ring ahead of the
/// item the caller takes next, so that the caller can consume them (write them, hand them on) while
/// the workers make the next ones. `make(index, item, worker, stopping)` fills an item (worker:
/// 0 .. workers-1, for state of its own; stopping: set once the workers are to stop, for a long item
/// to look at) and returns false when no item after it is needed. What a worker throws is thrown by
/// `take`, once every worker has stopped, for the first item that will not come. When no thread can
/// be started, `take` makes the item itself, so that the items never depend on how many workers ran.
template <class Item>
class Ordered {
public:
    using Make =
        std::function<bool(int64_t index, Item& item, int worker, const std::atomic<bool>& stopping)>;

    /// `wakeAfter`: the slots filled that wake a waiting caller (it is also woken by an item that
    /// ends the run, and for every item once none is left to hand out); 1 wakes it for each item.
    Ordered(int workers, int64_t count, size_t ring, Make make, size_t wakeAfter = 1)
        : m_count(count),
          m_make(std::move(make)),
          m_slots(std::max<size_t>(ring, 1)),
          m_filled(m_slots.size(), 0),
          m_wakeAfter(std::clamp<size_t>(wakeAfter, 1, m_slots.size())),
          m_team(workers, [this](int w) { work(w); }) {}
    Ordered(const Ordered&) = delete;
    Ordered& operator=(const Ordered&) = delete;
    ~Ordered() { stopQuietly(); }

    /// Waits up to `timeout` for item `index` (the next one due); true with it swapped into `out`.
    bool take(int64_t index, Item& out, std::chrono::steady_clock::duration timeout) {
        if (m_team.started() == 0) {
            m_make(index, out, 0, m_stop);
            return true;
        }
        const size_t slot = slotOf(index);
        std::unique_lock lock(m_mutex);
        if (!m_ready.wait_for(lock, timeout, [&] { return m_filled[slot] != 0 || m_error.failed(); }))
            return false;
        if (!m_filled[slot]) {
            // A worker failed: the items before it have come, this one never will.
            lock.unlock();
            stop();  // throws what the worker threw
        }
        std::swap(out, m_slots[slot]);
        m_filled[slot] = 0;
        --m_filledCount;
        m_taken = index + 1;
        lock.unlock();
        m_space.notify_all();
        return true;
    }
    /// Waits for item `index` (the next one due) and swaps it into `out`.
    void take(int64_t index, Item& out) {
        while (!take(index, out, std::chrono::hours(1))) {
        }
    }

    /// Hands out no more items and waits for the workers to leave theirs; throws what one threw.
    void stop() {
        halt();
        m_team.join();
        m_error.rethrow();
    }

    /// After `stop`: takes item `index` if it was made.
    bool takeMade(int64_t index, Item& out) {
        const size_t slot = slotOf(index);
        if (!m_filled[slot]) return false;
        std::swap(out, m_slots[slot]);
        m_filled[slot] = 0;
        --m_filledCount;
        return true;
    }

private:
    size_t slotOf(int64_t index) const {
        return static_cast<size_t>(index % static_cast<int64_t>(m_slots.size()));
    }

    void halt() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_space.notify_all();
    }

    void stopQuietly() noexcept {
        halt();
        m_team.joinQuietly();
    }

    void work(int worker) {
        Item local{};
        const int64_t ring = static_cast<int64_t>(m_slots.size());
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_space.wait(lock, [&] {
                return m_stop || m_next >= m_count || m_next > m_stopAfter || m_next < m_taken + ring;
            });
            if (m_stop || m_next >= m_count || m_next > m_stopAfter) return;
            const int64_t index = m_next++;
            lock.unlock();
            bool more = true;
            if (m_error.capture([&] { more = m_make(index, local, worker, m_stop); })) {
                // The caller hears of it at once; the other workers stop.
                lock.lock();
                m_stop = true;
                m_space.notify_all();
                m_ready.notify_all();
                return;
            }
            lock.lock();
            const size_t slot = slotOf(index);
            std::swap(m_slots[slot], local);
            m_filled[slot] = 1;
            ++m_filledCount;
            if (!more) m_stopAfter = std::min(m_stopAfter, index);
            if (!more || m_filledCount >= m_wakeAfter || m_next >= m_count || m_next > m_stopAfter)
                m_ready.notify_one();
        }
    }

    const int64_t m_count;
    const Make m_make;
    std::vector<Item> m_slots;
    std::vector<char> m_filled;
    const size_t m_wakeAfter;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_space;
    FirstError m_error;
    int64_t m_next = 0;        ///< the next item to hand out
    int64_t m_taken = 0;       ///< items the caller has taken
    size_t m_filledCount = 0;  ///< slots filled and not yet taken
    int64_t m_stopAfter = std::numeric_limits<int64_t>::max();
    std::atomic<bool> m_stop{false};
    Team m_team;  ///< last: its threads start once everything they use is built
};

}  // namespace morvane::parallel
