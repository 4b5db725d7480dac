/*
 * Tests the region table, which is derived from the global data table. Its fields match their
 * namesakes in the data table. UpdateRegions makes one row per region, taking static values from
 * that region's earliest dated row. UpdateRegionFigures fills the per-million figures from the
 * region's last row, with 0 where nothing is known. Each fixture test defines the data table and
 * creates the region table in SetUp, then imports CSV text before calling the function under test.
 * Further tests cover the built-in reference table of regions, copying it into the region table,
 * and limiting the data table to the current region's rows.
 */
#include "global/regions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/convert.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "test_util.h"

namespace morvane {
namespace {

using test::dataFile;

// The same format serves the import and the test's own parsing in expected(), so a cell is read
// alike on both sides of each comparison.
const RegionalFormat kPoint = RegionalFormat::c();

// Yields an empty string for any non-string value, so a missing name simply compares unequal
// instead of making std::get throw.
std::string regionName(const Table& regions, int p) {
    const Value v = regions.valueAt(p, kRegRegion);
    return std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : std::string();
}

/// The value a provider cell gives a field of the given type (the test's own reading).
Value expected(const std::string& cell, FieldType type) {
    // An empty cell stands for no value whatever the field type; for example, an empty median_age
    // cell is expected as Value(), not 0.
    if (cell.empty()) return {};
    if (type == FieldType::String) return cell;
    // Int64 fields take the parsed number rounded half to even, so "2.5" gives 2 and "3.5" gives
    // 4; other types keep the parsed double.
    if (type == FieldType::Int64) return roundHalfEven(strToFloat(cell, kPoint));
    return strToFloat(cell, kPoint);
}

// Every test starts from fresh tables. The data table has its fields defined, but it stays closed
// until something opens it, which the first call of the empty-table test relies on.
class RegionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        defineOwidDataTable(data);
        createOwidRegionTable(regions);
    }
    void importText(const std::string& text) {
        // ASSERT_TRUE in a void helper only returns from the helper, so a caller that must stop on
        // a failed import wraps the call in ASSERT_NO_FATAL_FAILURE.
        const ImportResult r = importOwidCsvText(text, data, kPoint);
        ASSERT_TRUE(r.ok()) << r.message;
    }
    Table data{"cdsOwidData"};
    Table regions{"cdsOwidRegions"};
};

TEST_F(RegionsTest, RegionTableHasItsFieldsAndIndex) {
    ASSERT_EQ(regions.fieldCount(), 22);
    const std::vector<std::string> names = {"Region",
                                            "ISO_Code",
                                            "Continent",
                                            "NewCasesPerMillion",
                                            "NewDeathsPerMillion",
                                            "CumCasesPerMillion",
                                            "CumDeathsPerMillion",
                                            "Population",
                                            "PopulationDensity",
                                            "MedianAge",
                                            "Aged65Older",
                                            "Age70Older",
                                            "GDPPerCapita",
                                            "ExtremePoverty",
                                            "CardiovascDeathRate",
                                            "DiabetesPrevalence",
                                            "FemaleSmokers",
                                            "MaleSmokers",
                                            "HandwashingFacilities",
                                            "HospBedsPerThousand",
                                            "LifeExpectancy",
                                            "VaccinationsPerMillion"};
    // Each region field must have a namesake in the data table with equal type and size, so a
    // value taken from the data table keeps its type and width.
    for (int f = 0; f < 22; ++f) {
        EXPECT_EQ(regions.field(f).name, names[static_cast<size_t>(f)]);
        const int g = data.fieldIndex(names[static_cast<size_t>(f)]);
        ASSERT_GE(g, 0);
        EXPECT_EQ(regions.field(f).type, data.field(g).type);
        EXPECT_EQ(regions.field(f).size, data.field(g).size);
    }
    EXPECT_EQ(regions.field(kRegPopulation).type, FieldType::Int64);
    EXPECT_EQ(regions.field(kRegGDPPerCapita).type, FieldType::Currency);
    EXPECT_EQ(regions.field(kRegISO_Code).label(), "Code");
    EXPECT_EQ(regions.field(kRegRegion).displayWidth, 35);
    EXPECT_FALSE(regions.field(kRegVaccinationsPerMillion).visible);
    EXPECT_EQ(regions.indexName(), "cdsOwidRegionsIndex3");
    EXPECT_TRUE(regions.isOpen());
    EXPECT_EQ(regions.rowCount(), 0);
}

