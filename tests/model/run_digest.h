#pragma once

#include <bit>
#include <cstdint>
#include <optional>
#include <string>

#include "core/table.h"
#include "model/run_scenario.h"
#include "scenarios/actuals.h"

namespace morvane {

/// FNV-1a over the bytes of the values given.
class Digest {
public:
    void add(uint64_t v) {
        for (int i = 0; i < 8; ++i) {
            m_hash ^= (v >> (8 * i)) & 0xFF;
            m_hash *= 0x100000001B3ull;
        }
    }
    void add(double v) { add(std::bit_cast<uint64_t>(v)); }
    void add(const std::string& s) {
        add(static_cast<uint64_t>(s.size()));
        for (char c : s) add(static_cast<uint64_t>(static_cast<unsigned char>(c)));
    }
    template <typename T>
    void add(const std::optional<T>& v) {
        add(static_cast<uint64_t>(v.has_value()));
        if (v) add(*v);
    }
    void add(int32_t v) { add(static_cast<uint64_t>(static_cast<int64_t>(v))); }
    void add(int64_t v) { add(static_cast<uint64_t>(v)); }
    uint64_t value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

/// The fields of a row that the reported figures fill: they alone differ between the built-in
/// reported data and a fit's reported means.
inline constexpr uint64_t kReportedFields =
    uint64_t{1} << static_cast<int>(PredictField::ActualNewCases) |
    uint64_t{1} << static_cast<int>(PredictField::ActualNewDeaths7D) |
    uint64_t{1} << static_cast<int>(PredictField::ActualActiveCases) |
    uint64_t{1} << static_cast<int>(PredictField::ActualCumulativeCases) |
    uint64_t{1} << static_cast<int>(PredictField::ActualCumulativeDeaths) |
    uint64_t{1} << static_cast<int>(PredictField::ActualInpatients) |
    uint64_t{1} << static_cast<int>(PredictField::ActualNewCases7D) |
    uint64_t{1} << static_cast<int>(PredictField::Variance7DNew) |
    uint64_t{1} << static_cast<int>(PredictField::SHEDHRCovid7D);

/// Everything a run leaves: every row (the values of the fields in `fields` that were assigned,
/// and which ones they are) and every result figure; without `withFit`, the fit statistics are
/// left out.
inline uint64_t digestOf(const RunResult& r, uint64_t fields = ~uint64_t{0}, bool withFit = true) {
    Digest d;
    d.add(static_cast<uint64_t>(r.rows.size()));
    for (const DayRow& row : r.rows) {
        d.add(row.assigned & fields);
        for (int f = 0; f < kPredictFieldCount; ++f)
            if (row.has(static_cast<PredictField>(f)) && (fields >> f & 1))
                d.add(row.values[static_cast<size_t>(f)]);
    }
    d.add(r.error);
    d.add(static_cast<int64_t>(r.failedInput ? static_cast<int>(*r.failedInput) : -1));
    d.add(static_cast<uint64_t>(r.started));
    if (withFit) {
        d.add(r.maxPCVariance7DNewCases);
        d.add(r.sumPCVariance7DNewCases);
        d.add(r.avgPCVariance7DNewCases);
        d.add(r.numberVariances);
    }
    for (const auto& label : r.phaseLabels) d.add(label);
    for (const auto& day : r.phaseStartDays) d.add(day);
    for (const auto& day : r.triggerDays) d.add(day);
    d.add(static_cast<uint64_t>(r.eliminated));
    d.add(r.eliminationDate.serial());
    for (const Peak* peak : {&r.peakNewCases, &r.peakDeaths, &r.peakInpatients}) {
        d.add(peak->value);
        d.add(peak->date.serial());
    }
    d.add(r.population);
    d.add(r.finalRemoved);
    d.add(r.finalDied);
    d.add(r.daysRun);
    return d.value();
}

/// The reported means a fit-mode run compares against: the seed rows.
inline const FitActuals& seedActuals() {
    static const FitActuals actuals = [] {
        Table cdsActuals("cdsActuals");
        createActualsTable(cdsActuals);
        insertSeedActuals(cdsActuals);
        return FitActuals::fromTable(cdsActuals);
    }();
    return actuals;
}

}  // namespace morvane
