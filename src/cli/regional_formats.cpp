/*
 * Turns the --locale option into a RegionalFormat, answering C and POSIX itself and asking
 * regionalFormatNamed otherwise; an unknown name becomes a usage error.
 */
#include "regional_formats.h"

#include "regional/system_format.h"
#include "usage_error.h"

namespace morvane {

RegionalFormat regionalFormatFor(const std::optional<std::string>& locale) {
    if (locale && (*locale == "C" || *locale == "POSIX")) return RegionalFormat::c();
    const std::optional<RegionalFormat> fmt = regionalFormatNamed(locale ? locale->c_str() : nullptr);
    if (!fmt)
        throw UsageError{"--locale: no regional format named " + locale.value_or("") +
                         " (e.g. en_AU, en_US, de_DE)"};
    return *fmt;
}

}  // namespace morvane
