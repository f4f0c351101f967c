#pragma once
#include <cstdint>
#include <random>

#include <glm/vec3.hpp>

namespace th {

// The one seeded random generator of a run; the same seed gives the same sequence.
class Random {
public:
    explicit Random(uint64_t seed = 1) : engine_(static_cast<uint32_t>(seed ^ (seed >> 32))) {}
    void Seed(uint64_t seed) { engine_.seed(static_cast<uint32_t>(seed ^ (seed >> 32))); }

    // Uniform float in [0, 1], both ends included.
    float Value();
    // Uniform float in [min, max], both ends included.
    float Range(float min, float max);
    // Uniform integer in [min, maxExclusive); min when the range is empty.
    int Range(int min, int maxExclusive);
    // Uniformly distributed point on the unit sphere.
    glm::vec3 OnUnitSphere();
    // A digest of the generator's whole state: two generators that will draw the same numbers
    // have the same digest.
    uint64_t StateDigest() const;

private:
    std::mt19937 engine_;
};

}  // namespace th
