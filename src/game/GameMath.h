#pragma once
#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

namespace th {

// Turns current toward target by at most maxRadians, and moves its length toward target's by
// at most maxLengthDelta (0 keeps current's length). Opposite vectors turn about an axis
// perpendicular to current; a zero vector moves straight toward target.
glm::vec3 RotateTowards(const glm::vec3& current, const glm::vec3& target, float maxRadians, float maxLengthDelta);

// Turns current's horizontal direction toward target's about world up, by at most maxRadians:
// a flat turn whatever the angle, also for exactly opposite directions (which RotateTowards
// would turn about any perpendicular, pitching over). The result is a horizontal unit vector;
// current when either has no horizontal part.
glm::vec3 TurnTowardsFlat(const glm::vec3& current, const glm::vec3& target, float maxRadians);

// The rotation whose forward axis (+z) points along forward with up as the up reference;
// identity for a zero forward, and a turn about up's perpendicular when forward is parallel to up.
glm::quat LookRotation(const glm::vec3& forward, const glm::vec3& up = {0, 1, 0});

}  // namespace th
