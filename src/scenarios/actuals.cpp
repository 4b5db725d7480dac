#include "actuals.h"

#include <fstream>

#include "core/convert.h"
#include "core/error.h"
#include "core/table.h"

namespace morvane {

void createActualsTable(Table& cdsActuals) {
    FieldDef day;
    day.name = "DayNo";
    day.type = FieldType::Int32;
    FieldDef avg;
    avg.name = "NewCases7DAvg";
    avg.type = FieldType::Double;
    cdsActuals.setFields({day, avg});
    cdsActuals.setIndexFieldNames("DayNo");
    cdsActuals.open();
}

void insertSeedActuals(Table& cdsActuals) {
    static constexpr int kSeed[][2] = {
        {0, 5},    {20, 6},   {30, 20},  {35, 45},  {40, 77},  {45, 155}, {60, 365}, {70, 512}, {71, 573},
        {75, 482}, {77, 451}, {79, 379}, {81, 344}, {82, 328}, {83, 322}, {84, 307}, {85, 279}, {87, 246},
        {90, 195}, {92, 175}, {93, 156}, {97, 115}, {100, 95}, {103, 81}, {110, 49}, {120, 23}, {140, 11}};
    for (const auto& row : kSeed) cdsActuals.appendRecord({Value{int64_t{row[0]}}, Value{int64_t{row[1]}}});
}

void loadActualsCsv(const std::string& path, Table& cdsActuals) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw Error("Cannot open file " + path);
    const RegionalFormat point = RegionalFormat::c();
    std::string line;
    int lineNo = 0;
    auto fail = [&](const std::string& why) {
        throw Error(path + ", line " + std::to_string(lineNo) + ": " + why);
    };
    while (std::getline(in, line)) {
        ++lineNo;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.size() > 4096) fail("line too long");
        if (lineNo == 1) {
            if (line.rfind("DayNo,", 0) != 0) fail("expected the header \"DayNo,NewCases7DAvg\"");
            continue;
        }
        if (line.find_first_not_of(" \t") == std::string::npos) continue;
        const auto comma = line.find(',');
        if (comma == std::string::npos) fail("expected \"DayNo,NewCases7DAvg\"");
        const auto day = tryStrToInt(line.substr(0, comma));
        if (!day) fail(invalidIntegerMessage(line.substr(0, comma)));
        const std::string avgText = line.substr(comma + 1);
        const auto avg = avgText.empty() ? std::optional<double>() : tryStrToFloat(avgText, point);
        if (!avgText.empty() && !avg) fail(invalidFloatMessage(avgText));
        cdsActuals.append();
        cdsActuals.setValue(0, Value{int64_t{*day}});
        if (avg) cdsActuals.setValue(1, Value{*avg});
        cdsActuals.post();
    }
    if (lineNo == 0) throw Error(path + ": the file is empty");
}

}  // namespace morvane
