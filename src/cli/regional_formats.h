#pragma once

#include <optional>
#include <string>

#include "core/regional_format.h"

// Where the command-line tool gets the regional formats of locales: from Qt, as the window does.
namespace morvane {

/// The format of `--locale NAME`, or of the system's settings without one. Throws UsageError for
/// a name that no locale has.
RegionalFormat regionalFormatFor(const std::optional<std::string>& locale);

}  // namespace morvane
