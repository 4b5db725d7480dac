// The daily model's fit-mode path as it stood before its day was written once, kept beside the
// one loop only while the two are measured side by side.
#include "legacy_run.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <numbers>

#include "core/convert.h"
#include "core/error.h"
#include "core/platform.h"
#include "model/statistics.h"

namespace morvane {
namespace legacy {

namespace {

using F = PredictField;

/// The failure to convert an input's text: the message, and the input it came from.
class InputError : public Error {
public:
    // Keeps which input failed, so legacyRunScenario can fill result.failedInput as well as the
    // message.
    InputError(Input input, const std::string& message) : Error(message), m_input(input) {}
    Input input() const { return m_input; }

private:
    Input m_input;
};

/// An input converted once per run: the value, or the error to raise where the run uses it.
class RealInput {
public:
    // Converts at construction but raises nothing. A bad text stops the run only when operator()
    // is first called, so an input the run never reads never stops it. Only a pointer to the text
    // is kept, so the scenario's string must outlive this object.
    RealInput(Input input, const std::string& text, const RegionalFormat& fmt)
        : m_text(&text), m_input(input) {
        if (auto v = tryStrToFloat(text, fmt)) m_value = *v, m_ok = true;
    }
    double operator()() const {
        // Throws on every call while the text is invalid, naming this input.
        if (!m_ok) throw InputError(m_input, invalidFloatMessage(*m_text));
        return m_value;
    }
    bool ok() const { return m_ok; }

private:
    const std::string* m_text;
    Input m_input;
    double m_value = 0;
    bool m_ok = false;
};

class IntInput {
public:
    // The same deferred conversion for whole numbers; the text is kept by pointer for empty().
    IntInput(Input input, const std::string& text) : m_text(&text), m_input(input) {
        if (auto v = tryStrToInt(text)) m_value = *v, m_ok = true;
    }
    int32_t operator()() const {
        if (!m_ok) throw InputError(m_input, invalidIntegerMessage(*m_text));
        return m_value;
    }
    // Tells a blank text from a bad one: "" gives empty() true and ok() false, while "abc" gives
    // both false. Optional inputs such as the triggers count as absent only when blank.
    bool empty() const { return m_text->empty(); }
    bool ok() const { return m_ok; }

private:
    const std::string* m_text;
    Input m_input;
    int32_t m_value = 0;
    bool m_ok = false;
};

// Turns a zero divisor into the program's own error instead of an infinity or NaN: divide(0, 0)
// raises kInvalidOperation and divide(5, 0) raises kDivisionByZero.
inline double divide(double dividend, double divisor) {
    if (divisor == 0) throw Error(dividend == 0 ? kInvalidOperation : kDivisionByZero);
    return dividend / divisor;
}

/// Re-creates the overflow fault of an arithmetic result beyond the range of a double.
inline void requireFinite(double v) {
    // NaN raises kInvalidOperation; a positive or negative infinity raises kOverflow.
    if (!std::isfinite(v)) throw Error(std::isnan(v) ? kInvalidOperation : kOverflow);
}

// Compares x with the stored peak, which is already rounded, so a value just above it moves the
// date even when rounding keeps the number: with a peak of 10, x = 10.4 stores 10 again with the
// new date.
void updatePeak(Peak& peak, double x, Date date) {
    if (x > static_cast<double>(peak.value)) {
        peak.value = roundHalfEven(x);
        peak.date = date;
    }
}

/// The last day a date can show.
Date lastDate() {
    // Bounds the run in execute(): the start date plus the days may not pass this day.
    return Date::ymd(9999, 12, 31);
}

/// The state and the inputs of one run.
class Run {
public:
    // Every input is converted here, in declaration order. t() reads sc and the real inputs read
    // fmt, so sc and fmt must stay declared above the inputs.
    Run(const Scenario& s, const RunOptions& o, RunResult& r)
        : sc(s),
          opt(o),
          res(r),
          fmt(o.format),
          incub(Input::edtIncub, t(Input::edtIncub), fmt),
          infectious(Input::edtInfectious, t(Input::edtInfectious), fmt),
          asymptomatic(Input::edtAsymptomatic, t(Input::edtAsymptomatic), fmt),
          activeDuration(Input::edtActiveDuration, t(Input::edtActiveDuration), fmt),
          r0(Input::edtR0, t(Input::edtR0), fmt),
          rt(Input::edtRt, t(Input::edtRt), fmt),
          intervDay(Input::edtIntervDay, t(Input::edtIntervDay), fmt),
          initDeaths(Input::edtInitDeaths, t(Input::edtInitDeaths)),
          cfr(Input::EdtCFR, t(Input::EdtCFR), fmt),
          agedCfr(Input::edtAgedCFR, t(Input::edtAgedCFR), fmt),
          daysToDeath(Input::EdtDaystoDeath, t(Input::EdtDaystoDeath), fmt),
          daysToHosp(Input::edtDaysToHosp, t(Input::edtDaysToHosp), fmt),
          los(Input::EdtLOS, t(Input::EdtLOS), fmt),
          hospRate(Input::EdtHospRate, t(Input::EdtHospRate), fmt),
          agedHospRate(Input::edtAgedHospRate, t(Input::edtAgedHospRate), fmt),
          unknMultiplier(Input::edtUnknMultiplier, t(Input::edtUnknMultiplier), fmt),
          agedProp0(Input::edtAgedProp0, t(Input::edtAgedProp0), fmt),
          pop(Input::edtPop, t(Input::edtPop), fmt),
          percentPop(Input::edtPercentPop, t(Input::edtPercentPop), fmt),
          infected(Input::edtInfected, t(Input::edtInfected), fmt),
          infectedUnknowns(Input::edtInfectedUnknowns, t(Input::edtInfectedUnknowns), fmt),
          initResolved(Input::edtInitResolved, t(Input::edtInitResolved), fmt),
          maxDays(Input::edtMaxDays, t(Input::edtMaxDays)),
          intervDay2(Input::EdtIntervDay2, t(Input::EdtIntervDay2)),
          intervDay3(Input::edtIntervDay3, t(Input::edtIntervDay3)),
          intervDay4(Input::edtIntervDay4, t(Input::edtIntervDay4)),
          trigger2(Input::edtTrigger2, t(Input::edtTrigger2)),
          trigger3(Input::edtTrigger3, t(Input::edtTrigger3)),
          trigger4(Input::edtTrigger4, t(Input::edtTrigger4)),
          transitionDays(Input::edtR0TransitionDays, t(Input::edtR0TransitionDays)),
          rt2(Input::edtRt2, t(Input::edtRt2), fmt),
          rt3(Input::edtRt3, t(Input::edtRt3), fmt),
          rt4(Input::edtRt4, t(Input::edtRt4), fmt),
          agedProp1DayNo(Input::edtAgedProp1DayNo, t(Input::edtAgedProp1DayNo), fmt),
          agedProp1(Input::edtAgedProp1, t(Input::edtAgedProp1), fmt),
          agedProp2DayNo(Input::edtAgedProp2DayNo, t(Input::edtAgedProp2DayNo), fmt),
          agedProp2(Input::edtAgedProp2, t(Input::edtAgedProp2), fmt),
          agedProp3DayNo(Input::edtAgedProp3DayNo, t(Input::edtAgedProp3DayNo), fmt),
          agedProp3(Input::edtAgedProp3, t(Input::edtAgedProp3), fmt),
          capContactTrace(Input::edtCapContactTrace, t(Input::edtCapContactTrace), fmt),
          capContactMultiplier(Input::edtCapContactMultiplier, t(Input::edtCapContactMultiplier), fmt),
          inpatientBeds(Input::edtInpatientBeds, t(Input::edtInpatientBeds), fmt),
          bedsCfrMultiplier(Input::edtCapIPBedsCFRMultiplier, t(Input::edtCapIPBedsCFRMultiplier), fmt) {}

