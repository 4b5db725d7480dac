/*
 * Holds tables of reported daily figures and copies one day's figures into a DayRow that is being
 * built. Each table is sorted by day number and lists only the days that have at least one figure.
 * LoadReportedDay picks a table from the preset index and the showVicData flag. Each per-table
 * loader hands its table to loadDay, which searches for the exact day and sets only the columns
 * that carry a figure. reportedRunOptions wraps that choice in a RunOptions callback and captures
 * the index and flag by value, so later changes to the caller's variables do not alter the options
 * already returned.
 */
#include "reported_data.h"

#include <algorithm>
#include <span>

namespace morvane {

namespace {

using F = PredictField;

// Marks a figure as not reported. INT32_MIN is below every figure in the tables, so loadDay can
// tell it apart from a reported zero, such as the 0 deaths on day 153 of kVic2020.
constexpr int32_t X = INT32_MIN;  // not reported

/// One reported day: the figures in the order of kColumns, X where the day has none.
struct Entry {
    // Each table must be sorted by this field in ascending order with no repeated day. loadDay's
    // lower_bound depends on that order and only ever reaches the first entry for a day.
    int32_t day;
    // The order of these figures must match kColumns position by position. loadDay copies them
    // into an array in this order and pairs element c with kColumns[c].
    int32_t newCases, newCases7D, newDeaths7D, active, inpatients, cumCases, cumDeaths, shedHr;
};

// Gives the DayRow field each Entry figure fills. Its eight elements line up with the eight
// figures loadDay lists, so adding a column means changing Entry, this array and that list
// together.
constexpr F kColumns[] = {F::ActualNewCases,         F::ActualNewCases7D, F::ActualNewDeaths7D,
                          F::ActualActiveCases,      F::ActualInpatients, F::ActualCumulativeCases,
                          F::ActualCumulativeDeaths, F::SHEDHRCovid7D};

// Rows are sparse. For example, day 75 carries only the seven-day new-case figure 482, so only
// that field is set for day 75, and days 76 and 78 set nothing.
constexpr Entry kVic2020[] = {
    {0, 5, 2, X, X, X, 1610, 19, 14},
    {20, X, 6, X, X, X, 1729, X, 25},
    {30, X, 20, X, X, X, 1920, 20, 40},
    {35, X, 45, X, X, X, 2179, X, 35},
    {40, X, 77, X, X, X, 2577, 20, 39},
    {45, 288, 155, 1, 1000, X, 3379, X, 41},
    {50, X, 232, X, X, X, 4656, 27, 36},
    {60, 400, 365, 5, 4000, 228, 8181, 61, 38},
    {68, 671, 518, 9, 6322, 385, 11557, X, 38},
    {71, 725, 573, 10, 7227, 538, 13870, 162, 34},
    {74, 466, 522, 12, 7808, 636, 15242, X, X},
    {75, X, 482, X, X, X, X, X, X},
    {77, X, 451, 17, X, 557, X, X, 34},
    {79, X, 379, 18, X, 664, X, X, X},
    {81, X, 344, 18, X, X, X, 293, 37},
    {82, X, 328, 18, X, 662, X, X, X},
    {83, X, 322, 19, 7474, 657, X, X, X},
    {84, X, 307, 19, X, X, X, X, X},
    {85, X, 279, 18, 7155, 675, X, X, 31},
    {87, X, 246, 18, X, X, X, X, X},
    {90, X, 195, 18, 3731, 629, 18330, 451, X},
    {92, X, 175, 18, X, X, X, X, X},
    {93, X, 156, 20, X, X, X, X, X},
    {97, X, 115, 18, X, X, X, X, X},
    {100, X, 95, 11, 2295, 361, 19256, 641, X},
    {104, X, 76, 7, X, X, X, X, X},
    {106, X, 72, 11, 1632, 196, 19688, 694, X},
    {110, X, 49, 8, X, X, X, X, X},
    {112, X, 46, 7, X, X, X, X, X},
    {114, X, 38, 6, 947, 97, X, X, X},
    {117, X, 32, 6, X, X, X, X, X},
    {120, X, 23, 5, 620, 83, 20099, 771, X},
    {125, X, 15, 3, X, X, X, X, X},
    {129, X, 11, 4, X, X, X, X, X},
    {132, X, 11, 3, X, X, X, X, X},
    {142, X, 11, 1, X, 18, X, 816, X},
    {153, X, 4, 0, X, X, X, X, X},
    {156, X, 3, 0, X, X, X, X, X},
    {164, X, 0, 0, 4, 2, 21782, 819, X},
};

// The first entry is day 2, so days 0 and 1 of this table write nothing.
constexpr Entry kVic2021[] = {
    {2, 5, 4, X, X, 10, 407, X, X},
    {12, 15, 19, X, X, 2, 550, X, X},
    {22, 58, 47, X, X, 29, 944, 0, X},
    {27, 64, 65, X, X, X, 1295, X, X},
    {31, 120, 83, X, X, 52, 1656, 2, X},
    {36, 246, 171, X, X, 89, 2660, 3, X},
    {37, 246, 196, X, X, X, 2906, X, X},
    {39, 324, 231, X, X, X, 3451, X, X},
    {43, 473, 349, X, X, 157, 5100, 4, X},
    {50, 567, 500, X, X, 204, 8602, 11, X},
    {56, 779, 703, X, X, 325, 12958, 24, X},
    {62, 1488, 1074, X, X, 400, 19698, 46, X},
    {65, 1763, 1340, X, X, 517, 24058, 57, X},
    {68, 1838, 1535, X, X, 620, 28954, 75, X},
    {71, 1612, 1732, X, X, 609, 34421, 93, X},
    {74, 2297, 1806, X, X, 705, 39756, 125, X},
    {77, 1838, 1851, X, X, 798, 45766, 145, X},
    {80, 1842, 1972, X, X, 784, 51260, 175, X},
    {86, 1510, 1846, X, X, 817, 62340, 234, X},
    {92, 1471, 1498, X, X, 699, 71315, 309, X},
    {94, 941, 1339, X, X, 657, 73245, 326, X},
    {100, 1069, 1167, X, X, 579, 80471, 376, X},
    {106, 860, 1069, X, X, 378, 86888, 416, X},
    {120, 1007, 1138, X, X, 300, 102400, 509, X},
    {134, 1290, 1212, X, X, 323, 119009, 604, X},
    {140, 1240, 1394, X, X, 392, 127479, 640, X},
    {151, 5137, 2779, X, X, 397, 152986, 690, X},
    {157, 17636, 9415, X, X, 591, 213752, 738, X},
    {164, 40127, 36024, X, X, 946, 465917, 799, X},
    {170, 20180, 29771, X, X, 1152, 634185, 906, X},
};

constexpr Entry kNsw2020[] = {
    {0, X, X, X, X, X, 3071, X, X},    {10, 3, 2, 0, X, X, 3092, X, X},   {30, X, 5, 0, X, X, 3153, X, X},
    {60, X, 14, 0, X, 6, 3467, X, X},  {63, X, 17, 0, X, 11, 3510, X, X}, {70, X, 12, 0, X, 17, 3620, X, X},
    {81, X, 13, 0, X, 14, 3752, X, X}, {90, X, 5, 0, X, X, 3795, X, X},   {100, X, 12, 0, X, X, 3899, X, X},
};

// Day 0 reports 0 cumulative cases, which is a real figure and is set rather than skipped.
constexpr Entry kNsw2021[] = {
    {0, 3, 0, X, X, X, 0, X, X},
    {10, 25, 16, X, X, X, 117, X, X},
    {20, 33, 28, X, X, X, 368, 0, X},
    {30, 107, 94, X, X, X, 1157, 3, X},
    {40, 141, 141, X, X, 169, 2415, 10, X},
    {50, 320, 234, X, X, 304, 4640, 23, X},
    {60, 508, 395, X, X, 392, 8205, 55, X},
    {70, 1034, 834, X, X, 698, 15785, 78, X},
    {76, 1118, 1108, X, X, 917, 22506, 96, X},
    {81, 1282, 1330, X, X, 1071, 29529, 130, X},
    {82, 1220, 1337, X, X, X, 30749, X, X},
    {84, 1407, 1406, X, X, X, 33638, X, X},
    {88, 1260, 1397, X, X, 1189, 39305, 183, X},
    {95, 935, 1198, X, X, 1236, 47692, 240, X},
    {101, 964, 1010, X, X, 1146, 53830, 287, X},
    {110, 608, 770, X, X, 978, 60872, 375, X},
    {113, 648, 649, X, X, 856, 62701, 404, X},
    {119, 407, 488, X, X, 711, 65472, 444, X},
    {122, 301, 390, X, X, 619, 66494, 460, X},
    {125, 283, 322, X, X, 552, 67316, 476, X},
    {131, 284, 316, X, X, 457, 69242, 493, X},
    {137, 136, 243, X, X, 349, 70660, 508, X},
    {145, X, 225, X, X, 260, X, 538, X},
    {149, X, 165, X, X, 216, 73529, 546, X},
    {170, X, 243, X, X, 139, 78240, 565, X},
    {179, X, 454, X, X, 171, 81914, 575, X},
};

// The first entry is day 1, so day 0 writes nothing for this table.
constexpr Entry kNsw2022[] = {
    {1, 179, 219, X, X, 170, 77056, 564, X},        {10, 420, 320, X, X, 151, 79817, 570, X},
    {20, 2566, 1672, X, X, 227, 93081, 579, X},     {30, 11201, 6799, X, X, 625, 149998, 592, X},
    {37, 35054, 21887, X, X, 1491, 303209, 619, X}, {50, 29830, 47543, X, X, 2850, 830954, 855, X},
};

void loadDay(std::span<const Entry> table, int32_t day, DayRow& row) {
    // lower_bound finds the first entry whose day is not below the requested one. For example,
    // asking kVic2020 for day 76 lands on the day 77 entry.
    const auto it = std::lower_bound(table.begin(), table.end(), day,
                                     [](const Entry& e, int32_t d) { return e.day < d; });
    // Only an exact day match writes anything. A day between entries, before the first or after
    // the last returns with the row untouched, so any values already in it stay as they were.
    if (it == table.end() || it->day != day) return;
    const int32_t values[] = {it->newCases,   it->newCases7D, it->newDeaths7D, it->active,
                              it->inpatients, it->cumCases,   it->cumDeaths,   it->shedHr};
    // Every figure other than X overwrites its field in the row. The X entries are skipped, so
    // they never clear a value set earlier.
    for (size_t c = 0; c < std::size(kColumns); ++c)
        if (values[c] != X) row.set(kColumns[c], values[c]);
}

}  // namespace

// Each wrapper passes its array as a span, so loadDay sees the array's full length without a
// separate count.
void LoadVic2020Day(int32_t day, DayRow& row) {
    loadDay(kVic2020, day, row);
}
void LoadVic2021Day(int32_t day, DayRow& row) {
    loadDay(kVic2021, day, row);
}
void LoadNsw2020Day(int32_t day, DayRow& row) {
    loadDay(kNsw2020, day, row);
}
void LoadNsw2021Day(int32_t day, DayRow& row) {
    loadDay(kNsw2021, day, row);
}
void LoadNsw2022Day(int32_t day, DayRow& row) {
    loadDay(kNsw2022, day, row);
}

void LoadReportedDay(int32_t day, bool showVicData, int presetIndex, DayRow& row) {
    // Index 0 is the user's own scenario, so it gets figures only when showVicData asks for the
    // kVic2020 table. Indexes 1 and 2 share that table, and any index outside 0 to 6 writes
    // nothing.
    switch (presetIndex) {
        case 0:
            if (showVicData) LoadVic2020Day(day, row);
            break;
        case 1:
        case 2:
            LoadVic2020Day(day, row);
            break;
        case 3:
            LoadVic2021Day(day, row);
            break;
        case 4:
            LoadNsw2020Day(day, row);
            break;
        case 5:
            LoadNsw2021Day(day, row);
            break;
        case 6:
            LoadNsw2022Day(day, row);
            break;
        default:
            break;
    }
}

// Copies fmt into the options and captures the two arguments by value in the loader, so the
// returned options stay usable after the caller's variables change or go away. Fields that are not
// set here keep their RunOptions defaults.
RunOptions reportedRunOptions(int presetIndex, bool showVicData, const RegionalFormat& fmt) {
    RunOptions options;
    options.format = fmt;
    options.showVicData = showVicData;
    options.loadReportedDay = [presetIndex, showVicData](int32_t day, DayRow& row) {
        LoadReportedDay(day, showVicData, presetIndex, row);
    };
    return options;
}

}  // namespace morvane
