#include "run_scenario.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/convert.h"
#include "core/error.h"
#include "core/platform.h"
#include "core/table.h"
#include "statistics.h"

namespace morvane {

FitActuals FitActuals::fromTable(const Table& cdsActuals) {
    FitActuals actuals;
    const int dayField = cdsActuals.requireField("DayNo");
    const int avgField = cdsActuals.requireField("NewCases7DAvg");
    for (int pos = 0; pos < cdsActuals.rowCount(); ++pos) {
        const Value& day = cdsActuals.valueAt(pos, dayField);
        if (!std::holds_alternative<int64_t>(day)) continue;
        const Value& avg = cdsActuals.valueAt(pos, avgField);
        double v = 0;
        if (auto d = std::get_if<double>(&avg))
            v = *d;
        else if (auto i = std::get_if<int64_t>(&avg))
            v = static_cast<double>(*i);
        actuals.add(std::get<int64_t>(day), v);
    }
    return actuals;
}

namespace {

/// The most days the direct table may cover for a number of entries: a few per entry, plus a
/// start that covers every outbreak of a few years whatever its entries.
std::size_t directBound(std::size_t entries) {
    constexpr std::size_t kBase = 4096, kPerEntry = 16;
    return kBase + kPerEntry * entries;
}

}  // namespace

void FitActuals::add(int64_t day, double newCases7DAvg) {
    if (day < 0) return;  // no run has negative days
    if (at(day)) return;
    const int64_t value = roundHalfEven(newCases7DAvg);
    ++m_count;
    if (day < static_cast<int64_t>(m_has.size())) {
        m_has[day] = 1;
        m_values[day] = value;
        return;
    }
    const auto pos =
        std::lower_bound(m_far.begin(), m_far.end(), std::pair<int64_t, int64_t>{day, INT64_MIN});
    m_far.insert(pos, {day, value});
    growDirect(day);
}

void FitActuals::growDirect(int64_t wanted) {
    const std::size_t bound = directBound(m_count);
    if (wanted >= static_cast<int64_t>(bound)) return;
    const std::size_t size =
        std::min(bound, std::max<std::size_t>(static_cast<std::size_t>(wanted) + 1, 2 * m_has.size()));
    m_has.resize(size, 0);
    m_values.resize(size, 0);
    auto moved = m_far.begin();
    while (moved != m_far.end() && moved->first < static_cast<int64_t>(size)) {
        m_has[moved->first] = 1;
        m_values[moved->first] = moved->second;
        ++moved;
    }
    m_far.erase(m_far.begin(), moved);
}

const int64_t* FitActuals::farFind(int64_t day) const {
    const auto pos =
        std::lower_bound(m_far.begin(), m_far.end(), std::pair<int64_t, int64_t>{day, INT64_MIN});
    if (pos == m_far.end() || pos->first != day) return nullptr;
    return &pos->second;
}

double geometricSevenDayMean(std::span<const double, 7> w) {
    const double product = ((w[0] * w[1]) * (w[2] * w[3])) * ((w[4] * w[5]) * w[6]);
    if (product < 0) throw Error(kInvalidOperation);
    if (product == 0) return 0;
    return std::pow(product, 1.0 / 7.0);
}

int doublingTime(std::span<const int64_t, 10> history) {
    __extension__ using Wide = __int128;  // 17 h stays exact for any count of persons
    for (int lag = 1; lag <= 9; ++lag)
        if (history[9 - lag] <= 0) return 0;
    // h0 / hk > 1.7 and h0 / hk < 1 / 1.7 in whole numbers: 10 h0 > 17 hk and 17 h0 < 10 hk.
    const Wide h0 = history[9];
    if (h0 > history[8]) {
        for (int lag = 1; lag <= 9; ++lag)
            if (10 * h0 > 17 * Wide{history[9 - lag]}) return lag;
    } else if (h0 < history[8]) {
        for (int lag = 2; lag <= 9; ++lag)
            if (17 * h0 < 10 * Wide{history[9 - lag]}) return -lag;
    }
    return 0;
}

namespace {

using F = PredictField;

/// The failure to convert an input's text: the message, and the input it came from.
class InputError : public Error {
public:
    InputError(Input input, const std::string& message) : Error(message), m_input(input) {}
    Input input() const { return m_input; }

private:
    Input m_input;
};

/// An input converted once per run: the value, or the error to raise where the run uses it. A text
/// that does not convert adds one to `failures`.
class RealInput {
public:
    RealInput(Input input, const std::string& text, const RegionalFormat& fmt, int& failures)
        : m_text(&text), m_input(input) {
        if (auto v = tryStrToFloat(text, fmt))
            m_value = *v, m_ok = true;
        else
            ++failures;
    }
    double operator()() const {
        if (!m_ok) throw InputError(m_input, invalidFloatMessage(*m_text));
        return m_value;
    }
    /// The value without the check: 0 for a text that did not convert.
    double raw() const { return m_value; }
    /// True when the text converted.
    bool ok() const { return m_ok; }

private:
    const std::string* m_text;
    Input m_input;
    double m_value = 0;
    bool m_ok = false;
};

/// As RealInput for a whole number. An optional input may be left empty: the run then never reads
/// it, and the empty text is no failure.
class IntInput {
public:
    IntInput(Input input, const std::string& text, int& failures, bool optional = false)
        : m_text(&text), m_input(input) {
        if (auto v = tryStrToInt(text))
            m_value = *v, m_ok = true;
        else if (!optional || !text.empty())
            ++failures;
    }
    int32_t operator()() const {
        if (!m_ok) throw InputError(m_input, invalidIntegerMessage(*m_text));
        return m_value;
    }
    /// The value without the check: 0 for a text that did not convert.
    int32_t raw() const { return m_value; }
    bool empty() const { return m_text->empty(); }

private:
    const std::string* m_text;
    Input m_input;
    int32_t m_value = 0;
    bool m_ok = false;
};

inline double divide(double dividend, double divisor) {
    if (divisor == 0) throw Error(dividend == 0 ? kInvalidOperation : kDivisionByZero);
    return dividend / divisor;
}

/// Re-creates the overflow fault of an arithmetic result beyond the range of a double.
inline void requireFinite(double v) {
    if (!std::isfinite(v)) throw Error(std::isnan(v) ? kInvalidOperation : kOverflow);
}

/// A percent within 0 to 100 (docs/model.md, "Limits"); NaN stays, for the run to stop on.
inline double percentWithin(double x) {
    return x < 0 ? 0 : x > 100 ? 100 : x;
}

/// A flow out of a compartment that holds `holding`: at least 0 and at most what it holds
/// (docs/model.md, "Limits"). A flow within these bounds keeps its bits; NaN stays.
inline double flowWithin(double flow, double holding) {
    // Branches, not selects: a limit seldom binds, and a select would lengthen the day's chain.
    if (flow > holding) [[unlikely]]
        return holding;
    if (flow < 0) [[unlikely]]
        return 0;
    return flow;
}

/// Two flows out of one compartment: each at least 0, and together at most what it holds, shared
/// in proportion when they would take more (docs/model.md, "Limits").
inline void flowsWithin(double& a, double& b, double holding) {
    if (a < 0) [[unlikely]]
        a = 0;
    if (b < 0) [[unlikely]]
        b = 0;
    const double both = a + b;
    if (both > holding) [[unlikely]] {
        const double share = a / both;
        a = holding * share;
        b = holding - a;
    }
}

/// Takes away a rounding error below 0 left where two flows took all a compartment held (A and NI,
/// with one flow out each, cannot go below 0 once it is within them).
inline void notBelowZero(double& x) {
    if (x < 0) [[unlikely]]
        x = 0;
}

bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

/// The last day a date can show.
Date lastDate() {
    return Date::ymd(9999, 12, 31);
}

/// The running values a day hands to the next (docs/model.md, "Symbols").
struct State {
    double S = 0, E = 0, I = 0, A = 0, AR = 0, NI = 0, H = 0, R = 0, D = 0;
    double m = 0, f = 0;  ///< the admission and fatality percents
    int32_t z = 0;        ///< consecutive days whose new cases round to 0
};

/// The admission and fatality percents of an aged-care share.
struct Rates {
    double m = 0, f = 0;
};

/// A peak as the days raise it: the whole-number value is also kept as a double, so that the daily
/// comparison converts nothing (docs/model.md step 9).
class RunningPeak {
public:
    explicit RunningPeak(Peak& peak) : m_peak(peak), m_value(static_cast<double>(peak.value)) {}
    /// Takes the day's value x: above the whole-number peak, it becomes the peak, rounded.
    void update(double x, Date date) {
        if (x > m_value) {
            m_peak.value = roundHalfEven(x);
            m_peak.date = date;
            m_value = static_cast<double>(m_peak.value);
        }
    }

private:
    Peak& m_peak;
    double m_value;
};

/// The days' output of a run that keeps its rows: each day's row is built in place.
class RowWriter {
public:
    static constexpr bool kKeepsRows = true;
    explicit RowWriter(std::vector<DayRow>& rows) : m_rows(rows) {}
    /// Starts the row of the next day.
    void begin() { m_row = &m_rows.emplace_back(); }
    /// Sets a field of the day's row.
    void put(F field, double v) { m_row->set(field, v); }
    /// The day's row, for the reported figures.
    DayRow& row() { return *m_row; }
    /// round(x) of a figure that only the row shows.
    static int64_t rowRound(double x) { return roundHalfEven(x); }

private:
    std::vector<DayRow>& m_rows;
    DayRow* m_row = nullptr;
};

/// The days' output of a run that keeps no rows: every field written is dropped.
class NoRows {
public:
    static constexpr bool kKeepsRows = false;
    /// Starts the next day.
    void begin() {}
    /// Drops a field.
    void put(F, double) {}
    /// round(x) of a figure that only a row would show: nothing reads it, but where round() would fail
    /// (NaN, or beyond 64-bit whole numbers) the run stops all the same.
    static int64_t rowRound(double x) {
        if (!(std::fabs(x) < 9223372036854775808.0)) throwInvalidOperation();
        return 0;
    }
    /// A scratch row for the reported figures of the day.
    DayRow& row() {
        m_scratch.assigned = 0;  // unassigned values are never read
        return m_scratch;
    }

private:
    DayRow m_scratch;
};

/// The state and the inputs of one run.
class Run {
public:
    Run(const Scenario& s, const RunOptions& o, RunResult& r)
        : sc(s),
          opt(o),
          res(r),
          fmt(o.format),
          incub(Input::edtIncub, t(Input::edtIncub), fmt, failedInputs),
          infectious(Input::edtInfectious, t(Input::edtInfectious), fmt, failedInputs),
          asymptomatic(Input::edtAsymptomatic, t(Input::edtAsymptomatic), fmt, failedInputs),
          activeDuration(Input::edtActiveDuration, t(Input::edtActiveDuration), fmt, failedInputs),
          r0(Input::edtR0, t(Input::edtR0), fmt, failedInputs),
          rt(Input::edtRt, t(Input::edtRt), fmt, failedInputs),
          intervDay(Input::edtIntervDay, t(Input::edtIntervDay), fmt, failedInputs),
          initDeaths(Input::edtInitDeaths, t(Input::edtInitDeaths), failedInputs),
          cfr(Input::EdtCFR, t(Input::EdtCFR), fmt, failedInputs),
          agedCfr(Input::edtAgedCFR, t(Input::edtAgedCFR), fmt, failedInputs),
          daysToDeath(Input::EdtDaystoDeath, t(Input::EdtDaystoDeath), fmt, failedInputs),
          daysToHosp(Input::edtDaysToHosp, t(Input::edtDaysToHosp), fmt, failedInputs),
          los(Input::EdtLOS, t(Input::EdtLOS), fmt, failedInputs),
          hospRate(Input::EdtHospRate, t(Input::EdtHospRate), fmt, failedInputs),
          agedHospRate(Input::edtAgedHospRate, t(Input::edtAgedHospRate), fmt, failedInputs),
          unknMultiplier(Input::edtUnknMultiplier, t(Input::edtUnknMultiplier), fmt, failedInputs),
          agedProp0(Input::edtAgedProp0, t(Input::edtAgedProp0), fmt, failedInputs),
          pop(Input::edtPop, t(Input::edtPop), fmt, failedInputs),
          percentPop(Input::edtPercentPop, t(Input::edtPercentPop), fmt, failedInputs),
          infected(Input::edtInfected, t(Input::edtInfected), fmt, failedInputs),
          infectedUnknowns(Input::edtInfectedUnknowns, t(Input::edtInfectedUnknowns), fmt, failedInputs),
          initResolved(Input::edtInitResolved, t(Input::edtInitResolved), fmt, failedInputs),
          maxDays(Input::edtMaxDays, t(Input::edtMaxDays), failedInputs),
          intervDay2(Input::EdtIntervDay2, t(Input::EdtIntervDay2), failedInputs),
          intervDay3(Input::edtIntervDay3, t(Input::edtIntervDay3), failedInputs),
          intervDay4(Input::edtIntervDay4, t(Input::edtIntervDay4), failedInputs, true),
          trigger2(Input::edtTrigger2, t(Input::edtTrigger2), failedInputs, true),
          trigger3(Input::edtTrigger3, t(Input::edtTrigger3), failedInputs, true),
          trigger4(Input::edtTrigger4, t(Input::edtTrigger4), failedInputs, true),
          transitionDays(Input::edtR0TransitionDays, t(Input::edtR0TransitionDays), failedInputs),
          rt2(Input::edtRt2, t(Input::edtRt2), fmt, failedInputs),
          rt3(Input::edtRt3, t(Input::edtRt3), fmt, failedInputs),
          rt4(Input::edtRt4, t(Input::edtRt4), fmt, failedInputs),
          agedProp1DayNo(Input::edtAgedProp1DayNo, t(Input::edtAgedProp1DayNo), fmt, failedInputs),
          agedProp1(Input::edtAgedProp1, t(Input::edtAgedProp1), fmt, failedInputs),
          agedProp2DayNo(Input::edtAgedProp2DayNo, t(Input::edtAgedProp2DayNo), fmt, failedInputs),
          agedProp2(Input::edtAgedProp2, t(Input::edtAgedProp2), fmt, failedInputs),
          agedProp3DayNo(Input::edtAgedProp3DayNo, t(Input::edtAgedProp3DayNo), fmt, failedInputs),
          agedProp3(Input::edtAgedProp3, t(Input::edtAgedProp3), fmt, failedInputs),
          capContactTrace(Input::edtCapContactTrace, t(Input::edtCapContactTrace), fmt, failedInputs),
          capContactMultiplier(Input::edtCapContactMultiplier, t(Input::edtCapContactMultiplier), fmt,
                               failedInputs),
          inpatientBeds(Input::edtInpatientBeds, t(Input::edtInpatientBeds), fmt, failedInputs),
          bedsCfrMultiplier(Input::edtCapIPBedsCFRMultiplier, t(Input::edtCapIPBedsCFRMultiplier), fmt,
                            failedInputs) {}

