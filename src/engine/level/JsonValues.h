#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <nlohmann/json.hpp>

namespace th {

// Conversions from the JSON values of level data to field values. Each returns an empty string
// on success, else what is wrong ("expected 3 numbers, got an array of 2") and leaves the value.
std::string ReadJson(const nlohmann::json& j, bool& value);
std::string ReadJson(const nlohmann::json& j, int& value);
std::string ReadJson(const nlohmann::json& j, float& value);
std::string ReadJson(const nlohmann::json& j, std::string& value);
std::string ReadJson(const nlohmann::json& j, glm::vec2& value);
std::string ReadJson(const nlohmann::json& j, glm::vec3& value);
// Four numbers, or a colour written "#rrggbb" / "#rrggbbaa".
std::string ReadJson(const nlohmann::json& j, glm::vec4& value);
// Euler angles in degrees [x, y, z] (applied z, then x, then y), or a quaternion [x, y, z, w].
std::string ReadJson(const nlohmann::json& j, glm::quat& value);

// The rotation of Euler angles in degrees, in the order Entity::Rotate uses.
glm::quat EulerDegreesToQuat(const glm::vec3& degrees);

// JSON of field values as dumps write them: floats in their shortest exact form (0.1, not
// 0.100000001), non-finite floats as null, vectors and quaternions as arrays.
nlohmann::json FloatJson(float value);
nlohmann::json VecJson(const float* values, int count);

// Short description of a value for messages: "got \"abc\"", "got an array of 2", "got an object".
std::string DescribeJson(const nlohmann::json& j);
// Names longer than this get no suggestion.
inline constexpr size_t kMaxSuggestedNameLength = 100;
// " (did you mean \"X\"?)" for the closest candidate when it is close enough, else "".
std::string DidYouMean(std::string_view word, const std::vector<std::string>& candidates);

}  // namespace th
