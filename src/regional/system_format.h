#pragma once

#include <QLocale>
#include <optional>

#include "core/regional_format.h"

namespace morvane {

/// The regional format of a Qt locale (the C locale: day-first dates with "/" and a point).
RegionalFormat regionalFormatOf(const QLocale& locale);

/// The regional format of the locale named `name` ("en_AU"), or of the system's settings when
/// `name` is null; nothing when no locale has that name ("C" and "POSIX" name the C locale).
std::optional<RegionalFormat> regionalFormatNamed(const char* name);

}  // namespace morvane
