#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "cli.h"
#include "commands.h"
#include "core/date.h"
#include "core/error.h"
#include "core/table.h"
#include "global/fit_target.h"
#include "global/owid_data.h"
#include "scenarios/actuals.h"

namespace morvane {

namespace {

struct ActualsArgs {
    std::string owid, region;
    Date from;
    std::optional<Date> to;
    std::optional<std::string> out, locale;
};

Date isoDate(const std::string& option, const std::string& text) {
    const std::optional<Date> date = Date::parseIso(text);
    if (!date) throw UsageError{option + " takes a date YYYY-MM-DD, not " + text};
    return *date;
}

ActualsArgs parseActualsArgs(int argc, const char* const* argv) {
    ActualsArgs a;
    bool haveRegion = false;
    for (int i = 2; i < argc; ++i) {
        const std::string opt = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw UsageError{opt + " needs a value"};
            return argv[++i];
        };
        if (opt == "--owid") {
            a.owid = value();
        } else if (opt == "--region") {
            a.region = value();
            haveRegion = true;
        } else if (opt == "--from") {
            a.from = isoDate(opt, value());
        } else if (opt == "--to") {
            a.to = isoDate(opt, value());
        } else if (opt == "--out") {
            a.out = value();
        } else if (opt == "--locale") {
            a.locale = checkedLocaleName(value());
        } else {
            throw UsageError{"unknown option " + opt};
        }
    }
    if (a.owid.empty()) throw UsageError{"actuals needs --owid FILE"};
    if (!haveRegion) throw UsageError{"actuals needs --region NAME"};
    if (a.from.isUnset()) throw UsageError{"actuals needs --from YYYY-MM-DD"};
    return a;
}

}  // namespace

bool looksLikeDataPacket(const std::string& file) {
    // Only a regular file is looked into: a pipe would lose what was read.
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return false;
    std::ifstream in(file, std::ios::binary);
    char head[64] = {};
    in.read(head, sizeof head);
    std::string_view text(head, static_cast<size_t>(in.gcount()));
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    const size_t start = text.find_first_not_of(" \t\r\n");
    return start != std::string_view::npos && text[start] == '<';
}

/// `actuals`: reads the global data as `owid` does, makes the region's fit target and writes it as
/// the CSV file "DayNo,NewCases7DAvg" that `run --fit-actuals` and `tune --actuals` read.
int actualsCommand(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    const ActualsArgs args = parseActualsArgs(argc, argv);
    Failures failures;
    failures.messages = checkOutputs({&args.out});
    if (!failures.messages.empty()) return failures.status(err);
    Table cdsActuals("cdsActuals");
    try {
        Table cdsOwidData("cdsOwidData");
        defineOwidDataTable(cdsOwidData);
        readGlobalData(args.owid, looksLikeDataPacket(args.owid), args.locale, cdsOwidData);
        createActualsTable(cdsActuals);
        writeFitTarget(makeFitTarget(cdsOwidData, args.region, args.from, args.to), cdsActuals);
    } catch (const Error& e) {
        failures.messages.push_back(e.what());
        return failures.status(err);
    }
    failures.attempt([&] { writeTableOutput(cdsActuals, args.out, out); });
    return failures.status(err);
}

}  // namespace morvane
