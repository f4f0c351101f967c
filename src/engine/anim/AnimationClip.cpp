#include "engine/anim/AnimationClip.h"

#include <algorithm>

namespace th {

float AnimationClip::LocalTime(double t) const {
    if (t <= 0) return 0;
    if (!loop) return static_cast<float>(std::min<double>(t, length));
    return static_cast<float>(std::fmod(t, static_cast<double>(length)));
}

namespace {
glm::vec3 CatmullRom(const glm::vec3& p0, const glm::vec3& p1, const glm::vec3& p2, const glm::vec3& p3,
                     float t0, float t1, float t2, float t3, float u) {
    // Tangents scaled to the actual key spacing, so uneven keys do not overshoot.
    glm::vec3 m1 = (t2 - t0) > 0 ? (p2 - p0) / (t2 - t0) * (t2 - t1) : glm::vec3(0);
    glm::vec3 m2 = (t3 - t1) > 0 ? (p3 - p1) / (t3 - t1) * (t2 - t1) : glm::vec3(0);
    float u2 = u * u, u3 = u2 * u;
    return (2 * u3 - 3 * u2 + 1) * p1 + (u3 - 2 * u2 + u) * m1 + (-2 * u3 + 3 * u2) * p2 + (u3 - u2) * m2;
}
}  // namespace

glm::vec3 AnimationClip::Sample(const std::vector<Keyframe>& keys, float t, Interpolation interpolation) const {
    if (keys.empty()) return glm::vec3(0);
    if (keys.size() == 1 || t <= keys.front().time) return keys.front().value;
    if (t >= keys.back().time) return keys.back().value;
    auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                 [](float time, const Keyframe& k) { return time < k.time; });
    size_t i2 = static_cast<size_t>(next - keys.begin());
    size_t i1 = i2 - 1;
    const Keyframe& k1 = keys[i1];
    const Keyframe& k2 = keys[i2];
    float span = k2.time - k1.time;
    float u = span > 0 ? (t - k1.time) / span : 1.0f;
    if (interpolation == Interpolation::Linear) return glm::mix(k1.value, k2.value, u);

    // Neighbours for the tangents: across the seam of a loop that is keyed at both ends,
    // else the end keys themselves (which flattens the curve there).
    const size_t n = keys.size();
    bool seamless = loop && n > 2 && keys.front().time <= 0 && keys.back().time >= length;
    Keyframe k0 = k1, k3 = k2;
    if (i1 > 0)
        k0 = keys[i1 - 1];
    else if (seamless)
        k0 = {keys[n - 2].time - length, keys[n - 2].value};
    if (i2 + 1 < n)
        k3 = keys[i2 + 1];
    else if (seamless)
        k3 = {keys[1].time + length, keys[1].value};
    return CatmullRom(k0.value, k1.value, k2.value, k3.value, k0.time, k1.time, k2.time, k3.time, u);
}

glm::quat AnimationClip::SampleRotation(const std::vector<Keyframe>& keys, float t,
                                        Interpolation interpolation) const {
    // Same order as Entity::Rotate: z, then x, then y.
    glm::vec3 r = glm::radians(Sample(keys, t, interpolation));
    return glm::angleAxis(r.y, glm::vec3(0, 1, 0)) * glm::angleAxis(r.x, glm::vec3(1, 0, 0)) *
           glm::angleAxis(r.z, glm::vec3(0, 0, 1));
}

}  // namespace th
