#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Ref.h"
#include "engine/core/Scene.h"

namespace th {

class Camera;

// Shakes of the main camera. Each Shake adds one: a smooth noise offset of amplitude (1, 1, 0)
// in the camera's own axes that fades from full to none along an ease-in-out curve over its
// duration (scaled time). Overlapping shakes add. Written every frame into Camera::shakeOffset
// (so it rides on top of the camera's own movement); runs in the Animation slot.
class CameraShake : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Animation;

    // Starts one shake of the main camera: duration in seconds, speed in noise cycles per second.
    static void Shake(Scene& scene, float duration = 1, float speed = 10);

    void Start(Scene& scene, float duration, float speed, glm::vec3 amplitude = {1, 1, 0});
    void Run(Scene& scene, float dt) override;
    void OnSceneCleared(Scene& scene) override;
    // Number of shakes still running.
    size_t ActiveCount() const { return shakes_.size(); }
    // The summed offset of the running shakes, camera axes.
    glm::vec3 CurrentOffset() const;

private:
    struct Running {
        float elapsed = 0;
        float duration = 1;
        float speed = 10;
        glm::vec3 amplitude{1, 1, 0};
        glm::vec3 phase{0};  // noise start, per axis
    };
    std::vector<Running> shakes_;
    Ref<Camera> camera_;  // the camera written last
};

}  // namespace th
