#include "comparison.h"

#include "core/convert.h"
#include "core/error.h"
#include "summary.h"

namespace morvane {

Comparison compareRun(const Scenario& scenario, const RunResult& run, const RegionalFormat& fmt) {
    if (run.error) throw Error(*run.error);
    const double beds = strToFloat(scenario.texts[Input::edtInpatientBeds], fmt);
    const double tracing = strToFloat(scenario.texts[Input::edtCapContactTrace], fmt);

    Comparison c;
    c.peakNewCases = run.peakNewCases;
    c.peakInpatients = run.peakInpatients;
    c.totalDeaths = summaryTotalDeaths(run);
    c.percentInfected = summaryPercentInfected(run);
    for (const DayRow& row : run.rows) {
        if (row.get(PredictField::Inpatient) > beds) ++c.daysOverBeds;
        if (row.get(PredictField::Infectious) > tracing) ++c.daysOverTracing;
    }
    if (run.eliminated) c.eliminationDate = run.eliminationDate;
    return c;
}

}  // namespace morvane
