#pragma once

// Helpers shared by the fuzz targets: turning the fuzzer's bytes into the choices and texts a
// reader takes, and stopping loudly when a property every input must keep is broken.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "core/regional_format.h"

namespace morvane::fuzz {

/// Reads the bytes from the front: choice bytes first, the rest as text.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(reinterpret_cast<const char*>(data), size) {}

    /// One byte (0 when the input is used up).
    uint8_t byte() {
        if (m_data.empty()) return 0;
        const auto b = static_cast<uint8_t>(m_data.front());
        m_data.remove_prefix(1);
        return b;
    }
    /// Everything not read yet.
    std::string_view rest() const { return m_data; }
    /// The rest split at '\n' into exactly `count` texts (missing ones empty, the last takes the
    /// remainder with its line breaks).
    std::vector<std::string> lines(size_t count) const {
        std::vector<std::string> out(count);
        std::string_view text = m_data;
        for (size_t i = 0; i < count; ++i) {
            const size_t end = i + 1 == count ? std::string_view::npos : text.find('\n');
            out[i] = std::string(text.substr(0, end));
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
        return out;
    }

private:
    std::string_view m_data;
};

/// A regional format chosen by one byte: decimal separator, date separator and date order.
inline RegionalFormat formatFromByte(uint8_t b) {
    static constexpr char kDecimal[] = {'.', ','};
    static constexpr char kDateSep[] = {'/', '.', '-', ' '};
    RegionalFormat fmt;
    fmt.decimalSeparator = kDecimal[b & 1];
    fmt.dateSeparator = kDateSep[(b >> 1) & 3];
    fmt.dateOrder = static_cast<RegionalFormat::DateOrder>(((b >> 3) & 3) % 3);
    return fmt;
}

/// A file of this process in the temporary folder, for the readers that take a path. The files are
/// removed when the process ends normally (a replay run, or a fuzzing run that stops by itself).
inline std::string scratchPath(const char* name) {
    struct Scratch {
        std::vector<std::filesystem::path> paths;
        ~Scratch() {
            std::error_code ec;
            for (const std::filesystem::path& p : paths) std::filesystem::remove(p, ec);
        }
    };
    static Scratch scratch;
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("morvane-fuzz-" + std::to_string(::getpid()) + "-" + name);
    if (std::find(scratch.paths.begin(), scratch.paths.end(), path) == scratch.paths.end())
        scratch.paths.push_back(path);
    return path.string();
}

/// Stops the run with a message when a property that must hold for every input is broken.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "property broken: %s\n", what);
    std::abort();
}

}  // namespace morvane::fuzz