    void execute();

private:
    const std::string& t(Input i) const { return sc.texts[i]; }
    void start();
    void dayZero();
    /// Days 1 to `count`, checking the inputs the days read only when some input failed to convert.
    template <class Out>
    void days(int32_t count, Out& out) {
        if (failedInputs == 0)
            days<Out, false>(count, out);
        else
            days<Out, true>(count, out);
    }
    template <class Out, bool MayFail>
    void days(int32_t count, Out& out);
    /// The rates blended with an aged-care share P (percent): docs/model.md, "Rates".
    Rates blend(double P) const {
        return {percentWithin((1 - P / 100) * hospPct + P * agedHospPct / 100),
                percentWithin((1 - P / 100) * cfrPct + P * agedCfrPct / 100)};
    }
    bool triggered(int phase, const IntInput& trigger, int32_t i, int32_t z, bool zeroMeansNoCases);
    DayRow& newRow() {
        if (!opt.keepRows) {
            scratch.assigned = 0;  // unassigned values are never read
            return scratch;
        }
        res.rows.emplace_back();
        return res.rows.back();
    }
    /// Drops a row that was being built when the run stopped: it is never posted.
    void dropUnposted() { res.rows.resize(static_cast<size_t>(res.daysRun + 1)); }

    const Scenario& sc;
    const RunOptions& opt;
    RunResult& res;
    const RegionalFormat& fmt;

