#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "core/table.h"

namespace morvane {

/// The 59 fields of the global data table cdsOwidData, in table order. The value is
/// the field's index in the table.
enum OwidField : int {
    kOwidISO_Code,
    kOwidContinent,
    kOwidRegion,
    kOwidDate,
    kOwidCumulativeCases,
    kOwidNewCases,
    kOwidNewCasesSmoothed,
    kOwidCumulativeDeaths,
    kOwidNewDeaths,
    kOwidNewDeathsSmoothed,
    kOwidCumCasesPerMillion,
    kOwidNewCasesPerMillion,
    kOwidNewCasesPerMillionSmoothed,
    kOwidCumDeathsPerMillion,
    kOwidNewDeathsPerMillion,
    kOwidNewDeathsPerMillionSmoothed,
    kOwidReproductionRate,
    kOwidICUPatients,
    kOwidICUPtsPerMillion,
    kOwidHospPatients,
    kOwidHospPtsPerMillion,
    kOwidICUAdmitsWkly,
    kOwidICUAdmitsWklyPerMillion,
    kOwidHospAdmitsWkly,
    kOwidHospAdmitsWklyPerMillion,
    kOwidNewTests,
    kOwidCumulativeTests,
    kOwidCumTestsPerThousand,
    kOwidNewTestsPerThousand,
    kOwidNewTestsSmoothed,
    kOwidNewTestsPerThousandSmoothed,
    kOwidPositiveTestRate,
    kOwidTestsPerCase,
    kOwidTestsUnits,
    kOwidVaccinations,
    kOwidPeoplevaccinated,
    kOwidPeopleFullyVaccinated,
    kOwidNewVaccinations,
    kOwidNewVaccinationsSmoothed,
    kOwidVaccinationsPerHundred,
    kOwidPeopleVaxPerHundred,
    kOwidPeopleFullyVaxPerHundred,
    kOwidVaccinationsPerMillion,
    kOwidStringency,
    kOwidPopulation,
    kOwidPopulationDensity,
    kOwidMedianAge,
    kOwidAged65Older,
    kOwidAge70Older,
    kOwidGDPPerCapita,
    kOwidExtremePoverty,
    kOwidCardiovascDeathRate,
    kOwidDiabetesPrevalence,
    kOwidFemaleSmokers,
    kOwidMaleSmokers,
    kOwidHandwashingFacilities,
    kOwidHospBedsPerThousand,
    kOwidLifeExpectancy,
    kOwidHumanDevelopmentIndex,
    kOwidFieldCount  ///< 59
};

/// The order of cdsOwidData: by region name, then by date.
inline constexpr std::string_view kOwidDataOrder = "Region;Date";

/// The field list of cdsOwidData: the names in table order. Types: ISO_Code string(10),
/// Continent string(14), Region string(35), TestsUnits string(15), Date a date, GDPPerCapita
/// currency, every count (the table's "integer" fields and Population) Int64 so that counts beyond
/// the 32-bit range (World population, vaccination totals) are kept exactly, every other field a
/// double. Display width 10, label = name.
std::vector<FieldDef> owidDataFields();

/// Sets the fields and the order ("Region;Date") of cdsOwidData and leaves it closed, as at start.
void defineOwidDataTable(Table& cdsOwidData);
/// Closes cdsOwidData if open, sets its fields and order and opens it empty.
void createOwidDataTable(Table& cdsOwidData);
/// True when the table has every field of owidDataFields() (compared by name, case-insensitively).
bool hasOwidDataFields(const Table& table);

/// The provider's column name that fills each field (the names of OWID's 2021 header, whose
/// n-th column fills the n-th field): "iso_code", "continent", "location", "date", "total_cases",
/// ..., "new_vaccinations_smoothed_per_million" for VaccinationsPerMillion, ...,
/// "human_development_index".
std::string_view owidProviderColumn(int field);
/// The field the provider's column fills, -1 when the table has none (e.g. "total_boosters",
/// "excess_mortality"). Names compare without regard to the case of ASCII letters ("Location",
/// "ISO_CODE"); the caller trims blanks.
int owidFieldOfProviderColumn(std::string_view column);

/// The 24 fields the data grid wwDBGridOviwData shows, in its column order.
std::span<const std::string_view> owidDataGridColumns();

}  // namespace morvane
