/*
 * Tests saveScenarioFile, loadScenarioFile and inputByScenarioKey against files in a fresh
 * temporary folder made for each test. Saving writes a [Morvane] section with CR LF line ends, in
 * kRows order plus the start date, show date and two trailing keys. It updates an existing file in
 * place and keeps that file's other lines. Loading matches section and key names regardless of
 * case, trims values, and reads the start date in the format's day-month order. A file without the
 * section loads the defaults. Binary, oversized or non-regular files are refused with an Error,
 * leaving the Scenario as it was; a failed save throws and leaves the old file unchanged.
 */
#include "scenarios/scenario_file.h"

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "core/error.h"
#include "support/file_system.h"

namespace morvane {
namespace {

namespace fs = std::filesystem;
using enum Input;
using namespace std::string_literals;

// One saved key: its name in the file, the input it sets, and the text that input gets when the
// loaded file has no scenario section.
struct KeyRow {
    const char* key;
    Input input;
    const char* loadDefault;
};

// The file's key names and their inputs in save order; the start date follows "Resolved on day 0"
// and "Show Date" follows "CFR Overload Factor".
const KeyRow kRows[] = {
    {"Pop", edtPop, "4500000"},
    {"PercentPopSusceptible", edtPercentPop, "10"},
    {"R0", edtR0, "2.5"},
    {"Rt", edtRt, "1.4"},
    {"InterventionDay", edtIntervDay, "55"},
    {"Rt2", edtRt2, "0.9"},
    {"InterventionDay2", EdtIntervDay2, "70"},
    {"Rt3", edtRt3, "1.2"},
    {"InterventionDay3", edtIntervDay3, "120"},
    {"Rt4", edtRt4, "0.8"},
    {"InterventionDay4", edtIntervDay4, "180"},
    {"Infected on day 0", edtInfected, "8"},
    {"Intervention Trigger 2", edtTrigger2, ""},
    {"Intervention Trigger 3", edtTrigger3, ""},
    {"Intervention Trigger 4", edtTrigger4, ""},
    {"Resolved on day 0", edtInitResolved, "1602"},
    {"Incubation period", edtIncub, "3.7"},
    {"Active period", edtActiveDuration, "14"},
    {"Infectious period", edtInfectious, "5.2"},
    {"DaysToHosp", edtDaysToHosp, "8"},
    {"Hospitalization rate", EdtHospRate, "6"},
    {"Avg Hospital LOS", EdtLOS, "20"},
    {"Initial deaths", edtInitDeaths, "19"},
    {"DaysToDeath", EdtDaystoDeath, "18"},
    {"Case Fatality Rate", EdtCFR, "25"},
    {"CFR Overload Factor", edtCFROverloadFactor, "400"},
    {"Capacity Contact Tracing", edtCapContactTrace, "3000"},
    {"Capacity Contact Tracing R Multiplier", edtCapContactMultiplier, "1.2"},
    {"Capacity Inpatient Beds CFR Multiplier", edtCapIPBedsCFRMultiplier, "2"},
    {"Capacity Inpatient Beds", edtInpatientBeds, "3000"},
    {"Capacity ICU Beds", edtICUBeds, "2000"},
    {"R0 Transitions Days", edtR0TransitionDays, "5"},
    {"Aged Proportion 0", edtAgedProp0, "0"},
    {"Aged Proportion 1", edtAgedProp1, "10"},
    {"Aged Proportion 1 Day Number", edtAgedProp1DayNo, "55"},
    {"Aged Proportion 2", edtAgedProp2, "7"},
    {"Aged Proportion 2 Day Number", edtAgedProp2DayNo, "77"},
    {"Aged Proportion 3", edtAgedProp3, "7"},
    {"Aged Proportion 3 Day Number", edtAgedProp3DayNo, "120"},
    {"Aged Hosp Rate", edtAgedHospRate, "80"},
    {"Aged Hosp CFR", edtAgedCFR, "80"},
    {"Proportion Asymptomatic", edtAsymptomatic, "0.4"},
    {"Initial infectious unknowns", edtInfectedUnknowns, "2"},
};

// The year given to loads for a start date written without one, as in the "31/12" case.
constexpr int kYear = 2024;

// Only the decimal and date separators change; the date order stays as in a default
// RegionalFormat.
RegionalFormat commaFormat() {
    RegionalFormat fmt;
    fmt.decimalSeparator = ',';
    fmt.dateSeparator = '.';
    return fmt;
}

RegionalFormat monthFirstFormat() {
    RegionalFormat fmt;
    fmt.dateOrder = RegionalFormat::DateOrder::MonthDayYear;
    return fmt;
}

/// A scenario whose every input and setting differs from what a load of an empty file gives.
Scenario unusualScenario() {
    Scenario s;
    // Each text is "t" followed by its index, so a value landing in the wrong input shows where it
    // came from.
    for (int i = 0; i < kInputCount; ++i) s.texts[static_cast<Input>(i)] = "t" + std::to_string(i);
    s.startDate = Date::ymd(2000, 1, 2);
    s.showDate = true;
    s.geometricMean = true;
    s.presetIndex = 4;
    return s;
}

class ScenarioFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "scenario_file_test_XXXXXX").string();
        // mkdtemp rewrites the trailing X characters in place inside pattern's buffer, so pattern
        // then names the created folder. A null result stops the test before any file is used.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
        m_file = (m_dir / "scenario.ini").string();
    }
    // Removes the folder and everything a test left in it, including files made read-only.
    void TearDown() override { fs::remove_all(m_dir); }

    void writeFile(const std::string& content) const {
        // Binary mode writes and reads the bytes exactly, so CR LF, NUL and byte-order marks reach
        // the loader unchanged.
        std::ofstream out(m_file, std::ios::binary);
        out << content;
    }
    std::string readFile() const {
        std::ifstream in(m_file, std::ios::binary);
        std::stringstream buffer;
        buffer << in.rdbuf();
        return buffer.str();
    }

    /// Expects every key's load default, numbers with the format's decimal separator.
    static void expectDefaults(const Scenario& s, const RegionalFormat& fmt) {
        for (const KeyRow& row : kRows) {
            std::string expected = row.loadDefault;
            // The defaults are listed with a point, which is replaced by the format's separator.
            // For example, "2.5" becomes "2,5" under commaFormat, and empty defaults stay empty.
            std::replace(expected.begin(), expected.end(), '.', fmt.decimalSeparator);
            EXPECT_EQ(s.texts[row.input], expected) << row.key;
        }
        EXPECT_EQ(s.startDate, Date::ymd(2020, 5, 26));
        EXPECT_FALSE(s.showDate);
        EXPECT_EQ(s.presetIndex, 0);
    }

    fs::path m_dir;
    std::string m_file;
};

