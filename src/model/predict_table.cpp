/*
 * Describes every field of the prediction table in one constant array indexed by PredictField,
 * builds the table's field definitions from it and fills the table from simulated days.
 * predictFieldName and predictFieldIsInteger read single entries of the array, and
 * predictFieldDefs converts all of them into FieldDefs. createPredictTable sets those fields and a
 * DayNo order, then opens the table. fillPredictTable replaces all rows with the given DayRows.
 */
#include "predict_table.h"

namespace morvane {

namespace {

// The name, storage type, grid label (empty when none) and display digits of one field.
struct PredictFieldInfo {
    std::string_view name;
    FieldType type;
    std::string_view label;
    int digits;
};

// Entry i describes PredictField i, so the entries must follow the enum's order; kFields[2] is Rt,
// for example.
constexpr PredictFieldInfo kFields[kPredictFieldCount] = {
    {"DayNo", FieldType::Int32, "", 0},
    {"Date", FieldType::DateTime, "", 0},
    {"Rt", FieldType::Double, "Effective Rt Used", 5},
    {"EstimatedRValue", FieldType::Double, "", 3},
    {"NewCases7DayAvg", FieldType::Double, "7D Avg New", 5},
    {"DeltaNewCases", FieldType::Double, "New Cases", 5},
    {"Admissions", FieldType::Double, "", 4},
    {"DeltaDeaths", FieldType::Double, "Deaths", 4},
    {"Deaths7DAvg", FieldType::Double, "", 5},
    {"Susceptible", FieldType::Double, "", 8},
    {"Exposed", FieldType::Double, "", 4},
    {"Asymptomatics", FieldType::Double, "", 4},
    {"Infectious", FieldType::Double, "", 4},
    {"NonInfectious", FieldType::Double, "", 4},
    {"ActiveCases", FieldType::Double, "", 4},
    {"Inpatient", FieldType::Double, "", 4},
    {"Died", FieldType::Double, "", 8},
    {"Removed", FieldType::Double, "", 8},
    {"CumulativeCases", FieldType::Double, "", 8},
    {"DeltaSusc", FieldType::Double, "", 6},
    {"DeltaExposed", FieldType::Double, "", 6},
    {"DeltaAsymptomatics", FieldType::Double, "", 4},
    {"DeltaInfectious", FieldType::Double, "", 6},
    {"DeltaNonInf", FieldType::Double, "", 0},
    {"DeltaRemoved", FieldType::Double, "", 2},
    {"Discharges", FieldType::Double, "", 2},
    {"ActualNewCases", FieldType::Int32, "", 0},
    {"ActualNewDeaths7D", FieldType::Int32, "ActualNewDeaths7DAvg", 0},
    {"ActualActiveCases", FieldType::Int32, "", 0},
    {"ActualCumulativeCases", FieldType::Int32, "", 0},
    {"ActualCumulativeDeaths", FieldType::Int32, "", 0},
    {"ActualInpatients", FieldType::Int32, "", 0},
    {"ActualNewCases7D", FieldType::Int32, "", 0},
    {"ModelCheckError", FieldType::Double, "", 5},
    {"Variance7DNew", FieldType::Double, "Var7DNew", 4},
    {"EffectiveTinfectious", FieldType::Double, "", 3},
    {"TDoubling", FieldType::Double, "", 3},
    {"AsymptRemoved", FieldType::Double, "", 4},
    {"DeltaAsympRemoved", FieldType::Double, "", 4},
    {"SHEDHRCovid7D", FieldType::Double, "", 3},
    {"NoDaysSinceLastNewCase", FieldType::Int32, "", 0},
};

}  // namespace

std::string_view predictFieldName(PredictField f) {
    // Valid for every enum value below Count, since the value is used directly as the array index.
    return kFields[static_cast<int>(f)].name;
}

bool predictFieldIsInteger(PredictField f) {
    // Only Int32 fields count as integers; Date, a DateTime, does not.
    return kFields[static_cast<int>(f)].type == FieldType::Int32;
}

std::vector<FieldDef> predictFieldDefs() {
    std::vector<FieldDef> defs;
    defs.reserve(kPredictFieldCount);
    for (const auto& info : kFields) {
        FieldDef def;
        def.name = std::string(info.name);
        def.type = info.type;
        def.displayLabel = std::string(info.label);
        def.displayDigits = info.digits;
        // DayNo and Rt are 5 characters wide; every other field is 10.
        def.displayWidth = (info.name == "DayNo" || info.name == "Rt") ? 5 : 10;
        defs.push_back(std::move(def));
    }
    return defs;
}

void createPredictTable(Table& cdsPredictData) {
    cdsPredictData.setFields(predictFieldDefs());
    // The index is set before open, so rows are kept in DayNo order.
    cdsPredictData.setIndexFieldNames("DayNo");
    cdsPredictData.open();
}

void fillPredictTable(Table& cdsPredictData, std::span<const DayRow> rows) {
    // Views stay suspended for the whole refill, and they resume when quiet goes out of scope,
    // whether the function returns or throws.
    Table::ViewSuspension quiet(cdsPredictData);
    try {
        // The table is emptied first, so each call replaces the rows rather than adding to them.
        cdsPredictData.emptyTable();
        for (const DayRow& row : rows) {
            cdsPredictData.append();
            for (int i = 0; i < kPredictFieldCount; ++i) {
                const auto f = static_cast<PredictField>(i);
                // An unassigned field is skipped and stays null.
                if (!row.has(f)) continue;
                const double v = row.values[i];
                // The value is converted by static_cast, which truncates toward zero; DayRow holds
                // integers exactly, so 3.0 becomes 3.
                if (kFields[i].type == FieldType::Int32)
                    cdsPredictData.setValue(i, Value{static_cast<int64_t>(v)});
                else
                    cdsPredictData.setValue(i, Value{v});
            }
            cdsPredictData.post();
        }
    } catch (...) {
        // If the failure happened while a row was being appended, that unposted row is discarded
        // before the exception is rethrown. Rows that were already posted stay in the table.
        if (cdsPredictData.state() != Table::State::Browse) cdsPredictData.cancel();
        throw;
    }
}

}  // namespace morvane
