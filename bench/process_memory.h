// Memory figures of the benchmark process itself.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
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

}  // namespace morvane::bench