TEST_F(ScenarioFileTest, SavesTheKeysInOrderWithCrLf) {
    Scenario s;
    // Each text is its input's own name, so every line's value is distinct. edtPop's " 12 " checks
    // that saving writes a text with its spaces intact.
    for (const KeyRow& row : kRows) s.texts[row.input] = std::string(inputName(row.input));
    s.texts[edtUnknMultiplier] = "1.1";
    s.texts[edtMaxDays] = "140";
    s.texts[edtPop] = " 12 ";
    s.startDate = Date::ymd(2020, 5, 26);
    s.showDate = true;
    saveScenarioFile(m_file, s, RegionalFormat::c());

    // Under the c format the start date is written day first with slashes. It is placed after
    // "Resolved on day 0", and "Show Date=1" goes after "CFR Overload Factor".
    std::string expected = "[Morvane]\r\n";
    for (const KeyRow& row : kRows) {
        expected += std::string(row.key) + "=" + s.texts[row.input] + "\r\n";
        if (row.input == edtInitResolved) expected += "StartDate=26/05/2020\r\n";
        if (row.input == edtCFROverloadFactor) expected += "Show Date=1\r\n";
    }
    expected += "Unknowns R Multiplier=" + s.texts[edtUnknMultiplier] + "\r\n";
    expected += "Days to Run=" + s.texts[edtMaxDays] + "\r\n";
    EXPECT_EQ(readFile(), expected);
}

