/*
 * Names the chart items by their position in one fixed list, for looking them up and for listing
 * them in help texts.
 */
#include <array>
#include <string_view>

#include "run_chart.h"

namespace morvane {

namespace {

constexpr std::array<std::string_view, 9> kItemNames = {"new-cases",    "admissions",  "infectious",
                                                        "active",       "inpatients",  "deaths",
                                                        "total-deaths", "total-cases", "r"};

}  // namespace

// The index is the name's position in kItemNames, e.g. "deaths" gives 5 and "r" gives 8. The
// comparison is exact and case-sensitive, and an unknown name gives nullopt.
std::optional<int> chartItemByName(const std::string& name) {
    for (size_t i = 0; i < kItemNames.size(); ++i)
        if (kItemNames[i] == name) return static_cast<int>(i);
    return std::nullopt;
}

std::string chartItemNameList() {
    std::string list;
    // Gives a comma-separated list in table order.
    for (std::string_view n : kItemNames) list += (list.empty() ? "" : ", ") + std::string(n);
    return list;
}

}  // namespace morvane
