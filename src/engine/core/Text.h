#pragma once
#include <string>
#include <string_view>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace th {

// A float in its default text form: the shortest digits that read back the same value, a whole
// number without decimals (10 → "10", 0.5 → "0.5").
std::string FormatFloat(float value);
// "(x, y, z)" with two decimals, as debug lines print vectors.
std::string FormatVec3(const glm::vec3& v);

// The text as valid UTF-8: every byte that does not belong to a well-formed sequence (a broken
// file quoted in a message...) becomes U+FFFD. Valid text comes back unchanged.
std::string ValidUtf8(std::string_view text);
bool IsValidUtf8(std::string_view text);

}  // namespace th
