/*
 * Tests FilterExpression, which parses filter text against a table's fields and reports the
 * matching rows. The fixture holds a seven-row region table. regionsMatching parses a filter and
 * maps the matching positions to Region names, and errorOf returns the message of the Error that
 * parse throws. The cases cover how values match by field type, error messages with their
 * positions, the nesting limit, row order under an index, use as the table's own filter, and
 * building filter text from per-field values.
 */
#include "global/filter_expression.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/date.h"
#include "core/error.h"
#include "core/table.h"

namespace morvane {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

FieldDef fieldOf(std::string name, FieldType type, int size = 0) {
    FieldDef def;
    def.name = std::move(name);
    def.type = type;
    def.size = size;
    return def;
}

// Returns the date as a double day serial, the form a Date field holds.
Value day(int y, int m, int d) {
    return static_cast<double>(Date::ymd(y, m, d).serial());
}

// A region table of the kind the filter dialog works on.
class FilterExpressionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // "Median Age Band" contains spaces, so filters have to write it in square brackets.
        m_table.setFields(
            {fieldOf("Region", FieldType::String, 35), fieldOf("ISO_Code", FieldType::String, 10),
             fieldOf("Continent", FieldType::String, 14), fieldOf("Population", FieldType::Int64),
             fieldOf("MedianAge", FieldType::Double), fieldOf("GDPPerCapita", FieldType::Currency),
             fieldOf("Updated", FieldType::Date), fieldOf("Median Age Band", FieldType::String)});
        m_table.open();
        using S = std::string;
        // Australia and Austria both start with "Aus", so a start-of-text match picks both.
        m_table.appendRecord({S("Australia"), S("AUS"), S("Oceania"), int64_t{25788217}, 37.9, 44648.71,
                              day(2021, 3, 1), S("30s")});
        m_table.appendRecord({S("Austria"), S("AUT"), S("Europe"), int64_t{9043072}, 44.4, 45436.686,
                              day(2021, 2, 1), S("40s")});
        m_table.appendRecord(
            {S("Finland"), S("FIN"), S("Europe"), int64_t{5548361}, 42.8, 40585.721, {}, S("40s")});
        // Stored a little off its typed value, as sums of reals are.
        m_table.appendRecord({S("Iceland"), S("ISL"), S("Europe"), int64_t{341250}, 37.30004, 46482.958,
                              day(2021, 3, 1), S("30s")});
        // "india" is in lower case to show that matching ignores letter case.
        m_table.appendRecord({S("india"), S("IND"), S("Asia"), int64_t{1393409033}, 28.2, 6426.674,
                              day(2021, 1, 15), S("20s")});
        // World has a null Continent, Updated and band, which drives all the null cases.
        m_table.appendRecord({S("World"), S("OWID_WRL"), {}, int64_t{7874965730}, 30.9, 15469.207, {}, {}});
        // The apostrophe is written doubled inside a quoted filter text.
        m_table.appendRecord({S("Cote d'Ivoire"), S("CIV"), S("Africa"), int64_t{27053629}, 18.7, 3601.006,
                              day(2020, 12, 31), S("10s")});
    }

    std::vector<std::string> regionsMatching(std::string_view text) {
        // parse throws Error on bad text, which fails the test case that called it.
        const FilterExpression filter = FilterExpression::parse(text, m_table);
        std::vector<std::string> regions;
        for (int p : filter.matchingRows(m_table))
            regions.push_back(std::get<std::string>(m_table.valueAt(p, 0)));
        return regions;
    }

    std::string errorOf(std::string_view text) {
        try {
            FilterExpression::parse(text, m_table);
        } catch (const Error& e) {
            return e.what();
        }
        // A filter that parses returns this text, which then fails the StartsWith check.
        return "no error";
    }

    Table m_table{"cdsOwidRegions"};
};

struct MatchCase {
    const char* filter;
    std::vector<std::string> regions;  // in table order
};

