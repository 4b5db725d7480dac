// The XML data packet readers: the table's own packet load, the streaming packet reader of the
// global data store, and the global data load with its field check.
//
// Properties: a packet the table loads saves to a packet that loads to the same text again; a
// refused packet leaves the global data table as it was.

#include <filesystem>
#include <fstream>
#include <string>

#include "core/error.h"
#include "core/table.h"
#include "fuzz_input.h"
#include "global/owid_data.h"
#include "global/owid_store.h"
#include "global/packet_reader.h"

using namespace morvane;

namespace {

const std::string& scratchPath() {
    static const std::string path = fuzz::scratchPath("packet.xml");
    return path;
}

void tableLoad(std::string_view xml) {
    Table table;
    try {
        table.loadFromXmlText(xml);
    } catch (const Error&) {
        return;
    }
    const std::string saved = table.toXml();
    Table again;
    again.loadFromXmlText(saved);
    fuzz::require(again.toXml() == saved, "a loaded packet saves and loads back the same");
}

void streamedLoad() {
    Table target;
    target.setFields({FieldDef{.name = "Region", .type = FieldType::String, .size = 35, .displayLabel = {}},
                      FieldDef{.name = "Date", .type = FieldType::Date, .size = 0, .displayLabel = {}},
                      FieldDef{.name = "NewCases", .type = FieldType::Int64, .size = 0, .displayLabel = {}},
                      FieldDef{.name = "Stringency", .type = FieldType::Double, .size = 0, .displayLabel = {}}});
    target.open();
    try {
        readPacketFile(scratchPath(), target, [](const std::string&) {});
    } catch (const Error&) {
    }
    for (int row = 0; row < target.rowCount(); ++row)
        for (int field = 0; field < target.fieldCount(); ++field) (void)target.valueAt(row, field);
}

void storeLoad() {
    Table owidData;
    createOwidDataTable(owidData);
    owidData.append();
    owidData.setValue("Region", std::string("Before"));
    owidData.post();
    try {
        loadOwidData(owidData, scratchPath());
    } catch (const Error&) {
        fuzz::require(owidData.rowCount() == 1 && owidData.valueAt(0, owidData.fieldIndex("Region")) ==
                                                      Value(std::string("Before")),
                      "a refused packet leaves the table as it was");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const uint8_t mode = input.byte() % 3;
    const std::string_view xml = input.rest();
    if (mode == 0) {
        tableLoad(xml);
        return 0;
    }
    {
        std::ofstream out(scratchPath(), std::ios::binary | std::ios::trunc);
        out << xml;
    }
    if (mode == 1)
        streamedLoad();
    else
        storeLoad();
    return 0;
}
