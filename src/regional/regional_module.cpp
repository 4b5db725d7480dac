// The module that gives `morvane-cli` the system's regional formats. Only a command line that
// names a locale other than C, or none, needs them, so the tool loads Qt Core (and the ICU data
// behind it) with this module when it does, and starts without them otherwise.
#include "regional/regional_module.h"

#include "regional/system_format.h"

extern "C" __attribute__((visibility("default"))) int morvane_regional_format_1(const char* name,
                                                                                 morvane::RegionalFormat* out) {
    try {
        const std::optional<morvane::RegionalFormat> fmt = morvane::regionalFormatNamed(name);
        if (!fmt) return 0;
        *out = *fmt;
        return 1;
    } catch (...) {
        return -1;
    }
}
