/*
 * Starts camera shakes in a scene and steps it at 60 frames a second, watching the offset the
 * shake system writes to the camera. The static Shake call starts a shake, frames advance it, and
 * ActiveCount tells how many remain. The offset must return to exactly zero once the last one
 * ends, while the camera entity stays where it was put.
 */
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/fx/CameraShake.h"
#include "engine/graphics/Camera.h"

namespace th {
namespace {

struct CameraShakeTest : testing::Test {
    Scene scene{11};
    Camera* camera = nullptr;

    void SetUp() override {
        camera = scene.CreateEntity("Main Camera")->AddComponent<Camera>();
        camera->GetEntity().SetPosition({0, 10, -10});
    }
    // Largest offset length seen over the given seconds.
    float Run(float seconds) {
        float largest = 0;
        // The small slack keeps rounding in t from adding an extra frame at the end.
        for (float t = 0; t < seconds - 1e-5f; t += 1 / 60.0f) {
            scene.Frame(1 / 60.0f);
            largest = std::max(largest, glm::length(*camera->shakeOffset));
        }
        return largest;
    }
};

TEST_F(CameraShakeTest, AShakeFadesToNothingAfterItsDuration) {
    CameraShake::Shake(scene);
    float early = Run(0.3f);
    EXPECT_GT(early, 0.05f);
    EXPECT_LE(early, std::sqrt(2.0f));  // amplitude (1, 1, 0)
    float late = Run(0.6f);
    EXPECT_LT(late, early);
    // 1.05 s have now passed since the shake began.
    Run(0.15f);
    EXPECT_EQ(*camera->shakeOffset, glm::vec3(0));
    EXPECT_EQ(scene.GetSystem<CameraShake>().ActiveCount(), 0u);
    // Only the eye moved: the camera's own placement is untouched.
    EXPECT_EQ(camera->GetEntity().Position(), glm::vec3(0, 10, -10));
}

TEST_F(CameraShakeTest, TheOffsetStaysInTheCameraPlane) {
    camera->GetEntity().LookAt({0, 0, 0});
    CameraShake::Shake(scene, 1, 10);
    for (int i = 0; i < 40; ++i) {
        scene.Frame(1 / 60.0f);
        // A zero dot product with the forward axis means the eye never moves along the view.
        EXPECT_NEAR(glm::dot(*camera->shakeOffset, camera->GetEntity().Forward()), 0, 1e-4f);
    }
}

TEST_F(CameraShakeTest, OverlappingShakesAddAndEachEndsOnItsOwn) {
    CameraShake& shakes = scene.GetSystem<CameraShake>();
    CameraShake::Shake(scene, 1, 10);
    Run(0.5f);
    CameraShake::Shake(scene, 1, 10);
    EXPECT_EQ(shakes.ActiveCount(), 2u);
    // The first shake is now 1.1 s old and over; the second is 0.6 s into its one second.
    Run(0.6f);
    EXPECT_EQ(shakes.ActiveCount(), 1u);
    // The survivor still moves the eye up to 0.9 s of its life.
    EXPECT_GT(Run(0.3f), 0.01f);
    Run(0.2f);
    EXPECT_EQ(shakes.ActiveCount(), 0u);
    EXPECT_EQ(*camera->shakeOffset, glm::vec3(0));
}

TEST_F(CameraShakeTest, ALongerDurationShakesLonger) {
    CameraShake::Shake(scene, 2, 10);
    Run(1.5f);
    EXPECT_EQ(scene.GetSystem<CameraShake>().ActiveCount(), 1u);
    EXPECT_NE(*camera->shakeOffset, glm::vec3(0));
    Run(0.55f);
    EXPECT_EQ(*camera->shakeOffset, glm::vec3(0));
}

TEST_F(CameraShakeTest, WithoutACameraShakingIsHarmless) {
    // With its entity off, the only camera cannot serve as the main one.
    camera->GetEntity().SetActive(false);
    CameraShake::Shake(scene);
    Run(0.2f);
    EXPECT_EQ(*camera->shakeOffset, glm::vec3(0));
}

}  // namespace
}  // namespace th
