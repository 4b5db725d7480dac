#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/table.h"
#include "model/scenario.h"

namespace morvane {

/// The ten searched inputs, in loop order (outermost first).
enum class RangeParam : int { R0, R1, Day1, R2, Day2, Incub, Infect, UnknProp, UnknMult, UnknInit, Count };
inline constexpr int kRangeCount = static_cast<int>(RangeParam::Count);

/// What the search, the window and the command line know of one searched input.
struct SearchedInput {
    RangeParam param;
    std::string_view name;     ///< its name on the command line
    Input input;               ///< the model input each combination sets
    bool hasDivisor;           ///< false: whole numbers (the days and the initial unknowns)
    std::string_view caption;  ///< the label of its row in the window's range panel
};

/// The searched inputs in the order of the window's range panel, which is also the order their
/// texts are read and checked in.
inline constexpr SearchedInput kSearchedInputs[kRangeCount] = {
    {RangeParam::R0, "R0", Input::edtR0, true, "R0 range:"},
    {RangeParam::R1, "R1", Input::edtRt, true, "R1 range:"},
    {RangeParam::R2, "R2", Input::edtRt2, true, "R2 range:"},
    {RangeParam::Day1, "Day1", Input::edtIntervDay, false, "Day No 1 range:"},
    {RangeParam::Day2, "Day2", Input::EdtIntervDay2, false, "Day No 2 range:"},
    {RangeParam::Incub, "Incub", Input::edtIncub, true, "incubation"},
    {RangeParam::Infect, "Infect", Input::edtInfectious, true, "infectious"},
    {RangeParam::UnknProp, "UnknProp", Input::edtAsymptomatic, true, "unkn. proportion"},
    {RangeParam::UnknMult, "UnknMult", Input::edtUnknMultiplier, true, "unkn. multiplier"},
    {RangeParam::UnknInit, "UnknInit", Input::edtInfectedUnknowns, false, "unkn. initial no"},
};

/// The entry of `p` in kSearchedInputs.
constexpr const SearchedInput& searchedInput(RangeParam p) {
    for (const SearchedInput& s : kSearchedInputs)
        if (s.param == p) return s;
    return kSearchedInputs[0];  // not reached: every parameter has its entry
}

/// What found a cdsModels row.
enum class RowSource : int { Grid, Optimiser };

/// The text of a row's Source field: "grid" or "optimiser".
constexpr std::string_view rowSourceName(RowSource s) {
    return s == RowSource::Grid ? "grid" : "optimiser";
}

/// One recorded combination: the 20 values of a cdsModels row.
struct ModelRow {
    double incub = 0, infectDays = 0, unknownProportion = 0, unknownR0Multiplier = 0;
    int32_t unknownInitialNo = 0;
    double r0 = 0, r1 = 0;
    int32_t r1DayNo = 0;
    double r2 = 0;
    int32_t r2DayNo = 0;
    double r3 = 0;
    int32_t r3DayNo = 0;
    double r4 = 0;
    int32_t r4DayNo = 0;
    double maxVariance7DNewCases = 0, avgPCVariance7DNewCases = 0;
    int32_t iteration = 0, maxIterations = 0, timeTakenMinutes = 0;
    RowSource source = RowSource::Grid;