// Both a closed data table and an open one with no rows must leave the region table empty, through
// both UpdateRegions and UpdateRegionFigures.
TEST_F(RegionsTest, UpdateRegionsOnAnEmptyOrClosedDataTableLeavesNoRegions) {
    UpdateRegions(regions, data);  // closed data table
    EXPECT_EQ(regions.rowCount(), 0);
    createOwidDataTable(data);
    UpdateRegions(regions, data);
    EXPECT_EQ(regions.rowCount(), 0);
    UpdateRegionFigures(regions, data);
    EXPECT_EQ(regions.rowCount(), 0);
}

TEST_F(RegionsTest, AOneRowRegionFirstInTheTableGetsItsRow) {
    // The old walk skipped the first data row and lost a region with a single row.
    importText("iso_code,continent,location,date,population\nAAA,Asia,Aland,2021-01-01,100\n");
    UpdateRegions(regions, data);
    ASSERT_EQ(regions.rowCount(), 1);
    EXPECT_EQ(regionName(regions, 0), "Aland");
    EXPECT_EQ(regions.valueAt(0, kRegPopulation), Value(int64_t{100}));
}

TEST_F(RegionsTest, StaticValuesComeFromEachRegionsEarliestRow) {
    // A's earliest date is its second line and B's is its last, so file order and date order
    // differ. Population and median_age carry the day, so the row chosen shows: A expects 101 and
    // 1.0, B 201.
    importText(
        "iso_code,continent,location,date,population,median_age\n"
        "AAA,Asia,A,2021-01-03,103,3\n"
        "AAA,Asia,A,2021-01-01,101,1\n"
        "AAA,Asia,A,2021-01-02,102,2\n"
        "BBB,Europe,B,2021-01-05,202,\n"
        "BBB,Europe,B,2021-01-04,201,\n");
    UpdateRegions(regions, data);
    ASSERT_EQ(regions.rowCount(), 2);
    EXPECT_EQ(regionName(regions, 0), "A");
    EXPECT_EQ(regions.valueAt(0, kRegPopulation), Value(int64_t{101}));
    EXPECT_EQ(regions.valueAt(0, kRegMedianAge), Value(1.0));
    EXPECT_EQ(regions.valueAt(0, kRegISO_Code), Value(std::string("AAA")));
    EXPECT_EQ(regions.valueAt(0, kRegContinent), Value(std::string("Asia")));
    EXPECT_EQ(regionName(regions, 1), "B");
    EXPECT_EQ(regions.valueAt(1, kRegPopulation), Value(int64_t{201}));
    EXPECT_EQ(regions.valueAt(1, kRegMedianAge), Value());  // an empty value stays empty
}

TEST_F(RegionsTest, EveryRegionOnceWhateverItsRunOfRowsAndTheDataOrder) {
    // Runs of rows around the powers of two, the search's steps; the dates run backwards so that
    // a region's earliest row is its last in the file.
    const std::vector<int> runs = {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 33, 1};
    std::string csv = "iso_code,continent,location,date,population\n";
    for (size_t i = 0; i < runs.size(); ++i) {
        for (int k = runs[i]; k > 0; --k) {
            char date[32];
            // Days run from 1 to 28 and then into the next month, so k = 33 gives 2021-02-05.
            // Because k counts down, each run's dates fall towards the file's later lines.
            std::snprintf(date, sizeof date, "2021-%02d-%02d", 1 + (k - 1) / 28, 1 + (k - 1) % 28);
            // Region i has code R<i>, name "Region 1xx" and population 1000*i + k. The population
            // therefore tells which row of the run was kept. The names sort in the order of i,
            // while the codes do not (R10 comes before R2).
            csv += "R" + std::to_string(i) + ",Asia,Region " + std::to_string(100 + i) + "," + date + "," +
                   std::to_string(1000 * i + k) + "\n";
        }
    }
    ASSERT_NO_FATAL_FAILURE(importText(csv));
    // Region-led and ISO_Code-led orders group each region into one run. The Date order
    // interleaves regions, so one region forms many runs; there the test only asks that
    // UpdateRegions match the walk.
    for (const char* order : {"Region;Date", "Region", "ISO_Code;Date", "Date"}) {
        SCOPED_TRACE(order);
        data.setIndexFieldNames(order);
        // Lifts any range, so the walk and UpdateRegions both see every data row under the new
        // order.
        data.cancelRange();
        // The test's own walk: a row for each position whose region differs from the one before.
        std::multiset<std::pair<std::string, Value>> walked;
        for (int p = 0; p < data.rowCount(); ++p) {
            const Value name = data.valueAt(p, kOwidRegion);
            if (p == 0 || name != data.valueAt(p - 1, kOwidRegion))
                walked.insert({std::get<std::string>(name), data.valueAt(p, kOwidPopulation)});
        }
        UpdateRegions(regions, data);
        std::multiset<std::pair<std::string, Value>> made;
        for (int p = 0; p < regions.rowCount(); ++p)
            made.insert({regionName(regions, p), regions.valueAt(p, kRegPopulation)});
        // Multisets also compare counts, so a run that is made twice or skipped makes the sets
        // differ.
        EXPECT_EQ(made, walked);
        // Under Region-led orders there is exactly one run per entry of runs, which gives 12
        // region rows.
        if (std::string(order).starts_with("Region")) {
            EXPECT_EQ(made.size(), runs.size());
        }
    }
}

