/*
 * Keeps a list of running shakes and sums them into one offset on the main camera. Start adds an
 * entry with random noise phases; Run ages the entries, drops the finished ones, then samples the
 * rest through CurrentOffset and writes the result, rotated into world axes, to shakeOffset. With
 * no shake left the sum is zero, which brings the camera back to rest.
 */
#include "engine/fx/CameraShake.h"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>

#include "engine/core/Entity.h"
#include "engine/core/Random.h"
#include "engine/graphics/Camera.h"

namespace th {

namespace {

// Smooth 1-D value noise in [-1, 1]: random values at whole numbers, blended with a smoothstep.
float Hash(int i) {
    uint32_t x = static_cast<uint32_t>(i) * 0x9E3779B1u;
    x ^= x >> 15;
    x *= 0x85EBCA77u;
    x ^= x >> 13;
    // The low 24 bits fit a float exactly: 0 maps to -1 and 0xFFFFFF to 1.
    return float(x & 0xFFFFFF) / float(0xFFFFFF) * 2.0f - 1.0f;
}

float Noise(float t) {
    float cell = std::floor(t);
    float f = t - cell;
    // At t = 2.25, f is 0.25 and s about 0.156. The slope of s is zero at both ends, so cells join
    // without a kink.
    float s = f * f * (3 - 2 * f);
    int i = static_cast<int>(cell);
    return Hash(i) + (Hash(i + 1) - Hash(i)) * s;
}

// Full at the start, none at the end, easing in and out.
float Fade(float t) { return 0.5f * (1.0f + std::cos(glm::pi<float>() * std::clamp(t, 0.0f, 1.0f))); }

}  // namespace

void CameraShake::Shake(Scene& scene, float duration, float speed) {
    scene.GetSystem<CameraShake>().Start(scene, duration, speed);
}

void CameraShake::Start(Scene& scene, float duration, float speed, glm::vec3 amplitude) {
    Running shake;
    // The floor keeps elapsed / duration finite when a zero or negative duration is passed.
    shake.duration = std::max(duration, 1e-3f);
    shake.speed = speed;
    shake.amplitude = amplitude;
    Random& random = scene.GetRandom();
    shake.phase = {random.Range(0.0f, 1000.0f), random.Range(0.0f, 1000.0f), random.Range(0.0f, 1000.0f)};
    shakes_.push_back(shake);
}

glm::vec3 CameraShake::CurrentOffset() const {
    glm::vec3 sum{0};
    for (const Running& s : shakes_) {
        float t = s.elapsed * s.speed;
        glm::vec3 noise{Noise(s.phase.x + t), Noise(s.phase.y + t), Noise(s.phase.z + t)};
        sum += noise * s.amplitude * Fade(s.elapsed / s.duration);
    }
    return sum;
}

void CameraShake::Run(Scene& scene, float dt) {
    for (Running& s : shakes_) s.elapsed += dt;
    shakes_.erase(std::remove_if(shakes_.begin(), shakes_.end(),
                                 [](const Running& s) { return s.elapsed >= s.duration; }),
                  shakes_.end());

    Camera* camera = Camera::Main(scene);
    // When the main camera changes, the one written last would otherwise keep its final offset.
    if (Camera* previous = camera_.Get(); previous && previous != camera) *previous->shakeOffset = glm::vec3(0);
    camera_ = camera;
    if (!camera) return;
    // Amplitude is in the camera's own axes: sideways and up on screen.
    *camera->shakeOffset = camera->GetEntity().Rotation() * CurrentOffset();
}

void CameraShake::OnSceneCleared(Scene& scene) {
    shakes_.clear();
    camera_ = nullptr;
}

}  // namespace th
