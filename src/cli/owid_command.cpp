#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"
#include "commands.h"
#include "core/convert.h"
#include "core/error.h"
#include "core/file_io.h"
#include "core/table.h"
#include "core/table_csv.h"
#include "exchange/spreadsheet.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "model/predict_table.h"
#include "model/run_scenario.h"
#include "model/summary.h"
#include "regional_formats.h"
#include "scenarios/actuals.h"
#include "scenarios/presets.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"
#include "tuning/grid_search.h"

namespace morvane {

namespace {

struct OwidArgs {
    bool load = false;
    std::string file;
    std::optional<std::string> save, regions, locale;
};

OwidArgs parseOwidArgs(int argc, const char* const* argv) {
    OwidArgs a;
    if (argc < 3) throw UsageError{"owid needs import or load"};
    const std::string action = argv[2];
    if (action != "import" && action != "load") throw UsageError{"unknown owid action " + action};
    a.load = action == "load";
    for (int i = 3; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (opt == "--regions") {
            a.regions = value();
        } else if (opt == "--save" && !a.load) {
            a.save = value();
        } else if (opt == "--locale" && !a.load) {
            a.locale = checkedLocaleName(value());
        } else if (!opt.empty() && opt[0] == '-' && opt != "-") {
            throw UsageError{"unknown option " + opt};
        } else if (a.file.empty()) {
            a.file = opt;
        } else {
            throw UsageError{"owid " + action + " takes one file"};
        }
    }
    if (a.file.empty()) throw UsageError{"owid " + action + " needs a file"};
    return a;
}

}  // namespace

void readGlobalData(const std::string& file, bool packet, const std::optional<std::string>& locale,
                    Table& cdsOwidData) {
    if (packet) {
        loadOwidData(cdsOwidData, file);
        return;
    }
    const RegionalFormat fmt = regionalFormatFor(locale);
    const ImportResult result = importOwidCsv(file, cdsOwidData, fmt);
    if (!result.ok()) throw Error(result.message);
}

/// `owid import|load`: fills the global data table as the window's import or load does, rebuilds
/// the region table (UpdateRegions, UpdateRegionFigures) and writes it as CSV.

int owidCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const OwidArgs args = parseOwidArgs(argc, argv);
    Table cdsOwidData("cdsOwidData");
    Table cdsOwidRegions("cdsOwidRegions");
    defineOwidDataTable(cdsOwidData);
    createOwidRegionTable(cdsOwidRegions);
    Failures failures;
    failures.messages = checkOutputs({&args.save, &args.regions});
    if (!failures.messages.empty()) return failures.status(err);
    try {
        readGlobalData(args.file, args.load, args.locale, cdsOwidData);
        rebuildRegionTable(cdsOwidRegions, cdsOwidData);
    } catch (const Error& e) {
        failures.messages.push_back(e.what());
        return failures.status(err);
    }
    if (args.save) failures.attempt([&] { saveOwidData(cdsOwidData, *args.save); });
    failures.attempt([&] { writeTableOutput(cdsOwidRegions, args.regions, out); });
    return failures.status(err);
}
}  // namespace morvane