TEST_F(ScenarioFileTest, RoundTripGivesTheTextsBackTrimmed) {
    for (const RegionalFormat& fmt : {RegionalFormat::c(), commaFormat(), monthFirstFormat()}) {
        Scenario saved = unusualScenario();
        // Surrounding spaces and tabs are trimmed on load, but "2,5" comes back as written under
        // every format. Texts are not parsed as numbers, and the ';' inside edtPop's value is kept
        // rather than taken as a comment.
        saved.texts[edtRt2] = "0.95 ";
        saved.texts[edtR0] = "\t2,5";
        saved.texts[edtTrigger3] = "";
        saved.texts[edtPop] = "not a number; really";
        saved.startDate = Date::ymd(2021, 2, 3);
        saved.showDate = false;
        saveScenarioFile(m_file, saved, fmt);

        // The loading scenario starts with different texts and showDate set to true, so every
        // checked value must come from the file. presetIndex ends at 0 even though both scenarios
        // held 4.
        Scenario loaded = unusualScenario();
        loaded.showDate = true;
        loaded.regionStart = RegionStart{1000, {1, 2, 3, 4, 5, 6}};  // the file has no region's day 0
        loadScenarioFile(m_file, loaded, fmt, kYear);
        EXPECT_FALSE(loaded.regionStart);
        for (const KeyRow& row : kRows) {
            EXPECT_EQ(loaded.texts[row.input], row.input == edtRt2  ? "0.95"
                                               : row.input == edtR0 ? "2,5"
                                                                    : saved.texts[row.input])
                << row.key;
        }
        for (Input carried : {edtUnknMultiplier, edtMaxDays})
            EXPECT_EQ(loaded.texts[carried], saved.texts[carried]);
        EXPECT_EQ(loaded.startDate, Date::ymd(2021, 2, 3));
        EXPECT_FALSE(loaded.showDate);
        EXPECT_EQ(loaded.presetIndex, 0);
    }
}

TEST_F(ScenarioFileTest, ARegionsDayZeroGoesWithTheFileInAnyLocale) {
    for (const RegionalFormat& fmt : {RegionalFormat::c(), commaFormat()}) {
        Scenario saved = unusualScenario();
        // The region's values are written with full precision and with a point even under
        // commaFormat, and they read back equal.
        saved.regionStart = RegionStart{20407.576106735283, {11203, 7641.5, 0, 5366, 3113, 0.1}};
        saveScenarioFile(m_file, saved, fmt);
        EXPECT_NE(readFile().find("Incubating on day 0=20407.576106735283\r\n"), std::string::npos);
        EXPECT_NE(readFile().find("New cases of days -5 to 0=11203;7641.5;0;5366;3113;0.1\r\n"),
                  std::string::npos);
        Scenario loaded = unusualScenario();
        loadScenarioFile(m_file, loaded, fmt, kYear);
        EXPECT_EQ(loaded.regionStart, saved.regionStart);
    }
    // A value that does not read, or a count other than six, gives no region's day 0.
    const std::string good = readFile();
    // Five values, seven values, a non-number, a negative value, and a trailing separator each
    // make the whole region start absent.
    for (const char* bad : {"1;2;3;4;5", "1;2;3;4;5;6;7", "1;2;x;4;5;6", "1;2;3;4;5;-6", "1;2;3;4;5;6;"}) {
        std::string text = good;
        // 26 is the length of the key including its '='. So at points to the first value, and the
        // replacement runs up to the line end.
        const size_t at = text.find("New cases of days -5 to 0=") + 26;
        text.replace(at, text.find("\r\n", at) - at, bad);
        writeFile(text);
        Scenario loaded = unusualScenario();
        loadScenarioFile(m_file, loaded, RegionalFormat::c(), kYear);
        EXPECT_FALSE(loaded.regionStart) << bad;
    }
}

