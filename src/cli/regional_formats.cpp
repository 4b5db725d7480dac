#include "regional_formats.h"

#include <dlfcn.h>

#include <array>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "commands.h"
#include "core/error.h"
#include "full_tool.h"
#include "regional/regional_module.h"

namespace morvane {

namespace {

RegionalLookup g_lookup = nullptr;

/// The module's entry point, loaded once; throws when it cannot be.
MorvaneRegionalFormatEntry moduleEntry() {
    static std::once_flag once;
    static MorvaneRegionalFormatEntry entry = nullptr;
    static std::string failure;
    std::call_once(once, [] {
        // Only the file beside the tool's own programs is loaded: an absolute path, so that
        // neither the working folder nor the loader's search path can put another in its place.
        const std::filesystem::path module = toolCompanion(kMorvaneRegionalModule);
        if (module.empty()) {
            failure = std::string("the regional formats module (") + kMorvaneRegionalModule +
                      ") is not installed beside this program";
            return;
        }
        void* handle = ::dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = ::dlerror();
            failure = "cannot load " + module.string() + (why ? std::string(": ") + why : std::string());
            return;
        }
        entry = reinterpret_cast<MorvaneRegionalFormatEntry>(::dlsym(handle, kMorvaneRegionalEntry));
        if (!entry) failure = module.string() + " is not this program's regional formats module";
    });
    if (!entry) throw Error(failure);
    return entry;
}

/// Whether a locale variable's value names the C locale (unset and empty do too).
bool namesTheCLocale(const char* value) {
    const std::string_view v = value ? value : "";
    return v.empty() || v == "C" || v == "POSIX" || v == "C.UTF-8" || v == "C.utf8";
}

/// Whether the system's settings are plainly the C locale's: LC_ALL names it, or LC_ALL is
/// unset and every variable that could give numbers, dates or the language another locale's
/// settings does. (A superset of what Qt reads, so that nothing it would find is missed.)
bool systemSettingsAreC() {
    const char* all = std::getenv("LC_ALL");
    if (all && *all) return namesTheCLocale(all);
    static constexpr std::array kVariables = {"LC_NUMERIC", "LC_TIME", "LC_MESSAGES", "LC_MONETARY", "LANG"};
    for (const char* variable : kVariables)
        if (!namesTheCLocale(std::getenv(variable))) return false;
    return true;
}

std::optional<RegionalFormat> moduleLookup(const char* name) {
    // The system's settings of a machine set to the C locale (a build machine, a cluster's
    // nodes) need no module.
    if (!name && systemSettingsAreC()) return RegionalFormat::c();
    RegionalFormat fmt;
    const int found = moduleEntry()(name, &fmt);
    if (found < 0) throw Error("the regional formats could not be read from the system");
    if (found == 0) return std::nullopt;
    return fmt;
}

}  // namespace

void setRegionalLookup(RegionalLookup lookup) {
    g_lookup = lookup;
}

RegionalFormat regionalFormatFor(const std::optional<std::string>& locale) {
    if (locale && (*locale == "C" || *locale == "POSIX")) return RegionalFormat::c();
    const RegionalLookup lookup = g_lookup ? g_lookup : &moduleLookup;
    const std::optional<RegionalFormat> fmt = lookup(locale ? locale->c_str() : nullptr);
    if (!fmt)
        throw UsageError{"--locale: no regional format named " + locale.value_or("") +
                         " (e.g. en_AU, en_US, de_DE)"};
    return *fmt;
}

}  // namespace morvane
