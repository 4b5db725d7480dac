#pragma once

#include "core/regional_format.h"

#include <QLocale>

namespace morvane {

/// The regional format of a Qt locale (the C locale: day-first dates with "/" and a point).
RegionalFormat regionalFormatOf(const QLocale& locale);

}  // namespace morvane
