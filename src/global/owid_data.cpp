/*
 * Defines the global data table's fields and maps each one to the provider's CSV column it is
 * filled from. A single array of column descriptions drives everything. Its position is the field
 * index, its kind picks the field type, and its provider name serves lookups both ways.
 * owidDataFields builds the field list from it, defineOwidDataTable and createOwidDataTable apply
 * that list to a table, and hasOwidDataFields checks that a table has every name. A separate list
 * names the fields owidDataGridColumns hands out.
 */
#include "global/owid_data.h"

#include <array>

#include "core/text.h"

namespace morvane {

namespace {

// The kind of a provider column, each mapped to one table field type by typeOf.
enum class Kind { Text, Date, Count, Real, Money };

struct OwidColumn {
    std::string_view field;     ///< field name of cdsOwidData
    std::string_view provider;  ///< OWID's column name (2021 header; the same in 2024)
    Kind kind;
    // Text width for string fields; 0 for every other kind.
    int size;
};

// The table's fields, with the provider column each field is filled from.
constexpr std::array<OwidColumn, kOwidFieldCount> kColumns{{
    {"ISO_Code", "iso_code", Kind::Text, 10},
    {"Continent", "continent", Kind::Text, 14},
    {"Region", "location", Kind::Text, 35},
    {"Date", "date", Kind::Date, 0},
    {"CumulativeCases", "total_cases", Kind::Count, 0},
    {"NewCases", "new_cases", Kind::Count, 0},
    {"NewCasesSmoothed", "new_cases_smoothed", Kind::Real, 0},
    {"CumulativeDeaths", "total_deaths", Kind::Count, 0},
    {"NewDeaths", "new_deaths", Kind::Count, 0},
    {"NewDeathsSmoothed", "new_deaths_smoothed", Kind::Real, 0},
    {"CumCasesPerMillion", "total_cases_per_million", Kind::Real, 0},
    {"NewCasesPerMillion", "new_cases_per_million", Kind::Real, 0},
    {"NewCasesPerMillionSmoothed", "new_cases_smoothed_per_million", Kind::Real, 0},
    {"CumDeathsPerMillion", "total_deaths_per_million", Kind::Real, 0},
    {"NewDeathsPerMillion", "new_deaths_per_million", Kind::Real, 0},
    {"NewDeathsPerMillionSmoothed", "new_deaths_smoothed_per_million", Kind::Real, 0},
    {"ReproductionRate", "reproduction_rate", Kind::Real, 0},
    {"ICUPatients", "icu_patients", Kind::Count, 0},
    {"ICUPtsPerMillion", "icu_patients_per_million", Kind::Real, 0},
    {"HospPatients", "hosp_patients", Kind::Count, 0},
    {"HospPtsPerMillion", "hosp_patients_per_million", Kind::Real, 0},
    {"ICUAdmitsWkly", "weekly_icu_admissions", Kind::Count, 0},
    {"ICUAdmitsWklyPerMillion", "weekly_icu_admissions_per_million", Kind::Real, 0},
    {"HospAdmitsWkly", "weekly_hosp_admissions", Kind::Count, 0},
    {"HospAdmitsWklyPerMillion", "weekly_hosp_admissions_per_million", Kind::Real, 0},
    {"NewTests", "new_tests", Kind::Count, 0},
    {"CumulativeTests", "total_tests", Kind::Count, 0},
    {"CumTestsPerThousand", "total_tests_per_thousand", Kind::Real, 0},
    {"NewTestsPerThousand", "new_tests_per_thousand", Kind::Real, 0},
    {"NewTestsSmoothed", "new_tests_smoothed", Kind::Real, 0},
    {"NewTestsPerThousandSmoothed", "new_tests_smoothed_per_thousand", Kind::Real, 0},
    {"PositiveTestRate", "positive_rate", Kind::Real, 0},
    {"TestsPerCase", "tests_per_case", Kind::Real, 0},
    {"TestsUnits", "tests_units", Kind::Text, 15},
    {"Vaccinations", "total_vaccinations", Kind::Count, 0},
    {"Peoplevaccinated", "people_vaccinated", Kind::Count, 0},
    {"PeopleFullyVaccinated", "people_fully_vaccinated", Kind::Count, 0},
    {"NewVaccinations", "new_vaccinations", Kind::Count, 0},
    {"NewVaccinationsSmoothed", "new_vaccinations_smoothed", Kind::Count, 0},
    {"VaccinationsPerHundred", "total_vaccinations_per_hundred", Kind::Real, 0},
    {"PeopleVaxPerHundred", "people_vaccinated_per_hundred", Kind::Real, 0},
    {"PeopleFullyVaxPerHundred", "people_fully_vaccinated_per_hundred", Kind::Real, 0},
    {"VaccinationsPerMillion", "new_vaccinations_smoothed_per_million", Kind::Real, 0},
    {"Stringency", "stringency_index", Kind::Real, 0},
    {"Population", "population", Kind::Count, 0},
    {"PopulationDensity", "population_density", Kind::Real, 0},
    {"MedianAge", "median_age", Kind::Real, 0},
    {"Aged65Older", "aged_65_older", Kind::Real, 0},
    {"Age70Older", "aged_70_older", Kind::Real, 0},
    {"GDPPerCapita", "gdp_per_capita", Kind::Money, 0},
    {"ExtremePoverty", "extreme_poverty", Kind::Real, 0},
    {"CardiovascDeathRate", "cardiovasc_death_rate", Kind::Real, 0},
    {"DiabetesPrevalence", "diabetes_prevalence", Kind::Real, 0},
    {"FemaleSmokers", "female_smokers", Kind::Real, 0},
    {"MaleSmokers", "male_smokers", Kind::Real, 0},
    {"HandwashingFacilities", "handwashing_facilities", Kind::Real, 0},
    {"HospBedsPerThousand", "hospital_beds_per_thousand", Kind::Real, 0},
    {"LifeExpectancy", "life_expectancy", Kind::Real, 0},
    {"HumanDevelopmentIndex", "human_development_index", Kind::Real, 0},
}};

// The field names owidDataGridColumns returns, in the order given; every one of them also appears
// in kColumns.
constexpr std::array<std::string_view, 24> kGridColumns{
    "Date",
    "CumulativeCases",
    "NewCases",
    "NewCasesSmoothed",
    "CumulativeDeaths",
    "NewDeaths",
    "NewDeathsSmoothed",
    "CumCasesPerMillion",
    "NewCasesPerMillion",
    "NewCasesPerMillionSmoothed",
    "CumDeathsPerMillion",
    "NewDeathsPerMillion",
    "NewDeathsPerMillionSmoothed",
    "VaccinationsPerMillion",
    "NewTests",
    "CumulativeTests",
    "CumTestsPerThousand",
    "NewTestsPerThousand",
    "NewTestsSmoothed",
    "NewTestsPerThousandSmoothed",
    "TestsPerCase",
    "PositiveTestRate",
    "TestsUnits",
    "Stringency",
};

// Real, and any value the switch does not list, ends up as Double.
FieldType typeOf(Kind kind) {
    switch (kind) {
        case Kind::Text:
            return FieldType::String;
        case Kind::Date:
            return FieldType::Date;
        case Kind::Count:
            return FieldType::Int64;
        case Kind::Money:
            return FieldType::Currency;
        case Kind::Real:
            break;
    }
    return FieldType::Double;
}

}  // namespace

std::vector<FieldDef> owidDataFields() {
    std::vector<FieldDef> fields;
    fields.reserve(kColumns.size());
    for (const OwidColumn& c : kColumns) {
        FieldDef def;
        def.name = std::string(c.field);
        def.type = typeOf(c.kind);
        def.size = c.size;
        // Every field gets the same display width, whatever its type or size.
        def.displayWidth = 10;
        fields.push_back(std::move(def));
    }
    return fields;
}

void defineOwidDataTable(Table& cdsOwidData) {
    // An open table is closed before its fields and index are replaced.
    if (cdsOwidData.isOpen()) cdsOwidData.close();
    cdsOwidData.setFields(owidDataFields());
    // The table is kept ordered by kOwidDataOrder from the header.
    cdsOwidData.setIndexFieldNames(kOwidDataOrder);
}

void createOwidDataTable(Table& cdsOwidData) {
    defineOwidDataTable(cdsOwidData);
    // The table is opened only after its fields and order are set.
    cdsOwidData.open();
}

bool hasOwidDataFields(const Table& table) {
    for (const OwidColumn& c : kColumns) {
        // Only names are checked, not types; extra fields in the table do not matter.
        if (table.fieldIndex(c.field) < 0) return false;
    }
    return true;
}

std::string_view owidProviderColumn(int field) {
    // An index outside the array gives an empty view instead of reading past the end.
    if (field < 0 || field >= kOwidFieldCount) return {};
    return kColumns[static_cast<size_t>(field)].provider;
}

// A linear, case-insensitive search; "Location" finds the Region field. Returns -1 for a column no
// field is filled from.
int owidFieldOfProviderColumn(std::string_view column) {
    for (size_t f = 0; f < kColumns.size(); ++f) {
        if (equalsIgnoreCase(kColumns[f].provider, column)) return static_cast<int>(f);
    }
    return -1;
}

std::span<const std::string_view> owidDataGridColumns() {
    // The view refers to the static array, so it stays valid for the program's lifetime.
    return kGridColumns;
}

}  // namespace morvane
