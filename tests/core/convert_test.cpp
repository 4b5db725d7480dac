/*
 * Checks the text and number conversions against two regional formats, one with a decimal point
 * and one with a decimal comma. Each test runs a table of cases through one function and compares
 * the result with an exact expectation. The random-decimal test instead compares bit patterns with
 * std::from_chars, so each result must be the correctly rounded double. The try forms return
 * std::nullopt on rejected text, while the throwing forms raise Error with the offending text
 * quoted in the message.
 */
#include "core/convert.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <random>
#include <string>
#include <vector>
#include <limits>

#include "core/error.h"

namespace morvane {
namespace {

// The point format: the texts below that are read with comma set to false use a point as the
// decimal separator.
const RegionalFormat kPoint = RegionalFormat::c();
// A decimal comma, a dot as the second separator and day-month-year dates; only the comma matters
// to the number tests here.
const RegionalFormat kComma{',', '.', RegionalFormat::DateOrder::DayMonthYear};

// One reading case: comma picks kComma over kPoint, and an expected nullopt means the text must be
// rejected.
struct FloatCase {
    const char* text;
    bool comma;
    std::optional<double> expected;
};

TEST(ConvertTest, RealTextsFollowTheRegionalFormat) {
    // Accepted: blanks and tabs around the number, one leading sign, a bare leading point and
    // exponents within the double range. Rejected: the other format's separator, digit grouping,
    // nan and inf words, hex, a lone point, a doubled sign, a trailing percent sign and 1e309,
    // which overflows a double.
    const FloatCase cases[] = {
        {"3.7", false, 3.7},
        {" 3.7 ", false, 3.7},
        {"\t-2.5", false, -2.5},
        {"+5", false, 5.0},
        {".5", false, 0.5},
        {"1e308", false, 1e308},
        {"-1e308", false, -1e308},
        {"1E-3", false, 0.001},
        {"0.95 ", false, 0.95},
        {"3,7", true, 3.7},
        {"0,95 ", true, 0.95},
        {"3.7", true, std::nullopt},
        {"3,7", false, std::nullopt},
        {"1,5", false, std::nullopt},
        {"1.5.5", false, std::nullopt},
        {"", false, std::nullopt},
        {"   ", false, std::nullopt},
        {"abc", false, std::nullopt},
        {"nan", false, std::nullopt},
        {"inf", false, std::nullopt},
        {"-inf", false, std::nullopt},
        {"1e309", false, std::nullopt},
        {"+-5", false, std::nullopt},
        {"1e", false, std::nullopt},
        {"0x10", false, std::nullopt},
        {"1 000", false, std::nullopt},
        {".", false, std::nullopt},
        {"5%", false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(tryStrToFloat(c.text, c.comma ? kComma : kPoint), c.expected);
    }
}

TEST(ConvertTest, DecimalsOfEveryLengthReadAsTheStandardReaderReadsThem) {
    // Whole numbers and fractions from 1 to 25 digits, around the limits of an exact reading
    // (2^53, 22 decimals) and far past them: the same double as std::from_chars, in both formats.
    std::mt19937_64 random(15);
    // The fixed texts come first, and 9007199254740993 is 2^53 + 1. A double can't hold that
    // value, so the reading must round it exactly as from_chars does.
    std::vector<std::string> texts = {"9007199254740992", "9007199254740993", "0.9007199254740993",
                                      "900719925474099.3", "1.0000000000000000000001", "0.0000000000000000000001",
                                      "00000000000000000000001.5", "123456789012345678.9", "0.1", "70.4", "4497152.6"};
    // 20000 random texts of 1 to 25 digits. The point goes only between digits, so digits 1234
    // with a point drawn at 2 give 12.34, while a draw of 0 or 4 leaves 1234 without a point.
    for (int i = 0; i < 20000; ++i) {
        const int digits = 1 + static_cast<int>(random() % 25);
        std::string text;
        for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
        const size_t point = random() % (text.size() + 1);
        if (point > 0 && point < text.size()) text.insert(point, ".");
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        double expected = 0;
        // from_chars reads only a point, so this one value is also the reference for the comma
        // text.
        std::from_chars(text.data(), text.data() + text.size(), expected);
        for (const std::string sign : {"", "-"}) {
            const std::optional<double> got = tryStrToFloat(sign + text, kPoint);
            ASSERT_TRUE(got) << text;
            // Bit patterns catch a result one unit in the last place off. They also tell -0.0 from
            // 0, so a text of zeros with a minus must read as -0.0.
            EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(sign.empty() ? expected : -expected))
                << sign + text;
        }
        // Only the separator changes; the comma format is tried without a sign.
        std::string comma = text;
        for (char& c : comma)
            if (c == '.') c = ',';
        const std::optional<double> got = tryStrToFloat(comma, kComma);
        ASSERT_TRUE(got) << comma;
        EXPECT_EQ(std::bit_cast<uint64_t>(*got), std::bit_cast<uint64_t>(expected)) << comma;
    }
}

TEST(ConvertTest, ConversionErrorsCarryTheExactText) {
    try {
        // Comma text in the point format must throw, so reaching FAIL means the check failed.
        strToFloat("3,7 ", kPoint);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "'3,7 ' is not a valid floating point value");
    }
    try {
        strToInt("68.5");
        FAIL();
    } catch (const Error& e) {
        // The message quotes the text as given, trailing blanks included, and names the kind of
        // value expected.
        EXPECT_STREQ(e.what(), "'68.5' is not a valid integer value");
    }
}

// Integers are an optional sign and decimal digits within the int32 range. Blanks, fractions,
// exponents, hex and doubled signs are refused, and 2147483648 is one past INT32_MAX.
TEST(ConvertTest, IntegerTextsAreDigitsOnly) {
    const std::pair<const char*, std::optional<int32_t>> cases[] = {
        {"48", 48},
        {"-5", -5},
        {"+7", 7},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"48.5", std::nullopt},
        {" 48", std::nullopt},
        {"48 ", std::nullopt},
        {"1e3", std::nullopt},
        {"", std::nullopt},
        {"--5", std::nullopt},
        {"+-5", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(tryStrToInt(text), expected);
    }
}

// A 0x prefix switches to base 16; anything that is neither form, a fraction included, gives
// nullopt.
TEST(ConvertTest, HexOrDecimalWholeNumbers) {
    EXPECT_EQ(tryStrToIntHexOrDecimal("1"), 1);
    EXPECT_EQ(tryStrToIntHexOrDecimal("0x10"), 16);
    EXPECT_EQ(tryStrToIntHexOrDecimal("-3"), -3);
    EXPECT_EQ(tryStrToIntHexOrDecimal("abc"), std::nullopt);
    EXPECT_EQ(tryStrToIntHexOrDecimal("1.0"), std::nullopt);
    EXPECT_EQ(tryStrToIntHexOrDecimal(""), std::nullopt);
}

// At most 15 significant digits, so 1.0 / 3 stops after 15 threes and 1068.0000000000002 becomes
// 1068. A capital-E exponent form takes over below 0.0001 and from 1e15 up, while the 15-digit
// 123456789012345 stays plain. Negative zero prints as 0.
TEST(ConvertTest, GeneralFormHasFifteenDigits) {
    const std::pair<double, const char*> cases[] = {
        {12.3, "12.3"},         {45.0, "45"},
        {2.7, "2.7"},           {-0.0, "0"},
        {0.0001, "0.0001"},     {0.00001, "1E-5"},
        {1e15, "1E15"},         {123456789012345.0, "123456789012345"},
        {1.5e20, "1.5E20"},     {1.0 / 3, "0.333333333333333"},
        {-1602.25, "-1602.25"}, {1068.0000000000002, "1068"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(floatToStr(value, kPoint), text) << value;
    EXPECT_EQ(floatToStr(2.7, kComma), "2,7");
    // The digit count is significant digits, not decimals: 1.23456 with 3 gives 1.23.
    EXPECT_EQ(floatToStrDigits(1.23456, 3, kPoint), "1.23");
}

// Round-trip text takes no format, must read back through std::stod to the same double and never
// holds a comma. It also stays short: 70.4 stays 70.4 and 45.0 loses its fraction.
TEST(ConvertTest, RoundTripTextReadsBackExactly) {
    for (double v : {0.1, 70.4, 1068.0000000000002, 4497152.6, 1e21, -3.25e-7}) {
        const std::string s = floatToRoundTrip(v);
        EXPECT_EQ(std::stod(s), v) << s;
        EXPECT_EQ(s.find(','), std::string::npos);
    }
    EXPECT_EQ(floatToRoundTrip(70.4), "70.4");
    EXPECT_EQ(floatToRoundTrip(45.0), "45");
}

// Only exact ties go to the even neighbour, so 2.4999 and 2.5001 round normally and -0.4 gives 0.
// 1e15 + 0.5 is an exact tie in a double, because the spacing there is 0.125, so it goes to the
// even 1e15.
TEST(ConvertTest, RoundingGoesHalfToEven) {
    const std::pair<double, int64_t> cases[] = {{2.5, 2},    {3.5, 4},   {0.5, 0},
                                                {1.5, 2},    {-2.5, -2}, {2.4999, 2},
                                                {2.5001, 3}, {-0.4, 0},  {1e15 + 0.5, 1000000000000000}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(roundHalfEven(value), expected) << value;
    // NaN, infinity and magnitudes of 1e19, beyond int64's reach of about 9.22e18, throw Error
    // instead of returning.
    for (double bad : {std::nan(""), 1e19, -1e19, std::numeric_limits<double>::infinity()})
        EXPECT_THROW(roundHalfEven(bad), Error);
}

// Only the decimal point is swapped: trailing blanks stay, and text without a point comes back
// unchanged.
TEST(ConvertTest, LocaliseDecimalKeepsBlanks) {
    EXPECT_EQ(localiseDecimal("0.95 ", kComma), "0,95 ");
    EXPECT_EQ(localiseDecimal("4500000", kComma), "4500000");
}

}  // namespace
}  // namespace morvane
