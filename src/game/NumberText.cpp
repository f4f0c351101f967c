/*
 * Writes floats as whole numbers: each public function rounds in its own way, and both share one
 * conversion.
 */
#include "game/NumberText.h"

#include <cmath>

#include "engine/core/Text.h"

namespace th {

namespace {
std::string IntegerText(double whole, float original) {
    // Casting a double beyond the range of long long, which ends near 9.22e18, is undefined, so
    // the limit sits a little below it.
    if (!std::isfinite(whole) || std::fabs(whole) >= 9.0e18) return FormatFloat(original);
    return std::to_string(static_cast<long long>(whole));
}
}  // namespace

std::string FormatFloor(float value) { return IntegerText(std::floor(static_cast<double>(value)), value); }

std::string FormatTrunc(float value) { return IntegerText(std::trunc(static_cast<double>(value)), value); }

}  // namespace th
