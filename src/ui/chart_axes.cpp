/*
 * Fits the charts' value axes: linear axes start at or below 0 and take a nice range, log axes run
 * from a power of ten to a power of ten above the data, with headroom.
 */
#include "chart_axes.h"

#include <QLogValueAxis>
#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace morvane {

void fitLinearAxis(QValueAxis* axis, bool anyValue, double yMin, double yMax) {
    const double lo = anyValue ? std::min(0.0, yMin) : 0.0;
    double hi = anyValue ? std::max(0.0, yMax) : 1.0;
    if (hi <= lo) hi = lo + 1;
    axis->setRange(lo, hi);
    axis->applyNiceNumbers();
    const double tick = (axis->max() - axis->min()) / std::max(1, axis->tickCount() - 1);
    // A tick step of 0.25 gives floor(-0.60) = -1, so one decimal; a step of 20 gives none.
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(tick))));
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

void fitPlotAxis(QValueAxis* axis, bool anyValue, double yMin, double yMax) {
    const double span = std::max(0.0, yMax) - std::min(0.0, yMin);
    // Headroom is added only when some value lies above zero.
    fitLinearAxis(axis, anyValue, yMin, anyValue && yMax > 0 ? yMax + kPlotHeadroom * span : yMax);
}

double logAxisFloor(bool anyPositive, double minPositive) {
    // A least positive value of 0.03 gives floor(-1.52) = -2, so the axis starts at 0.01.
    return anyPositive ? std::pow(10.0, std::floor(std::log10(minPositive))) : 1.0;
}

void fitLogAxis(QLogValueAxis* axis, double floor, bool anyPositive, double yMax) {
    double hi = floor * 10;
    if (anyPositive) {
        // With floor 1 and yMax 500: top 2.70, decades 2.70, ceil(2.70 + 0.22) = 3, so the axis
        // ends at 1000.
        const double top = std::log10(yMax), decades = std::max(1.0, top - std::log10(floor));
        hi = std::max(hi, std::pow(10.0, std::ceil(top + kPlotHeadroom * decades)));
    }
    axis->setLabelFormat(floor >= 1 ? QStringLiteral("%.0f") : QStringLiteral("%g"));
    axis->setRange(floor, hi);
}

}  // namespace morvane