    bool operator==(const ModelRow&) const = default;
};

/// The fields of a cdsModels row, in column order.
enum class ModelField : int {
    Incub,
    InfectDays,
    UnknownProportion,
    UnknownR0Multiplier,
    UnknownInitialNo,
    R0,
    R1,
    R1DayNo,
    R2,
    R2DayNo,
    R3,
    R3DayNo,
    R4,
    R4DayNo,
    MaxVariance7DNewCases,
    AvgPCVariance7DNewCases,
    Iteration,
    MaxIterations,
    TimeTakenMinutes,
    Source,
    Count
};
inline constexpr int kModelFieldCount = static_cast<int>(ModelField::Count);

/// One field of cdsModels: its name (also its caption), its type, where a ModelRow keeps it (a
/// Double in `real`, an Int32 in `whole`, the String Source in `source`) and the model input
/// "Run Model Scenario" copies it to.
struct ModelFieldInfo {
    ModelField field;
    std::string_view name;
    FieldType type;
    double ModelRow::* real;
    int32_t ModelRow::* whole;
    std::optional<Input> input;
    RowSource ModelRow::* source = nullptr;
};

/// The fields of cdsModels in column order.
inline constexpr ModelFieldInfo kModelFields[kModelFieldCount] = {
    {ModelField::Incub, "Incub", FieldType::Double, &ModelRow::incub, nullptr, Input::edtIncub},
    {ModelField::InfectDays, "InfectDays", FieldType::Double, &ModelRow::infectDays, nullptr,
     Input::edtInfectious},
    {ModelField::UnknownProportion, "UnknownProportion", FieldType::Double, &ModelRow::unknownProportion,
     nullptr, Input::edtAsymptomatic},
    {ModelField::UnknownR0Multiplier, "UnknownROMultiplier", FieldType::Double, &ModelRow::unknownR0Multiplier,
     nullptr, Input::edtUnknMultiplier},
    {ModelField::UnknownInitialNo, "UnknownInitialNo", FieldType::Int32, nullptr, &ModelRow::unknownInitialNo,
     Input::edtInfectedUnknowns},
    {ModelField::R0, "R0", FieldType::Double, &ModelRow::r0, nullptr, Input::edtR0},
    {ModelField::R1, "R1", FieldType::Double, &ModelRow::r1, nullptr, Input::edtRt},
    {ModelField::R1DayNo, "R1DayNo", FieldType::Int32, nullptr, &ModelRow::r1DayNo, Input::edtIntervDay},
    {ModelField::R2, "R2", FieldType::Double, &ModelRow::r2, nullptr, Input::edtRt2},
    {ModelField::R2DayNo, "R2DayNo", FieldType::Int32, nullptr, &ModelRow::r2DayNo, Input::EdtIntervDay2},
    {ModelField::R3, "R3", FieldType::Double, &ModelRow::r3, nullptr, Input::edtRt3},
    {ModelField::R3DayNo, "R3DayNo", FieldType::Int32, nullptr, &ModelRow::r3DayNo, Input::edtIntervDay3},
    {ModelField::R4, "R4", FieldType::Double, &ModelRow::r4, nullptr, Input::edtRt4},
    {ModelField::R4DayNo, "R4DayNo", FieldType::Int32, nullptr, &ModelRow::r4DayNo, Input::edtIntervDay4},
    {ModelField::MaxVariance7DNewCases, "MaxVariance7DNewCases", FieldType::Double,
     &ModelRow::maxVariance7DNewCases, nullptr, std::nullopt},
    {ModelField::AvgPCVariance7DNewCases, "AvgPCVariance7DNewCases", FieldType::Double,
     &ModelRow::avgPCVariance7DNewCases, nullptr, std::nullopt},
    {ModelField::Iteration, "iteration", FieldType::Int32, nullptr, &ModelRow::iteration, std::nullopt},
    {ModelField::MaxIterations, "MaxIterations", FieldType::Int32, nullptr, &ModelRow::maxIterations,
     std::nullopt},
    {ModelField::TimeTakenMinutes, "TimeTakenMinutes", FieldType::Int32, nullptr, &ModelRow::timeTakenMinutes,
     std::nullopt},
    {ModelField::Source, "Source", FieldType::String, nullptr, nullptr, std::nullopt, &ModelRow::source},
};

/// The longest text of the Source field.
inline constexpr int kSourceFieldSize = 9;

/// The entry of `f` in kModelFields.
constexpr const ModelFieldInfo& modelField(ModelField f) {
    return kModelFields[static_cast<int>(f)];
}

namespace detail {
constexpr bool searchedInputsComplete() {
    for (int p = 0; p < kRangeCount; ++p) {
        int seen = 0;
        for (const SearchedInput& s : kSearchedInputs) seen += static_cast<int>(s.param) == p;
        if (seen != 1) return false;
    }
    return true;
}
constexpr bool modelFieldsInOrder() {
    for (int f = 0; f < kModelFieldCount; ++f) {
        const ModelFieldInfo& m = kModelFields[f];
        if (static_cast<int>(m.field) != f) return false;
        const int members = (m.real != nullptr) + (m.whole != nullptr) + (m.source != nullptr);
        if (members != 1) return false;
        if (m.type == FieldType::Double ? !m.real
            : m.type == FieldType::Int32 ? !m.whole
                                         : m.type != FieldType::String || !m.source)
            return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::searchedInputsComplete(), "every searched input has one entry");
static_assert(detail::modelFieldsInOrder(), "the model fields are listed in column order, each with its member");

}  // namespace morvane
