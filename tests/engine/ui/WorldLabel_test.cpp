#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "engine/ui/WorldLabel.h"

namespace th {
namespace {

void ExpectNear(glm::vec3 a, glm::vec3 b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

struct WorldLabelTest : testing::Test {
    Scene scene;
    Camera* camera = nullptr;
    WorldLabel* label = nullptr;

    void SetUp() override {
        camera = scene.CreateEntity("Camera")->AddComponent<Camera>();
        camera->GetEntity().SetPosition({4, 10, -12});
        camera->GetEntity().LookAt({0, 0, 0});
        label = scene.CreateEntity("RespawnText")->AddComponent<WorldLabel>();
    }
};

TEST_F(WorldLabelTest, AFacingLabelLiesInTheCameraPlane) {
    label->GetEntity().SetLocalScale({2, 2, 2});
    label->GetEntity().Rotate({0, 70, 0});  // its own turn does not matter
    WorldLabel::Axes axes = label->TextAxes(camera);
    ExpectNear(axes.right, camera->GetEntity().Right() * 2.0f);
    ExpectNear(axes.up, camera->GetEntity().Up() * 2.0f);
}

TEST_F(WorldLabelTest, ALabelTurnedToTheCameraReadsLeftToRightWithoutFacing) {
    label->faceCamera = false;
    // What a billboard does: forward axis at the camera, world up as up.
    label->GetEntity().LookAt(camera->GetEntity().Position());
    WorldLabel::Axes axes = label->TextAxes(camera);
    glm::vec3 right = camera->GetEntity().Right();
    EXPECT_GT(glm::dot(axes.right, right), 0.99f);
    // Seen from the camera, the text's right runs to the right of the screen.
    glm::vec3 a = camera->WorldToViewportPoint(label->GetEntity().Position());
    glm::vec3 b = camera->WorldToViewportPoint(label->GetEntity().Position() + axes.right);
    EXPECT_GT(b.x, a.x);
}

}  // namespace
}  // namespace th
