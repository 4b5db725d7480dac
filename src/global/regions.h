#pragma once

#include <string_view>
#include <vector>

#include "core/table.h"

namespace morvane {

/// The 22 fields of the region table cdsOwidRegions, in table order.
enum OwidRegionField : int {
    kRegRegion,
    kRegISO_Code,
    kRegContinent,
    kRegNewCasesPerMillion,
    kRegNewDeathsPerMillion,
    kRegCumCasesPerMillion,
    kRegCumDeathsPerMillion,
    kRegPopulation,
    kRegPopulationDensity,
    kRegMedianAge,
    kRegAged65Older,
    kRegAge70Older,
    kRegGDPPerCapita,
    kRegExtremePoverty,
    kRegCardiovascDeathRate,
    kRegDiabetesPrevalence,
    kRegFemaleSmokers,
    kRegMaleSmokers,
    kRegHandwashingFacilities,
    kRegHospBedsPerThousand,
    kRegLifeExpectancy,
    kRegVaccinationsPerMillion,
    kRegionFieldCount  ///< 22
};

/// Name of the region table's initial active index (on "Region", ascending).
inline constexpr std::string_view kRegionIndexName = "cdsOwidRegionsIndex3";

/// The region table's fields: names and types (types as the namesakes of
/// owidDataFields(), so Population is Int64), display widths and grid titles of the region grid
/// ("Code", "Population Density", "Aged 65 Older", "Age 70 Older", "GDP PerCapita");
/// VaccinationsPerMillion is not visible.
std::vector<FieldDef> owidRegionFields();
/// Opens cdsOwidRegions empty with its fields and the active index cdsOwidRegionsIndex3 on
/// "Region" (closes it first if open; keeps its other index definitions).
void createOwidRegionTable(Table& cdsOwidRegions);

/// The 17 static fields of the region reference table ClientDataSet1, same names, types and sizes
/// as in the region table: Region, ISO_Code, Continent, Population .. LifeExpectancy.
std::vector<FieldDef> regionReferenceFields();
/// Opens ClientDataSet1 with its fields, an active index on "Region" and one row per region of
/// the built-in owid-regions.csv (219 rows; Our World in Data, "COVID-19 dataset", CC BY 4.0).
void createRegionReferenceTable(Table& ClientDataSet1);
/// The built-in owid-regions.csv, embedded at build time (columns location, iso_code, continent,
/// population, ..., human_development_index).
std::string_view builtInRegionsCsv();

/// `UpdateRegions` ("update regions", Button8Click): empties (or creates) the region table and
/// walks every row of cdsOwidData of all regions in its order "Region;Date", FROM THE FIRST ROW,
/// appending one region row per region whose 22 fields take the values of the namesake data fields
/// of the region's earliest row. The data table's range is lifted for the walk and the
/// master-detail link (linkOwidDataToRegion) is re-applied at the end; views of both tables are
/// suspended meanwhile. A closed data table gives an empty region table.
void UpdateRegions(Table& cdsOwidRegions, Table& cdsOwidData);

/// `UpdateRegionFigures`: for every region row, from the region's latest data row:
/// NewCasesPerMillion <- NewCasesPerMillion, NewDeathsPerMillion <- NewDeathsPerMillionSmoothed,
/// CumCasesPerMillion, CumDeathsPerMillion, VaccinationsPerMillion <- namesakes; an empty value or a
/// region without data rows gives 0. Ends on the first region row with the link re-applied.
void UpdateRegionFigures(Table& cdsOwidRegions, Table& cdsOwidData);

/// What the window does after every import and every load: UpdateRegions, UpdateRegionFigures,
/// first region row current, link applied (the data table on the current region's rows).
void rebuildRegionTable(Table& cdsOwidRegions, Table& cdsOwidData);

/// "Copy XML" (Button3Click): empties (or creates) the region table and appends one row per row of
/// ClientDataSet1 in its order, copying every namesake field; the five figures stay empty. The
/// caller shows "Done". Ends on the first region row (the caller re-links the data table).
void copyRegionsFromReference(Table& cdsOwidRegions, const Table& ClientDataSet1);

/// The master-detail link: shows in cdsOwidData only the rows whose Region equals the current
/// region row's Region (Table::setRange, date order), or no rows at all when the region table has
/// no current row. Does nothing when cdsOwidData is closed. Call it whenever the current region
/// row changes (dsOwidRegionsDataChange), then move the data table to its last row.
void linkOwidDataToRegion(Table& cdsOwidData, const Table& cdsOwidRegions);

}  // namespace morvane
