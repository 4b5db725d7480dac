#include "regional/system_format.h"

#include <string_view>

namespace morvane {

RegionalFormat regionalFormatOf(const QLocale& locale) {
    RegionalFormat fmt = RegionalFormat::c();
    if (locale.language() == QLocale::C) return fmt;
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point.at(0).unicode() < 128)
        fmt.decimalSeparator = static_cast<char>(point.at(0).unicode());

    // The short date pattern gives the order of day, month and year and the separator.
    const QString pattern = locale.dateFormat(QLocale::ShortFormat);
    const qsizetype d = pattern.indexOf(u'd'), m = pattern.indexOf(u'M'), y = pattern.indexOf(u'y');
    if (d >= 0 && m >= 0 && y >= 0) {
        if (y < m && m < d)
            fmt.dateOrder = RegionalFormat::DateOrder::YearMonthDay;
        else if (m < d)
            fmt.dateOrder = RegionalFormat::DateOrder::MonthDayYear;
        else
            fmt.dateOrder = RegionalFormat::DateOrder::DayMonthYear;
    }
    for (QChar c : pattern) {
        if (!c.isLetter() && c.unicode() < 128 && c != u' ' && c != u'\'') {
            fmt.dateSeparator = static_cast<char>(c.unicode());
            break;
        }
    }
    return fmt;
}

std::optional<RegionalFormat> regionalFormatNamed(const char* name) {
    if (!name) return regionalFormatOf(QLocale::system());
    const std::string_view text(name);
    const QLocale locale(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    // QLocale falls back to the C locale for a name it does not know: only its own names give it.
    if (locale.language() == QLocale::C && text != "C" && text != "POSIX") return std::nullopt;
    return regionalFormatOf(locale);
}

}  // namespace morvane
