#pragma once

#include <array>
#include <cstdint>

namespace morvane {

/// The fields of the prediction table, in their defined order.
enum class PredictField : int {
    DayNo,
    Date,
    Rt,
    EstimatedRValue,
    NewCases7DayAvg,
    DeltaNewCases,
    Admissions,
    DeltaDeaths,
    Deaths7DAvg,
    Susceptible,
    Exposed,
    Asymptomatics,
    Infectious,
    NonInfectious,
    ActiveCases,
    Inpatient,
    Died,
    Removed,
    CumulativeCases,
    DeltaSusc,
    DeltaExposed,
    DeltaAsymptomatics,
    DeltaInfectious,
    DeltaNonInf,
    DeltaRemoved,
    Discharges,
    ActualNewCases,
    ActualNewDeaths7D,
    ActualActiveCases,
    ActualCumulativeCases,
    ActualCumulativeDeaths,
    ActualInpatients,
    ActualNewCases7D,
    ModelCheckError,
    Variance7DNew,
    EffectiveTinfectious,
    TDoubling,
    AsymptRemoved,
    DeltaAsympRemoved,
    SHEDHRCovid7D,
    NoDaysSinceLastNewCase,
    Count
};

inline constexpr int kPredictFieldCount = static_cast<int>(PredictField::Count);

/// One simulated day as plain values: every field as a double (integers and date serials are
/// exact), with a bit per field telling whether the run assigned it (unassigned means null).
struct DayRow {
    std::array<double, kPredictFieldCount> values{};
    uint64_t assigned = 0;

    void set(PredictField f, double v) {
        values[static_cast<int>(f)] = v;
        assigned |= uint64_t{1} << static_cast<int>(f);
    }
    bool has(PredictField f) const { return (assigned >> static_cast<int>(f)) & 1u; }
    /// The value, or 0 when unassigned.
    double get(PredictField f) const { return has(f) ? values[static_cast<int>(f)] : 0.0; }
};

}  // namespace morvane