TEST_F(RegionsTest, StaticValuesAndLatestFiguresOfTheRealExcerpt) {
    const auto lines = test::splitLines(test::readText(dataFile("owid-2021-excerpt.csv")));
    importText(test::readText(dataFile("owid-2021-excerpt.csv")));
    rebuildRegionTable(regions, data);

    // The test's own reading of the file: first and last line of each region (lines are sorted).
    const auto header = test::commaSplit(lines[0]);
    // Keyed by location name; std::map iterates in name order, which the positions checked below
    // expect the region table to share.
    std::map<std::string, std::pair<std::vector<std::string>, std::vector<std::string>>> byRegion;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto cells = test::commaSplit(lines[i]);
        // The third CSV column holds the location, that is, the region's name.
        auto& entry = byRegion[cells[2]];
        // The first line of a region is kept and the last is overwritten line by line; the lines
        // are date-sorted, so these are the earliest and latest rows.
        if (entry.first.empty()) entry.first = cells;
        entry.second = cells;
    }
    ASSERT_EQ(regions.rowCount(), static_cast<int>(byRegion.size()));
    ASSERT_EQ(regions.rowCount(), 10);
    const auto column = [&](const char* name) {
        return static_cast<size_t>(std::find(header.begin(), header.end(), name) - header.begin());
    };
    const std::map<int, const char*> staticColumns = {{kRegISO_Code, "iso_code"},
                                                      {kRegContinent, "continent"},
                                                      {kRegPopulation, "population"},
                                                      {kRegPopulationDensity, "population_density"},
                                                      {kRegMedianAge, "median_age"},
                                                      {kRegAged65Older, "aged_65_older"},
                                                      {kRegAge70Older, "aged_70_older"},
                                                      {kRegGDPPerCapita, "gdp_per_capita"},
                                                      {kRegExtremePoverty, "extreme_poverty"},
                                                      {kRegCardiovascDeathRate, "cardiovasc_death_rate"},
                                                      {kRegDiabetesPrevalence, "diabetes_prevalence"},
                                                      {kRegFemaleSmokers, "female_smokers"},
                                                      {kRegMaleSmokers, "male_smokers"},
                                                      {kRegHandwashingFacilities, "handwashing_facilities"},
                                                      {kRegHospBedsPerThousand, "hospital_beds_per_thousand"},
                                                      {kRegLifeExpectancy, "life_expectancy"}};
    const std::map<int, const char*> figureColumns = {
        {kRegNewCasesPerMillion, "new_cases_per_million"},
        {kRegNewDeathsPerMillion, "new_deaths_smoothed_per_million"},  // the smoothed figure
        {kRegCumCasesPerMillion, "total_cases_per_million"},
        {kRegCumDeathsPerMillion, "total_deaths_per_million"},
        {kRegVaccinationsPerMillion, "new_vaccinations_smoothed_per_million"}};
    int p = 0;
    // Positions advance with the map's name order, so this also checks that the region table is
    // sorted by name.
    for (const auto& [name, rows] : byRegion) {
        SCOPED_TRACE(name);
        EXPECT_EQ(regionName(regions, p), name);  // the first region is there too
        for (const auto& [f, col] : staticColumns)
            EXPECT_EQ(regions.valueAt(p, f), expected(rows.first[column(col)], regions.field(f).type)) << col;
        for (const auto& [f, col] : figureColumns) {
            const std::string& cell = rows.second[column(col)];
            // An empty figure cell is expected as 0.0, unlike the static fields, where an empty
            // cell stays empty.
            EXPECT_EQ(regions.valueAt(p, f), Value(cell.empty() ? 0.0 : strToFloat(cell, kPoint))) << col;
        }
        ++p;
    }
    // A few by hand.
    ASSERT_TRUE(regions.findKey({Value(std::string("World"))}));
    EXPECT_EQ(regions.value(kRegPopulation), Value(int64_t{7794798729}));
    EXPECT_EQ(regions.value(kRegISO_Code), Value(std::string("OWID_WRL")));
    EXPECT_EQ(regions.value(kRegContinent), Value());
    ASSERT_TRUE(regions.findKey({Value(std::string("International"))}));
    EXPECT_EQ(regions.value(kRegPopulation), Value());
    EXPECT_EQ(regions.value(kRegCumCasesPerMillion), Value(0.0));  // empty data gives 0
}

