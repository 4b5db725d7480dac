#include "scenarios/scenario_file.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "core/convert.h"
#include "core/date.h"
#include "core/error.h"
#include "core/text.h"
#include "scenarios/ini_file.h"

namespace morvane {

namespace {

using enum Input;

constexpr std::array<ScenarioKey, 47> kKeys{{
    {"Pop", edtPop, "4500000"},
    {"PercentPopSusceptible", edtPercentPop, "10"},
    {"R0", edtR0, "2.5"},
    {"Rt", edtRt, "1.4"},
    {"InterventionDay", edtIntervDay, "55"},
    {"Rt2", edtRt2, "0.9"},
    {"InterventionDay2", EdtIntervDay2, "70"},
    {"Rt3", edtRt3, "1.2"},
    {"InterventionDay3", edtIntervDay3, "120"},
    {"Rt4", edtRt4, "0.8"},
    {"InterventionDay4", edtIntervDay4, "180"},
    {"Infected on day 0", edtInfected, "8"},
    {"Intervention Trigger 2", edtTrigger2, ""},
    {"Intervention Trigger 3", edtTrigger3, ""},
    {"Intervention Trigger 4", edtTrigger4, ""},
    {"Resolved on day 0", edtInitResolved, "1602"},
    {kStartDateKey, std::nullopt, ""},
    {"Incubation period", edtIncub, "3.7"},
    {"Active period", edtActiveDuration, "14"},
    {"Infectious period", edtInfectious, "5.2"},
    {"DaysToHosp", edtDaysToHosp, "8"},
    {"Hospitalization rate", EdtHospRate, "6"},
    {"Avg Hospital LOS", EdtLOS, "20"},
    {"Initial deaths", edtInitDeaths, "19"},
    {"DaysToDeath", EdtDaystoDeath, "18"},
    {"Case Fatality Rate", EdtCFR, "25"},
    {"CFR Overload Factor", edtCFROverloadFactor, "400"},
    {kShowDateKey, std::nullopt, ""},
    {"Capacity Contact Tracing", edtCapContactTrace, "3000"},
    {"Capacity Contact Tracing R Multiplier", edtCapContactMultiplier, "1.2"},
    {"Capacity Inpatient Beds CFR Multiplier", edtCapIPBedsCFRMultiplier, "2"},
    {"Capacity Inpatient Beds", edtInpatientBeds, "3000"},
    {"Capacity ICU Beds", edtICUBeds, "2000"},
    {"R0 Transitions Days", edtR0TransitionDays, "5"},
    {"Aged Proportion 0", edtAgedProp0, "0"},
    {"Aged Proportion 1", edtAgedProp1, "10"},
    {"Aged Proportion 1 Day Number", edtAgedProp1DayNo, "55"},
    {"Aged Proportion 2", edtAgedProp2, "7"},
    {"Aged Proportion 2 Day Number", edtAgedProp2DayNo, "77"},
    {"Aged Proportion 3", edtAgedProp3, "7"},
    {"Aged Proportion 3 Day Number", edtAgedProp3DayNo, "120"},
    {"Aged Hosp Rate", edtAgedHospRate, "80"},
    {"Aged Hosp CFR", edtAgedCFR, "80"},
    {"Proportion Asymptomatic", edtAsymptomatic, "0.4"},
    {"Initial infectious unknowns", edtInfectedUnknowns, "2"},
    // Written since the scenario was first saved as a file, so that a file reproduces its run;
    // older files without them leave the inputs as they are.
    {"Unknowns R Multiplier", edtUnknMultiplier, "", true},
    {"Days to Run", edtMaxDays, "", true},
}};

/// Positions in kKeys in the order a load reads them: "Infected on day 0" after the triggers,
/// and the inpatient beds before their CFR multiplier.
constexpr std::array<int, 47> kLoadOrder{0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12, 13, 14, 11, 15,
                                         16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31, 30,
                                         32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46};

constexpr bool isPermutation(const std::array<int, 47>& order) {
    std::array<bool, 47> seen{};
    for (int i : order) {
        if (i < 0 || i >= 47 || seen[i]) return false;
        seen[i] = true;
    }
    return true;
}
static_assert(isPermutation(kLoadOrder));

Date defaultStartDate() {
    return Date::ymd(2020, 5, 26);
}

// A region's day 0 beyond the inputs (Scenario::regionStart), written only for a scenario that has
// one, in the C format whatever the locale.
constexpr const char* kIncubatingKey = "Incubating on day 0";
constexpr const char* kCasesBeforeKey = "New cases of days -5 to 0";

/// The region's day 0 the two keys give, or none when either is missing or does not read.
std::optional<RegionStart> regionStartOf(const IniFile& ini) {
    const std::optional<std::string> incubating = ini.findString(kScenarioSection, kIncubatingKey);
    const std::optional<std::string> before = ini.findString(kScenarioSection, kCasesBeforeKey);
    if (!incubating || !before) return std::nullopt;
    RegionStart start;
    const std::optional<double> exposed = tryStrToFloat(*incubating, RegionalFormat::c());
    if (!exposed || !(*exposed >= 0)) return std::nullopt;
    start.exposed = *exposed;
    size_t k = 0, at = 0;
    for (; k < start.newCases.size() && at <= before->size(); ++k) {
        const size_t end = std::min(before->find(';', at), before->size());
        const std::optional<double> v = tryStrToFloat(before->substr(at, end - at), RegionalFormat::c());
        if (!v || !(*v >= 0)) return std::nullopt;
        start.newCases[k] = *v;
        at = end + 1;
    }
    if (k != start.newCases.size() || at <= before->size()) return std::nullopt;
    return start;
}

}  // namespace

std::span<const ScenarioKey> scenarioKeys() {
    return kKeys;
}

std::optional<Input> inputByScenarioKey(std::string_view key) {
    for (const ScenarioKey& k : kKeys) {
        if (equalsIgnoreCase(k.name, key)) return k.input;
    }
    return std::nullopt;
}

void saveScenarioFile(const std::string& path, const Scenario& s, const RegionalFormat& fmt) {
    std::vector<std::pair<std::string, std::string>> entries;
    entries.reserve(kKeys.size());
    const auto valueOf = [&](const ScenarioKey& k) -> std::string {
        if (k.input) return s.texts[*k.input];
        if (k.name == kStartDateKey) return s.startDate.toLocaleText(fmt);
        return s.showDate ? "1" : "0";
    };
    for (const ScenarioKey& k : kKeys) entries.emplace_back(std::string(k.name), valueOf(k));
    if (s.regionStart) {
        entries.emplace_back(kIncubatingKey, floatToRoundTrip(s.regionStart->exposed));
        std::string before;
        for (double v : s.regionStart->newCases) before += (before.empty() ? "" : ";") + floatToRoundTrip(v);
        entries.emplace_back(kCasesBeforeKey, before);
    }
    IniFile(path).writeStrings(kScenarioSection, entries);
}

void loadScenarioFile(const std::string& path, Scenario& s, const RegionalFormat& fmt, int currentYear) {
    const IniFile ini(path);
    // A file that cannot be read loads the defaults, as a missing one does; anything else that
    // is not read as text is refused before an input changes.
    if (const std::optional<TextFault>& fault = ini.readFault();
        fault && fault->kind != TextFault::Kind::Unreadable)
        throw Error("The file '" + path + "' is not a scenario file: " + fault->reason());
    s.regionStart = regionStartOf(ini);  // none: the file's day 0 is given by its inputs alone
    for (int index : kLoadOrder) {
        const ScenarioKey& k = kKeys[static_cast<std::size_t>(index)];
        if (k.input && k.keepWhenAbsent) {
            if (std::optional<std::string> value = ini.findString(kScenarioSection, k.name))
                s.texts[*k.input] = std::move(*value);
        } else if (k.input) {
            s.texts[*k.input] = ini.readString(kScenarioSection, k.name, localiseDecimal(k.loadDefault, fmt));
        } else if (k.name == kStartDateKey) {
            const std::string text = ini.readString(kScenarioSection, k.name, "");
            // An unreadable date is not worth stopping the load for: the default date stands in.
            s.startDate = text.empty() ? defaultStartDate()
                                       : Date::parse(text, fmt, currentYear).value_or(defaultStartDate());
        } else {
            const std::optional<int64_t> number =
                tryStrToIntHexOrDecimal(ini.readString(kScenarioSection, k.name, ""));
            s.showDate = number.has_value() && *number != 0;
        }
    }
    s.presetIndex = 0;
}

}  // namespace morvane