    int failedInputs = 0;  ///< inputs whose text did not convert (declared before them)
    // Inputs, converted once; each raises its error where the run first uses it.
    RealInput incub, infectious, asymptomatic, activeDuration, r0, rt, intervDay;
    IntInput initDeaths;
    RealInput cfr, agedCfr, daysToDeath, daysToHosp, los, hospRate, agedHospRate, unknMultiplier, agedProp0,
        pop, percentPop, infected, infectedUnknowns, initResolved;
    IntInput maxDays, intervDay2, intervDay3, intervDay4, trigger2, trigger3, trigger4, transitionDays;
    RealInput rt2, rt3, rt4, agedProp1DayNo, agedProp1, agedProp2DayNo, agedProp2, agedProp3DayNo, agedProp3,
        capContactTrace, capContactMultiplier, inpatientBeds, bedsCfrMultiplier;

    // Values of the run start.
    double Tinc = 0, Tinf = 0, p = 0, Tact = 0, R0 = 0, Rt1 = 0, Day1 = 0, Tdeath = 0, Thosp = 0, LOS = 0;
    double hospPct = 0, agedHospPct = 0, cfrPct = 0, agedCfrPct = 0, k = 0;
    int64_t N = 0;
    bool hasTrigger[3] = {false, false, false};

