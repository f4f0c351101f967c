#include "engine/core/Random.h"

#include <cmath>

namespace th {

float Random::Value() {
    return static_cast<float>(engine_() >> 8) / static_cast<float>((1u << 24) - 1);
}

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    uint32_t span = static_cast<uint32_t>(maxExclusive - min);
    return min + static_cast<int>(engine_() % span);
}

glm::vec3 Random::OnUnitSphere() {
    float z = Range(-1.0f, 1.0f);
    float angle = Range(0.0f, 6.2831853f);
    float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return {r * std::cos(angle), r * std::sin(angle), z};
}

}  // namespace th
