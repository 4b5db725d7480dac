/*
 * Checks Date: serial day numbers with serial zero on 30 December 1899, adding days, text in
 * short, long, locale and ISO forms, and parsing in the order a RegionalFormat sets. Four formats
 * cover day first with slashes, month first, day first with dots, and year first with dashes.
 * Locale text written in each format must parse back to the same date.
 */
#include "core/date.h"

#include <gtest/gtest.h>

namespace morvane {
namespace {

// The C format puts the day first with slashes, as the expected texts show.
const RegionalFormat kDayFirst = RegionalFormat::c();
const RegionalFormat kMonthFirst{'.', '/', RegionalFormat::DateOrder::MonthDayYear};
const RegionalFormat kGerman{',', '.', RegionalFormat::DateOrder::DayMonthYear};
const RegionalFormat kIso{'.', '-', RegionalFormat::DateOrder::YearMonthDay};

// 1 January 1900 is serial 2, two days after serial zero. A default Date is unset yet prints as
// serial zero, with two year digits in short text.
TEST(DateTest, SerialZeroIsThe30thOfDecember1899) {
    EXPECT_EQ(Date::ymd(1899, 12, 30).serial(), 0);
    EXPECT_EQ(Date::ymd(1900, 1, 1).serial(), 2);
    EXPECT_EQ(Date::ymd(2020, 5, 26).serial(), 43977);
    EXPECT_TRUE(Date().isUnset());
    EXPECT_EQ(Date().toShortText(kDayFirst), "30/12/99");
    EXPECT_EQ(Date().toIso(), "1899-12-30");
}

// Adding 68 days to 26 May 2020 runs through the rest of May, then June and July, and lands on 2
// August. Long text has four year digits and short text two; the separator follows the format.
TEST(DateTest, DayNumbersCountFromTheStartDate) {
    const Date start = Date::ymd(2020, 5, 26);
    EXPECT_EQ(start.addDays(68).toLongText(kDayFirst), "02/08/2020");
    EXPECT_EQ(start.addDays(68).toLongText(kGerman), "02.08.2020");
    EXPECT_EQ(start.addDays(68).toShortText(kDayFirst), "02/08/20");
    EXPECT_EQ(Date::ymd(2020, 2, 28).addDays(1).toIso(), "2020-02-29");
    EXPECT_EQ(Date::ymd(2021, 12, 31).addDays(1).toIso(), "2022-01-01");
}

TEST(DateTest, LocaleTextFollowsTheLocaleOrder) {
    const Date d = Date::ymd(2020, 5, 26);
    EXPECT_EQ(d.toLocaleText(kDayFirst), "26/05/2020");
    EXPECT_EQ(d.toLocaleText(kMonthFirst), "05/26/2020");
    EXPECT_EQ(d.toLocaleText(kGerman), "26.05.2020");
    EXPECT_EQ(d.toLocaleText(kIso), "2020-05-26");
    for (const auto& fmt : {kDayFirst, kMonthFirst, kGerman, kIso})
        EXPECT_EQ(Date::parse(d.toLocaleText(fmt), fmt, 2026), d);
}

// With only two numbers the year comes from the last argument, 2026 here. Two-digit years map 99
// to 1999 and 20 or 05 to the 2000s, while three or four digits are taken as written. Invalid days
// such as 31 February or 29 February 2021 are rejected, as are a fourth number, letters,
// five-digit years and year 0.
TEST(DateTest, ParsingReadsTwoOrThreeNumbersInTheLocaleOrder) {
    struct Case {
        const char* text;
        RegionalFormat fmt;
        std::optional<Date> expected;
    };
    const Case cases[] = {
        {"1/08/2021", kDayFirst, Date::ymd(2021, 8, 1)},
        {"26/05/2020", kDayFirst, Date::ymd(2020, 5, 26)},
        {"26/05/20", kDayFirst, Date::ymd(2020, 5, 26)},
        {"26/05/99", kDayFirst, Date::ymd(1999, 5, 26)},
        {"26/05", kDayFirst, Date::ymd(2026, 5, 26)},
        {"5/26/2020", kMonthFirst, Date::ymd(2020, 5, 26)},
        {"26/05/2020", kMonthFirst, std::nullopt},
        {"26.05.2020", kGerman, Date::ymd(2020, 5, 26)},
        {"26/05/2020", kGerman, std::nullopt},
        {"31/02/2020", kDayFirst, std::nullopt},
        {"29/02/2021", kDayFirst, std::nullopt},
        {"", kDayFirst, std::nullopt},
        {"1/2/3/4", kDayFirst, std::nullopt},
        {"a/b/c", kDayFirst, std::nullopt},
        {"26/05/99999", kDayFirst, std::nullopt},
        // A year written with four digits is that year, however small: what a save writes reads back.
        {"01/03/0005", kDayFirst, Date::ymd(5, 3, 1)},
        {"31/12/0099", kDayFirst, Date::ymd(99, 12, 31)},
        {"01/01/0001", kDayFirst, Date::ymd(1, 1, 1)},
        {"26/05/005", kDayFirst, Date::ymd(5, 5, 26)},
        {"26/05/05", kDayFirst, Date::ymd(2005, 5, 26)},
        {"26/05/0000", kDayFirst, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Date::parse(c.text, c.fmt, 2026), c.expected);
    }
    // Years of one to four digits written by toLocaleText must read back, including those under
    // 100.
    for (const int year : {1, 9, 10, 99, 100, 999, 9999}) {
        const Date d = Date::ymd(year, 7, 4);
        EXPECT_EQ(Date::parse(d.toLocaleText(kDayFirst), kDayFirst, 2026), d) << year;
    }
    EXPECT_EQ(Date::parseIso("2021-08-01"), Date::ymd(2021, 8, 1));
    // ISO text needs two-digit months and days.
    EXPECT_EQ(Date::parseIso("2021-8-1"), std::nullopt);
}

}  // namespace
}  // namespace morvane