TEST_F(ScenarioFileTest, LoadKeepsInputsTheFileDoesNotCarry) {
    // A file saved before the unknowns' multiplier and the day count were written keeps both.
    saveScenarioFile(m_file, Scenario{}, RegionalFormat::c());
    std::string old = readFile();
    // Cutting the saved file before "Unknowns R Multiplier=" leaves a file with neither of the
    // last two keys.
    old = old.substr(0, old.find("Unknowns R Multiplier="));
    writeFile(old);
    Scenario s = unusualScenario();
    const Scenario before = s;
    loadScenarioFile(m_file, s, RegionalFormat::c(), kYear);
    for (Input kept : {edtUnknMultiplier, edtAgedCarePop, edtMaxDays})
        EXPECT_EQ(s.texts[kept], before.texts[kept]);
    // Keys present in the file do overwrite, so edtPop takes the empty text the default Scenario
    // saved. geometricMean, which no key sets, keeps its value.
    EXPECT_EQ(s.texts[edtPop], "");
    EXPECT_TRUE(s.geometricMean);
    EXPECT_EQ(s.presetIndex, 0);

    // A file that carries them sets them, empty texts included.
    writeFile(old + "unknowns r multiplier = 1.1\r\nDays to Run=\r\n");
    loadScenarioFile(m_file, s, RegionalFormat::c(), kYear);
    EXPECT_EQ(s.texts[edtUnknMultiplier], "1.1");
    EXPECT_EQ(s.texts[edtMaxDays], "");
    EXPECT_EQ(s.texts[edtAgedCarePop], before.texts[edtAgedCarePop]);
}

TEST_F(ScenarioFileTest, FilesWithoutTheScenarioLoadTheDefaults) {
    std::string junk;
    // The junk bytes are kept at 1 or above, so no NUL byte makes it count as binary. The
    // 8000-character line stays under the 8192-byte limit, and "[Morvane" without ']' is not a
    // section line.
    for (int i = 0; i < 20000; ++i) junk += static_cast<char>(std::max(1u, (i * 2654435761u) >> 24));
    junk += std::string(8000, '=') + "\n[Morvane\n";  // a long line, within the line limit
    // Neither an empty file, another section, junk, nor a key before a section with no keys yields
    // any scenario value.
    const std::string contents[] = {"", "[Other]\r\nPop=1\r\nStartDate=01/01/2021\r\nShow Date=1\r\n", junk,
                                    "Pop=1\n[morvane]"};
    for (const RegionalFormat& fmt : {RegionalFormat::c(), commaFormat()}) {
        for (const std::string& content : contents) {
            writeFile(content);
            Scenario s = unusualScenario();
            loadScenarioFile(m_file, s, fmt, kYear);
            expectDefaults(s, fmt);
        }
        // With the file removed, loading still gives the defaults and does not create the file.
        fs::remove(m_file);
        Scenario s = unusualScenario();
        loadScenarioFile(m_file, s, fmt, kYear);
        expectDefaults(s, fmt);
        EXPECT_FALSE(fs::exists(m_file));
    }
}

TEST_F(ScenarioFileTest, ABinaryFileIsRefusedAndTheInputsStay) {
    std::string binary = "[Morvane]\r\nPop=1\r\n";
    binary += std::string(
        "\x7f"
        "ELF\x02\x01\x01\x00\x00",
        9);
    // The refusal must come before any key is applied, since s still equals a fresh
    // unusualScenario although the section and Pop came first.
    for (int i = 0; i < 4000; ++i) binary += static_cast<char>((i * 2654435761u) >> 24);
    writeFile(binary);
    Scenario s = unusualScenario();
    try {
        loadScenarioFile(m_file, s, RegionalFormat::c(), kYear);
        ADD_FAILURE() << "no error thrown";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()),
                  "The file '" + m_file + "' is not a scenario file: it holds binary data");
    }
    EXPECT_EQ(s, unusualScenario());
}

