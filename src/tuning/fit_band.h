#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/regional_format.h"
#include "model/day_row.h"
#include "model/run_scenario.h"
#include "model/scenario.h"
#include "tuning/grid_search.h"
#include "tuning/search_fields.h"

namespace morvane {

class Table;

/// The positions of the `count` rows with the lowest AvgPCVariance7DNewCases (fewer when the table
/// has fewer), best first; on a tie the earlier position first; rows without a number come last.
std::vector<int> bestPositions(const Table& cdsModels, int count);

/// The base inputs with those a results row holds written in as "Run Model Scenario" writes them:
/// whole numbers plain, reals by floatToStr in the format.
Scenario scenarioOfRow(const Scenario& base, const ModelRow& row, const RegionalFormat& fmt);

/// The spread of one figure of the prediction over several runs: per day number from 0, the
/// lowest and highest value any run gave that day (days no run reached are left out).
struct FitBand {
    std::vector<double> day, low, high;
    int runs = 0;  ///< the runs that went into it
    bool empty() const { return day.empty(); }
};

/// Runs the model (not in fit mode) once for each row over `base` and gathers the envelope of
/// `figure`. `options` gives the format and the reported-data loader; its fitMode is ignored. A
/// run that stops with an error gives its days up to the failure; one that does not start gives
/// nothing.
FitBand fitBand(const Scenario& base, std::span<const ModelRow> rows, PredictField figure, RunOptions options);

/// A fit's mean percentage error in plain words: under 10 "good", 10 to 30 "fair", above "poor".
std::string fitQualityWord(double meanErrorPercent);

}  // namespace morvane
