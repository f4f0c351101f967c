#include "engine/level/StateDump.h"
#include "engine/nav/NavFixture.h"

namespace th::test {
namespace {

// Whether the mesh has a point within 0.1 m of the given one.
bool OnMesh(NavMesh& nav, glm::vec3 p) {
    glm::vec3 found;
    return nav.SamplePosition(p, 0.1f, &found);
}

TEST_F(NavTest, AnObstacleCarvesWhileEnabledAndActiveAndFollowsItsEntity) {
    Build();
    NavMeshObstacle* o = Obstacle({0, 1, -5}, {2, 2, 2});
    ASSERT_TRUE(OnMesh(nav, {0, 0, -5}));
    for (int round = 0; round < 2; ++round) {  // switched off and on again, it carves again
        scene.Frame(kFrame);
        EXPECT_EQ(o->State(), NavObstacleState::Carved);
        EXPECT_FALSE(OnMesh(nav, {0, 0, -5}));
        EXPECT_FALSE(OnMesh(nav, {1.3f, 0, -5}));  // widened by the agent radius
        o->SetEnabled(false);
        scene.Frame(kFrame);
        EXPECT_EQ(o->State(), NavObstacleState::Off);
        EXPECT_TRUE(OnMesh(nav, {0, 0, -5}));
        o->SetEnabled(true);
    }
    o->GetEntity().SetActive(false);
    scene.Frame(kFrame);
    EXPECT_TRUE(OnMesh(nav, {0, 0, -5}));
    o->GetEntity().SetActive(true);
    // Moved and turned a quarter round, a long thin box lies across x instead of z.
    o->size = {0.4f, 2, 6};
    o->GetEntity().SetPosition({0, 1, -6});
    o->GetEntity().SetRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    scene.Frame(kFrame);
    EXPECT_TRUE(OnMesh(nav, {0, 0, -5}));
    EXPECT_FALSE(OnMesh(nav, {2.5f, 0, -6}));
    EXPECT_TRUE(OnMesh(nav, {0, 0, -8}));
    EXPECT_EQ(DumpComponent(*o)["state"], "Carved");
}

TEST_F(NavTest, ObstaclesBeyondTheCapacityWaitAndAreReportedOnce) {
    surface->maxObstacles = 2;
    Build();
    std::vector<NavMeshObstacle*> obstacles;
    for (int i = 0; i < 4; ++i) obstacles.push_back(Obstacle({-8 + 3.0f * i, 1, -6}, {1, 2, 1}));
    scene.Frame(kFrame);
    scene.Frame(kFrame);
    int carved = 0, waiting = 0;
    for (NavMeshObstacle* o : obstacles) {
        carved += o->State() == NavObstacleState::Carved;
        waiting += o->State() == NavObstacleState::Overflow;
    }
    EXPECT_EQ(carved, 2);
    EXPECT_EQ(waiting, 2);
    EXPECT_EQ(WarningsWith("maxObstacles"), 1);
    obstacles[0]->SetEnabled(false);
    obstacles[1]->SetEnabled(false);
    scene.Frame(kFrame);
    scene.Frame(kFrame);
    EXPECT_EQ(obstacles[2]->State(), NavObstacleState::Carved);
    EXPECT_EQ(obstacles[3]->State(), NavObstacleState::Carved);
}

}  // namespace
}  // namespace th::test