    State state;  ///< as day 0 leaves it
    int32_t triggerDay[3] = {-1, -1, -1};
    SlidingWindow<int64_t, 7> triggerHistory;
    SlidingWindow<int64_t, 10> infectionHistory;
    DayRow scratch;
};

void Run::start() {
    Tinc = incub();
    Tinf = infectious();
    p = asymptomatic();
    Tact = activeDuration();
    R0 = r0();
    Rt1 = rt();
    Day1 = intervDay();
    state.D = initDeaths();
    cfrPct = cfr();
    agedCfrPct = agedCfr();
    Tdeath = daysToDeath();
    Thosp = daysToHosp();
    LOS = los();
    hospPct = hospRate();
    agedHospPct = agedHospRate();
    k = unknMultiplier();
    const double P0 = agedProp0();
    if (P0 <= 0) {
        state.m = percentWithin(hospPct);
        state.f = percentWithin(cfrPct);
    } else {
        const Rates rates = blend(P0);
        state.m = rates.m;
        state.f = rates.f;
    }
    N = roundHalfEven(pop() * percentPop() / 100);
    res.population = N;
    hasTrigger[0] = !trigger2.empty();
    hasTrigger[1] = !trigger3.empty();
    hasTrigger[2] = !trigger4.empty();
}

/// docs/model.md, "Day 0".
void Run::dayZero() {
    State& s = state;
    // docs/model.md, "Limits": a share of new cases outside 0 to 1 has no meaning.
    if (p > 1) throw Error("Proportion cannot be more than 1 (ie. 100%)");
    if (p < 0) throw Error("Proportion cannot be less than 0 (ie. 0%)");
    DayRow& row = newRow();
    row.set(F::DayNo, 0);
    row.set(F::Date, sc.startDate.serial());
    row.set(F::Rt, R0);
    s.I = infected();
    row.set(F::Infectious, s.I);
    if (p > 0) {
        s.A = infectedUnknowns();
        s.AR = divide(initResolved() * p, 1 - p);
    } else {
        s.A = 0;
        s.AR = 0;
    }
    row.set(F::Asymptomatics, s.A);
    row.set(F::AsymptRemoved, s.AR);
    row.set(F::DeltaAsymptomatics, 0);
    row.set(F::DeltaAsympRemoved, 0);
    s.E = sc.regionStart ? sc.regionStart->exposed : (s.A + s.I) * 0.8;
    row.set(F::Exposed, s.E);
    s.NI = 0;
    row.set(F::NonInfectious, 0);
    s.R = initResolved();
    row.set(F::Removed, s.R);
    row.set(F::Died, s.D);
    s.S = static_cast<double>(N) - s.I - s.R - s.D - s.A - s.AR - s.E;
    // docs/model.md, "Limits": the day-0 compartments are people of the population.
    if (s.I < 0 || s.A < 0 || s.R < 0 || s.D < 0 || s.E < 0)
        throw Error("The initial infected, unknowns, resolved and deaths cannot be negative");
    if (s.S < 0)
        throw Error("The initial cases, those incubating, the resolved and the deaths (" +
                    floatToStr(std::round(static_cast<double>(N) - s.S), fmt) +
                    ") are more than the population of " + std::to_string(N));
    row.set(F::Susceptible, s.S);
    s.H = 0;
    row.set(F::Inpatient, 0);
    for (F field : {F::DeltaSusc, F::DeltaNewCases, F::DeltaExposed, F::DeltaInfectious, F::DeltaNonInf})
        row.set(field, 0);
    row.set(F::ActiveCases, s.I);
    for (F field : {F::DeltaRemoved, F::DeltaDeaths, F::Admissions, F::Discharges, F::NewCases7DayAvg,
                    F::ActualNewDeaths7D, F::ActualActiveCases, F::ActualInpatients})
        row.set(field, 0);
    for (int ph = 0; ph < 3; ++ph)
        if (hasTrigger[ph]) res.phaseLabels[ph] = "Trigger not met";
    if (opt.fitMode) {
        if (opt.actuals)
            if (auto a = opt.actuals->at(0)) row.set(F::ActualNewCases7D, static_cast<double>(*a));
    } else if (opt.loadReportedDay) {
        opt.loadReportedDay(0, row);
    }
    res.daysRun = 0;
    res.finalRemoved = s.R;
    res.finalDied = s.D;
    // The capacities as the days compare them; an input that did not convert stops day 1 instead.
    if (inpatientBeds.ok() && s.H > inpatientBeds.raw()) addDay(res.overBeds, 0);
    if (capContactTrace.ok() && s.I > capContactTrace.raw()) addDay(res.overTracing, 0);
}

/// docs/model.md step 3, the triggers: tests the trigger of a phase on day i (z as the day before left it).
bool Run::triggered(int phase, const IntInput& trigger, int32_t i, int32_t z, bool zeroMeansNoCases) {
    if (trigger.empty()) return true;
    const int32_t L = trigger();
    if (triggerDay[phase] == -1) {
        bool met;
        if (zeroMeansNoCases && L == 0) {
            met = z >= 4 * Tinf;
        } else {
            met = true;
            for (int64_t v : triggerHistory.values()) met = met && v <= L;
        }
        if (met) {
            triggerDay[phase] = i;
            res.triggerDays[phase] = i;
            res.phaseLabels[phase] = "Triggered " + sc.startDate.addDays(i).toLongText(fmt);
        }
    }
    return triggerDay[phase] != -1;
}

/// Days 1 to `count` (docs/model.md steps 1 to 32), their fields written to `out`. The running
/// values are held in locals and the values that stay the same from day to day made once; the
/// result fields are written back as the run stops. Without MayFail every input converted and is
/// read unchecked; with it, an input that did not convert stops the run at the step that reads it.
template <class Out, bool MayFail>
void Run::days(int32_t count, Out& out) {
    // Where the day reads an input (or a value made from it beforehand): with MayFail, an input
    // that did not convert stops the run here.
    const auto need = [](const auto& input) {
        if constexpr (MayFail) input();
    };
    const auto checked = [&need](const auto& input, auto value) {
        need(input);
        return value;
    };

    State st = state;
    const double Nd = static_cast<double>(N);
    const double known = 1 - p;  // the share of new cases that are known
    const double hospDivisor = Thosp * 100;
    const double deathDivisor = (Tdeath - Thosp) * 100;
    const double removalPeriod = Tact - Tinf;
    // docs/model.md, "Limits": with m and f within 0 to 100 and every period of 1.5 days or more, the
    // flows out of E, I, NI, A and H take at most two thirds of what each holds; only shorter (or
    // negative) periods need their limits, and a day then checks them.
    const bool shortPeriods = !(Tinc >= 1.5 && Tinf >= 1.5 && Thosp >= 1.5 && removalPeriod >= 1.5 &&
                                Tdeath - Thosp >= 1.5 && LOS >= 1.5);
    const double eliminationDays = 4 * Tinf;
    const double capTrace = capContactTrace.raw(), capMultiplier = capContactMultiplier.raw();
    const double beds = inpatientBeds.raw(), bedsMultiplier = bedsCfrMultiplier.raw();
    const bool geometric = sc.geometricMean;
    const bool anyTrigger = hasTrigger[0] || hasTrigger[1] || hasTrigger[2];
    const FitActuals* actuals = opt.fitMode ? opt.actuals : nullptr;
    const bool loadsReported = !opt.fitMode && opt.loadReportedDay;

    // Values that change only with the rates: made again when their inputs' bits change.
    double teffM = 0, Teff = 0, stayFraction = 0;  // for m: Teff and 1 - m / 100
    double rateR = 0, rateTeff = 0, rate = 0;      // for Rday and Teff: Rday / Teff
    double dischargeF = 0, survivingFraction = 0;  // for f: 1 - f / 100
    bool haveTeff = false, haveRate = false, haveDischarge = false;

    RunningPeak peakCases(res.peakNewCases), peakDeaths(res.peakDeaths), peakInpatients(res.peakInpatients);
    double sumVariance = res.sumPCVariance7DNewCases, maxVariance = res.maxPCVariance7DNewCases;
    int32_t variances = res.numberVariances;
    int32_t postedDay = res.daysRun;
    double postedR = res.finalRemoved, postedD = res.finalDied;
    // The 7-day windows, oldest first, zero before day 1 unless a region's figures say otherwise.
    std::array<double, 7> cases{}, deaths{};
    // A region's own new cases before day 1 fill the window where there are any (docs/model.md, "Day 0").
    if (sc.regionStart)
        std::copy(sc.regionStart->newCases.begin(), sc.regionStart->newCases.end(), cases.begin() + 1);
    const auto shift = [](std::array<double, 7>& w, double newest) {
        w[0] = w[1], w[1] = w[2], w[2] = w[3], w[3] = w[4], w[4] = w[5], w[5] = w[6], w[6] = newest;
    };

    // docs/model.md step 2: the aged-care schedule, its blends made once (a share gives the same rates every
    // time).
    const double agedDay1 = agedProp1DayNo.raw(), agedDay2 = agedProp2DayNo.raw(),
                 agedDay3 = agedProp3DayNo.raw();
    const double share1 = agedProp1.raw(), share2 = agedProp2.raw(), share3 = agedProp3.raw();
    const Rates aged1 = blend(share1), aged2 = blend(share2), aged3 = blend(share3);
    // The rates the schedule sets on a day, or null where m and f stay as they are.
    const auto agedRates = [&](double di) -> const Rates* {
        if (di < checked(agedProp1DayNo, agedDay1)) return nullptr;
        if (di >= checked(agedProp3DayNo, agedDay3) && checked(agedProp3, share3) > 0) return &aged3;
        if (di >= checked(agedProp2DayNo, agedDay2) && checked(agedProp2, share2) > 0) return &aged2;
        if (checked(agedProp1, share1) > 0 && (di < agedDay2 || agedDay2 == 0)) return &aged1;
        return nullptr;
    };

    // docs/model.md step 3: the phases of R, their bounds and transition means made once.
    const int32_t Day2 = intervDay2.raw(), Day3 = intervDay3.raw(), Day4 = intervDay4.raw();
    const bool hasDay4 = !intervDay4.empty();
    const int32_t transition = transitionDays.raw();
    const double Rt2 = rt2.raw(), Rt3 = rt3.raw(), Rt4 = rt4.raw();
    const double end1 = Day1 + transition + 1;
    const int64_t end2 = int64_t{Day2} + transition + 1, end3 = int64_t{Day3} + transition + 1,
                  end4 = int64_t{Day4} + transition + 1;
    const double mean1 = (Rt1 + R0) / 2, mean2 = (Rt1 + Rt2) / 2, mean3 = (Rt2 + Rt3) / 2,
                 mean4 = (Rt3 + Rt4) / 2;
    bool begun[4];
    for (int phase = 0; phase < 4; ++phase) begun[phase] = res.phaseStartDays[phase].has_value();
    // The first day of each phase is kept for the chart's events; nothing in the run reads it.
    const auto begin = [&](int phase, int32_t i) {
        if (!begun[phase]) {
            begun[phase] = true;
            res.phaseStartDays[phase] = i;
        }
    };
    // z is passed rather than captured, so that the running values stay out of memory.
    const auto fired = [&](int phase, const IntInput& trigger, int32_t i, int32_t z, bool zeroMeansNoCases) {
        return !hasTrigger[phase] || triggerDay[phase] != -1 ||
               triggered(phase, trigger, i, z, zeroMeansNoCases);
    };
    const auto baseR = [&](int32_t i, double di, int32_t z) {
        if (di < Day1) return R0;
        need(intervDay2);
        if (i < Day2) {
            begin(0, i);
            need(transitionDays);
            return di < end1 ? mean1 : Rt1;
        }
        need(intervDay3);
        if (i < Day3) {
            if (!fired(0, trigger2, i, z, false)) return Rt1;
            begin(1, i);
            need(transitionDays);
            need(rt2);
            return i < end2 ? mean2 : Rt2;
        }
        if (hasDay4) need(intervDay4);
        if (!hasDay4 || i < Day4) {
            if (!fired(1, trigger3, i, z, false)) return checked(rt2, Rt2);
            begin(2, i);
            need(transitionDays);
            if (i < end3) return need(rt2), need(rt3), mean3;
            return checked(rt3, Rt3);
        }
        if (!fired(2, trigger4, i, z, true)) return checked(rt3, Rt3);
        begin(3, i);
        need(transitionDays);
        if (i < end4) return need(rt3), need(rt4), mean4;
        return checked(rt4, Rt4);
    };

    const auto flush = [&] {
        res.sumPCVariance7DNewCases = sumVariance;
        res.maxPCVariance7DNewCases = maxVariance;
        res.numberVariances = variances;
        if (variances > 0) res.avgPCVariance7DNewCases = sumVariance / variances;
        res.daysRun = postedDay;
        res.finalRemoved = postedR;
        res.finalDied = postedD;
    };

    try {
        for (int64_t day = 1; day <= count; ++day) {
            // docs/model.md step 1: the day's row
            const auto i = static_cast<int32_t>(day);
            const double di = i;
            const Date date = sc.startDate.addDays(i);
            out.begin();
            out.put(F::DayNo, i);
            out.put(F::Date, date.serial());

            // docs/model.md steps 2, 3: the day's rates and reproduction number
            if (const Rates* rates = agedRates(di)) st.m = rates->m, st.f = rates->f;
            const double Rbase = baseR(i, di, st.z);
            double Rday = p > 0 ? Rbase * p * k + Rbase * known : Rbase;
            if (checked(capContactTrace, capTrace) < st.I)
                Rday *= checked(capContactMultiplier, capMultiplier);
            requireFinite(Rday);
            out.put(F::Rt, Rday);

            // docs/model.md steps 4-8: infection
            if (!haveTeff || !sameBits(st.m, teffM)) {
                Teff = ((100 - st.m) * Tinf / 100 + st.m * Thosp / 100) * known + p * Tinf;
                stayFraction = 1 - st.m / 100;
                teffM = st.m;
                haveTeff = true;
            }
            requireFinite(Teff);
            out.put(F::EffectiveTinfectious, Teff);
            const double sOverN = divide(st.S, Nd);
            if (!haveRate || !sameBits(Rday, rateR) || !sameBits(Teff, rateTeff)) {
                rate = divide(Rday, Teff);
                rateR = Rday;
                rateTeff = Teff;
                haveRate = true;
            }
            // docs/model.md, "Limits": no more infections than there are susceptible persons
            double deltaSusc = -sOverN * (st.I + st.A) * rate;
            if (-deltaSusc > st.S) [[unlikely]]
                deltaSusc = -st.S;
            else if (deltaSusc > 0) [[unlikely]]
                deltaSusc = 0;
            out.put(F::DeltaSusc, deltaSusc);
            double newlyInfectious = divide(st.E, Tinc);
            if (shortPeriods) [[unlikely]]
                newlyInfectious = flowWithin(newlyInfectious, st.E);
            const double deltaNewCases = known * newlyInfectious;
            out.put(F::DeltaNewCases, deltaNewCases);
            const double deltaAsymptomatics = newlyInfectious * p;
            out.put(F::DeltaAsymptomatics, deltaAsymptomatics);
            const double deltaExposed = -deltaSusc - deltaNewCases - deltaAsymptomatics;
            out.put(F::DeltaExposed, deltaExposed);

            // docs/model.md steps 9, 10: peak of new cases, days without a new case
            peakCases.update(deltaNewCases, date);
            st.z = roundHalfEven(deltaNewCases) == 0 ? st.z + 1 : 0;
            out.put(F::NoDaysSinceLastNewCase, st.z);

            // docs/model.md steps 11-15: hospital
            double admissions = divide(st.m * st.I, hospDivisor);
            // The known cases that end their infectious period (step 17, which checks its divisor) share
            // I with the admissions (docs/model.md, "Limits").
            double endInfectious = stayFraction * (st.I / Tinf);
            if (shortPeriods) [[unlikely]]
                flowsWithin(admissions, endInfectious, st.I);
            out.put(F::Admissions, admissions);
            // The multiplier applies to the day's fatality alone (docs/model.md, "Limits").
            double f = st.f;
            if (checked(inpatientBeds, beds) < st.H)
                f = percentWithin(st.f * checked(bedsCfrMultiplier, bedsMultiplier));
            double deltaDeaths = divide(f * st.H, deathDivisor);
            if (!haveDischarge || !sameBits(f, dischargeF)) {
                survivingFraction = 1 - f / 100;
                dischargeF = f;
                haveDischarge = true;
            }
            double discharges = divide(survivingFraction * st.H, LOS);
            if (shortPeriods) [[unlikely]]
                flowsWithin(deltaDeaths, discharges, st.H);
            out.put(F::DeltaDeaths, deltaDeaths);
            out.put(F::Discharges, discharges);
            double inpatient = st.H + admissions - discharges - deltaDeaths;
            if (shortPeriods) [[unlikely]]
                notBelowZero(inpatient);
            out.put(F::Inpatient, inpatient);

            // docs/model.md steps 16-20: known and unknown cases leaving their infectious period
            double deltaRemoved = divide(st.NI, removalPeriod);
            if (shortPeriods) [[unlikely]]
                deltaRemoved = flowWithin(deltaRemoved, st.NI);
            out.put(F::DeltaRemoved, deltaRemoved);
            if (Tinf == 0) divide(st.I, Tinf);
            const double deltaNonInf = endInfectious - deltaRemoved;
            out.put(F::DeltaNonInf, deltaNonInf);
            double deltaAsympRemoved = divide(st.A, Tinf);
            if (shortPeriods) [[unlikely]]
                deltaAsympRemoved = flowWithin(deltaAsympRemoved, st.A);
            out.put(F::DeltaAsympRemoved, deltaAsympRemoved);
            st.AR += deltaAsympRemoved;
            out.put(F::AsymptRemoved, st.AR);
            st.A = st.A + deltaAsymptomatics - deltaAsympRemoved;
            out.put(F::Asymptomatics, st.A);
            const double deltaInfectious = deltaNewCases - endInfectious - admissions;
            out.put(F::DeltaInfectious, deltaInfectious);

            // docs/model.md steps 21, 22: peak of deaths, susceptible and exposed
            peakDeaths.update(deltaDeaths, date);
            st.S += deltaSusc;
            out.put(F::Susceptible, st.S);
            st.E += deltaExposed;
            if (shortPeriods) [[unlikely]]
                notBelowZero(st.E);
            out.put(F::Exposed, st.E);

            // docs/model.md step 23: doubling or halving time of the day's new infections (a figure of the
            // row alone, but the rounding fails the same way without rows)
            const int64_t newInfections = out.rowRound(-deltaSusc);
            if constexpr (Out::kKeepsRows) {
                infectionHistory.push(newInfections);
                if (const int T = doublingTime(infectionHistory.values()); T > 0) {
                    out.put(F::EstimatedRValue, 1 + std::numbers::ln2 * Teff / T);
                    out.put(F::TDoubling, T);
                } else if (T < 0) {
                    out.put(F::EstimatedRValue, 1 / (1 + std::numbers::ln2 * Teff / -T));
                    out.put(F::TDoubling, T);
                }
            }

            // docs/model.md steps 24-26: end of day
            st.I += deltaInfectious;
            if (shortPeriods) [[unlikely]]
                notBelowZero(st.I);
            out.put(F::Infectious, st.I);
            st.NI += deltaNonInf;
            out.put(F::NonInfectious, st.NI);
            st.R += deltaRemoved + discharges;
            out.put(F::Removed, st.R);
            st.D += deltaDeaths;
            out.put(F::Died, st.D);
            st.H = inpatient;
            const double active = st.I + st.NI + st.H;
            out.put(F::ActiveCases, active);
            out.put(F::CumulativeCases, active + st.D + st.R);
            // Every flow ends in a compartment: an overflow anywhere shows in their sum.
            requireFinite(st.S + st.E + st.I + st.A + st.AR + st.NI + st.H + st.R + st.D);
            peakInpatients.update(st.H, date);

            // docs/model.md step 27: 7-day mean of new cases and the trigger history
            shift(cases, deltaNewCases);
            const int64_t avg = roundHalfEven(sevenDayMean(cases, geometric));
            out.put(F::NewCases7DayAvg, static_cast<double>(avg));
            if (anyTrigger) triggerHistory.push(avg);

            // docs/model.md step 28: elimination
            if (st.z >= eliminationDays) {
                st.I = st.E = st.A = 0;
                out.put(F::Infectious, 0);
                out.put(F::Exposed, 0);
                out.put(F::Asymptomatics, 0);
                if (!res.eliminated) res.eliminationDate = date;
                res.eliminated = true;
            }

            // docs/model.md step 29: 7-day mean of deaths; without rows only the geometric one matters, as it
            // can fail
            if (Out::kKeepsRows || geometric) {
                shift(deaths, deltaDeaths);
                const double deathMean = sevenDayMean(deaths, geometric);
                out.put(F::Deaths7DAvg,
                        geometric ? static_cast<double>(roundHalfEven(deathMean)) : deathMean);
            }

            // docs/model.md step 30: reported figures; a day without a reported mean reads as 0, as a mean of
            // 0 does
            double a = 0;
            if (actuals) {
                if (const int64_t* reported = actuals->find(i)) {
                    a = static_cast<double>(*reported);
                    out.put(F::ActualNewCases7D, a);
                }
            } else if (loadsReported) {
                DayRow& row = out.row();
                opt.loadReportedDay(i, row);
                a = row.get(F::ActualNewCases7D);
            }

            // docs/model.md step 31: conservation check and the comparison with the reported 7-day mean
            const int64_t checkError =
                out.rowRound(Nd - (st.S + st.E + st.A + st.AR + st.I + st.NI + st.H + st.R + st.D));
            out.put(F::ModelCheckError, static_cast<double>(checkError));
            if (a > 0) {
                const double variance = std::fabs((static_cast<double>(avg) - a) * 100 / a);
                out.put(F::Variance7DNew, variance);
                sumVariance += variance;
                variances += 1;
                if (variance > maxVariance) maxVariance = variance;
            }

            // docs/model.md step 32: post; the day's end values against the capacities
            if constexpr (Out::kKeepsRows) {
                if (st.H > beds) addDay(res.overBeds, i);
                if (st.I > capTrace) addDay(res.overTracing, i);
            }
            postedDay = i;
            postedR = st.R;
            postedD = st.D;
        }
    } catch (...) {
        flush();
        throw;
    }
    flush();
}

void Run::execute() {
    start();
    res.started = true;
    try {
        dayZero();
    } catch (...) {
        if (opt.keepRows) dropUnposted();
        throw;
    }
    const int32_t count = maxDays();
    if (opt.keepRows && count > 0) {
        const int64_t need = (int64_t{count} + 1) * kBytesPerDay;
        if (need > memoryBudget())
            throw Error("Too many days to run: " + std::to_string(count) + " days need about " +
                        std::to_string(need >> 20) + " MB of memory, more than this computer can spare");
    }
    if (count > 0 && int64_t{sc.startDate.serial()} + count > lastDate().serial()) {
        // No calendar of the program goes past the year 9999.
        throw Error("The run would pass " + lastDate().toLongText(fmt) + ": " + std::to_string(count) +
                    " days from " + sc.startDate.toLongText(fmt) + " are too many");
    }
    if (!opt.keepRows) {
        NoRows out;
        days(count, out);
        return;
    }
    if (count > 0) res.rows.reserve(static_cast<size_t>(count) + 1);
    RowWriter out(res.rows);
    try {
        days(count, out);
    } catch (...) {
        dropUnposted();
        throw;
    }
}

}  // namespace

void runScenario(const Scenario& scenario, const RunOptions& options, RunResult& result) {
    // A new result as a whole, so that no field added later is left over from the last run; the
    // rows keep their storage for the next run of a search.
    std::vector<DayRow> rows = std::move(result.rows);
    rows.clear();
    result = RunResult{};
    result.rows = std::move(rows);
    Run run(scenario, options, result);
    try {
        run.execute();
    } catch (const InputError& e) {
        result.error = e.what();
        result.failedInput = e.input();
    } catch (const Error& e) {
        result.error = e.what();
    } catch (const std::bad_alloc&) {
        result.error = "Not enough memory for the run";
    }
}

RunResult runScenario(const Scenario& scenario, const RunOptions& options) {
    RunResult result;
    runScenario(scenario, options, result);
    return result;
}

}  // namespace morvane