TEST_F(FilterExpressionTest, RowsMatchingEachFilter) {
    const std::vector<std::string> all = {"Australia", "Austria", "Finland",      "Iceland",
                                          "india",     "World",   "Cote d'Ivoire"};
    // Traced examples: Iceland's stored 37.30004 rounds to 37.3000, so it matches "37.3" but not
    // "37.3001". In "Continent = 'Europe' and MedianAge < 40 or Population > 9000000", the and is
    // grouped first: Iceland qualifies through Europe and age, the rest through population, and
    // Finland fails both. A null Continent fails "< 'B'" yet passes "<> 'Europe'".
    const std::vector<MatchCase> cases = {
        // Empty filters pass everything.
        {"", all},
        {"   ", all},
        // A typed text matches the start of the cell, letter case ignored (field names too).
        {"Region = 'Aus'", {"Australia", "Austria"}},
        {"region = 'aUS'", {"Australia", "Austria"}},
        {"Region = 'Australia'", {"Australia"}},
        {"Region = 'Australian'", {}},
        {"Region = 'stria'", {}},
        {"Region = \"Fin\"", {"Finland"}},
        {"Region = 'INDIA'", {"india"}},
        {"Region <> 'Aus'", {"Finland", "Iceland", "india", "World", "Cote d'Ivoire"}},
        {"Region = 'Cote d''I'", {"Cote d'Ivoire"}},
        {"[Median Age Band] = '4'", {"Austria", "Finland"}},
        {"ISO_Code = 'OWID'", {"World"}},
        // '%' stands for any run of characters.
        {"Region = '%land'", {"Finland", "Iceland"}},
        {"Region = 'A%ia'", {"Australia", "Austria"}},
        {"Region = '%'", all},
        {"Region = '%d%v'", {"Cote d'Ivoire"}},
        // Ordering compares whole texts without case.
        {"Region < 'B'", {"Australia", "Austria"}},
        {"Region >= 'w'", {"World"}},
        // Null, in every spelling; an empty text is null.
        {"Continent = null", {"World"}},
        {"Continent is null", {"World"}},
        {"Continent IS NULL", {"World"}},
        {"Continent = ''", {"World"}},
        {"Continent <> null", {"Australia", "Austria", "Finland", "Iceland", "india", "Cote d'Ivoire"}},
        {"Continent is not null", {"Australia", "Austria", "Finland", "Iceland", "india", "Cote d'Ivoire"}},
        // A null cell differs from every value and fails every ordering.
        {"Continent <> 'Europe'", {"Australia", "india", "World", "Cote d'Ivoire"}},
        {"Continent < 'B'", {"india", "Cote d'Ivoire"}},
        // Whole numbers compare exactly.
        {"Population = 341250", {"Iceland"}},
        {"Population = 341251", {}},
        {"Population >= 7874965730", {"World"}},
        {"Population < 6000000", {"Finland", "Iceland"}},
        {"Population = '341250'", {"Iceland"}},
        // Reals compare rounded to four decimals.
        {"MedianAge = 37.9", {"Australia"}},
        {"MedianAge = 37.3", {"Iceland"}},
        {"MedianAge = 37.3001", {}},
        {"MedianAge <= 37.3", {"Iceland", "india", "World", "Cote d'Ivoire"}},
        {"MedianAge > 37.3", {"Australia", "Austria", "Finland"}},
        {"MedianAge >= 4.44e1", {"Austria"}},
        {"MedianAge <> 37.9", {"Austria", "Finland", "Iceland", "india", "World", "Cote d'Ivoire"}},
        {"GDPPerCapita < 10000", {"india", "Cote d'Ivoire"}},
        {"GDPPerCapita = 45436.686", {"Austria"}},
        // Dates: ISO or day first, whole days.
        {"Updated = '2021-03-01'", {"Australia", "Iceland"}},
        {"Updated = '1/03/2021'", {"Australia", "Iceland"}},
        {"Updated < '2021-02-15'", {"Austria", "india", "Cote d'Ivoire"}},
        {"Updated >= '31.12.2020' and Updated < '2021-01-16'", {"india", "Cote d'Ivoire"}},
        {"Updated is null", {"Finland", "World"}},
        // and binds tighter than or; parentheses and not.
        {"Continent = 'Europe' and MedianAge > 43", {"Austria"}},
        {"Continent = 'Asia' or Continent = 'Oceania'", {"Australia", "india"}},
        {"Continent = 'Asia' OR Continent = 'Oceania'", {"Australia", "india"}},
        {"Continent = 'Europe' and MedianAge < 40 or Population > 9000000",
         {"Australia", "Austria", "Iceland", "india", "World", "Cote d'Ivoire"}},
        {"Continent = 'Europe' and (MedianAge < 40 or Population > 9000000)", {"Austria", "Iceland"}},
        {"not Continent = 'Europe'", {"Australia", "india", "World", "Cote d'Ivoire"}},
        {"not (Region = 'A' or Region = 'I') and Continent is not null", {"Finland", "Cote d'Ivoire"}},
        {"((Region = 'W'))", {"World"}},
    };
    // Each failure message shows the filter text that produced it.
    for (const MatchCase& c : cases) {
        EXPECT_THAT(regionsMatching(c.filter), ElementsAreArray(c.regions)) << c.filter;
    }
}

