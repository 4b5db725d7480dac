#include <filesystem>
#include <fstream>
#include <memory>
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

namespace {

/// `actuals`: reads the global data as `owid` does, makes the region's fit target and writes it as
/// the CSV file "DayNo,NewCases7DAvg" that `run --fit-actuals` and `tune --actuals` read.
int writeActuals(const RegionTarget& target, const std::optional<std::string>& outFile,
                 const std::optional<std::string>& locale, std::ostream& out, std::ostream& err) {
    Failures failures;
    failures.messages = checkOutputs({&outFile});
    if (!failures.messages.empty()) return failures.status(err);
    Table cdsActuals("cdsActuals");
    try {
        Table cdsOwidData("cdsOwidData");
        defineOwidDataTable(cdsOwidData);
        readGlobalData(*target.owid, looksLikeDataPacket(*target.owid), locale, cdsOwidData);
        createActualsTable(cdsActuals);
        writeFitTarget(makeFitTarget(cdsOwidData, *target.region, *target.from, target.to), cdsActuals);
    } catch (const Error& e) {
        failures.messages.push_back(e.what());
        return failures.status(err);
    }
    failures.attempt([&] { writeTableOutput(cdsActuals, outFile, out); });
    return failures.status(err);
}

/// `actuals`: a region's fit target from the provider's data.
class ActualsCommand final : public Command {
public:
    ActualsCommand()
        : Command("actuals", {"actuals --owid FILE --region NAME --from YYYY-MM-DD [options]"},
                  "a region's reported smoothed new cases as the 7-day means a fit is measured against") {
        add(regionTargetOptions(m_target));
        add({"--out", "FILE",
             "write \"DayNo,NewCases7DAvg\" (read by --fit-actuals and --actuals), one row per day with a "
             "smoothed figure (default: standard output)",
             [this](const std::string& v) { m_out = v; }});
        add(localeOption("regional format of the CSV's numbers and dates (default: the system's)", m_locale));
    }

    int run(std::ostream& out, std::ostream& err) override {
        return writeActuals(m_target, m_out, m_locale, out, err);
    }

private:
    void check() override {
        if (!m_target.owid || m_target.owid->empty()) throw UsageError{"actuals needs --owid FILE"};
        if (!m_target.region) throw UsageError{"actuals needs --region NAME"};
        if (!m_target.from) throw UsageError{"actuals needs --from YYYY-MM-DD"};
    }

    RegionTarget m_target;
    std::optional<std::string> m_out, m_locale;
};

}  // namespace

std::unique_ptr<Command> makeActualsCommand() {
    return std::make_unique<ActualsCommand>();
}

}  // namespace morvane
