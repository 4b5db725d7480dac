#pragma once

#include "core/regional_format.h"

// The entry point of the regional formats module (morvane-regional.so), which the command-line
// tool loads on demand. Its name carries the layout of RegionalFormat it fills: a module of
// another build that fills another layout has another name, and is not used.
extern "C" {
/// The regional format of the locale `name` (null: the system's settings) into `out`. Returns 1
/// with it filled, 0 when no locale has that name, -1 when the lookup failed.
using MorvaneRegionalFormatEntry = int (*)(const char* name, morvane::RegionalFormat* out);
int morvane_regional_format_1(const char* name, morvane::RegionalFormat* out);
}

/// The entry point's name, as dlsym looks it up.
inline constexpr const char* kMorvaneRegionalEntry = "morvane_regional_format_1";
/// The module's file name, installed beside the full command-line tool.
inline constexpr const char* kMorvaneRegionalModule = "morvane-regional.so";
