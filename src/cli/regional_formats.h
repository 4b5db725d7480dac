#pragma once

#include <optional>
#include <string>

#include "core/regional_format.h"

// Where the command-line tool gets the regional formats of locales. The C locale's needs no
// lookup. Any other, and the system's settings, come from Qt: linked in where a program installs
// the lookup (the full tool, the tests), else from the regional formats module that morvane-cli
// loads from beside the full tool when a command first needs it, so that the commands run with
// `--locale C`, or on a machine whose locale variables all name the C locale, start without Qt
// Core.
namespace morvane {

/// The regional format of the locale `name` ("en_AU"; null: the system's settings); nothing when
/// no locale has that name.
using RegionalLookup = std::optional<RegionalFormat> (*)(const char* name);

/// Makes `lookup` the one every later call uses (null: the module again).
void setRegionalLookup(RegionalLookup lookup);

/// The format of `--locale NAME`, or of the system's settings without one. Throws UsageError for
/// a name that no locale has, and Error when the module is needed and cannot be loaded.
RegionalFormat regionalFormatFor(const std::optional<std::string>& locale);

}  // namespace morvane