TEST_F(RegionsTest, FiguresOfARegionWithoutRowsAreZero) {
    // The reference table lists 219 regions while the excerpt covers only 10, so most region rows
    // have no data rows at all.
    Table reference("ClientDataSet1");
    createRegionReferenceTable(reference);
    copyRegionsFromReference(regions, reference);
    importText(test::readText(dataFile("owid-2021-excerpt.csv")));
    UpdateRegionFigures(regions, data);
    // Updating figures keeps every row of the copied table; it neither drops regions without data
    // nor adds any.
    ASSERT_EQ(regions.rowCount(), 219);
    ASSERT_TRUE(regions.findKey({Value(std::string("Albania"))}));
    for (int f : {kRegNewCasesPerMillion, kRegNewDeathsPerMillion, kRegCumCasesPerMillion,
                  kRegCumDeathsPerMillion, kRegVaccinationsPerMillion})
        EXPECT_EQ(regions.value(f), Value(0.0));
    ASSERT_TRUE(regions.findKey({Value(std::string("France"))}));
    // France is in the excerpt, so it gets a real cumulative figure; Albania, which has no rows,
    // gets 0.0 in all five figures.
    EXPECT_GT(std::get<double>(regions.value(kRegCumCasesPerMillion)), 50000.0);
    // UpdateRegionFigures ends on the first region row.
    regions.first();
    // Checks that position 0 holds the alphabetically first reference region.
    EXPECT_EQ(regionName(regions, 0), "Afghanistan");
}

TEST_F(RegionsTest, FiguresFollowASortedRegionTable) {
    importText(test::readText(dataFile("owid-2021-excerpt.csv")));
    UpdateRegions(regions, data);
    // The loop below expects non-increasing cases, so this index orders by CumCasesPerMillion
    // descending.
    regions.addIndex({"byCases", {"CumCasesPerMillion"}, true});
    regions.setIndexName("byCases");
    // The figures change after the index was chosen; the table must keep that index and present
    // rows in its order with the new values.
    UpdateRegionFigures(regions, data);
    EXPECT_EQ(regions.indexName(), "byCases");
    ASSERT_EQ(regions.rowCount(), 10);
    // Starts above any real figure, so the first row always passes the non-increasing check.
    double previous = 1e300;
    for (int p = 0; p < regions.rowCount(); ++p) {
        const double v = std::get<double>(regions.valueAt(p, kRegCumCasesPerMillion));
        EXPECT_LE(v, previous);
        previous = v;
    }
}

