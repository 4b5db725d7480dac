// Texts in XML data packets: String fields cut to their size without splitting a UTF-8 character,
// and a writer whose packets are well-formed XML whatever bytes a text holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/table.h"
#include "core/utf8.h"

namespace morvane {
namespace {

FieldDef textField(std::string name, int size) {
    FieldDef def;
    def.name = std::move(name);
    def.type = FieldType::String;
    def.size = size;
    return def;
}

struct CutCase {
    std::string text;
    int size;
    std::string kept;
};

// "é" is C3 A9, "€" E2 82 AC, "😀" F0 9F 98 80.
const std::vector<CutCase>& cutCases() {
    static const std::vector<CutCase> cases = {
        {"abcdef", 4, "abcd"},
        {"abc", 10, "abc"},
        {"abc", 0, "abc"},  // no limit
        {"caf\xC3\xA9", 4, "caf"},
        {"caf\xC3\xA9", 5, "caf\xC3\xA9"},
        {"ab\xE2\x82\xAC", 3, "ab"},
        {"ab\xE2\x82\xAC", 4, "ab"},
        {"ab\xE2\x82\xAC", 5, "ab\xE2\x82\xAC"},
        {"a\xF0\x9F\x98\x80z", 2, "a"},
        {"a\xF0\x9F\x98\x80z", 4, "a"},
        {"a\xF0\x9F\x98\x80z", 5, "a\xF0\x9F\x98\x80"},
        {"\xC3\xA9\xC3\xA9", 1, ""},
        // Single-byte text of another code page is cut byte for byte.
        {"Cura\xE7"
         "ao",
         5, "Cura\xE7"},
        {"\xE9\xE9\xE9", 2, "\xE9\xE9"},
        // A stray continuation byte or a cut-off sequence is not a character to keep whole.
        {"ab\x82\x82x", 3, "ab\x82"},
        {"ab\xE2\x82", 3, "ab\xE2"},
    };
    return cases;
}

TEST(FieldSizeCut, KeepsWholeUtf8CharactersWithinTheLimit) {
    for (const CutCase& c : cutCases()) {
        EXPECT_EQ(std::string(cutToFieldSize(c.text, c.size)), c.kept) << c.text << " / " << c.size;
    }
}

TEST(FieldSizeCut, EveryWayIntoAStringFieldCutsAlike) {
    for (const CutCase& c : cutCases()) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.size));
        const Value expected = c.kept.empty() ? Value() : Value(c.kept);

        Table byCell;
        byCell.setFields({textField("Name", c.size)});
        byCell.open();
        byCell.append();
        byCell.setValue(0, c.text);
        byCell.post();
        EXPECT_EQ(byCell.valueAt(0, 0), expected);

        Table bulk;
        bulk.setFields({textField("Name", c.size)});
        bulk.open();
        {
            Table::BulkAppender out(bulk);
            out.addRow();
            out.setText(0, c.text);
        }
        EXPECT_EQ(bulk.valueAt(0, 0), expected);

        // A packet of a wider field, read into its own narrower declaration.
        Table wide;
        wide.setFields({textField("Name", 100)});
        wide.open();
        wide.appendRecord({Value(c.text)});
        std::string xml = wide.toXml();
        const std::string width = "WIDTH=\"100\"";
        xml.replace(xml.find(width), width.size(), "WIDTH=\"" + std::to_string(c.size) + "\"");
        Table packet;
        packet.loadFromXmlText(xml);
        if (isWellFormedUtf8(c.text)) {
            EXPECT_EQ(packet.valueAt(0, 0), expected);  // other bytes are replaced
        }
    }
}

