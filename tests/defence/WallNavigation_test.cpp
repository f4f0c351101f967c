// A wall's navigation obstacle against agents: a standing wall closes its gap, a destroyed one
// opens it again.
#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "defence/GhostWall.h"
#include "engine/nav/NavMesh.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshModifier.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"
#include "engine/physics/BoxCollider.h"
#include "support/GameScene.h"
#include "support/WallScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// A 24 × 24 m yard split along z = 0 by a line of blockers with a 6 m gap in the middle, where a
// wall stands between "towers" at x = ±3. With `openEnd` the line stops 3 m short of the east
// edge, leaving a way round. An agent starts south of the gap and is sent north of it.
struct WallYard {
    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    test::WallTemplates templates;
    th::GhostWall* wall = nullptr;
    th::NavMeshAgent* agent = nullptr;

    explicit WallYard(bool openEnd) {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            templates = test::BuildWallTemplates(scene, *p.manager);
            p.playerRoot->SetLocalPosition({-9, 0, -9});  // out of the way
        });
        th::Entity* blockers = scene.CreateEntity("Blockers");
        blockers->AddComponent<th::NavMeshModifier>();
        const float east = openEnd ? 9 : 12;
        Block(blockers, {(-12 - 3) / 2.0f, 1, 0}, {9, 2, 1});
        Block(blockers, {(3 + east) / 2, 1, 0}, {east - 3, 2, 1});
        auto* surface = scene.CreateEntity("Surface")->AddComponent<th::NavMeshSurface>();
        surface->size = {24, 6, 24};
        scene.Frame(kFrame);

        wall = test::PlaceWall(scene, *templates.wall, {-3, 0, 0}, {3, 0, 0});
        scene.Frame(kFrame);  // set up
        for (int i = 0; i < 150; ++i) wall->AddWood();
        EXPECT_TRUE(wall->WasBuild);
        Run(0.2f);
        agent = scene.CreateEntity("Agent")->AddComponent<th::NavMeshAgent>();
        agent->GetEntity().SetPosition({0, 0, -6});
    }
    static void Block(th::Entity* parent, glm::vec3 centre, glm::vec3 size) {
        th::Entity* e = parent->GetScene().CreateEntity("Block", parent);
        e->SetPosition(centre);
        e->AddComponent<th::BoxCollider>()->size = size;
    }
    void Run(float seconds) {
        for (int i = 0, n = static_cast<int>(seconds / kFrame + 0.5f); i < n; ++i) scene.Frame(kFrame);
    }
    // Walks the agent north; the x where it crossed the line z = 0, or NaN if it never did.
    float WalkNorth(float seconds) {
        agent->SetDestination({0, 0, 6});
        float crossedAt = NAN;
        glm::vec3 last = agent->GetEntity().Position();
        for (int i = 0, n = static_cast<int>(seconds / kFrame); i < n; ++i) {
            scene.Frame(kFrame);
            glm::vec3 p = agent->GetEntity().Position();
            if (std::isnan(crossedAt) && last.z < 0 && p.z >= 0) crossedAt = p.x;
            last = p;
        }
        return crossedAt;
    }
    float DistanceToGoal() const { return glm::distance(agent->GetEntity().Position(), glm::vec3(0, 0, 6)); }
};

TEST(WallNavigation, AStandingWallStopsAgentsWithNoWayRound) {
    WallYard yard(false);
    ASSERT_TRUE(yard.wall->obstacle);
    EXPECT_TRUE(yard.wall->obstacle->IsEnabled());
    EXPECT_EQ(yard.wall->obstacle->State(), th::NavObstacleState::Carved);
    EXPECT_FLOAT_EQ(yard.wall->obstacle->size.z, 6) << "spans the gap";
    float crossed = yard.WalkNorth(8);
    EXPECT_TRUE(std::isnan(crossed)) << "crossed at x = " << crossed;
    EXPECT_LT(yard.agent->GetEntity().Position().z, 0);
    EXPECT_GT(yard.DistanceToGoal(), 5);
}

TEST(WallNavigation, AStandingWallSendsAgentsRoundTheEndOfTheLine) {
    WallYard yard(true);
    float crossed = yard.WalkNorth(15);
    EXPECT_GT(crossed, 9) << "round the open end, not through the gap";
    EXPECT_LT(yard.DistanceToGoal(), 0.5f);
}

TEST(WallNavigation, ADestroyedWallLetsAgentsThroughUntilItStandsAgain) {
    WallYard yard(false);
    yard.wall->GetDamage(100);
    yard.scene.Frame(kFrame);
    EXPECT_FALSE(yard.wall->active);
    EXPECT_TRUE(yard.wall->obstacle->IsEnabled()) << "switched off the frame after";
    yard.scene.Frame(kFrame);
    EXPECT_FALSE(yard.wall->obstacle->IsEnabled());

    float crossed = yard.WalkNorth(6);
    EXPECT_LT(std::abs(crossed), 3) << "through the gap";
    EXPECT_LT(yard.DistanceToGoal(), 0.5f);

    // Repaired to full, the wall closes the gap again behind the agent.
    yard.wall->Repair(100);
    yard.Run(0.1f);
    EXPECT_TRUE(yard.wall->obstacle->IsEnabled());
    EXPECT_EQ(yard.wall->obstacle->State(), th::NavObstacleState::Carved);
    yard.agent->SetDestination({0, 0, -6});
    yard.Run(8);
    EXPECT_GT(yard.agent->GetEntity().Position().z, 0);
}

}  // namespace
