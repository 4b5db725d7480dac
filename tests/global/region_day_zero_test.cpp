// A scenario's day 0 from a region's reported figures: a run of the model taken as a region gives
// back the run's own course, and a real sample gives what its rows say.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "global/fit_target.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "model/run_scenario.h"

namespace morvane {
namespace {

using F = PredictField;
const RegionalFormat kFmt = RegionalFormat::c();

/// A scenario with one R over the days compared, and capacities and aged care that never act.
Scenario steadyScenario(const char* r0, const char* infected) {
    Scenario s = Scenario::formDefaults(kFmt);
    s.texts[Input::edtR0] = r0;
    s.texts[Input::edtInfected] = infected;
    // The unknowns in proportion, as every later day has them (p = 0.4 of the form).
    s.texts[Input::edtInfectedUnknowns] = std::to_string(std::stoi(infected) * 2 / 3);
    s.texts[Input::edtIntervDay] = "300";
    s.texts[Input::EdtIntervDay2] = "310";
    s.texts[Input::edtIntervDay3] = "320";
    s.texts[Input::edtAgedProp1DayNo] = "1000";
    s.texts[Input::edtCapContactTrace] = "1e12";
    s.texts[Input::edtInpatientBeds] = "1e12";
    s.texts[Input::edtMaxDays] = "80";
    return s;
}

RunResult run(const Scenario& s) {
    RunOptions options;
    options.format = kFmt;
    return runScenario(s, options);
}

/// The run's days as the provider writes a region: whole counts, the smoothed mean as the run has it.
std::string asProviderCsv(const RunResult& r) {
    std::ostringstream csv;
    csv << "location,date,total_cases,new_cases,new_cases_smoothed,total_deaths,population\n";
    for (const DayRow& row : r.rows)
        csv << "Modelland," << Date(static_cast<int32_t>(row.get(F::Date))).toIso() << ','
            << std::llround(row.get(F::CumulativeCases)) << ',' << std::llround(row.get(F::DeltaNewCases))
            << ',' << row.get(F::NewCases7DayAvg) << ',' << std::llround(row.get(F::Died)) << ','
            << r.population << '\n';
    return csv.str();
}

TEST(RegionDayZeroTest, AStartTakenFromARunFollowsThatRun) {
    constexpr int kFrom = 40, kDays = 30;
    // Growing, fast growing and shrinking (from many cases, so that whole numbers stay fine).
    for (const auto& [r0, infected] :
         std::vector<std::pair<const char*, const char*>>{{"1.6", "8"}, {"2.35", "8"}, {"0.8", "40000"}}) {
        SCOPED_TRACE(std::string("R0 ") + r0);
        const Scenario original = steadyScenario(r0, infected);
        const RunResult whole = run(original);
        ASSERT_FALSE(whole.error) << *whole.error;

        Table data("cdsOwidData");
        defineOwidDataTable(data);
        ASSERT_TRUE(importOwidCsvText(asProviderCsv(whole), data, kFmt).ok());
        const Date from = original.startDate.addDays(kFrom);
        const FitTarget target = makeFitTarget(data, "Modelland", from, from.addDays(kDays));
        Scenario resumed = original;
        startAtRegion(target, regionDayZero(target, original, kFmt), resumed, kFmt);
        resumed.texts[Input::edtMaxDays] = std::to_string(kDays);
        EXPECT_EQ(resumed.startDate, from);
        EXPECT_EQ(resumed.texts[Input::edtPop], std::to_string(whole.population));
        EXPECT_EQ(resumed.texts[Input::edtInitDeaths],
                  std::to_string(std::llround(whole.rows[kFrom].get(F::Died))));
        const RunResult part = run(resumed);
        ASSERT_FALSE(part.error) << *part.error;

        const auto near = [](double got, double want, double share) {
            return std::fabs(got - want) <= share * std::fabs(want) + 0.5;
        };
        // Day 1's 7-day mean takes in the region's own days before it.
        EXPECT_TRUE(
            near(part.rows[1].get(F::NewCases7DayAvg), whole.rows[kFrom + 1].get(F::NewCases7DayAvg), 0.05))
            << part.rows[1].get(F::NewCases7DayAvg) << " against "
            << whole.rows[kFrom + 1].get(F::NewCases7DayAvg);
        for (int d = 1; d <= kDays; ++d) {
            const DayRow& got = part.rows[d];
            const DayRow& want = whole.rows[kFrom + d];
            EXPECT_TRUE(near(got.get(F::DeltaNewCases), want.get(F::DeltaNewCases), 0.02))
                << "day " << d << ": " << got.get(F::DeltaNewCases) << " against "
                << want.get(F::DeltaNewCases);
            EXPECT_TRUE(near(got.get(F::NewCases7DayAvg), want.get(F::NewCases7DayAvg), 0.02))
                << "day " << d << ": " << got.get(F::NewCases7DayAvg) << " against "
                << want.get(F::NewCases7DayAvg);
        }
    }
}

/// The sample's rows of a region by date: each column by its header name.
std::map<std::string, std::map<std::string, std::string>> sampleRows(const std::string& region) {
    std::ifstream in(std::string(MORVANE_TEST_DATA) + "/owid-sample-2021.csv");
    std::string line;
    std::getline(in, line);
    std::vector<std::string> header;
    for (std::stringstream cells(line); std::getline(cells, line, ',');) header.push_back(line);
    std::map<std::string, std::map<std::string, std::string>> rows;
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::stringstream split(line);
        for (std::string cell; std::getline(split, cell, ',');) cells.push_back(cell);
        cells.resize(header.size());
        if (cells[2] != region) continue;
        auto& row = rows[cells[3]];
        for (size_t c = 0; c < header.size(); ++c) row[header[c]] = cells[c];
    }
    return rows;
}

TEST(RegionDayZeroTest, ARealRegionGivesWhatItsRowsSay) {
    Table data("cdsOwidData");
    defineOwidDataTable(data);
    ASSERT_TRUE(importOwidCsv(std::string(MORVANE_TEST_DATA) + "/owid-sample-2021.csv", data, kFmt).ok());
    const auto rows = sampleRows("France");
    ASSERT_FALSE(rows.empty());
    const auto at = [&](const char* date, const char* column) { return std::stod(rows.at(date).at(column)); };

    Scenario s = Scenario::formDefaults(kFmt);
    // A day's known infectious are then that day's new cases alone, and the unknowns p / (1 - p) of them.
    s.texts[Input::edtInfectious] = "1";
    s.texts[Input::edtDaysToHosp] = "1";
    const double p = 0.4, Tinc = 3.7;
    s.texts[Input::edtAsymptomatic] = "0.4";
    s.texts[Input::edtIncub] = "3.7";
    const FitTarget target = makeFitTarget(data, "France", Date::ymd(2020, 9, 1), Date::ymd(2020, 11, 30));
    const RegionDayZero z = regionDayZero(target, s, kFmt);

    EXPECT_DOUBLE_EQ(z.infected, at("2020-09-01", "new_cases"));
    EXPECT_DOUBLE_EQ(z.unknowns, at("2020-09-01", "new_cases") * p / (1 - p));
    EXPECT_EQ(z.deaths, at("2020-09-01", "total_deaths"));
    EXPECT_DOUBLE_EQ(z.resolved, at("2020-09-01", "total_cases") - z.infected - z.deaths);
    // Days -5 to 0, as reported.
    const std::array<double, 6> before = {at("2020-08-27", "new_cases"), at("2020-08-28", "new_cases"),
                                          at("2020-08-29", "new_cases"), at("2020-08-30", "new_cases"),
                                          at("2020-08-31", "new_cases"), at("2020-09-01", "new_cases")};
    EXPECT_EQ(z.start.newCases, before);
    // Those incubating give day 1's new cases: the mean of days 1 to 7 taken back by the week's growth.
    const double g =
        std::pow(at("2020-09-01", "new_cases_smoothed") / at("2020-08-25", "new_cases_smoothed"), 1.0 / 7);
    double sum = 0, weights = 0;
    int day = 2;
    for (const char* date :
         {"2020-09-02", "2020-09-03", "2020-09-04", "2020-09-05", "2020-09-06", "2020-09-07", "2020-09-08"}) {
        sum += at(date, "new_cases");
        weights += std::pow(g, day++ - 2);
    }
    EXPECT_NEAR(z.start.exposed, Tinc * sum / weights / (1 - p), 1e-6 * z.start.exposed);

    startAtRegion(target, z, s, kFmt);
    EXPECT_EQ(s.startDate, Date::ymd(2020, 9, 1));
    EXPECT_EQ(
        s.texts[Input::edtPop],
        rows.at("2020-09-01").at("population").substr(0, rows.at("2020-09-01").at("population").find('.')));
    EXPECT_EQ(s.texts[Input::edtPercentPop], "100");
    EXPECT_EQ(s.texts[Input::edtInfected], "5104");
    EXPECT_EQ(s.texts[Input::edtInitDeaths], "30673");
    ASSERT_TRUE(s.regionStart);
    EXPECT_EQ(*s.regionStart, z.start);
}

TEST(RegionDayZeroTest, RefusesPeriodsAndProportionsThatGiveNoDayZero) {
    Table data("cdsOwidData");
    defineOwidDataTable(data);
    ASSERT_TRUE(
        importOwidCsvText("location,date,new_cases,new_cases_smoothed\nA,2021-01-01,5,5\n", data, kFmt).ok());
    const FitTarget target = makeFitTarget(data, "A", Date::ymd(2021, 1, 1));
    for (const auto& [input, text] :
         std::vector<std::pair<Input, const char*>>{{Input::edtInfectious, "0"},
                                                    {Input::edtIncub, "-1"},
                                                    {Input::edtAsymptomatic, "1"},
                                                    {Input::edtAsymptomatic, "x"}}) {
        Scenario s = Scenario::formDefaults(kFmt);
        s.texts[input] = text;
        EXPECT_THROW(regionDayZero(target, s, kFmt), Error) << inputName(input) << " " << text;
    }
}

}  // namespace
}  // namespace morvane
