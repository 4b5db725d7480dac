#pragma once

#include <QLocale>

#include "core/regional_format.h"

namespace morvane {

/// The regional format of a Qt locale (the C locale: day-first dates with "/" and a point).
RegionalFormat regionalFormatOf(const QLocale& locale);

}  // namespace morvane
