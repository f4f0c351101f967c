#include <gtest/gtest.h>

#include <glm/gtc/quaternion.hpp>

#include "hud/TargetIndicator.h"
#include "support/WaveScene.h"

namespace {

using th::TargetIndicator;
constexpr float kFrame = 1.0f / 60;

TEST(Vector3Maxamize, DividesByTheLargestComponentCountingXFromZero) {
    struct Case {
        glm::vec3 in, out;
    };
    const Case cases[] = {
        {{2, 1, 0.1f}, {1, 0.5f, 0.05f}},
        {{-4, 0.5f, 0.1f}, {-8, 1, 0.2f}},
        {{-1, -1, 0.1f}, {-10, -10, 1}},
        {{0.2f, 0.4f, 0.8f}, {0.25f, 0.5f, 1}},
        {{-1, -2, 0}, {-1, -2, 0}},  // nothing above 0: left as it is
    };
    for (const Case& c : cases) {
        glm::vec3 got = TargetIndicator::Vector3Maxamize(c.in);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], c.out[i], 1e-5f) << c.in.x << "," << c.in.y << "," << c.in.z;
    }
}

// A level camera standing still at (0, 10, 0) and looking along +z over a 1080 × 1920 screen,
// the marker template (inactive, with an arrow child) in the HUD, and enemies placed by hand.
class IndicatorTest : public testing::Test {
protected:
    test::TempPrefs prefs;
    th::Scene scene;
    test::WaveScene parts = test::BuildWaveScene(scene);
    TargetIndicator* indicator = nullptr;

    void SetUp() override {
        th::Entity* hud = parts.game.ui->HUDRoot.Get();
        th::Entity* marker = scene.CreateEntity("Marker", hud);
        marker->AddComponent<th::RectTransform>()->sizeDelta = {120, 120};
        th::Entity* arrow = scene.CreateEntity("Arrow", marker);
        arrow->AddComponent<th::RectTransform>();
        marker->SetActive(false);
        indicator = hud->AddComponent<TargetIndicator>();
        indicator->templateIndicator = marker;
        indicator->templateArrow = arrow;
        scene.Frame(kFrame);
        parts.game.follow->isShow = true;  // the camera stays where the test puts it
        parts.game.camera->SetPosition({0, 10, 0});
        parts.game.camera->SetRotation(glm::quat(1, 0, 0, 0));
    }
    void Add(int spawnId, glm::vec3 at) {
        th::Entity* e = scene.CreateEntity("Enemy", parts.enemyRoot);
        e->SetPosition(at);
        auto* controller = e->AddComponent<th::EnemyController>();
        controller->SetEnabled(false);  // stays where it is put, off the ground too
        controller->spawnId = spawnId;
        parts.waves->enemies.push_back(controller);
    }
    th::Entity* Marker(size_t k) { return indicator->indicators[k].Get(); }
    glm::vec2 At(size_t k) { return Marker(k)->GetComponent<th::RectTransform>()->ScreenPosition(); }
    // Where the arrow of marker k points, as a screen direction.
    glm::vec2 Pointing(size_t k) {
        glm::vec3 up = Marker(k)->FindChild("Arrow")->Rotation() * glm::vec3(0, 1, 0);
        return glm::normalize(glm::vec2(up));
    }
};

TEST_F(IndicatorTest, MarkersShowForEnemiesOutOfViewAtTheEdgesAndPointAtThem) {
    struct Case {
        const char* where;
        glm::vec3 enemy;
        bool shown;
        glm::vec2 at;        // expected marker position where a coordinate is known (−1: any)
        glm::vec2 pointing;  // rough direction of the arrow
    };
    const Case cases[] = {
        {"in view", {0, 10, 20}, false, {-1, -1}, {0, 0}},
        {"left", {-100, 10, 20}, true, {100, 960}, {-1, 0}},
        {"right", {100, 10, 20}, true, {980, 960}, {1, 0}},
        {"above", {0, 100, 20}, true, {540, 1820}, {0, 1}},
        {"far up right", {1000, 2000, 20}, true, {980, 1820}, {0.5f, 0.85f}},
        {"behind and left", {-100, 10, -1}, true, {100, -1}, {-1, 0}},
        {"straight behind", {0, 10, -20}, false, {-1, -1}, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        parts.waves->enemies.clear();
        Add(0, c.enemy);
        scene.Frame(kFrame);
        ASSERT_EQ(indicator->indicators.size(), 1u);
        EXPECT_EQ(Marker(0)->ActiveSelf(), c.shown);
        if (!c.shown) continue;
        if (c.at.x >= 0) {
            EXPECT_NEAR(At(0).x, c.at.x, 0.5f);
        }
        if (c.at.y >= 0) {
            EXPECT_NEAR(At(0).y, c.at.y, 0.5f);
        }
        EXPECT_GT(glm::dot(Pointing(0), glm::normalize(c.pointing)), 0.85f);
    }
}

TEST_F(IndicatorTest, ThePoolGrowsToTheSpawnPointsWithEnemiesAndMarkersFollowSpawnOrder) {
    scene.Frame(kFrame);
    EXPECT_TRUE(indicator->indicators.empty());
    Add(0, {-100, 10, 20});
    Add(1, {0, 100, 20});
    Add(2, {100, 10, 20});
    scene.Frame(kFrame);
    ASSERT_EQ(indicator->indicators.size(), 3u);
    th::Entity* first = Marker(0);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_TRUE(Marker(k)->ActiveSelf());
        EXPECT_EQ(Marker(k)->Parent(), indicator->templateIndicator->Parent());
    }
    // The middle spawn point's enemy dies: the third enemy's marker is now index 1, index 2 hides.
    parts.waves->RemoveEnemy(parts.waves->enemies[1].Get());
    scene.Frame(kFrame);
    ASSERT_EQ(indicator->indicators.size(), 3u);
    EXPECT_EQ(Marker(0), first);
    EXPECT_NEAR(At(1).x, 980, 0.5f);
    EXPECT_FALSE(Marker(2)->ActiveSelf());
    // Every enemy gone: every marker hides, none is destroyed.
    parts.waves->StartSpawn();
    scene.Frame(kFrame);
    ASSERT_EQ(indicator->indicators.size(), 3u);
    for (size_t k = 0; k < 3; ++k) EXPECT_FALSE(Marker(k)->ActiveSelf());
}

}  // namespace
