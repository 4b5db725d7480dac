// The INI layer and the scenario file: any bytes as a scenario file are loaded, the loaded inputs
// are run (a short run), saved and loaded back; the same text is then written in each encoding
// and with each kind of line end and loaded again.
//
// Properties: loading refuses only what is no text within the INI layer's limits, and then
// changes nothing; what was loaded saves and loads back unchanged but for the one pair of quotes
// (and the blanks then outside) a read drops from a text enclosed in them; UTF-8 with and without
// a byte-order mark, UTF-16 LE and BE, and LF, CR LF and CR line ends all load the same inputs.

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/text.h"
#include "core/text_lines.h"
#include "fuzz_input.h"
#include "model/run_scenario.h"
#include "scenarios/ini_file.h"
#include "scenarios/reported_data.h"
#include "scenarios/scenario_file.h"

using namespace morvane;

namespace {

/// True for a text enclosed in a pair of matching quotes, which a read of the value drops.
bool isQuoted(std::string_view text) {
    return text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front();
}

/// What a read gives for a value written as `text`: without the blanks around it, then without
/// one pair of matching quotes.
std::string readBack(std::string_view text) {
    text = trimBlanks(text);
    if (isQuoted(text)) text = text.substr(1, text.size() - 2);
    return std::string(text.substr(0, IniFile::kMaxValueLength));
}

/// The text with LF line ends only and no leading byte-order mark of any kind: the one form the
/// encoded variants are made from.
std::string plainText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes)
        if (c != '\r') text += c;
    for (;;) {
        if (text.starts_with("\xEF\xBB\xBF")) {
            text.erase(0, 3);
        } else if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
            text.erase(0, 2);
        } else {
            return text;
        }
    }
}

/// The code points of well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF);
/// nullopt for anything else. Written apart from the reader's decoder, to check it.
std::optional<std::vector<char32_t>> decodeUtf8(std::string_view text) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = 0;
        char32_t c = 0;
        if (b < 0x80) {
            n = 1, c = b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            n = 2, c = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            n = 3, c = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            n = 4, c = b & 0x07;
        } else {
            return std::nullopt;
        }
        if (i + n > text.size()) return std::nullopt;
        for (std::size_t k = 1; k < n; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) return std::nullopt;
            c = (c << 6) | (cont & 0x3F);
        }
        const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
        out.push_back(c);
        i += n;
    }
    return out;
}

/// The code points in UTF-16 with its byte-order mark.
std::string encodeUtf16(const std::vector<char32_t>& text, bool little) {
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    const auto unit = [&](char32_t u) {
        const char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
    };
    for (const char32_t c : text) {
        if (c < 0x10000) {
            unit(c);
        } else {
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

std::string withLineEnds(std::string_view text, std::string_view end) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += end;
        } else {
            out += c;
        }
    }
    return out;
}

void writeBytes(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

/// Every form of one text: UTF-8 with LF, CR LF and CR, with a byte-order mark, and UTF-16 LE and
/// BE (when the text is well-formed UTF-8) with CR LF and CR. Each must load the same inputs.
void checkEncodings(std::string_view bytes, const RegionalFormat& fmt, const std::string& path) {
    const std::string text = plainText(bytes);
    std::vector<std::string> forms = {text, withLineEnds(text, "\r\n"), withLineEnds(text, "\r"),
                                      "\xEF\xBB\xBF" + withLineEnds(text, "\r\n")};
    if (const auto points = decodeUtf8(withLineEnds(text, "\r\n")))
        forms.push_back(encodeUtf16(*points, true));
    if (const auto points = decodeUtf8(withLineEnds(text, "\r")))
        forms.push_back(encodeUtf16(*points, false));

    std::optional<Scenario> first;
    bool firstRefused = false;
    for (std::size_t i = 0; i < forms.size(); ++i) {
        writeBytes(path, forms[i]);
        Scenario s = Scenario::formDefaults(fmt);
        bool refused = false;
        try {
            loadScenarioFile(path, s, fmt, 2026);
        } catch (const Error&) {
            refused = true;
        }
        if (i == 0) {
            first = s;
            firstRefused = refused;
            continue;
        }
        fuzz::require(refused == firstRefused, "every encoding and line end is refused alike");
        fuzz::require(s == *first, "every encoding and line end loads the same inputs");
    }
}

}  // namespace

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
        fuzz::require(splitTextLines(input.rest(), IniFile::kLimits).fault.has_value(),
                      "only a file that is no text is refused");
        fuzz::require(scenario == Scenario::formDefaults(fmt), "a refused file leaves the inputs as they were");
        checkEncodings(input.rest(), fmt, loadPath);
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
    // A text is written as it is, and every read drops the blanks around a value and then one
    // pair of matching quotes: a loaded text that is itself enclosed in quotes ("''x''" read as
    // "'x'") loses that pair on the way back, as the reading rules say.
    Scenario expected = scenario;
    for (const ScenarioKey& key : scenarioKeys()) {
        if (key.input) expected.texts[*key.input] = readBack(scenario.texts[*key.input]);
    }
    fuzz::require(back == expected, "a loaded scenario saves and loads back as the reading rules give it");

    checkEncodings(input.rest(), fmt, loadPath);
    return 0;
}
