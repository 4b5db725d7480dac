#include "chart_axes.h"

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
    const int decimals = std::max(0, -static_cast<int>(std::floor(std::log10(tick))));
    axis->setLabelFormat(QStringLiteral("%.%1f").arg(decimals));
}

}  // namespace morvane
