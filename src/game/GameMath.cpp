/*
 * Turns direction vectors by bounded steps and builds facing rotations. Both turning functions
 * measure the angle still to go, limit it to the step and apply the rest, so repeated calls land
 * on the target without passing it; one turns about a 3D axis, the other changes a heading in the
 * xz plane. The vectors to turn or face are tested against kEpsilon first, because a shorter one
 * has no usable direction.
 */
#include "game/GameMath.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>

namespace th {

namespace {
constexpr float kEpsilon = 1e-6f;

float MoveLength(float from, float to, float maxDelta) {
    float delta = to - from;
    return delta > 0 ? from + std::min(delta, maxDelta) : from - std::min(-delta, maxDelta);
}

glm::vec3 MoveTowards(const glm::vec3& current, const glm::vec3& target, float maxDelta) {
    glm::vec3 gap = target - current;
    float distance = glm::length(gap);
    // Returning target itself ends the approach exactly on it, with no rounding left over.
    if (distance <= maxDelta || distance < kEpsilon) return target;
    return current + gap / distance * maxDelta;
}

glm::vec3 AnyPerpendicular(const glm::vec3& v) {
    // Needs a unit v. The helper must not lie along v, or the cross product vanishes: once x
    // reaches 0.9, y is at most about 0.44, so the y axis is far enough away.
    glm::vec3 other = std::fabs(v.x) < 0.9f ? glm::vec3(1, 0, 0) : glm::vec3(0, 1, 0);
    return glm::normalize(glm::cross(v, other));
}
}  // namespace

glm::vec3 RotateTowards(const glm::vec3& current, const glm::vec3& target, float maxRadians, float maxLengthDelta) {
    float currentLength = glm::length(current);
    float targetLength = glm::length(target);
    if (currentLength < kEpsilon || targetLength < kEpsilon) return MoveTowards(current, target, maxLengthDelta);

    glm::vec3 from = current / currentLength;
    glm::vec3 to = target / targetLength;
    // Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN.
    float cosine = std::clamp(glm::dot(from, to), -1.0f, 1.0f);
    float length = MoveLength(currentLength, targetLength, maxLengthDelta);
    // Nearly parallel directions have a cross product close to zero and so no axis to turn about;
    // only the length changes.
    if (cosine > 1 - kEpsilon) return from * length;

    glm::vec3 axis = cosine < -1 + kEpsilon ? AnyPerpendicular(from) : glm::normalize(glm::cross(from, to));
    float angle = std::min(maxRadians, std::acos(cosine));
    return glm::angleAxis(angle, axis) * from * length;
}

glm::vec3 TurnTowardsFlat(const glm::vec3& current, const glm::vec3& target, float maxRadians) {
    glm::vec2 from(current.x, current.z), to(target.x, target.z);
    if (glm::length(from) < kEpsilon || glm::length(to) < kEpsilon) return current;
    // Angles measured from +z toward +x, as the level's headings are.
    float heading = std::atan2(from.x, from.y);
    // The remainder wraps the gap into half a turn either way, so the turn takes the short side:
    // from 170 to -170 degrees the raw gap of -340 becomes 20.
    float gap = std::remainder(std::atan2(to.x, to.y) - heading, 2 * glm::pi<float>());
    heading += std::clamp(gap, -maxRadians, maxRadians);
    return {std::sin(heading), 0, std::cos(heading)};
}

glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up) {
    float length = glm::length(forward);
    if (length < kEpsilon) return glm::quat(1, 0, 0, 0);
    glm::vec3 f = forward / length;
    glm::vec3 u = glm::normalize(up);
    if (std::fabs(glm::dot(f, u)) > 1 - kEpsilon) u = AnyPerpendicular(f);
    return glm::quatLookAtLH(f, u);
}

}  // namespace th
