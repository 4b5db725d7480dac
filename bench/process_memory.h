// Memory figures of the benchmarks: of the benchmark process itself, and of one load in a child.
#pragma once

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace morvane::bench {

/// A line of /proc/self/status in MB ("VmHWM", "VmRSS").
inline double statusMB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t n = std::strlen(key);
    while (std::getline(status, line)) {
        if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
            return std::strtod(line.c_str() + n + 1, nullptr) / 1024.0;
    }
    return 0.0;
}

/// The growth of the peak resident memory over the resident memory before, in MB, of one call
/// of `load` in a child process.
inline double extraPeakMB(const std::function<void()>& load) {
    int fds[2];
    if (::pipe(fds) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        // Memory the parent freed must not be counted as free here: give it back, and start the
        // peak afresh from what remains.
        ::malloc_trim(0);
        std::ofstream("/proc/self/clear_refs") << "5";
        const double before = statusMB("VmRSS");
        load();
        const double extra = statusMB("VmHWM") - before;
        [[maybe_unused]] const ssize_t n = ::write(fds[1], &extra, sizeof extra);
        ::_exit(0);
    }
    ::close(fds[1]);
    double extra = -1;
    if (::read(fds[0], &extra, sizeof extra) != sizeof extra) extra = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return extra;
}

}  // namespace morvane::bench
