#pragma once

class QValueAxis;

namespace morvane {

/// Fits a linear value axis to values from yMin to yMax (0 always included; 0 to 1 when there is
/// no value), with nice ticks and as many decimals in its labels as the tick step needs.
void fitLinearAxis(QValueAxis* axis, bool anyValue, double yMin, double yMax);

}  // namespace morvane