TEST_F(ScenarioFileTest, ReadsShowDateAsAWholeNumber) {
    struct Case {
        const char* line;
        bool expected;
    };
    // The value is read as a whole number and may have a base prefix: "0x10" and "-2" are nonzero
    // and so true, while "1.0", "abc", an empty value and an absent key give false. Each case
    // starts from both false and true, so an unreadable or absent value sets false instead of
    // keeping the old setting.
    const Case cases[] = {{"Show Date=1", true},    {"Show Date=0", false}, {"show date = 0x10", true},
                          {"Show Date=0x0", false}, {"Show Date=-2", true}, {"Show Date=abc", false},
                          {"Show Date=1.0", false}, {"Show Date=", false},  {"Other=1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        writeFile(std::string("[Morvane]\n") + c.line + "\n");
        for (bool before : {false, true}) {
            Scenario s;
            s.showDate = before;
            loadScenarioFile(m_file, s, RegionalFormat::c(), kYear);
            EXPECT_EQ(s.showDate, c.expected);
        }
    }
}

TEST_F(ScenarioFileTest, ReadsTheStartDateInTheUsersOrder) {
    struct Case {
        const char* text;
        RegionalFormat fmt;
        Date expected;
    };
    const Date fallback = Date::ymd(2020, 5, 26);
    // Day first, "05/06/2020" is day 5 of month 6, while month first it is day 6 of month 5.
    // "31/12" takes kYear. An impossible month or day, dots under the c format, words and an empty
    // value fall back to the default date rather than the value s held, and none of them throws.
    const Case cases[] = {
        {"05/06/2020", RegionalFormat::c(), Date::ymd(2020, 6, 5)},
        {"05/06/2020", monthFirstFormat(), Date::ymd(2020, 5, 6)},
        {"31/12", RegionalFormat::c(), Date::ymd(kYear, 12, 31)},
        {"12/31/2020", RegionalFormat::c(), fallback},
        {"30/02/2020", RegionalFormat::c(), fallback},
        {"05.06.2020", RegionalFormat::c(), fallback},
        {"tomorrow", RegionalFormat::c(), fallback},
        {"", RegionalFormat::c(), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(std::string("[Morvane]\nStartDate=") + c.text + "\n");
        Scenario s;
        s.startDate = Date::ymd(2001, 1, 1);
        EXPECT_NO_THROW(loadScenarioFile(m_file, s, c.fmt, kYear));
        EXPECT_EQ(s.startDate, c.expected);
    }
}

TEST_F(ScenarioFileTest, SaveIntoAnExistingFileKeepsItsOtherLines) {
    // The existing file has a comment, another section, a blank line, an upper-case section name,
    // and a lower-case key with spaces around '='.
    writeFile(
        "; my scenarios\r\n"
        "[Other]\r\n"
        "Pop=9\r\n"
        "\r\n"
        "[MORVANE]\r\n"
        "r0 = 1\r\n"
        "Unrelated=keep\r\n"
        "; last line\r\n");
    Scenario s = unusualScenario();
    saveScenarioFile(m_file, s, RegionalFormat::c());
    const std::string content = readFile();
    // The matched key keeps the file's own spelling "r0" but loses the spaces around '=', and
    // every other line stays in its place.
    EXPECT_EQ(content.substr(0, content.find("Pop=t")),
              "; my scenarios\r\n"
              "[Other]\r\n"
              "Pop=9\r\n"
              "\r\n"
              "[MORVANE]\r\n"
              "r0=" +
                  s.texts[edtR0] +
                  "\r\n"
                  "Unrelated=keep\r\n"
                  "; last line\r\n");
    // The keys the section lacked follow its last line, in the order they are saved.
    EXPECT_TRUE(content.ends_with("Initial infectious unknowns=" + s.texts[edtInfectedUnknowns] +
                                  "\r\nUnknowns R Multiplier=" + s.texts[edtUnknMultiplier] +
                                  "\r\nDays to Run=" + s.texts[edtMaxDays] + "\r\n"));

    Scenario loaded;
    loadScenarioFile(m_file, loaded, RegionalFormat::c(), kYear);
    // Loading the merged file gives back every saved text.
    for (const KeyRow& row : kRows) EXPECT_EQ(loaded.texts[row.input], s.texts[row.input]) << row.key;
}

TEST_F(ScenarioFileTest, FailedSaveThrowsAndKeepsTheOldFile) {
    writeFile("[Morvane]\r\nPop=1\r\n");
    // The path treats the existing file as a folder, so the write must fail. The message names
    // that path, and the file's bytes stay as they were.
    const std::string badPath = m_file + "/inside.ini";
    try {
        saveScenarioFile(badPath, unusualScenario(), RegionalFormat::c());
        ADD_FAILURE() << "no error thrown";
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.what()), "Unable to write to " + badPath);
    }
    EXPECT_EQ(readFile(), "[Morvane]\r\nPop=1\r\n");
}