    void execute();

private:
    // Returns a reference into the scenario's texts. The inputs keep pointers to these strings, so
    // the scenario must outlive the Run.
    const std::string& t(Input i) const { return sc.texts[i]; }
    void start();
    void dayZero();
    template <bool KeepRows>
    void day(int32_t i);
    bool dailyInputsConverted() const;
    void figuresOnly(int32_t days);
    // P is the aged-care share in percent. With P = 20, hospPct = 10 and agedHospPct = 30, m = 0.8
    // x 10 + 20 x 30 / 100 = 14; f mixes the fatality rates the same way.
    void blend(double P) {
        m = (1 - P / 100) * hospPct + P * agedHospPct / 100;
        f = (1 - P / 100) * cfrPct + P * agedCfrPct / 100;
    }
    void agedCareSchedule(int32_t i);
    double baseR(int32_t i);
    bool triggered(int phase, const IntInput& trigger, int32_t i, bool zeroMeansNoCases);
    void statisticsAndPost(DayRow& row, int32_t i);
    // Without kept rows, one scratch row serves every day. With them, each day appends its own
    // row, and the reference is used only within the day that took it.
    DayRow& newRow() {
        if (!opt.keepRows) {
            scratch.assigned = 0;  // unassigned values are never read
            return scratch;
        }
        res.rows.emplace_back();
        return res.rows.back();
    }
    // Marks day i as complete: daysRun is what dropUnposted trims to, and finalRemoved and
    // finalDied are the figures at that day.
    void post(int32_t i) {
        res.daysRun = i;
        res.finalRemoved = R;
        res.finalDied = D;
    }
    /// Drops a row that was being built when the run stopped: it is never posted.
    void dropUnposted() { res.rows.resize(static_cast<size_t>(res.daysRun + 1)); }

    // References only: the scenario, the options and the result must all outlive the Run.
    const Scenario& sc;
    const RunOptions& opt;
    RunResult& res;
    const RegionalFormat& fmt;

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
    // Percentages as entered; m and f are blended from these, and the daily formulas divide by 100
    // where they use them.
    double hospPct = 0, agedHospPct = 0, cfrPct = 0, agedCfrPct = 0, k = 0;
    // The modelled population, rounded half-to-even from pop x percentPop / 100. Each day divides
    // S by it, so a population of 0 stops the run on day 1.
    int64_t N = 0;
    // Whether triggers 2, 3 and 4 (indexes 0 to 2) have text. A blank trigger lets its phase start
    // on its day.
    bool hasTrigger[3] = {false, false, false};