std::string repeat(const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST_F(FilterExpressionTest, MalformedFiltersAreRejectedWithTheReason) {
    // Positions count from 1. In "Region = 'A" the quote is the tenth character, and in "Region =
    // 'A')" the ')' is the thirteenth.
    const std::vector<std::pair<const char*, const char*>> cases = {
        {"Regio = 'A'", "unknown field 'Regio'"},
        {"Region = 'A", "text starting at position 10 has no closing quote"},
        {"[Region = 'A'", "has no closing ']'"},
        {"Region 'A'", "expected a comparison (=, <>, <, >, <=, >=) after 'Region'"},
        {"Region =", "expected a value after '=' instead of the end of the filter"},
        {"Region == 'A'", "expected a value after '='"},
        {"(Region = 'A'", "expected ')' instead of the end of the filter"},
        {"Region = 'A')", "expected \"and\" or \"or\" before \")\" at position 13"},
        {"Region = 'A' Continent = 'B'", "expected \"and\" or \"or\" before \"Continent\" at position 14"},
        {"Region = 'A' and", "expected a field name instead of the end of the filter"},
        {"and Region = 'A'", "expected a field name instead of \"and\""},
        {"'Australia'", "expected a field name"},
        {"MedianAge = 'old'", "'old' is not a number for field 'MedianAge'"},
        {"Population > 1.2.3", "'1.2.3' at position 14 is not a number"},
        {"Updated = 2021", "'2021' is not a date for field 'Updated'"},
        {"Updated = '2021-02-30'", "is not a date"},
        {"MedianAge < null", "null can only be compared with = or <>"},
        {"Continent is 'Europe'", "expected \"null\""},
        {"Region = 'A' ; Region = 'B'", "unexpected ';' at position 14"},
    };
    for (const auto& [filter, reason] : cases) {
        const std::string message = errorOf(filter);
        EXPECT_THAT(message, StartsWith("Filter expression incorrectly formatted: ")) << filter;
        EXPECT_THAT(message, HasSubstr(reason)) << filter;
    }

    // Nesting is bounded, so no typed text can exhaust the stack; ordinary depths still work.
    const std::string deep = "more than 256 levels of parentheses and \"not\"";
    // 200 rounds of "(not " make 400 levels, so parentheses and "not" count toward the same limit,
    // although each alone stays under 256 here.
    for (const std::string& filter : {std::string(100000, '('), repeat("not ", 100000) + "Region = 'A'",
                                      repeat("(not ", 200) + "Region = 'A'" + std::string(200, ')')}) {
        EXPECT_THAT(errorOf(filter), HasSubstr(deep)) << filter.substr(0, 20);
    }
    // 250 levels of parentheses alone stay within the limit and still match.
    EXPECT_THAT(regionsMatching(repeat("(", 250) + "Region = 'Aus'" + repeat(")", 250)),
                ElementsAreArray({"Australia", "Austria"}));
}

TEST_F(FilterExpressionTest, MatchingRowsFollowTheTableOrder) {
    // Ordered by Population, the European rows come out as Iceland (341250), Finland and Austria.
    m_table.setIndexFieldNames("Population");
    EXPECT_THAT(regionsMatching("Continent = 'Europe'"), ElementsAreArray({"Iceland", "Finland", "Austria"}));
}

TEST_F(FilterExpressionTest, AsTheTablesFilterItLeavesTheRowsThatMatch) {
    const char* const filters[] = {
        "Continent = 'Europe'",
        "MedianAge > 37.3 and not Region = 'Aus'",
        "Updated is null or Population < 1e6",
        "[Median Age Band] = '%0s' and Updated >= '2021-01-15'",
        "Region = 'Nowhere'",
    };
    for (const char* text : filters) {
        const std::vector<std::string> expected = regionsMatching(text);
        const FilterExpression filter = FilterExpression::parse(text, m_table);
        // As the table's filter, the same rows show in the same order as matchingRows gives.
        m_table.setFilter(filter.rowFilter());
        std::vector<std::string> shown;
        for (m_table.first(); !m_table.eof(); m_table.next()) shown.push_back(m_table.asString(0));
        EXPECT_EQ(shown, expected) << text;
        m_table.setFilter({});
        // Clearing with an empty filter brings all seven rows back.
        EXPECT_EQ(m_table.rowCount(), 7) << text;
    }
    // The empty expression is no filter at all.
    m_table.setFilter(FilterExpression().rowFilter());
    EXPECT_FALSE(m_table.isFiltered());
}

TEST_F(FilterExpressionTest, TheEmptyFilterKeepsItsText) {
    const FilterExpression none;
    EXPECT_TRUE(none.isEmpty());
    // An empty expression matches any row.
    EXPECT_TRUE(none.matches(m_table, 0));
    const FilterExpression some = FilterExpression::parse("Region = 'A'", m_table);
    EXPECT_FALSE(some.isEmpty());
    // The text is kept exactly as it was typed.
    EXPECT_EQ(some.text(), "Region = 'A'");
}

TEST_F(FilterExpressionTest, PerFieldValuesBuildAFilterOfTheirStarts) {
    struct Case {
        std::vector<FieldFilterValue> values;
        std::string text;
        std::vector<std::string> regions;
    };
    const std::vector<Case> cases = {
        {{{"Region", "Aus"}, {"Continent", "  "}, {"ISO_Code", "AUT"}},
         "Region = 'Aus' and ISO_Code = 'AUT'",
         {"Austria"}},
        {{{"Region", "Cote d'I"}}, "Region = 'Cote d''I'", {"Cote d'Ivoire"}},
        {{{"Median Age Band", "3"}}, "[Median Age Band] = '3'", {"Australia", "Iceland"}},
        {{{"Population", "341250"}, {"MedianAge", "37.3"}},
         "Population = '341250' and MedianAge = '37.3'",
         {"Iceland"}},
        {{{"Region", ""}, {"Continent", ""}},
         "",
         {"Australia", "Austria", "Finland", "Iceland", "india", "World", "Cote d'Ivoire"}},
    };
    for (const Case& c : cases) {
        // Values that are empty or only spaces are skipped, and the rest are joined with " and ".
        // Quotes are doubled, names with spaces are bracketed, and numbers are still quoted,
        // relying on quoted numbers matching as in "Population = '341250'". When every value is
        // blank the text is "", which passes all rows.
        const std::string text = FilterExpression::fromFieldValues(c.values);
        EXPECT_EQ(text, c.text);
        EXPECT_THAT(regionsMatching(text), ElementsAreArray(c.regions)) << text;
    }
}

}  // namespace
}  // namespace morvane
