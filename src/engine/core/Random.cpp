#include "engine/core/Random.h"

#include <algorithm>
#include <cmath>

namespace th {

float Random::Value() {
    return static_cast<float>(engine_() >> 8) / static_cast<float>((1u << 24) - 1);
}

float Random::Range(float min, float max) {
    float value = min + (max - min) * Value();
    // Rounding may step just past an end.
    return std::clamp(value, std::min(min, max), std::max(min, max));
}

int Random::Range(int min, int maxExclusive) {
    if (maxExclusive <= min) return min;
    uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - min);
    return static_cast<int>(min + static_cast<int64_t>(engine_() % span));
}

glm::vec3 Random::OnUnitSphere() {
    float z = Range(-1.0f, 1.0f);
    float angle = Range(0.0f, 6.2831853f);
    float r = std::sqrt(std::fmax(0.0f, 1.0f - z * z));
    return {r * std::cos(angle), r * std::sin(angle), z};
}

uint64_t Random::StateDigest() const {
    std::mt19937 copy = engine_;
    // The next outputs follow from the state one to one over the generator's whole period.
    uint64_t digest = 1469598103934665603ull;
    for (int i = 0; i < 8; ++i) digest = (digest ^ copy()) * 1099511628211ull;
    return digest;
}

}  // namespace th
