// The text conversions of the inputs: reals, whole numbers and dates in every regional format.
//
// Properties: a real that reads is finite and reads back from its general form to the same value
// within 15 significant digits; a whole number reads back from its decimal text; a date that reads
// reads back from its locale text.

#include <cmath>
#include <string>

#include "core/convert.h"
#include "core/date.h"
#include "core/error.h"
#include "fuzz_input.h"

using namespace morvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput input(data, size);
    const RegionalFormat fmt = fuzz::formatFromByte(input.byte());
    const int digits = 1 + input.byte() % 15;
    const std::string_view text = input.rest();

    if (const auto value = tryStrToFloat(text, fmt)) {
        fuzz::require(std::isfinite(*value), "a real that reads is finite");
        const std::string general = floatToStr(*value, fmt);
        const auto back = tryStrToFloat(general, fmt);
        fuzz::require(back.has_value(), "the general form of a real reads back");
        fuzz::require(std::fabs(*back - *value) <= std::fmax(std::fabs(*value) * 1e-14, 1e-322),
                      "the general form keeps 15 significant digits");
        (void)floatToStrDigits(*value, digits, fmt);
        (void)floatToRoundTrip(*value);
        try {
            (void)roundHalfEven(*value);
        } catch (const Error&) {
        }
    }
    try {
        (void)strToFloat(text, fmt);
    } catch (const Error&) {
    }

    if (const auto value = tryStrToInt(text)) {
        const auto back = tryStrToInt(std::to_string(*value));
        fuzz::require(back == value, "a whole number reads back from its decimal text");
    }
    (void)tryStrToIntHexOrDecimal(text);

    for (const int currentYear : {2026, 1950, 9999}) {
        const auto date = Date::parse(text, fmt, currentYear);
        if (!date) continue;
        int year = 0, month = 0, day = 0;
        date->toYmd(year, month, day);
        fuzz::require(year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 && day <= 31,
                      "a date that reads is a calendar day");
        if (year >= 100)
            fuzz::require(Date::parse(date->toLocaleText(fmt), fmt, currentYear) == date,
                          "a date reads back from its locale text");
        (void)date->toLongText(fmt);
        (void)date->toShortText(fmt);
    }
    if (const auto iso = Date::parseIso(text))
        fuzz::require(Date::parseIso(iso->toIso()) == iso, "an ISO date reads back");
    return 0;
}
