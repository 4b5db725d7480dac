#pragma once

#include <exception>
#include <functional>
#include <mutex>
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

}  // namespace morvane::parallel
