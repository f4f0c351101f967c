#pragma once
#include <string>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace th {

// A float in its default text form: the shortest digits that read back the same value, a whole
// number without decimals (10 → "10", 0.5 → "0.5").
std::string FormatFloat(float value);
// "(x, y, z)" with two decimals, as debug lines print vectors.
std::string FormatVec3(const glm::vec3& v);

}  // namespace th
