#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/table.h"

namespace morvane::test {

inline std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

inline std::string dataFile(const char* name) {
    return std::string(MORVANE_GLOBAL_DATA) + "/" + name;
}

/// The lines of a text (without line ends).
inline std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string::npos) eol = text.size();
        out.push_back(text.substr(pos, eol - pos));
        pos = eol + 1;
    }
    return out;
}

/// A fresh folder for one test, removed at the end.
class TempDir {
public:
    TempDir() {
        static int counter = 0;
        m_path = std::filesystem::temp_directory_path() /
                 ("morvane-global-test-" + std::to_string(::getpid()) + "-" + std::to_string(++counter));
        std::filesystem::create_directories(m_path);
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

/// Every row of a table (its whole order, ignoring any range) as values.
inline std::vector<std::vector<Value>> allRows(Table& t) {
    t.cancelRange();
    std::vector<std::vector<Value>> rows;
    for (int p = 0; p < t.rowCount(); ++p) {
        std::vector<Value> row;
        for (int f = 0; f < t.fieldCount(); ++f) row.push_back(t.valueAt(p, f));
        rows.push_back(std::move(row));
    }
    return rows;
}

/// The cells of a CSV line split at every comma (no quoting).
inline std::vector<std::string> commaSplit(const std::string& line) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (true) {
        const size_t c = line.find(',', pos);
        out.push_back(line.substr(pos, c == std::string::npos ? std::string::npos : c - pos));
        if (c == std::string::npos) break;
        pos = c + 1;
    }
    return out;
}

}  // namespace morvane::test