TEST_F(RegionsTest, TheLinkShowsTheCurrentRegionsRowsInDateOrder) {
    importText(test::readText(dataFile("owid-2021-excerpt.csv")));
    // After the rebuild the region cursor is on the first region, Brunei. The data table then
    // shows only Brunei's rows, ordered by strictly increasing date.
    rebuildRegionTable(regions, data);
    ASSERT_EQ(regions.position(), 0);
    EXPECT_EQ(regionName(regions, 0), "Brunei");
    ASSERT_GT(data.rowCount(), 0);
    double lastDate = 0;
    for (int p = 0; p < data.rowCount(); ++p) {
        EXPECT_EQ(data.valueAt(p, kOwidRegion), Value(std::string("Brunei")));
        const double d = std::get<double>(data.valueAt(p, kOwidDate));
        EXPECT_GT(d, lastDate);
        lastDate = d;
    }
    ASSERT_TRUE(regions.findKey({Value(std::string("France"))}));
    // The link is applied again after the cursor moves; France then shows its own 7 rows, and the
    // last of them is France's too.
    linkOwidDataToRegion(data, regions);
    data.last();
    EXPECT_EQ(data.value(kOwidRegion), Value(std::string("France")));
    EXPECT_EQ(data.rowCount(), 7);

    // An empty region table: the data table shows nothing, yet keeps its rows.
    regions.emptyTable();
    linkOwidDataToRegion(data, regions);
    EXPECT_EQ(data.rowCount(), 0);
    // Lifting the range shows all 64 imported rows again, so the empty link only hid them.
    data.cancelRange();
    EXPECT_EQ(data.rowCount(), 64);
}

TEST(RegionReference, HoldsOneRowPerRegionOfTheBuiltInFile) {
    // The built-in CSV must match the resource file byte for byte.
    EXPECT_EQ(std::string(builtInRegionsCsv()),
              test::readText(std::string(MORVANE_RESOURCES) + "/owid-regions.csv"));
    Table reference("ClientDataSet1");
    createRegionReferenceTable(reference);
    ASSERT_EQ(reference.fieldCount(), 17);
    EXPECT_EQ(reference.field(0).name, "Region");
    EXPECT_EQ(reference.field(16).name, "LifeExpectancy");
    EXPECT_EQ(reference.rowCount(), 219);
    ASSERT_TRUE(reference.findKey({Value(std::string("World"))}));
    EXPECT_EQ(reference.value("ISO_Code"), Value(std::string("OWID_WRL")));
    EXPECT_EQ(reference.value("Population"), Value(int64_t{7794798729}));
    ASSERT_TRUE(reference.findKey({Value(std::string("Kosovo"))}));
    EXPECT_EQ(reference.value("ISO_Code"), Value(std::string("OWID_KOS")));
    ASSERT_TRUE(reference.findKey({Value(std::string("International"))}));
    // Field 0 is the Region key and is skipped; apart from ISO_Code, every field of International
    // is empty.
    for (int f = 1; f < 17; ++f) {
        if (reference.field(f).name != "ISO_Code") {
            EXPECT_EQ(reference.value(f), Value()) << reference.field(f).name;
        }
    }
    ASSERT_TRUE(reference.findKey({Value(std::string("Aruba"))}));
    EXPECT_EQ(reference.value("ISO_Code"), Value(std::string("ABW")));
    EXPECT_EQ(reference.value("Continent"), Value(std::string("North America")));
}

TEST(RegionReference, CopyXmlRebuildsTheRegionTable) {
    Table reference("ClientDataSet1");
    createRegionReferenceTable(reference);
    // Copying gives the region table its 22 fields, takes the 219 reference rows, and leaves the
    // cursor on position 0.
    Table regions("cdsOwidRegions");  // closed and without fields: created on the way
    copyRegionsFromReference(regions, reference);
    ASSERT_EQ(regions.fieldCount(), 22);
    ASSERT_EQ(regions.rowCount(), 219);
    EXPECT_EQ(regions.position(), 0);
    ASSERT_TRUE(regions.findKey({Value(std::string("France"))}));
    EXPECT_EQ(regions.value(kRegPopulation), Value(int64_t{68147687}));
    EXPECT_EQ(regions.value(kRegNewCasesPerMillion), Value());  // the figures stay empty
    EXPECT_EQ(regions.value(kRegVaccinationsPerMillion), Value());
    copyRegionsFromReference(regions, reference);  // again: the rows are replaced
    EXPECT_EQ(regions.rowCount(), 219);
}

}  // namespace
}  // namespace morvane
