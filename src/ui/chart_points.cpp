/*
 * Turns table cells and date serials into chart coordinates and prepares point lists. chartValue
 * reads numeric cells, localMs and zoneMs place a serial through placeSerial, and chartLabel
 * formats values. PlotExtent gathers the ranges, and sortByDay and keepPositive reorder and filter
 * a line's points in place.
 */
#include "chart_points.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace morvane {

namespace {

const QDate kDayZero(1899, 12, 30);

/// `serial` placed by `startOf`, which gives the first moment of a day.
template <class StartOfDay>
double placeSerial(double serial, StartOfDay startOf) {
    const double whole = std::floor(serial);
    const QDate day = kDayZero.addDays(static_cast<qint64>(whole));
    const auto start = static_cast<double>(startOf(day).toMSecsSinceEpoch());
    const double fraction = serial - whole;
    // A whole serial needs no second day: 2.0 returns the start of 1900-01-01.
    if (fraction == 0) return start;
    // A day of 23 or 25 hours: the fraction is of the day as it is.
    const auto next = static_cast<double>(startOf(day.addDays(1)).toMSecsSinceEpoch());
    // Serial 1.5 lies halfway between the starts of 1899-12-31 and 1900-01-01.
    return start + fraction * (next - start);
}

}  // namespace

std::optional<double> chartValue(const Value& cell) {
    if (const auto* i = std::get_if<int64_t>(&cell)) return static_cast<double>(*i);
    if (const auto* r = std::get_if<double>(&cell)) return *r;
    return std::nullopt;
}

double localMs(double serial) {
    return placeSerial(serial, [](const QDate& day) { return day.startOfDay(); });
}

double zoneMs(double serial, const QTimeZone& zone) {
    return placeSerial(serial, [&zone](const QDate& day) { return day.startOfDay(zone); });
}

QString chartLabel(double value, const QLocale& locale) {
    // 1234567.8 is a million or more and prints rounded to 1234568; 3.0 prints as 3; 2.5 goes
    // through 'g' with six significant digits.
    if (std::abs(value) >= 1e6 || value == std::trunc(value))
        return locale.toString(static_cast<qint64>(std::llround(value)));
    return locale.toString(value, 'g', 6);
}

void PlotExtent::addDays(double lo, double hi) {
    anyX = true;
    xMin = std::min(xMin, lo);
    xMax = std::max(xMax, hi);
}

void PlotExtent::addValue(double y) {
    anyY = true;
    yMin = std::min(yMin, y);
    yMax = std::max(yMax, y);
    // Zero and negatives widen the Y range but never lower minPositive, which keeps the double
    // maximum until a positive value arrives.
    if (y > 0) minPositive = std::min(minPositive, y);
}

void sortByDay(QList<QPointF>& points) {
    const auto byDay = [](const QPointF& a, const QPointF& b) { return a.x() < b.x(); };
    // The stable sort runs only for points out of order, and same-day points keep the order they
    // came in.
    if (!std::is_sorted(points.cbegin(), points.cend(), byDay))
        std::stable_sort(points.begin(), points.end(), byDay);
}

std::vector<qsizetype> keepPositive(QList<QPointF>& points) {
    std::vector<qsizetype> breaks;
    qsizetype kept = 0;
    bool leftOut = false;
    for (qsizetype i = 0; i < points.size(); ++i) {
        const QPointF p = points.at(i);
        if (p.y() <= 0) {
            leftOut = true;
            continue;
        }
        // Trace y values 1, -1, 2, 3, 0, 4: kept points 1, 2, 3, 4, breaks at 1 and 3. Points left
        // out before the first kept one add no break, since kept is still 0.
        if (leftOut && kept > 0) breaks.push_back(kept);
        leftOut = false;
        // Kept points are compacted forward in place; kept never passes i, so no unread point is
        // overwritten.
        points[kept++] = p;
    }
    points.resize(kept);
    return breaks;
}

}  // namespace morvane