    // Running values.
    double S = 0, E = 0, I = 0, A = 0, AR = 0, NI = 0, H = 0, R = 0, D = 0;
    // The day's hospitalisation and fatality percentages: set by start(), changed by the aged-care
    // schedule, and f also by the bed capacity.
    double m = 0, f = 0;
    // Consecutive days whose new cases round to 0. It drives elimination and a trigger of 0 for
    // the fourth phase.
    int32_t z = 0;
    // The day each trigger was met, or -1 while it has not been; once set it never changes.
    int32_t triggerDay[3] = {-1, -1, -1};
    // The last seven days' new cases and deaths feed the 7-day means. triggerHistory holds the
    // rounded 7-day means the triggers compare, and infectionHistory the day's new infections for
    // the doubling time.
    SlidingWindow<double, 7> newCaseWindow, deathWindow;
    SlidingWindow<int64_t, 7> triggerHistory;
    SlidingWindow<int64_t, 10> infectionHistory;
    // The row reused by every day when no rows are kept.
    DayRow scratch;
};

// Reads the run-start inputs in this order, so the first bad one among them is the one reported.
void Run::start() {
    Tinc = incub();
    Tinf = infectious();
    p = asymptomatic();
    Tact = activeDuration();
    R0 = r0();
    Rt1 = rt();
    Day1 = intervDay();
    D = initDeaths();
    cfrPct = cfr();
    agedCfrPct = agedCfr();
    Tdeath = daysToDeath();
    Thosp = daysToHosp();
    LOS = los();
    hospPct = hospRate();
    agedHospPct = agedHospRate();
    k = unknMultiplier();
    const double P0 = agedProp0();
    // A share of 0 or less keeps the plain rates; any positive share blends them.
    if (P0 <= 0) {
        m = hospPct;
        f = cfrPct;
    } else {
        blend(P0);
    }
    // For example, pop 25,000,000 and percentPop 40 give N = 10,000,000.
    N = roundHalfEven(pop() * percentPop() / 100);
    res.population = N;
    // Only the presence of each trigger is fixed here; its value is converted where a phase first
    // needs it.
    hasTrigger[0] = !trigger2.empty();
    hasTrigger[1] = !trigger3.empty();
    hasTrigger[2] = !trigger4.empty();
}

void Run::dayZero() {
    DayRow& row = newRow();
    row.set(F::DayNo, 0);
    row.set(F::Date, sc.startDate.serial());
    row.set(F::Rt, R0);
    I = infected();
    row.set(F::Infectious, I);
    if (p > 0) {
        A = infectedUnknowns();
        // Unknown resolved cases are set in proportion to known ones: initResolved 300 with p =
        // 0.4 gives 300 x 0.4 / 0.6 = 200. A p of 1 stops the run through divide().
        AR = divide(initResolved() * p, 1 - p);
    } else {
        A = 0;
        AR = 0;
    }
    row.set(F::Asymptomatics, A);
    row.set(F::AsymptRemoved, AR);
    row.set(F::DeltaAsymptomatics, 0);
    row.set(F::DeltaAsympRemoved, 0);
    // Day 0's exposed are taken as 80% of the infectious, known and unknown.
    E = (A + I) * 0.8;
    row.set(F::Exposed, E);
    NI = 0;
    row.set(F::NonInfectious, 0);
    R = initResolved();
    row.set(F::Removed, R);
    row.set(F::Died, D);
    // S takes whatever the other compartments leave of N, so day 0 sums exactly to N, the total
    // that the daily ModelCheckError measures against.
    S = static_cast<double>(N) - I - R - D - A - AR - E;
    row.set(F::Susceptible, S);
    H = 0;
    row.set(F::Inpatient, 0);
    for (F field : {F::DeltaSusc, F::DeltaNewCases, F::DeltaExposed, F::DeltaInfectious, F::DeltaNonInf})
        row.set(field, 0);
    row.set(F::ActiveCases, I);
    for (F field : {F::DeltaRemoved, F::DeltaDeaths, F::Admissions, F::Discharges, F::NewCases7DayAvg,
                    F::ActualNewDeaths7D, F::ActualActiveCases, F::ActualInpatients})
        row.set(field, 0);
    // Each phase with a trigger starts labelled as unmet; triggered() replaces the label when it
    // fires.
    for (int ph = 0; ph < 3; ++ph)
        if (hasTrigger[ph]) res.phaseLabels[ph] = "Trigger not met";
    // In fit mode only the given actuals are read, never the callback; day 0 without an actual
    // keeps its 0.
    if (opt.fitMode) {
        if (opt.actuals)
            if (auto a = opt.actuals->at(0)) row.set(F::ActualNewCases7D, static_cast<double>(*a));
    } else if (opt.loadReportedDay) {
        opt.loadReportedDay(0, row);
    }
    post(0);
}

void Run::agedCareSchedule(int32_t i) {
    // Before the first scheduled day, m and f keep start()'s values.
    if (i < agedProp1DayNo()) return;
    // The latest stage whose day has come and whose share is positive wins, and a share of 0 skips
    // its stage. Stage 1 applies only before stage 2's day, or when that day is 0. When no branch
    // matches, m and f keep their last blend.
    if (i >= agedProp3DayNo() && agedProp3() > 0)
        blend(agedProp3());
    else if (i >= agedProp2DayNo() && agedProp2() > 0)
        blend(agedProp2());
    else if (agedProp1() > 0 && (i < agedProp2DayNo() || agedProp2DayNo() == 0))
        blend(agedProp1());
}

bool Run::triggered(int phase, const IntInput& trigger, int32_t i, bool zeroMeansNoCases) {
    // A phase without a trigger starts on its day.
    if (trigger.empty()) return true;
    const int32_t L = trigger();
    // Tested only until met; afterwards the recorded day decides.
    if (triggerDay[phase] == -1) {
        bool met;
        // A limit of 0, where allowed, means no cases: the trigger is met once z reaches 4 x Tinf,
        // which is 28 days for Tinf = 7. Otherwise every 7-day mean in the history must be at or
        // below the limit, and an empty history leaves met true.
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

double Run::baseR(int32_t i) {
    // The first day of each phase is kept for the chart's events; nothing in the run reads it.
    const auto begin = [this, i](int phase) {
        if (!res.phaseStartDays[phase]) res.phaseStartDays[phase] = i;
    };
    // The phases use R0 before Day1, then Rt1, rt2, rt3 and rt4. Each later phase also waits for
    // its trigger and holds the previous R until the trigger fires.
    if (i < Day1) return R0;
    const int32_t Day2 = intervDay2();
    if (i < Day2) {
        begin(0);
        // For transitionDays + 1 days from a phase's start, R is the mean of the old and new
        // values: Day1 = 46 with transitionDays = 3 gives the mean on days 46 to 49 and Rt1 from
        // day 50.
        return static_cast<double>(i) < Day1 + transitionDays() + 1 ? (Rt1 + R0) / 2 : Rt1;
    }
    const int32_t Day3 = intervDay3();
    if (i < Day3) {
        if (!triggered(0, trigger2, i, false)) return Rt1;
        begin(1);
        // The sum is made in 64 bits, so a large Day2 plus transitionDays cannot overflow an
        // int32.
        return int64_t{i} < int64_t{Day2} + transitionDays() + 1 ? (Rt1 + rt2()) / 2 : rt2();
    }
    // The fourth intervention is optional; without its day the third phase lasts to the end.
    if (intervDay4.empty() || i < intervDay4()) {
        if (!triggered(1, trigger3, i, false)) return rt2();
        begin(2);
        return int64_t{i} < int64_t{Day3} + transitionDays() + 1 ? (rt2() + rt3()) / 2 : rt3();
    }
    const int32_t Day4 = intervDay4();
    // Only this trigger treats a limit of 0 as no cases.
    if (!triggered(2, trigger4, i, true)) return rt3();
    begin(3);
    return int64_t{i} < int64_t{Day4} + transitionDays() + 1 ? (rt3() + rt4()) / 2 : rt4();
}

template <bool KeepRows>
void Run::day(int32_t i) {
    DayRow& row = newRow();
    // Without rows the figures are only computed: nothing reads them back.
    const auto put = [&](F field, double v) {  // `row` goes unused without KeepRows
        if constexpr (KeepRows) row.set(field, v);
    };
    const Date date = sc.startDate.addDays(i);
    put(F::DayNo, i);
    put(F::Date, date.serial());

    // 2, 3: the day's rates and reproduction number
    agedCareSchedule(i);
    const double Rbase = baseR(i);
    // Unknown cases (share p) spread k times as much: Rbase 2, p 0.4 and k 1.5 give 2 x 0.4 x 1.5
    // + 2 x 0.6 = 2.4.
    double Rday = p > 0 ? Rbase * p * k + Rbase * (1 - p) : Rbase;
    // More infectious cases than the contact-tracing capacity scale R by the given multiplier.
    if (capContactTrace() < I) Rday *= capContactMultiplier();
    requireFinite(Rday);
    put(F::Rt, Rday);

    // 4-8: infection
    const double Teff = ((100 - m) * Tinf / 100 + m * Thosp / 100) * (1 - p) + p * Tinf;
    requireFinite(Teff);
    put(F::EffectiveTinfectious, Teff);
    // A population of 0 stops the run here.
    const double sOverN = divide(S, static_cast<double>(N));
    const double deltaSusc = -sOverN * (I + A) * divide(Rday, Teff);
    put(F::DeltaSusc, deltaSusc);
    const double newlyInfectious = divide(E, Tinc);
    const double deltaNewCases = (1 - p) * newlyInfectious;
    put(F::DeltaNewCases, deltaNewCases);
    const double deltaAsymptomatics = newlyInfectious * p;
    put(F::DeltaAsymptomatics, deltaAsymptomatics);
    const double deltaExposed = -deltaSusc - deltaNewCases - deltaAsymptomatics;
    put(F::DeltaExposed, deltaExposed);

    // 9, 10: peak of new cases, days without a new case
    updatePeak(res.peakNewCases, deltaNewCases, date);
    // A day counts as without cases when its new cases round to 0, as 0.4 does; 0.6 resets the
    // count.
    z = roundHalfEven(deltaNewCases) == 0 ? z + 1 : 0;
    put(F::NoDaysSinceLastNewCase, z);

    // 11-15: hospital
    const double admissions = divide(m * I, Thosp * 100);
    put(F::Admissions, admissions);
    if (inpatientBeds() < H) f *= bedsCfrMultiplier();
    // Deaths come from inpatients over the days between admission and death, so equal Tdeath and
    // Thosp stop the run in divide().
    const double deltaDeaths = divide(f * H, (Tdeath - Thosp) * 100);
    put(F::DeltaDeaths, deltaDeaths);
    const double discharges = divide((1 - f / 100) * H, LOS);
    put(F::Discharges, discharges);
    const double inpatient = H + admissions - discharges - deltaDeaths;
    put(F::Inpatient, inpatient);

    // 16-20: known and unknown cases leaving their infectious period
    const double deltaRemoved = divide(NI, Tact - Tinf);
    put(F::DeltaRemoved, deltaRemoved);
    const double endInfectious = (1 - m / 100) * divide(I, Tinf);
    const double deltaNonInf = endInfectious - deltaRemoved;
    put(F::DeltaNonInf, deltaNonInf);
    const double deltaAsympRemoved = divide(A, Tinf);
    put(F::DeltaAsympRemoved, deltaAsympRemoved);
    AR += deltaAsympRemoved;
    put(F::AsymptRemoved, AR);
    A = A + deltaAsymptomatics - deltaAsympRemoved;
    put(F::Asymptomatics, A);
    const double deltaInfectious = deltaNewCases - (1 - m / 100) * divide(I, Tinf) - admissions;
    put(F::DeltaInfectious, deltaInfectious);

    // 21, 22
    updatePeak(res.peakDeaths, deltaDeaths, date);
    S += deltaSusc;
    put(F::Susceptible, S);
    E += deltaExposed;
    put(F::Exposed, E);

    // 23: doubling or halving time of the day's new infections
    infectionHistory.push(roundHalfEven(-deltaSusc));
    if (const int T = doublingTime(infectionHistory.values()); T > 0) {
        put(F::EstimatedRValue, 1 + std::numbers::ln2 * Teff / T);
        put(F::TDoubling, T);
    } else if (T < 0) {
        put(F::EstimatedRValue, 1 / (1 + std::numbers::ln2 * Teff / -T));
        put(F::TDoubling, T);
    }

    // 24-26: end of day
    I += deltaInfectious;
    put(F::Infectious, I);
    NI += deltaNonInf;
    put(F::NonInfectious, NI);
    R += deltaRemoved + discharges;
    put(F::Removed, R);
    D += deltaDeaths;
    put(F::Died, D);
    H = inpatient;
    const double active = I + NI + H;
    put(F::ActiveCases, active);
    put(F::CumulativeCases, active + D + R);
    // Every flow ends in a compartment: an overflow anywhere shows in their sum.
    requireFinite(S + E + I + A + AR + NI + H + R + D);
    updatePeak(res.peakInpatients, H, date);

    // 27: 7-day mean of new cases and the trigger history
    newCaseWindow.push(deltaNewCases);
    // Rounded to a whole number: the same value the row shows, the triggers compare and the
    // variance uses.
    const int64_t avg = roundHalfEven(sevenDayMean(newCaseWindow.values(), sc.geometricMean));
    put(F::NewCases7DayAvg, static_cast<double>(avg));
    triggerHistory.push(avg);

    // 28: elimination
    if (z >= 4 * Tinf) {
        I = E = A = 0;
        put(F::Infectious, 0);
        put(F::Exposed, 0);
        put(F::Asymptomatics, 0);
        if (!res.eliminated) res.eliminationDate = date;
        res.eliminated = true;
    }

    // 29: 7-day mean of deaths
    deathWindow.push(deltaDeaths);
    const double deathMean = sevenDayMean(deathWindow.values(), sc.geometricMean);
    // The geometric mean of deaths is shown rounded, the arithmetic one as computed.
    put(F::Deaths7DAvg, sc.geometricMean ? static_cast<double>(roundHalfEven(deathMean)) : deathMean);

    // 30: reported figures
    double a = 0;  // the reported 7-day mean; none reads as 0
    // a stays 0 without a reported mean. Outside fit mode the callback fills the row, and a is
    // read back from it.
    if (opt.fitMode) {
        if (opt.actuals)
            if (auto reported = opt.actuals->at(i)) {
                a = static_cast<double>(*reported);
                put(F::ActualNewCases7D, a);
            }
    } else if (opt.loadReportedDay) {
        opt.loadReportedDay(i, row);
        a = row.get(F::ActualNewCases7D);
    }

    // 31: conservation check and the comparison with the reported 7-day mean
    put(F::ModelCheckError,
        static_cast<double>(roundHalfEven(static_cast<double>(N) - (S + E + A + AR + I + NI + H + R + D))));
    // Only days with a positive reported mean count: a model mean of 120 against 100 gives 20%.
    // The average is refreshed on every counted day.
    if (a > 0) {
        const double variance = std::fabs((static_cast<double>(avg) - a) * 100 / a);
        put(F::Variance7DNew, variance);
        res.sumPCVariance7DNewCases += variance;
        res.numberVariances += 1;
        res.avgPCVariance7DNewCases = res.sumPCVariance7DNewCases / res.numberVariances;
        if (variance > res.maxPCVariance7DNewCases) res.maxPCVariance7DNewCases = variance;
    }
    post(i);
}

/// True when every input the days after day 0 read was converted: none of them can stop the run.
bool Run::dailyInputsConverted() const {
    for (const RealInput* in :
         {&agedProp1DayNo, &agedProp1, &agedProp2DayNo, &agedProp2, &agedProp3DayNo, &agedProp3,
          &capContactTrace, &capContactMultiplier, &inpatientBeds, &bedsCfrMultiplier, &rt2, &rt3, &rt4})
        if (!in->ok()) return false;
    for (const IntInput* in : {&intervDay2, &intervDay3, &transitionDays})
        if (!in->ok()) return false;
    for (const IntInput* in : {&intervDay4, &trigger2, &trigger3, &trigger4})
        if (!in->empty() && !in->ok()) return false;
    return true;
}

namespace {

// Compares bit patterns, so a cached NaN matches itself and 0.0 differs from -0.0. A cache keyed
// this way recomputes exactly when its inputs change bits.
bool sameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

/// roundHalfEven's fault for a value it cannot round (NaN, or beyond 64-bit whole numbers), for a
/// value whose rounding nothing reads.
inline void requireRoundable(double v) {
    // The bound is 2 to the 63rd. The negated test also catches NaN, for which every comparison is
    // false, so 1e19 and NaN both raise.
    if (!(std::fabs(v) < 9223372036854775808.0)) throwInvalidOperation();
}

}  // namespace

/// Days 1 to `days` of a run that keeps no rows, in fit mode: day<false> with its figures held in
/// locals, the divisions that stay the same from day to day made once, and nothing computed that
/// only a row would show. Every figure is the one day<false> gives, operation for operation, and
/// every fault stops the run at the same point with the same message; the result fields are
/// written back as the run stops. Needs dailyInputsConverted().
void Run::figuresOnly(int32_t days) {
    // Local copies of the compartments. The members keep day 0's values, and only res is written
    // back, by flush().
    double S = this->S, E = this->E, I = this->I, A = this->A, AR = this->AR, NI = this->NI, H = this->H,
           R = this->R, D = this->D;
    // Quotients whose operands do not change during the run, computed once.
    const double Nd = static_cast<double>(N);
    const double unknownsOut = 1 - p;
    const double hospDivisor = Thosp * 100;
    const double deathDivisor = (Tdeath - Thosp) * 100;
    const double removalPeriod = Tact - Tinf;
    const double eliminationDays = 4 * Tinf;
    const double capTrace = capContactTrace(), capMultiplier = capContactMultiplier();
    const double beds = inpatientBeds(), bedsMultiplier = bedsCfrMultiplier();
    const bool geometric = sc.geometricMean;
    const bool anyTrigger = hasTrigger[0] || hasTrigger[1] || hasTrigger[2];
    const FitActuals* actuals = opt.actuals;

    // Values that change only with the rates: recomputed when their inputs' bits change.
    double teffM = 0, Teff = 0, stayFraction = 0;  // for m: Teff and 1 - m / 100
    double rateR = 0, rateTeff = 0, rate = 0;      // for Rday and Teff: Rday / Teff
    double dischargeF = 0, survivingFraction = 0;  // for f: 1 - f / 100
    bool haveTeff = false, haveRate = false, haveDischarge = false;

    // Peaks are held as doubles of their stored rounded values, the value updatePeak compares
    // against.
    double peakCases = static_cast<double>(res.peakNewCases.value);
    double peakDeaths = static_cast<double>(res.peakDeaths.value);
    double peakInpatients = static_cast<double>(res.peakInpatients.value);
    double sumVariance = res.sumPCVariance7DNewCases, maxVariance = res.maxPCVariance7DNewCases;
    int32_t variances = res.numberVariances;
    // The posted day and figures, written to res only by flush().
    int32_t postedDay = res.daysRun;
    double postedR = res.finalRemoved, postedD = res.finalDied;
    // The 7-day windows, oldest first (all zero before day 1, as the sliding windows start).
    std::array<double, 7> cases{}, deaths{};
    // Drops the oldest value: {1, 2, 3, 4, 5, 6, 7} shifted with 8 becomes {2, 3, 4, 5, 6, 7, 8}.
    const auto shift = [](std::array<double, 7>& w, double newest) {
        w[0] = w[1], w[1] = w[2], w[2] = w[3], w[3] = w[4], w[4] = w[5], w[5] = w[6], w[6] = newest;
    };

    // The aged-care schedule (agedCareSchedule) with its blends made once: blend() gives the same
    // rates for the same share every time.
    const double agedDay1 = agedProp1DayNo(), agedDay2 = agedProp2DayNo(), agedDay3 = agedProp3DayNo();
    const double aged1 = agedProp1(), aged2 = agedProp2(), aged3 = agedProp3();
    const auto blended = [this](double P) {
        return std::pair{(1 - P / 100) * hospPct + P * agedHospPct / 100,
                         (1 - P / 100) * cfrPct + P * agedCfrPct / 100};
    };
    // Blends for all three stages are made once, even for stages whose share is 0; only the
    // schedule below decides which one applies.
    const auto [m1, f1] = blended(aged1);
    const auto [m2, f2] = blended(aged2);
    const auto [m3, f3] = blended(aged3);

    // The phases of R (baseR) with their bounds and means made once.
    const int32_t Day2 = intervDay2(), Day3 = intervDay3();
    const bool hasDay4 = !intervDay4.empty();
    const int32_t Day4 = hasDay4 ? intervDay4() : 0;
    const int32_t transition = transitionDays();
    const double Rt2 = rt2(), Rt3 = rt3(), Rt4 = rt4();
    const double end1 = Day1 + transition + 1;
    const int64_t end2 = int64_t{Day2} + transition + 1, end3 = int64_t{Day3} + transition + 1,
                  end4 = int64_t{Day4} + transition + 1;
    const double mean1 = (Rt1 + R0) / 2, mean2 = (Rt1 + Rt2) / 2, mean3 = (Rt2 + Rt3) / 2,
                 mean4 = (Rt3 + Rt4) / 2;
    // Mirrors which phaseStartDays are already set, so begin() writes each one at most once.
    bool begun[4];
    for (int phase = 0; phase < 4; ++phase) begun[phase] = res.phaseStartDays[phase].has_value();
    const auto begin = [&](int phase, int32_t i) {
        if (!begun[phase]) {
            begun[phase] = true;
            res.phaseStartDays[phase] = i;
        }
    };
    // Skips the call where triggered() would return true anyway: no trigger, or one already met.
    const auto fired = [&](int phase, const IntInput& trigger, int32_t i, bool zeroMeansNoCases) {
        return !hasTrigger[phase] || triggerDay[phase] != -1 ||
               triggered(phase, trigger, i, zeroMeansNoCases);
    };
    // baseR with the bounds and means precomputed; di is the day as a double, for the comparisons
    // with Day1 and end1.
    const auto phaseR = [&](int32_t i, double di) {
        if (di < Day1) return R0;
        if (i < Day2) {
            begin(0, i);
            return di < end1 ? mean1 : Rt1;
        }
        if (i < Day3) {
            if (!fired(0, trigger2, i, false)) return Rt1;
            begin(1, i);
            return i < end2 ? mean2 : Rt2;
        }
        if (!hasDay4 || i < Day4) {
            if (!fired(1, trigger3, i, false)) return Rt2;
            begin(2, i);
            return i < end3 ? mean3 : Rt3;
        }
        if (!fired(2, trigger4, i, true)) return Rt3;
        begin(3, i);
        return i < end4 ? mean4 : Rt4;
    };

    // Writes the local totals and the last posted day into res. The average is set only when some
    // day was compared, as day() leaves it otherwise.
    const auto flush = [&] {
        res.sumPCVariance7DNewCases = sumVariance;
        res.maxPCVariance7DNewCases = maxVariance;
        res.numberVariances = variances;
        if (variances > 0) res.avgPCVariance7DNewCases = sumVariance / variances;
        res.daysRun = postedDay;
        res.finalRemoved = postedR;
        res.finalDied = postedD;
    };
    // Like updatePeak, but keeps the rounded value as a double for the next day's comparison.
    const auto peak = [](Peak& peak, double& value, double x, Date date) {
        if (x > value) {
            peak.value = roundHalfEven(x);
            peak.date = date;
            value = static_cast<double>(peak.value);
        }
    };

    // Any error still writes back what the completed days gave before it propagates, so res shows
    // the run up to its last posted day.
    try {
        for (int64_t day = 1; day <= days; ++day) {
            const auto i = static_cast<int32_t>(day);
            const Date date = sc.startDate.addDays(i);

            // 2, 3: the day's rates and reproduction number
            const double di = i;
            // agedCareSchedule with the blends looked up instead of computed.
            if (!(di < agedDay1)) {
                if (di >= agedDay3 && aged3 > 0)
                    m = m3, f = f3;
                else if (di >= agedDay2 && aged2 > 0)
                    m = m2, f = f2;
                else if (aged1 > 0 && (di < agedDay2 || agedDay2 == 0))
                    m = m1, f = f1;
            }
            const double Rbase = phaseR(i, di);
            double Rday = p > 0 ? Rbase * p * k + Rbase * unknownsOut : Rbase;
            if (capTrace < I) Rday *= capMultiplier;
            requireFinite(Rday);

            // 4-8: infection
            const double mDay = m;
            // Teff and stayFraction are recomputed only when m's bits change; between aged-care
            // stages they stay as they are.
            if (!haveTeff || !sameBits(mDay, teffM)) {
                Teff = ((100 - mDay) * Tinf / 100 + mDay * Thosp / 100) * unknownsOut + p * Tinf;
                stayFraction = 1 - mDay / 100;
                teffM = mDay;
                haveTeff = true;
            }
            // Checked every day, whether cached or not, at the same point as in day().
            requireFinite(Teff);
            const double sOverN = divide(S, Nd);
            // divide() runs only for a new pair of values; an unchanged pair was already divided
            // without error.
            if (!haveRate || !sameBits(Rday, rateR) || !sameBits(Teff, rateTeff)) {
                rate = divide(Rday, Teff);
                rateR = Rday;
                rateTeff = Teff;
                haveRate = true;
            }
            const double deltaSusc = -sOverN * (I + A) * rate;
            const double newlyInfectious = divide(E, Tinc);
            const double deltaNewCases = unknownsOut * newlyInfectious;
            const double deltaAsymptomatics = newlyInfectious * p;
            const double deltaExposed = -deltaSusc - deltaNewCases - deltaAsymptomatics;

            // 9, 10: peak of new cases, days without a new case
            peak(res.peakNewCases, peakCases, deltaNewCases, date);
            z = roundHalfEven(deltaNewCases) == 0 ? z + 1 : 0;

            // 11-15: hospital
            const double admissions = divide(mDay * I, hospDivisor);
            // The bed multiplier changes f before fDay is taken, as in day().
            if (beds < H) f *= bedsMultiplier;
            const double fDay = f;
            const double deltaDeaths = divide(fDay * H, deathDivisor);
            if (!haveDischarge || !sameBits(fDay, dischargeF)) {
                survivingFraction = 1 - fDay / 100;
                dischargeF = fDay;
                haveDischarge = true;
            }
            const double discharges = divide(survivingFraction * H, LOS);
            const double inpatient = H + admissions - discharges - deltaDeaths;

            // 16-20: known and unknown cases leaving their infectious period
            const double deltaRemoved = divide(NI, removalPeriod);
            const double endInfectious = stayFraction * divide(I, Tinf);
            const double deltaNonInf = endInfectious - deltaRemoved;
            const double deltaAsympRemoved = divide(A, Tinf);
            AR += deltaAsympRemoved;
            A = A + deltaAsymptomatics - deltaAsympRemoved;
            const double deltaInfectious = deltaNewCases - endInfectious - admissions;

            // 21-23
            peak(res.peakDeaths, peakDeaths, deltaDeaths, date);
            S += deltaSusc;
            E += deltaExposed;
            // In day(), rounding -deltaSusc for the infection history is the only step here that
            // can raise; this check raises the same error without keeping the history.
            requireRoundable(-deltaSusc);  // the day's new infections, for the doubling time

            // 24-26: end of day
            I += deltaInfectious;
            NI += deltaNonInf;
            R += deltaRemoved + discharges;
            D += deltaDeaths;
            H = inpatient;
            requireFinite(S + E + I + A + AR + NI + H + R + D);
            peak(res.peakInpatients, peakInpatients, H, date);

            // 27: 7-day mean of new cases and the trigger history
            shift(cases, deltaNewCases);
            // The arithmetic mean is written out with a fixed grouping. Floating-point addition is
            // not associative, so another grouping could change the rounded mean.
            const int64_t avg = roundHalfEven(geometric ? sevenDayMean(cases, true)
                                                        : (((cases[0] + cases[1]) + (cases[2] + cases[3])) +
                                                           ((cases[4] + cases[5]) + cases[6])) /
                                                              7);
            // Only triggers read the history, so it is kept only when some trigger exists.
            if (anyTrigger) triggerHistory.push(avg);

            // 28: elimination
            if (z >= eliminationDays) {
                I = E = A = 0;
                if (!res.eliminated) res.eliminationDate = date;
                res.eliminated = true;
            }

            // 29: the geometric 7-day mean of deaths can fail; the arithmetic one cannot
            if (geometric) {
                shift(deaths, deltaDeaths);
                requireRoundable(sevenDayMean(deaths, true));
            }

            // 30, 31: the reported 7-day mean, the conservation check and the comparison
            // A day without a reported mean reads as 0, as a mean of 0 does: neither is compared.
            const double a = actuals ? static_cast<double>(actuals->valueOr(i, 0)) : 0.0;
            // ModelCheckError is not kept, but its rounding can raise, as in day().
            requireRoundable(Nd - (S + E + A + AR + I + NI + H + R + D));
            if (a > 0) {
                const double variance = std::fabs((static_cast<double>(avg) - a) * 100 / a);
                sumVariance += variance;
                variances += 1;
                if (variance > maxVariance) maxVariance = variance;
            }
            // Posted only after every step of the day has passed.
            postedDay = i;
            postedR = R;
            postedD = D;
        }
    } catch (...) {
        flush();
        throw;
    }
    flush();
}

void Run::execute() {
    // start() converts the run-start inputs; an error there leaves res.started unset.
    start();
    res.started = true;
    try {
        dayZero();
    } catch (...) {
        // dropUnposted trims rows to daysRun + 1 before the error propagates.
        if (opt.keepRows) dropUnposted();
        throw;
    }
    // maxDays is converted only here, so a bad value stops the run after day 0.
    const int32_t days = maxDays();
    if (opt.keepRows && days > 0) {
        // Covers the rows of days 0 to days; need >> 20 turns the bytes into MB for the message.
        const int64_t need = (int64_t{days} + 1) * kBytesPerDay;
        if (need > memoryBudget())
            throw Error("Too many days to run: " + std::to_string(days) + " days need about " +
                        std::to_string(need >> 20) + " MB of memory, more than this computer can spare");
    }
    // Checked only when days is positive: the last day's serial may not pass lastDate().
    if (days > 0 && int64_t{sc.startDate.serial()} + days > lastDate().serial()) {
        // No calendar of the program goes past the year 9999.
        throw Error("The run would pass " + lastDate().toLongText(fmt) + ": " + std::to_string(days) +
                    " days from " + sc.startDate.toLongText(fmt) + " are too many");
    }
    // Reserving days 0 to days up front keeps the rows from reallocating as each day appends.
    if (opt.keepRows && days > 0) res.rows.reserve(static_cast<size_t>(days) + 1);
    // The fast path needs no kept rows, fit mode and every daily input valid. Otherwise day<false>
    // lets a bad daily input surface on the day it is first read.
    if (!opt.keepRows && opt.fitMode && dailyInputsConverted()) {
        figuresOnly(days);
        return;
    }
    // A 64-bit counter ends the loop even when days is the largest int32.
    for (int64_t i = 1; i <= days; ++i) {
        try {
            if (opt.keepRows)
                day<true>(static_cast<int32_t>(i));
            else
                day<false>(static_cast<int32_t>(i));
        } catch (...) {
            // If day 5 fails after appending its row, daysRun is still 4, so the rows are cut back
            // to days 0 to 4.
            if (opt.keepRows) dropUnposted();
            throw;
        }
    }
}

}  // namespace

// Catches InputError before Error, since it derives from Error; any other exception propagates to
// the caller.
void legacyRunScenario(const Scenario& scenario, const RunOptions& options, RunResult& result) {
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

}  // namespace legacy
}  // namespace morvane
