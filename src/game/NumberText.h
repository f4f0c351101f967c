#pragma once
#include <string>

namespace th {

// How the game writes numbers on screen: integers as plain decimal digits (a minus sign when
// negative, no grouping). Values too large for an integer, or not numbers, keep the float's own
// text (FormatFloat).

// Rounded down: 10.9 → "10", −0.5 → "-1" (the stock counters).
std::string FormatFloor(float value);
// Cut toward zero: 45.7 → "45", −0.5 → "0" (bars and progress labels).
std::string FormatTrunc(float value);

}  // namespace th
