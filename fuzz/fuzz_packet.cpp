// The XML data packet reader, each way into it: the table's load of a packet text, the read of a
// packet file into a table of given fields (the global data store's), and the global data load
// with its field check.
//
// Properties: a packet the table loads saves to a packet that loads to the same text again; the
// file read loads such a packet into a table of the same fields to the same rows, and one that
// the table's load refuses for a bad cell the file read refuses too, with the same message; a
// refused packet leaves the global data table as it was; a table with any bytes in its texts and
// field names saves to well-formed XML (UTF-8, only characters XML allows) that loads back.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/packet_reader.h"
#include "core/table.h"
#include "core/utf8.h"
#include "fuzz_input.h"
#include "global/owid_data.h"
#include "global/owid_store.h"

using namespace morvane;

namespace {

const std::string& scratchPath() {
    static const std::string path = fuzz::scratchPath("packet.xml");
    return path;
}

/// True when the text is UTF-8 of characters XML 1.0 allows, its character references too.
bool wellFormedCharacters(std::string_view xml) {
    const auto allowed = [](uint32_t cp) {
        return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
               (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    };
    for (size_t i = 0; i < xml.size();) {
        uint32_t cp = 0;
        const size_t length = utf8CharLength(xml.substr(i), cp);
        if (length == 0 || !allowed(cp)) return false;
        if (xml.compare(i, 2, "&#") == 0) {
            const size_t semi = xml.find(';', i);
            const bool hex = i + 2 < xml.size() && xml[i + 2] == 'x';
            const size_t from = i + (hex ? 3 : 2);
            if (semi == std::string_view::npos || semi <= from) return false;
            uint32_t code = 0;
            for (size_t k = from; k < semi; ++k) {
                const char c = xml[k];
                const int digit = c >= '0' && c <= '9' ? c - '0'
                                  : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                  : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                : -1;
                if (digit < 0 || code > 0x10FFFF) return false;
                code = code * (hex ? 16 : 10) + static_cast<uint32_t>(digit);
            }
            if (!allowed(code)) return false;
        }
        i += length;
    }
    return true;
}

/// The streaming reader's outcome on the packet text (written to the scratch file) for a target
/// of the given fields: "" and the rows' packet, or the message.
std::pair<std::string, std::string> streamed(std::string_view xml, const std::vector<FieldDef>& fields) {
    {
        std::ofstream out(scratchPath(), std::ios::binary | std::ios::trunc);
        out << xml;
    }
    Table target;
    target.setFields(fields);
    target.open();
    try {
        readPacketFile(scratchPath(), target, {});
    } catch (const Error& e) {
        return {e.what(), {}};
    }
    return {"", target.toXml()};
}

void tableLoad(std::string_view xml) {
    Table table;
    std::string refused;
    try {
        table.loadFromXmlText(xml);
    } catch (const Error& e) {
        refused = e.what();
    }
    if (!refused.empty()) {
        // A cell the table's reader refuses, the streaming reader refuses alike.
        if (refused.find(" has the invalid value '") == std::string::npos) return;
        const size_t rowData = std::min(xml.find("<ROWDATA"), xml.find("<COLUMNDATA"));
        if (rowData == std::string_view::npos) return;
        std::vector<FieldDef> fields;
        try {
            fields = Table::packetFields(std::string(xml.substr(0, rowData)) + "<ROWDATA/></DATAPACKET>");
        } catch (const Error&) {
            return;
        }
        if (fields.empty()) return;
        const auto [message, rows] = streamed(xml, fields);
        fuzz::require(message == refused, "both packet readers refuse a bad cell with the same message");
        return;
    }
    const std::string saved = table.toXml();
    fuzz::require(wellFormedCharacters(saved), "a saved packet holds only characters XML allows");
    Table again;
    again.loadFromXmlText(saved);
    fuzz::require(again.toXml() == saved, "a loaded packet saves and loads back the same");

    std::vector<FieldDef> fields;
    for (int f = 0; f < table.fieldCount(); ++f) fields.push_back(table.field(f));
    if (fields.empty()) return;
    const auto [message, rows] = streamed(xml, fields);
    fuzz::require(message.empty(), "the streaming reader loads what the table's reader loads");
    fuzz::require(rows == saved, "both packet readers load the same rows");
    // Written a column per element, the same rows come back through either reader.
    const std::string columns = table.toXml(PacketLayout::Columns);
    fuzz::require(wellFormedCharacters(columns), "a packet of columns holds only characters XML allows");
    Table fromColumns;
    fromColumns.loadFromXmlText(columns);
    fuzz::require(fromColumns.toXml() == saved, "a packet of columns loads back the same rows");
    const auto [columnMessage, columnRows] = streamed(columns, fields);
    fuzz::require(columnMessage.empty() && columnRows == saved, "both readers load a packet of columns alike");
}

/// Any bytes as a field name and a text: the packet written is well-formed and loads back.
void anyText(std::string_view bytes) {
    const size_t cut = bytes.find('\n');
    const std::string name = "F" + std::string(bytes.substr(0, cut == std::string_view::npos ? 0 : cut));
    const std::string text(cut == std::string_view::npos ? bytes : bytes.substr(cut + 1));
    Table table;
    table.setFields({FieldDef{.name = name, .type = FieldType::String, .size = 0, .displayLabel = {}}});
    table.open();
    table.appendRecord({Value(text)});
    const std::string saved = table.toXml();
    fuzz::require(wellFormedCharacters(saved), "a saved packet holds only characters XML allows");
    Table back;
    try {
        back.loadFromXmlText(saved);
    } catch (const Error&) {
        return;  // a field name the table's own rules refuse on load
    }
    fuzz::require(back.rowCount() == 1 && back.toXml() == saved, "a saved packet loads back");
    const std::string columns = table.toXml(PacketLayout::Columns);
    fuzz::require(wellFormedCharacters(columns), "a packet of columns holds only characters XML allows");
    Table fromColumns;
    fromColumns.loadFromXmlText(columns);
    fuzz::require(fromColumns.toXml() == saved, "a packet of columns loads back");
}

void streamedLoad() {
    Table target;
    target.setFields({FieldDef{.name = "Region", .type = FieldType::String, .size = 35, .displayLabel = {}},
                      FieldDef{.name = "Date", .type = FieldType::Date, .size = 0, .displayLabel = {}},
                      FieldDef{.name = "NewCases", .type = FieldType::Int64, .size = 0, .displayLabel = {}},
                      FieldDef{.name = "Stringency", .type = FieldType::Double, .size = 0, .displayLabel = {}}});
    target.open();
    try {
        readPacketFile(scratchPath(), target, PacketHandlers{.fields = {}, .missing = [](const std::string&) {}});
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
    const uint8_t mode = input.byte() % 4;
    const std::string_view xml = input.rest();
    if (mode == 0) {
        tableLoad(xml);
        return 0;
    }
    if (mode == 3) {
        anyText(xml);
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
