#pragma once

class QLogValueAxis;
class QValueAxis;

namespace morvane {

/// Fits a linear value axis to values from yMin to yMax (0 always included; 0 to 1 when there is
/// no value), with nice ticks and as many decimals in its labels as the tick step needs.
void fitLinearAxis(QValueAxis* axis, bool anyValue, double yMin, double yMax);

/// Room above the highest point, as a share of the value span: the top of a line and the label
/// of the top point stay whole.
inline constexpr double kPlotHeadroom = 0.08;

/// Fits a linear value axis to a plot's values, with room above the highest.
void fitPlotAxis(QValueAxis* axis, bool anyValue, double yMin, double yMax);

/// Where a log axis starts: the power of ten at or below the least value above zero (1 when there
/// is none).
double logAxisFloor(bool anyPositive, double minPositive);

/// Fits a log axis from `floor` to the power of ten above the highest value with room above it
/// (at least a decade), its labels without decimals from 1 up.
void fitLogAxis(QLogValueAxis* axis, double floor, bool anyPositive, double yMax);

}  // namespace morvane