/// Checks what an XML 1.0 parser checks of characters: the text is UTF-8, every character is one
/// XML allows (tab, LF, CR, U+0020 to U+D7FF, U+E000 to U+FFFD, U+10000 and up), and every
/// character reference names such a character. "" when well-formed, else what is wrong.
std::string xmlCharacterFault(std::string_view xml) {
    const auto allowed = [](uint32_t cp) {
        return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
               (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
    };
    for (size_t i = 0; i < xml.size();) {
        uint32_t cp = 0;
        const size_t length = utf8CharLength(xml.substr(i), cp);
        if (length == 0) return "byte " + std::to_string(i) + " is not UTF-8";
        if (!allowed(cp)) return "character U+" + std::to_string(cp) + " at byte " + std::to_string(i);
        if (xml.compare(i, 2, "&#") == 0) {
            const size_t semi = xml.find(';', i);
            const bool hex = xml[i + 2] == 'x';
            const std::string digits(xml.substr(i + (hex ? 3 : 2), semi - i - (hex ? 3 : 2)));
            const unsigned long code = std::stoul(digits, nullptr, hex ? 16 : 10);
            if (!allowed(static_cast<uint32_t>(code))) return "reference &#" + digits + ";";
        }
        i += length;
    }
    return "";
}

TEST(PacketWriter, WritesWellFormedXmlForEveryText) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b) everyByte.push_back(static_cast<char>(b));
    struct TextCase {
        std::string text;
        std::string loadsAs;
    };
    const std::vector<TextCase> cases = {
        {"plain", "plain"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\ttab\nline\rcr", "\ttab\nline\rcr"},  // as references, so they are not turned into blanks
        {std::string("nul\0byte", 8),
         "nul\xEF\xBF\xBD"
         "byte"},
        {"bell\x07 esc\x1B", "bell\xEF\xBF\xBD esc\xEF\xBF\xBD"},
        {"Cura\xE7"
         "ao",
         "Cura\xEF\xBF\xBD"
         "ao"},                                                          // a Latin-1 byte
        {"cut \xE2\x82", "cut \xEF\xBF\xBD\xEF\xBF\xBD"},                // a sequence cut short
        {"over\xC0\xAF", "over\xEF\xBF\xBD\xEF\xBF\xBD"},                // an overlong '/'
        {"sur\xED\xA0\x80", "sur\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate
        {"non\xEF\xBF\xBE", "non\xEF\xBF\xBD"},                          // U+FFFE
        {"<&>\"'", "<&>\"'"},
        {everyByte, ""},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.text);
        Table t;
        // The field name is written by the same escaping.
        t.setFields({textField("Name " + c.text.substr(0, 20), 0)});
        t.open();
        t.appendRecord({Value(c.text)});
        const std::string xml = t.toXml();
        EXPECT_EQ(xmlCharacterFault(xml), "");
        Table back;
        ASSERT_NO_THROW(back.loadFromXmlText(xml));
        ASSERT_EQ(back.rowCount(), 1);
        const std::string loaded = std::get<std::string>(back.valueAt(0, 0));
        if (!c.loadsAs.empty()) {
            EXPECT_EQ(loaded, c.loadsAs);
        }
        EXPECT_EQ(xmlCharacterFault(loaded), "");
        // What loads back saves to the same packet: the replacement happens once.
        EXPECT_EQ(back.toXml(), xml);
    }
}

TEST(PacketReader, RefusesUtf16AndUtf32Packets) {
    Table t;
    t.setFields({textField("Name", 10)});
    t.open();
    t.appendRecord({Value(std::string("x"))});
    const std::string xml = t.toXml();
    const auto widen = [&xml](bool bigEndian, std::string_view bom) {
        std::string out(bom);
        for (const char c : xml) {
            if (bigEndian) out.push_back('\0');
            out.push_back(c);
            if (!bigEndian) out.push_back('\0');
        }
        return out;
    };
    for (const std::string& packet :
         {widen(false, "\xFF\xFE"), widen(true, "\xFE\xFF"), widen(false, ""), widen(true, "")}) {
        Table back;
        back.setFields({textField("Other", 3)});
        back.open();
        try {
            back.loadFromXmlText(packet);
            ADD_FAILURE() << "loaded";
        } catch (const Error& e) {
            EXPECT_EQ(
                std::string(e.what()),
                "Invalid XML data packet: the file is UTF-16 or UTF-32 text, not a data packet in UTF-8");
        }
        EXPECT_EQ(back.field(0).name, "Other");  // the table stays as it was
    }
    // A UTF-8 byte-order mark is fine.
    Table back;
    back.loadFromXmlText("\xEF\xBB\xBF" + xml);
    EXPECT_EQ(back.rowCount(), 1);
}

}  // namespace
}  // namespace morvane
