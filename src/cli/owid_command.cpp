/*
 * Fills the global data table, either by loading a saved XML data packet or by importing the
 * provider's CSV in a regional format, and implements the `owid` command on top of it. The
 * command's parse reads the action word first, then its options and exactly one file operand, and
 * check() demands that file. run() calls owid(), which checks the outputs, reads the data,
 * rebuilds the region table, then saves the packet and writes the regions. Options that belong
 * only to import are wrapped so that load rejects them.
 */
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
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

// A packet is loaded as saved, so the locale matters only when the CSV is imported.
void readGlobalData(const std::string& file, bool packet, const std::optional<std::string>& locale,
                    Table& cdsOwidData) {
    if (packet) {
        loadOwidData(cdsOwidData, file);
        return;
    }
    // The locale sets how the CSV's numbers and dates are read.
    const RegionalFormat fmt = regionalFormatFor(locale);
    const ImportResult result = importOwidCsv(file, cdsOwidData, fmt);
    // Import failures arrive as an ImportResult and are turned into Error, so every caller catches
    // a single type.
    if (!result.ok()) throw Error(result.message);
}

namespace {

struct OwidArgs {
    bool load = false;
    std::string file;
    std::optional<std::string> save, regions, locale;
};

/// `owid import|load`: fills the global data table as the window's import or load does, rebuilds
/// the region table (UpdateRegions, UpdateRegionFigures) and writes it as CSV.
int owid(const OwidArgs& args, std::ostream& out, std::ostream& err) {
    Table cdsOwidData("cdsOwidData");
    Table cdsOwidRegions("cdsOwidRegions");
    defineOwidDataTable(cdsOwidData);
    createOwidRegionTable(cdsOwidRegions);
    Failures failures;
    // The outputs are checked before the file is read, so an unwritable --save or --regions fails
    // before the import.
    failures.messages = checkOutputs({&args.save, &args.regions});
    if (!failures.messages.empty()) return failures.status(err);
    try {
        readGlobalData(args.file, args.load, args.locale, cdsOwidData);
        rebuildRegionTable(cdsOwidRegions, cdsOwidData);
    } catch (const Error& e) {
        failures.messages.push_back(e.what());
        return failures.status(err);
    }
    // The save runs before the region table is written, but each attempt is independent, so a
    // failed save still writes the regions.
    if (args.save) failures.attempt([&] { saveOwidData(cdsOwidData, *args.save); });
    failures.attempt([&] { writeTableOutput(cdsOwidRegions, args.regions, out); });
    return failures.status(err);
}

/// `owid import` and `owid load`.
class OwidCommand final : public Command {
public:
    OwidCommand()
        : Command(
              "owid",
              {"owid import FILE.csv [--save FILE.xml] [--regions FILE.csv] [--locale NAME]",
               "owid load FILE.xml [--regions FILE.csv]"},
              "the global data table: import the provider's CSV file or load a saved one; its region table") {
        OwidArgs& a = m_args;
        // --save and --locale belong to import: to load they are unknown options.
        const auto importOnly = [&a](Option o) {
            // The wrapper keeps the option's name and its original reader. It can test a.load
            // because parse sets that flag before any option is read.
            o.read = [&a, name = o.name, read = std::move(o.read)](const std::string& v) {
                if (a.load) throw UsageError{"unknown option " + name};
                read(v);
            };
            return o;
        };
        add(importOnly({"--save", "FILE.xml",
                        "import only: then save the global data table as an XML data packet",
                        [&a](const std::string& v) { a.save = v; }}));
        add({"--regions", "FILE.csv", "write the region table (22 fields) as CSV (default: standard output)",
             [&a](const std::string& v) { a.regions = v; }});
        add(importOnly(localeOption(
            "import only: regional format of the CSV's numbers and dates (default: the system's)",
            a.locale)));
        setNotes(
            "import reads the OWID COVID-19 CSV file into the global data table; load reads a global data "
            "table saved with --save (an XML data packet).");
    }

    bool parse(std::span<const std::string> args) override {
        // A help request in place of the action returns before any action is demanded.
        if (!args.empty() && asksForHelp(args[0])) return false;
        if (args.empty()) throw UsageError{"owid needs import or load"};
        if (args[0] != "import" && args[0] != "load") throw UsageError{"unknown owid action " + args[0]};
        // This must be set before Command::parse reads the options, or the import-only readers
        // would not know the action.
        m_args.load = args[0] == "load";
        return Command::parse(args.subspan(1));
    }

    int run(std::ostream& out, std::ostream& err) override { return owid(m_args, out, err); }

private:
    void operand(const std::string& arg) override {
        // A lone "-" is taken as a file name; any other word starting with a dash is passed to
        // Command::operand first.
        if (!arg.empty() && arg[0] == '-' && arg != "-") Command::operand(arg);
        // A second file is a usage error, e.g. "owid load a.xml b.xml".
        if (!m_args.file.empty()) throw UsageError{"owid " + action() + " takes one file"};
        m_args.file = arg;
    }
    void check() override {
        // A missing file is only caught here, after all the options have been read.
        if (m_args.file.empty()) throw UsageError{"owid " + action() + " needs a file"};
    }
    std::string action() const { return m_args.load ? "load" : "import"; }

    OwidArgs m_args;
};

}  // namespace

std::unique_ptr<Command> makeOwidCommand() {
    return std::make_unique<OwidCommand>();
}

}  // namespace morvane
