/*
 * Checks the mapping between world, viewport and screen points for a perspective camera, along
 * with its clip planes, shake offset and the choice of main camera. Viewport coordinates run from
 * (0, 0) at the bottom left to (1, 1) at the top right, with depth along the view axis as z;
 * screen points scale x and y by the screen size. The fixture sets a portrait screen first, since
 * the aspect comes from the scene, and expected values are worked out from the field of view.
 * Forward is +z with +x to the right until the entity is turned.
 */
#include <cmath>
#include <string>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"

namespace th {
namespace {

constexpr float kEps = 1e-3f;

void ExpectNear(glm::vec3 actual, glm::vec3 expected, float eps = kEps) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
}

struct CameraTest : testing::Test {
    Scene scene;
    Camera* camera = nullptr;

    void SetUp() override {
        scene.SetScreenSize({1080, 1920});
        camera = scene.CreateEntity("Camera")->AddComponent<Camera>();
    }
    // Half height of the view at depth z, world units.
    float HalfHeightAt(float z) const { return z * std::tan(glm::radians(camera->fieldOfView) * 0.5f); }
};

TEST_F(CameraTest, KnownPointsLandWhereThePerspectiveMapsThem) {
    float h = HalfHeightAt(10);
    // Width follows from height by the aspect, here 0.5625.
    float w = h * 1080.0f / 1920.0f;
    // In the last case the depth doubles, so the half width is 2w; w / 2 is a quarter of that,
    // giving 0.5 + 0.5 * 0.25 = 0.625.
    struct Case {
        glm::vec3 world;
        glm::vec3 viewport;
    } cases[] = {
        {{0, 0, 10}, {0.5f, 0.5f, 10}},
        {{0, h, 10}, {0.5f, 1, 10}},
        {{0, -h, 10}, {0.5f, 0, 10}},
        {{w, 0, 10}, {1, 0.5f, 10}},  // +x is to the right on screen
        {{-w, h, 10}, {0, 1, 10}},    // top-left corner
        {{w / 2, 0, 20}, {0.625f, 0.5f, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "world (" << c.world.x << ", " << c.world.y << ", " << c.world.z << ")");
        ExpectNear(camera->WorldToViewportPoint(c.world), c.viewport);
        // Screen values are in pixels, so the tolerance is half a pixel.
        ExpectNear(camera->WorldToScreenPoint(c.world), {c.viewport.x * 1080, c.viewport.y * 1920, c.viewport.z}, 0.5f);
    }
}

TEST_F(CameraTest, ProjectionFollowsTheCameraPlacement) {
    // Raised and tilted down, as the game's follow camera sits.
    Entity& e = camera->GetEntity();
    e.SetPosition({3, 12, -8});
    e.LookAt({3, 0, 2});
    // The target sits at the centre, at its straight-line distance, the square root of 244 or
    // about 15.6.
    ExpectNear(camera->WorldToViewportPoint({3, 0, 2}), {0.5f, 0.5f, glm::length(glm::vec3(0, -12, 10))});
    // Screen left and right stay left and right after turning the camera around.
    e.SetPosition({0, 0, 0});
    e.LookAt({0, 0, -1});
    // Looking along -z puts world +x on the left.
    EXPECT_LT(camera->WorldToViewportPoint({1, 0, -10}).x, 0.5f);
    EXPECT_GT(camera->WorldToViewportPoint({-1, 0, -10}).x, 0.5f);
}

TEST_F(CameraTest, WorldViewportScreenRoundTripsAtAnyPlacement) {
    Entity& e = camera->GetEntity();
    e.SetPosition({-4, 9, -15});
    e.LookAt({2, 0, 5});
    scene.SetScreenSize({540, 960});
    // All of these lie in front of the camera from this placement.
    const glm::vec3 points[] = {{2, 0, 5}, {0, 0, 0}, {10, 3, 20}, {-6, 1, 2}, {2, 8, -3}};
    for (glm::vec3 p : points) {
        SCOPED_TRACE(testing::Message() << "point (" << p.x << ", " << p.y << ", " << p.z << ")");
        glm::vec3 viewport = camera->WorldToViewportPoint(p);
        glm::vec3 screen = camera->ViewportToScreenPoint(viewport);
        ExpectNear(camera->WorldToScreenPoint(p), screen);
        ExpectNear(camera->ScreenToViewportPoint(screen), viewport);
        ExpectNear(camera->ViewportToWorldPoint(viewport), p, 2e-3f);
        // Depth is the distance along the view axis.
        EXPECT_NEAR(viewport.z, glm::dot(p - e.Position(), e.Forward()), kEps);
    }
}

TEST_F(CameraTest, BelowItsNarrowestAspectTheViewKeepsItsWidthAndGrowsTaller) {
    // About 0.5625; narrower screens get a larger vertical angle instead of a narrower view.
    camera->minAspect = 1080.0f / 1920;
    // The point at the right edge of the view at depth 10, at the narrowest aspect.
    float halfWidth = HalfHeightAt(10) * camera->minAspect;
    // 1080x2340 has aspect 0.46 and 720x2160 has 0.33, both below the minimum, so the point stays
    // at the edge. At 1280x720 the aspect is 1.78, so the same point lands at about 0.66.
    struct Case {
        glm::ivec2 screen;
        float edgeX;  // viewport x of that point
        bool widened;
    } cases[] = {
        {{1080, 1920}, 1, false},
        {{1080, 2340}, 1, true},   // a long phone sees as far to the sides
        {{720, 2160}, 1, true},
        {{1280, 720}, 0.5f + 0.5f * (1080.0f / 1920) / (1280.0f / 720), false},  // wider screens: as before
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.screen.x << "x" << c.screen.y);
        scene.SetScreenSize(c.screen);
        EXPECT_NEAR(camera->WorldToViewportPoint({halfWidth, 0, 10}).x, c.edgeX, kEps);
        float vertical = camera->VerticalFieldOfView(camera->Aspect());
        if (c.widened)
            EXPECT_GT(vertical, camera->fieldOfView);
        else
            EXPECT_FLOAT_EQ(vertical, camera->fieldOfView);
        glm::vec3 corner{0.9f, 0.1f, 7};
        // The round trip holds only if both directions use the same widened angle.
        ExpectNear(camera->WorldToViewportPoint(camera->ViewportToWorldPoint(corner)), corner);
    }
    camera->minAspect = -1;
    std::string error;
    EXPECT_FALSE(camera->Validate(&error));
    // The message must name the field at fault.
    EXPECT_NE(error.find("minAspect"), std::string::npos) << error;
}

TEST_F(CameraTest, PointsBehindTheCameraHaveNegativeDepthAndMirroredAxes) {
    glm::vec3 front = camera->WorldToViewportPoint({2, 1, 10});
    glm::vec3 behind = camera->WorldToViewportPoint({2, 1, -10});
    EXPECT_NEAR(behind.z, -10, kEps);
    // Dividing by a negative depth flips both axes about the centre 0.5, so x becomes 1 - x.
    EXPECT_NEAR(behind.x, 1 - front.x, kEps);
    EXPECT_NEAR(behind.y, 1 - front.y, kEps);
    // This point lies in the camera's own plane, where the perspective divide would be by zero.
    glm::vec3 level = camera->WorldToViewportPoint({2, 1, 0});
    EXPECT_TRUE(std::isfinite(level.x) && std::isfinite(level.y));
}

TEST_F(CameraTest, ShakeOffsetMovesTheEyeButNotTheEntity) {
    camera->GetEntity().SetPosition({0, 5, 0});
    *camera->shakeOffset = {1, 0, 0};
    ExpectNear(camera->EyePosition(), {1, 5, 0});
    ExpectNear(camera->GetEntity().Position(), {0, 5, 0});
    // The world seems to slide left when the eye moves right.
    EXPECT_LT(camera->WorldToViewportPoint({0, 5, 10}).x, 0.5f);
    ExpectNear(camera->WorldToViewportPoint({1, 5, 10}), {0.5f, 0.5f, 10});
}

TEST_F(CameraTest, ProjectionMapsTheClipPlanesToTheDepthRange) {
    // The aspect passed here scales only x, so it does not affect the depths checked below.
    glm::mat4 proj = camera->ProjectionMatrix(0.5f);
    // Projects a point on the view axis and divides by w, giving the -1 to 1 depth range.
    auto ndcDepth = [&](float z) {
        glm::vec4 clip = proj * glm::vec4(0, 0, z, 1);
        return clip.z / clip.w;
    };
    EXPECT_NEAR(ndcDepth(camera->nearClip), -1, kEps);
    EXPECT_NEAR(ndcDepth(camera->farClip), 1, kEps);
}

TEST_F(CameraTest, MainIsTheFirstActiveCameraMarkedMain) {
    Camera* second = scene.CreateEntity("Second")->AddComponent<Camera>();
    Camera* overlay = scene.CreateEntity("Overlay")->AddComponent<Camera>();
    overlay->isMain = false;
    // Both this camera and the second are marked main; the earlier one wins.
    EXPECT_EQ(Camera::Main(scene), camera);
    camera->GetEntity().SetActive(false);
    EXPECT_EQ(Camera::Main(scene), second);
    second->SetEnabled(false);
    // The overlay is still active, but it is not marked main and must not be used as a fallback.
    EXPECT_EQ(Camera::Main(scene), nullptr);
}

}  // namespace
}  // namespace th
