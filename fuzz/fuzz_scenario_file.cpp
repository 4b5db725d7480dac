// The INI layer and the scenario file: any bytes as a scenario file are loaded, the loaded inputs
// are run (a short run), saved and loaded back.
//
// Properties: loading refuses only binary data, and then changes nothing; what was loaded saves
// and loads back unchanged.

#include <filesystem>
#include <fstream>
#include <string>

#include "core/error.h"
#include "fuzz_input.h"
#include "model/run_scenario.h"
#include "scenarios/ini_file.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string loadPath = fuzz::scratchPath("load.qmv");
    static const std::string savePath = fuzz::scratchPath("save.qmv");

    fuzz::FuzzInput input(data, size);
    const RegionalFormat fmt = fuzz::formatFromByte(input.byte());
    const uint8_t days = input.byte();
    {
        std::ofstream out(loadPath, std::ios::binary | std::ios::trunc);
        out << input.rest();
    }

    // The INI layer on its own: a few lookups, one of them of a key that may be present.
    IniFile ini(loadPath);
    (void)ini.readString(kScenarioSection, "R0", "");
    (void)ini.readString("morvane", "startdate", "x");
    (void)ini.readString("", "", "");

    Scenario scenario = Scenario::formDefaults(fmt);
    try {
        loadScenarioFile(loadPath, scenario, fmt, 2026);
    } catch (const Error&) {
        fuzz::require(input.rest().find('\0') != std::string_view::npos, "only a binary file is refused");
        fuzz::require(scenario == Scenario::formDefaults(fmt), "a refused file leaves the inputs as they were");
        return 0;
    }

    Scenario run = scenario;
    run.texts[Input::edtMaxDays] = std::to_string(days % 100);  // the day count has its own tests
    RunOptions options;
    options.format = fmt;
    options.loadReportedDay = [&run](int32_t day, DayRow& row) {
        LoadReportedDay(day, false, run.presetIndex, row);
    };
    (void)runScenario(run, options);

    std::filesystem::remove(savePath);
    saveScenarioFile(savePath, scenario, fmt);
    Scenario back = Scenario::formDefaults(fmt);
    back.texts[Input::edtPop] = "changed";
    loadScenarioFile(savePath, back, fmt, 2026);
    fuzz::require(back == scenario, "a loaded scenario saves and loads back unchanged");
    return 0;
}
