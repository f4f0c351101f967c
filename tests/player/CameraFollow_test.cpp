/*
 * Pins down the arithmetic of the follow camera. A frame moves targetCameraPos toward the target's
 * position plus (0, 15, -5) by the factor min(1, 0.02 × CameraFollowSpeed), and the camera is
 * placed there. The tests build a small scene with FollowFixture, run single frames and compare
 * with the same formula worked by hand; isShow or a null target suspends the movement.
 */
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "game/Settings.h"
#include "player/CameraFollow.h"

namespace {

// A tuning record, a followed entity and the main camera with its follow.
struct FollowFixture {
    th::Scene scene;
    th::Settings* settings = nullptr;
    th::Entity* target = nullptr;
    th::Entity* camera = nullptr;
    th::CameraFollow* follow = nullptr;

    explicit FollowFixture(float followSpeed = 10) {
        th::Entity* s = scene.CreateTemplateEntity("Settings");
        settings = s->AddComponent<th::Settings>();
        // Set before AdoptAsRoot, so the tuned speed is there from the first frame.
        settings->CameraFollowSpeed = followSpeed;
        scene.AdoptAsRoot(s);
        target = scene.CreateEntity("Feet");
        target->SetPosition({4, 0, 10});
        camera = scene.CreateEntity("Main Camera");
        camera->SetRotation(glm::angleAxis(glm::radians(70.0f), glm::vec3(1, 0, 0)));
        camera->AddComponent<th::Camera>();
        follow = camera->AddComponent<th::CameraFollow>();
        follow->targetTransform = target;
    }
};

void ExpectNear(const glm::vec3& a, const glm::vec3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(CameraFollow, TheFirstFrameJumpsAFractionOfTheWayFromTheOriginThenClosesInByTheSameFactor) {
    FollowFixture f;  // t = 0.02 × 10 = 0.2
    // The goal is (4, 15, 5), so the first frame lands on (0.8, 3, 1).
    const glm::vec3 goal = glm::vec3(4, 0, 10) + glm::vec3(0, 15, -5);
    f.scene.Frame(1.0f / 60);
    ExpectNear(f.camera->Position(), goal * 0.2f);
    glm::vec3 expected = goal * 0.2f;
    // After five more frames 0.8^6, about 0.262, of the way is left, so x ends near 4 × 0.738 =
    // 2.95.
    for (int i = 0; i < 5; ++i) {
        f.scene.Frame(1.0f / 60);
        expected += (goal - expected) * 0.2f;
    }
    ExpectNear(f.camera->Position(), expected);
    ExpectNear(f.follow->targetCameraPos, expected);
}

TEST(CameraFollow, TheFactorComesFromTheFixedStepSoTheFrameRateDoesNotChangeIt) {
    FollowFixture slow, fast;
    // One frame of 50 ms and one of about 7 ms must move the camera equally far.
    slow.scene.Frame(1.0f / 20);
    fast.scene.Frame(1.0f / 144);
    ExpectNear(slow.camera->Position(), fast.camera->Position());
}

TEST(CameraFollow, AFactorOfOneOrMoreSnapsToTheGoal) {
    FollowFixture f(100);  // 0.02 × 100 = 2, clamped to 1
    f.scene.Frame(1.0f / 60);
    ExpectNear(f.camera->Position(), glm::vec3(4, 15, 5));
}

TEST(CameraFollow, TheRotationStaysAsAuthored) {
    FollowFixture f;
    glm::quat before = f.camera->Rotation();
    f.scene.Frame(1.0f / 60);
    // Unit quaternions have a dot product of 1 only when they are identical.
    EXPECT_NEAR(glm::dot(before, f.camera->Rotation()), 1.0f, 1e-6f);
}

TEST(CameraFollow, ARevealPausesTheFollowWhichThenGlidesOnFromItsOwnPosition) {
    FollowFixture f(100);
    f.scene.Frame(1.0f / 60);
    f.follow->isShow = true;
    f.camera->SetPosition({-20, 30, -20});  // the reveal flies the camera elsewhere
    f.target->SetPosition({0, 0, 0});
    f.scene.Frame(1.0f / 60);
    ExpectNear(f.camera->Position(), glm::vec3(-20, 30, -20));
    // The follow keeps its own last position, not the one the reveal gave the camera.
    ExpectNear(f.follow->targetCameraPos, glm::vec3(4, 15, 5));

    f.settings->CameraFollowSpeed = 25;  // t = 0.5
    f.follow->isShow = false;
    f.scene.Frame(1.0f / 60);
    // Halfway from (4, 15, 5) to (0, 15, -5) is (2, 15, 0).
    ExpectNear(f.camera->Position(), glm::vec3(4, 15, 5) + (glm::vec3(0, 15, -5) - glm::vec3(4, 15, 5)) * 0.5f);
}

TEST(CameraFollow, WithoutATargetTheCameraStaysPut) {
    FollowFixture f;
    f.follow->targetTransform = nullptr;
    f.camera->SetPosition({1, 2, 3});
    f.scene.Frame(1.0f / 60);
    ExpectNear(f.camera->Position(), glm::vec3(1, 2, 3));
}

}  // namespace
