/*
 * Defines, fills and links the region tables. Region fields copy the data table's field
 * definitions by name and add widths and labels; the reference table keeps only the static fields
 * and fills itself from a built-in CSV. UpdateRegions adds a row per region, taking the first data
 * row it meets for each. UpdateRegionFigures then writes each region's figures from its last data
 * row, found by ranging the data table to it; rebuildRegionTable runs both in that order.
 * linkOwidDataToRegion ranges the data table to the current region, and UpdateRegions,
 * UpdateRegionFigures and rebuildRegionTable each end with it.
 */
#include "global/regions.h"

#include <array>
#include <optional>

#include "core/convert.h"
#include "core/error.h"
#include "core/text.h"
#include "global/owid_data.h"
#include "global/owid_import.h"

namespace morvane {

namespace {

// The name must be a field of owidDataFields(), or dataFieldNamed throws when the fields are
// built.
struct RegionColumn {
    std::string_view name;
    int width;
    std::string_view title;  ///< empty: the name
    bool isStatic;           ///< one of the 17 fields of ClientDataSet1
};

// The order here is the region table's field order, so region field indexes such as kRegRegion and
// kFigures' regionField are positions in this list.
constexpr std::array<RegionColumn, kRegionFieldCount> kRegionColumns{{
    {"Region", 35, "", true},
    {"ISO_Code", 6, "Code", true},
    {"Continent", 14, "", true},
    {"NewCasesPerMillion", 10, "", false},
    {"NewDeathsPerMillion", 10, "", false},
    {"CumCasesPerMillion", 10, "", false},
    {"CumDeathsPerMillion", 10, "", false},
    {"Population", 15, "", true},
    {"PopulationDensity", 10, "Population Density", true},
    {"MedianAge", 10, "", true},
    {"Aged65Older", 10, "Aged 65 Older", true},
    {"Age70Older", 10, "Age 70 Older", true},
    {"GDPPerCapita", 10, "GDP PerCapita", true},
    {"ExtremePoverty", 10, "", true},
    {"CardiovascDeathRate", 10, "", true},
    {"DiabetesPrevalence", 10, "", true},
    {"FemaleSmokers", 10, "", true},
    {"MaleSmokers", 10, "", true},
    {"HandwashingFacilities", 10, "", true},
    {"HospBedsPerThousand", 10, "", true},
    {"LifeExpectancy", 10, "", true},
    {"VaccinationsPerMillion", 10, "", false},
}};

// Region field <- data field of UpdateRegionFigures.
struct Figure {
    // A position in the region table; dataField is a position in owidDataFields(), mapped by name
    // to the data table's own index when used.
    int regionField;
    int dataField;
};
constexpr std::array<Figure, 5> kFigures{{
    {kRegNewCasesPerMillion, kOwidNewCasesPerMillion},
    {kRegNewDeathsPerMillion, kOwidNewDeathsPerMillionSmoothed},
    {kRegCumCasesPerMillion, kOwidCumCasesPerMillion},
    {kRegCumDeathsPerMillion, kOwidCumDeathsPerMillion},
    {kRegVaccinationsPerMillion, kOwidVaccinationsPerMillion},
}};

// Returns a copy of the definition, found by exact, case-sensitive name.
FieldDef dataFieldNamed(std::string_view name) {
    for (FieldDef& def : owidDataFields()) {
        if (def.name == name) return def;
    }
    throw Error("Field '" + std::string(name) + "' not found");
}

// Empties an open table or opens a closed one (defined by `create` when it has no fields).
template <class Create>
void emptyOrCreate(Table& table, Create create) {
    // An open table keeps its fields and loses its rows; a closed table without fields is defined
    // and opened by create; a closed table with fields is just opened.
    if (table.isOpen()) {
        table.emptyTable();
    } else if (table.fieldCount() == 0) {
        create(table);
    } else {
        table.open();
    }
}


/// Switches a table to its storage order for a scope (rows then keep their positions while edited)
/// and restores its order at the end.
class StorageOrder {
public:
    // Stores whichever order is in force before clearing it; on restore a stored index name wins
    // over field names.
    explicit StorageOrder(Table& t) : m_t(t), m_indexName(t.indexName()), m_fieldNames(t.indexFieldNames()) {
        if (!m_indexName.empty() || !m_fieldNames.empty()) m_t.setIndexFieldNames("");
    }
    // Exceptions are swallowed because a destructor that throws during unwinding ends the program.
    ~StorageOrder() {
        try {
            if (!m_indexName.empty()) {
                m_t.setIndexName(m_indexName);
            } else if (!m_fieldNames.empty()) {
                m_t.setIndexFieldNames(m_fieldNames);
            }
        } catch (...) {
            // The order was valid before; it cannot fail now.
        }
    }
    StorageOrder(const StorageOrder&) = delete;
    StorageOrder& operator=(const StorageOrder&) = delete;

private:
    Table& m_t;
    std::string m_indexName;
    std::string m_fieldNames;
};

// A Region value no row can hold: a stored text never contains a NUL byte.
Value noRegion() {
    // Ranging the data table to this value shows no rows.
    return Value(std::string(1, '\0'));
}

}  // namespace

// Only VaccinationsPerMillion is hidden in views.
std::vector<FieldDef> owidRegionFields() {
    std::vector<FieldDef> fields;
    for (const RegionColumn& c : kRegionColumns) {
        FieldDef def = dataFieldNamed(c.name);
        def.displayWidth = c.width;
        def.displayLabel = std::string(c.title);
        def.visible = c.name != "VaccinationsPerMillion";
        fields.push_back(std::move(def));
    }
    return fields;
}

// The region index is added only if absent, so a second call does not duplicate it; the table
// opens ordered by Region.
void createOwidRegionTable(Table& cdsOwidRegions) {
    if (cdsOwidRegions.isOpen()) cdsOwidRegions.close();
    cdsOwidRegions.setFields(owidRegionFields());
    const auto& defs = cdsOwidRegions.indexDefs();
    const bool hasIndex =
        std::any_of(defs.begin(), defs.end(), [](const IndexDef& d) { return d.name == kRegionIndexName; });
    if (!hasIndex) cdsOwidRegions.addIndex({std::string(kRegionIndexName), {"Region"}, false});
    cdsOwidRegions.setIndexName(kRegionIndexName);
    cdsOwidRegions.open();
}

// Static entries only, in kRegionColumns order, without the widths and labels.
std::vector<FieldDef> regionReferenceFields() {
    std::vector<FieldDef> fields;
    for (const RegionColumn& c : kRegionColumns) {
        if (c.isStatic) fields.push_back(dataFieldNamed(c.name));
    }
    return fields;
}

void createRegionReferenceTable(Table& ClientDataSet1) {
    if (ClientDataSet1.isOpen()) ClientDataSet1.close();
    ClientDataSet1.setFields(regionReferenceFields());
    const std::string indexName = "ClientDataSet1Index1";
    const auto& defs = ClientDataSet1.indexDefs();
    if (std::none_of(defs.begin(), defs.end(), [&](const IndexDef& d) { return d.name == indexName; }))
        ClientDataSet1.addIndex({indexName, {"Region"}, false});
    ClientDataSet1.setIndexName(indexName);
    ClientDataSet1.open();

    // The built-in CSV: provider column names, values as OWID wrote them (reals with a point).
    const std::string_view csv = builtInRegionsCsv();
    const RegionalFormat fmt = RegionalFormat::c();
    std::vector<int> fieldOfColumn;
    size_t pos = 0;
    bool header = true;
    Table::BulkAppender out(ClientDataSet1, 256);
    while (pos < csv.size()) {
        // A line ends at CR, LF or CR LF; after a CR an LF is skipped too, so the pair counts as
        // one line end.
        size_t eol = csv.find_first_of("\r\n", pos);
        if (eol == std::string_view::npos) eol = csv.size();
        const std::string_view line = csv.substr(pos, eol - pos);
        pos = eol + 1;
        if (pos < csv.size() && csv[eol] == '\r' && csv[pos] == '\n') ++pos;
        if (line.empty()) continue;
        const std::vector<std::string> cells = splitOwidLine(line);
        if (header) {
            header = false;
            for (const std::string& name : cells) {
                // Trimmed header names map to reference fields; a provider column with no data
                // field, or one the reference table lacks, gets a negative index and its cells are
                // skipped.
                const int dataField = owidFieldOfProviderColumn(trimBlanks(name));
                fieldOfColumn.push_back(
                    dataField < 0
                        ? -1
                        : ClientDataSet1.fieldIndex(owidDataFields()[static_cast<size_t>(dataField)].name));
            }
            continue;
        }
        out.addRow();
        // Cells beyond the header's width are ignored; short lines and blank cells leave fields
        // empty.
        for (size_t i = 0; i < cells.size() && i < fieldOfColumn.size(); ++i) {
            const int f = fieldOfColumn[i];
            const std::string_view text = trimBlanks(cells[i]);
            if (f < 0 || text.empty()) continue;
            switch (ClientDataSet1.field(f).type) {
                case FieldType::String:
                    out.setText(f, text);
                    break;
                case FieldType::Int32:
                case FieldType::Int64:
                    // Counts are read as reals and rounded half to even, so "2.5" stores 2 and
                    // "3.5" stores 4.
                    out.setInt(f, roundHalfEven(strToFloat(text, fmt)));
                    break;
                default:
                    out.setReal(f, strToFloat(text, fmt));
                    break;
            }
        }
    }
    out.finish();
}

void UpdateRegions(Table& cdsOwidRegions, Table& cdsOwidData) {
    emptyOrCreate(cdsOwidRegions, createOwidRegionTable);
    {
        // Both tables' views stay suspended while rows are appended and the data range is dropped;
        // they resume before the link is re-applied.
        Table::ViewSuspension regionViews(cdsOwidRegions);
        if (cdsOwidData.isOpen()) {
            Table::ViewSuspension dataViews(cdsOwidData);
            cdsOwidData.cancelRange();
            std::array<int, kRegionFieldCount> dataField{};
            for (int f = 0; f < kRegionFieldCount; ++f)
                dataField[static_cast<size_t>(f)] = cdsOwidData.requireField(cdsOwidRegions.field(f).name);
            const int regionField = dataField[kRegRegion];
            const int n = cdsOwidData.rowCount();
            // Ordered by region first, a region's rows follow one another: the search leaps over
            // them.
            const std::vector<int>& order = cdsOwidData.orderFields();
            const bool byRegion = !order.empty() && order.front() == regionField;
            const auto regionEnd = [&](int p, std::string_view text) {
                int in = p, step = 1;  // in: a position of the region; in + step may lie beyond
                // Galloping: the step doubles while in + step is still the region; with the region
                // at 0..9 of 20 rows and p = 0 it checks 1, 3, 7 and 15, leaving in = 7, step = 8,
                // out = 15.
                while (step < n - in && cdsOwidData.textAt(in + step, regionField) == text) {
                    in += step;
                    step *= 2;
                }
                int out = std::min(n, in + step);  // the first position beyond the region
                // Halving narrows in (last member) and out (first non-member) until they touch;
                // the example checks 11, 9, 10 and returns 10.
                while (out - in > 1) {
                    const int mid = in + (out - in) / 2;
                    (cdsOwidData.textAt(mid, regionField) == text ? in : out) = mid;
                }
                return out;
            };
            std::string last;  // the region name of the last region row added, empty at first
            std::vector<Value> values(kRegionFieldCount);
            // Without region-first order each row is visited and compared only with the previous
            // one, so an unsorted table can give the same region twice.
            for (int p = 0, next = 0; p < n; p = next) {
                const std::string_view text = cdsOwidData.textAt(p, regionField);
                next = byRegion ? regionEnd(p, text) : p + 1;
                // As last starts empty, rows with an empty Region are never added.
                if (text == last) continue;
                last.assign(text);
                for (int f = 0; f < kRegionFieldCount; ++f)
                    values[static_cast<size_t>(f)] =
                        cdsOwidData.valueAt(p, dataField[static_cast<size_t>(f)]);
                cdsOwidRegions.appendRecord(values);
            }
        }
        cdsOwidRegions.first();
    }
    linkOwidDataToRegion(cdsOwidData, cdsOwidRegions);
}

void UpdateRegionFigures(Table& cdsOwidRegions, Table& cdsOwidData) {
    if (!cdsOwidRegions.isOpen()) return;
    {
        Table::ViewSuspension regionViews(cdsOwidRegions);
        std::optional<Table::ViewSuspension> dataViews;
        if (cdsOwidData.isOpen()) dataViews.emplace(cdsOwidData);
        {
            // The loop runs over storage positions 0..n-1 while each row is edited in place.
            StorageOrder keep(cdsOwidRegions);
            std::array<int, kFigures.size()> dataField{};
            if (cdsOwidData.isOpen()) {
                for (size_t i = 0; i < kFigures.size(); ++i)
                    dataField[i] = cdsOwidData.requireField(
                        owidDataFields()[static_cast<size_t>(kFigures[i].dataField)].name);
            }
            const int n = cdsOwidRegions.rowCount();
            // Each region ranges the data table to its rows and reads the last one in the data
            // order, the latest date under Region;Date.
            for (int p = 0; p < n; ++p) {
                cdsOwidRegions.moveTo(p);
                // Zeroed: a region without data rows, or a closed data table, gets 0 in every
                // figure, not null.
                std::array<double, kFigures.size()> figures{};
                if (cdsOwidData.isOpen()) {
                    linkOwidDataToRegion(cdsOwidData, cdsOwidRegions);
                    if (cdsOwidData.rowCount() > 0) {
                        cdsOwidData.last();
                        for (size_t i = 0; i < kFigures.size(); ++i)
                            figures[i] = cdsOwidData.asFloat(dataField[i]);
                    }
                }
                cdsOwidRegions.edit();
                for (size_t i = 0; i < kFigures.size(); ++i)
                    cdsOwidRegions.setValue(kFigures[i].regionField, figures[i]);
                cdsOwidRegions.post();
            }
        }
        cdsOwidRegions.first();
    }
    // The loop left the cursor on the last region; the range now follows the first.
    linkOwidDataToRegion(cdsOwidData, cdsOwidRegions);
}

void rebuildRegionTable(Table& cdsOwidRegions, Table& cdsOwidData) {
    UpdateRegions(cdsOwidRegions, cdsOwidData);
    UpdateRegionFigures(cdsOwidRegions, cdsOwidData);
    cdsOwidRegions.first();
    linkOwidDataToRegion(cdsOwidData, cdsOwidRegions);
}

// Region fields the reference lacks, the figures among them, stay default Values; unlike
// UpdateRegions, the data table is not re-linked.
void copyRegionsFromReference(Table& cdsOwidRegions, const Table& ClientDataSet1) {
    emptyOrCreate(cdsOwidRegions, createOwidRegionTable);
    Table::ViewSuspension regionViews(cdsOwidRegions);
    if (!ClientDataSet1.isOpen()) return;
    std::vector<std::pair<int, int>> pairs;  // region field, reference field
    for (int f = 0; f < cdsOwidRegions.fieldCount(); ++f) {
        const int g = ClientDataSet1.fieldIndex(cdsOwidRegions.field(f).name);
        if (g >= 0) pairs.emplace_back(f, g);
    }
    const int n = ClientDataSet1.rowCount();
    std::vector<Value> values(static_cast<size_t>(cdsOwidRegions.fieldCount()));
    for (int p = 0; p < n; ++p) {
        std::fill(values.begin(), values.end(), Value{});
        for (const auto& [f, g] : pairs) values[static_cast<size_t>(f)] = ClientDataSet1.valueAt(p, g);
        cdsOwidRegions.appendRecord(values);
    }
    cdsOwidRegions.first();
}

// With no current region (closed, empty or unpositioned region table) the range is noRegion(), so
// the data table shows no rows rather than all of them.
void linkOwidDataToRegion(Table& cdsOwidData, const Table& cdsOwidRegions) {
    if (!cdsOwidData.isOpen()) return;
    Value region = noRegion();
    if (cdsOwidRegions.isOpen() && cdsOwidRegions.rowCount() > 0 && cdsOwidRegions.position() >= 0) {
        region = cdsOwidRegions.value(cdsOwidRegions.requireField("Region"));
    }
    cdsOwidData.setRange({"Region"}, {std::move(region)});
}

}  // namespace morvane
