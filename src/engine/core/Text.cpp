#include "engine/core/Text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace th {

std::string FormatFloat(float value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    if (value == 0) return "0";
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general);
    std::string text(buffer, result.ptr);
    // to_chars may pick exponent form for large whole numbers; print those plainly.
    if (text.find('e') != std::string::npos && std::fabs(value) < 1e15f && value == std::trunc(value)) {
        std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
        text = buffer;
    }
    return text;
}

std::string FormatVec3(const glm::vec3& v) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "(%.2f, %.2f, %.2f)", v.x, v.y, v.z);
    return buffer;
}

}  // namespace th