/// Runs `save` as a user who may not write into the test's folder; returns what it threw ("" for
/// nothing). The folder is made read-only; root, whom permission bits do not stop, runs the save in
/// a child process that has given up root for the "nobody" account.
std::string saveWithoutWriteAccess(const fs::path& dir, const std::function<void()>& save) {
    // No one gets write permission on the folder, so no new entry can be made in it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                             fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    auto attempt = [&save]() -> std::string {
        try {
            save();
        } catch (const Error& e) {
            return e.what();
        }
        return "";
    };
    const std::string outcome = testing::asUnprivilegedUser(attempt);
    // Write permission is restored before returning, so later file checks and TearDown can work in
    // the folder.
    fs::permissions(dir, fs::perms::owner_all);
    return outcome;
}

TEST_F(ScenarioFileTest, SaveIntoAReadOnlyFolderFailsAndKeepsTheOldFile) {
    const std::string old = "[Morvane]\r\nPop=1\r\n";
    writeFile(old);
    // The file itself stays writable by its owner. The failure comes from the folder, and the
    // folder must still hold exactly one entry afterwards.
    fs::permissions(m_file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                fs::perms::others_read);
    const std::string outcome = saveWithoutWriteAccess(
        m_dir, [this] { saveScenarioFile(m_file, unusualScenario(), RegionalFormat::c()); });
    EXPECT_EQ(outcome, "Unable to write to " + m_file);
    EXPECT_EQ(readFile(), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()),
              1);  // no temporary file left
}

TEST_F(ScenarioFileTest, MapsKeyNamesToInputsRegardlessOfCase) {
    // Every saved key maps back to its input, in any letter case. "StartDate", "Show Date", the
    // input's identifier name and a key with a trailing space map to nothing.
    for (const KeyRow& row : kRows) EXPECT_EQ(inputByScenarioKey(row.key), row.input) << row.key;
    EXPECT_EQ(inputByScenarioKey("CAPACITY inpatient BEDS"), edtInpatientBeds);
    EXPECT_EQ(inputByScenarioKey("StartDate"), std::nullopt);
    EXPECT_EQ(inputByScenarioKey("Show Date"), std::nullopt);
    EXPECT_EQ(inputByScenarioKey("edtPop"), std::nullopt);
    EXPECT_EQ(inputByScenarioKey("Pop "), std::nullopt);
    EXPECT_EQ(inputByScenarioKey("days TO run"), edtMaxDays);
    EXPECT_EQ(inputByScenarioKey("Unknowns R Multiplier"), edtUnknMultiplier);
    EXPECT_EQ(scenarioKeys().size(), 47u);
}

