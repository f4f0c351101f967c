/*
 * Checks, in a scene with one camera and one label, that a frame turns a Billboard towards the
 * camera wherever the camera stands around it.
 */
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "hud/Billboard.h"

namespace {

TEST(Billboard, TurnsItsForwardAxisAtTheCameraFromEverySide) {
    th::Scene scene;
    th::Entity* camera = scene.CreateEntity("Main Camera");
    camera->AddComponent<th::Camera>();
    th::Entity* label = scene.CreateEntity("Label");
    label->SetPosition({3, 2, 5});
    label->AddComponent<th::Billboard>();
    const glm::vec3 sides[] = {{0, 10, 20}, {0, 10, -20}, {-20, 10, 0}, {20, 10, 0}};
    for (glm::vec3 offset : sides) {
        camera->SetPosition(label->Position() + offset);
        scene.Frame(1.0f / 60);
        EXPECT_GT(glm::dot(label->Forward(), glm::normalize(offset)), 0.9999f) << offset.x << "," << offset.z;
        // The camera is 10 up and 20 away, a tilt of about 27 degrees, so an unrolled label has an
        // up.y of about 0.89.
        EXPECT_GT(label->Up().y, 0.8f);  // upright, not rolled
    }
}

}  // namespace
