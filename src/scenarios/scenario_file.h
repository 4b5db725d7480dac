#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/regional_format.h"
#include "model/scenario.h"

namespace morvane {

/// The INI section that holds a scenario.
inline constexpr std::string_view kScenarioSection = "Morvane";
/// The key of the start date (the user's short date form).
inline constexpr std::string_view kStartDateKey = "StartDate";
/// The key of the chart's "Show date" box ("1" or "0").
inline constexpr std::string_view kShowDateKey = "Show Date";

/// One key of a scenario file.
struct ScenarioKey {
    std::string_view name;
    std::optional<Input> input;    ///< nullopt for the start date and the "Show date" box
    std::string_view loadDefault;  ///< used when the key is absent, decimal point form
    /// An absent key leaves the input as it was (keys added after the first files were written).
    bool keepWhenAbsent = false;
};

/// The keys of a scenario file, in the order they are saved.
std::span<const ScenarioKey> scenarioKeys();

/// The input a scenario file key holds (names match regardless of case); nullopt for other
/// names and for the start date and "Show date" keys.
std::optional<Input> inputByScenarioKey(std::string_view key);

/// Writes the scenario into the file's "Morvane" section, keeping the file's other lines;
/// throws Error("Unable to write to <path>") on failure and then leaves the file as it was.
void saveScenarioFile(const std::string& path, const Scenario& s, const RegionalFormat& fmt);

/// Reads the scenario keys of a file into s (absent keys give their defaults, except the unknowns'
/// R multiplier and the days to run, which keep their values; inputs the file does not carry are
/// kept) and selects the user scenario. Any text loads, in UTF-8 (with or
/// without a byte-order mark) or UTF-16 with a mark, with any line ends (a missing or unreadable
/// file, or one without the scenario's section, gives the defaults). A file that is no text
/// within IniFile::kLimits, a folder, a device or a pipe is refused with Error("The file '<path>'
/// is not a scenario file: <reason>") ("it holds binary data", "line 3 is longer than 8192
/// bytes", "it is larger than 16 MiB", "it is a folder", "it is not a regular file") and s is
/// left as it was.
void loadScenarioFile(const std::string& path, Scenario& s, const RegionalFormat& fmt, int currentYear);

}  // namespace morvane