/// The text in UTF-16 with its byte-order mark (the text is UTF-8 of the Basic Multilingual Plane).
std::string utf16(std::string_view utf8, bool little) {
    // The byte-order mark comes first, with its bytes in the chosen order.
    std::string out = little ? "\xFF\xFE" : "\xFE\xFF";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c = b;
        std::size_t n = 1;
        // A lead byte of 0xE0 or above starts a three-byte sequence, and one of 0xC0 or above
        // starts a two-byte one. Any other byte is one character, so 'A' becomes the unit 0x0041.
        if (b >= 0xE0) {
            c = ((b & 0x0F) << 12) | ((utf8[i + 1] & 0x3F) << 6) | (utf8[i + 2] & 0x3F);
            n = 3;
        } else if (b >= 0xC0) {
            c = ((b & 0x1F) << 6) | (utf8[i + 1] & 0x3F);
            n = 2;
        }
        // Each character becomes one 16-bit unit, written low byte first for little-endian. For
        // example, 0x0041 is written as 41 00.
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        out += little ? low : high;
        out += little ? high : low;
        i += n;
    }
    return out;
}

std::string repeated(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

std::string withLineEnds(std::string_view text, std::string_view end) {
    std::string out;
    for (const char c : text) {
        // Each '\n' becomes end, so "a\nb" with "\r\n" becomes "a\r\nb", and other bytes are
        // copied unchanged.
        if (c == '\n') {
            out += end;
        } else {
            out += c;
        }
    }
    return out;
}

TEST_F(ScenarioFileTest, EveryEncodingAndLineEndLoadsTheSameInputs) {
    // The text has a comment before the section, spaces around '=', non-ASCII bytes in a value, a
    // blank line, and a later section. That later section's Rt must not be read.
    const std::string text =
        "; \xC3\xA9t\xC3\xA9 2021\n"
        "[Morvane]\n"
        "Pop=1234\n"
        "R0 = 3.1\n"
        "Intervention Trigger 2=\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"
        "5\n"
        "StartDate=01/03/2021\n"
        "\n"
        "Show Date=1\n"
        "[Other]\n"
        "Rt=9\n";
    const struct {
        const char* form;
        std::string bytes;
    } forms[] = {
        {"UTF-8, LF", text},
        {"UTF-8, CR LF", withLineEnds(text, "\r\n")},
        {"UTF-8, CR", withLineEnds(text, "\r")},
        {"UTF-8 with a mark, LF", "\xEF\xBB\xBF" + text},
        {"UTF-8 with a mark, CR LF", "\xEF\xBB\xBF" + withLineEnds(text, "\r\n")},
        {"UTF-8 with a mark, CR", "\xEF\xBB\xBF" + withLineEnds(text, "\r")},
        {"a CR after the section line", withLineEnds(text, "\r\r\n")},
        {"UTF-16 LE, CR LF", utf16(withLineEnds(text, "\r\n"), true)},
        {"UTF-16 LE, LF", utf16(text, true)},
        {"UTF-16 BE, CR LF", utf16(withLineEnds(text, "\r\n"), false)},
        {"UTF-16 BE, CR", utf16(withLineEnds(text, "\r"), false)},
    };
    for (const auto& f : forms) {
        SCOPED_TRACE(f.form);
        writeFile(f.bytes);
        Scenario s = unusualScenario();
        ASSERT_NO_THROW(loadScenarioFile(m_file, s, RegionalFormat::c(), kYear));
        EXPECT_EQ(s.texts[edtPop], "1234");
        EXPECT_EQ(s.texts[edtR0], "3.1");
        EXPECT_EQ(s.texts[edtTrigger2],
                  "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC"
                  "5");
        // Rt appears only under [Other], so the input keeps its load default.
        EXPECT_EQ(s.texts[edtRt], "1.4");  // in another section: the default
        EXPECT_EQ(s.startDate, Date::ymd(2021, 3, 1));
        EXPECT_TRUE(s.showDate);
    }
}

TEST_F(ScenarioFileTest, WhatIsNoTextIsRefusedWithinABoundedReadAndTheInputsStay) {
    const std::string scenario = "[Morvane]\r\nPop=1\r\n";
    const struct {
        const char* what;
        std::function<std::string()> make;  ///< creates the file, returns its path
        std::string reason;
    } cases[] = {
        {"a NUL byte",
         [&] {
             // A NUL byte inside otherwise plain text makes the whole file count as binary.
             writeFile(scenario + "R0=2\0\r\n"s);
             return m_file;
         },
         "it holds binary data"},
        {"UTF-16 without a mark",
         [&] {
             // Zero bytes between characters with no mark are not read as UTF-16; they count as
             // binary.
             writeFile("[\0M\0]\0"s);
             return m_file;
         },
         "it holds binary data"},
        {"UTF-16 with a lone surrogate",
         [&] {
             // The appended unit is a low surrogate with no high surrogate before it.
             writeFile(utf16(scenario, true) + "\x00\xDC"s);
             return m_file;
         },
         "it holds binary data"},
        {"UTF-16 cut in a unit",
         [&] {
             // One extra byte leaves an odd count, so the last 16-bit unit is incomplete.
             writeFile(utf16(scenario, false) + "\x00"s);
             return m_file;
         },
         "it holds binary data"},
        {"a line past the limit",
         [&] {
             // "R0=" plus 8200 digits passes 8192 bytes on the file's third line.
             writeFile(scenario + "R0=" + std::string(8200, '1') + "\r\n");
             return m_file;
         },
         "line 3 is longer than 8192 bytes"},
        {"a line that never ends",
         [&] {
             writeFile(std::string(4 << 20, '['));
             return m_file;
         },
         "line 1 is longer than 8192 bytes"},
        {"a file past the size limit",
         [&] {
             writeFile(scenario);
             // resize_file extends the file with zero bytes, yet the reason given is the size, so
             // size is checked before content.
             fs::resize_file(m_file, std::size_t{17} << 20);
             return m_file;
         },
         "it is larger than 16 MiB"},
        {"a folder",
         [&] {
             fs::create_directory(m_dir / "folder");
             return (m_dir / "folder").string();
         },
         "it is a folder"},
        {"a pipe",
         [&] {
             // A pipe with no writer could wait forever when read, so its type must be refused
             // without waiting for data.
             mkfifo((m_dir / "pipe").c_str(), 0600);
             return (m_dir / "pipe").string();
         },
         "it is not a regular file"},
        {"a device without end", [] { return std::string("/dev/zero"); }, "it is not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.make();
        Scenario s = unusualScenario();
        try {
            loadScenarioFile(path, s, RegionalFormat::c(), kYear);
            ADD_FAILURE() << "no error thrown";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), "The file '" + path + "' is not a scenario file: " + c.reason);
        }
        // Every refusal leaves the scenario exactly as it was before the call.
        EXPECT_EQ(s, unusualScenario());
    }
}

TEST_F(ScenarioFileTest, TextWithinTheLimitsLoadsHoweverLong) {
    const struct {
        const char* what;
        std::string content;
    } cases[] = {
        {"10 MB of blank lines first", std::string(10'000'000, '\n') + "[Morvane]\nPop=77\n"},
        {"blank lines and comments around the keys",
         "[Morvane]\r\n" + repeated(" \t\r\n; c\r\n", 100'000) + std::string(200'000, '\r') + "Pop=77\r\n"},
        {"a line at the limit", "[Morvane]\nPop=77\nR0=" + std::string(8189, '5') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(c.content);
        Scenario s = unusualScenario();
        ASSERT_NO_THROW(loadScenarioFile(m_file, s, RegionalFormat::c(), kYear));
        EXPECT_EQ(s.texts[edtPop], "77");
    }
}

}  // namespace
}  // namespace morvane
