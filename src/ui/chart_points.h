#pragma once

#include "core/table.h"

#include <QList>
#include <QPointF>

#include <limits>
#include <optional>
#include <vector>

class QLocale;
class QString;
class QTimeZone;

namespace morvane {

// The points both charts draw: table cells as values, date serials on a date axis, and the runs
// of a line on a log axis.

/// A table cell as a chart value: its number (none for an empty cell or a text).
std::optional<double> chartValue(const Value& cell);

/// A date serial (days since 30/12/1899, a fraction being that share of the day) where a date
/// axis in local time places it, in ms since the epoch. A day starts at its first moment (local
/// midnight), and a fraction is that share of the day as long as it lasts, so that half a day
/// lies midway between two midnights also across a change of the clocks.
double localMs(double serial);
/// The same in a given time zone.
double zoneMs(double serial, const QTimeZone& zone);

/// A value as a label writes it in `locale`: whole numbers (and anything from a million up)
/// without decimals or exponent, others with up to six significant digits.
QString chartLabel(double value, const QLocale& locale);

/// The span of what a chart shows: the days (X) of its values, drawn or left out, and the values
/// (Y) drawn, with the least of them above zero (where a log axis starts).
struct PlotExtent {
    bool anyX = false, anyY = false;
    double xMin = std::numeric_limits<double>::max(), xMax = std::numeric_limits<double>::lowest();
    double yMin = std::numeric_limits<double>::max(), yMax = std::numeric_limits<double>::lowest();
    double minPositive = std::numeric_limits<double>::max();

    /// Takes in the days from `lo` to `hi`.
    void addDays(double lo, double hi);
    /// Takes in a value drawn.
    void addValue(double y);
};

/// Puts points in day (X) order; points of the same day keep their order.
void sortByDay(QList<QPointF>& points);

/// Leaves out the points a log axis has no place for (at or below zero) and returns where each
/// run of kept points after the first starts: a line breaks there.
std::vector<qsizetype> keepPositive(QList<QPointF>& points);

}  // namespace morvane
