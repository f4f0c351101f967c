/*
 * Checks how wood raises the tower of a build site and how neighbouring sites get a ghost wall
 * between them. Tests create sites with AddSite, join them with Link and then call Adopt, which
 * puts them in the scene and runs a frame. AddWood starts the construction as soon as the
 * requirement is met, and the rise then plays out over scene time. When a tower stands, its site
 * lays a wall to a neighbour whose construction has at least begun, so the timing between two
 * sites decides how many walls appear.
 */
#include <gtest/gtest.h>

#include "defence/GhostWall.h"
#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "engine/physics/SphereCollider.h"
#include "support/GameScene.h"

namespace {

// A game scene with a wall template and a chain of sites built in code, towers buried 5 units
// below their sites.
class SiteTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            // The template carries only a ghost mesh and a label. The label starts hidden, so that
            // a wall test can see it being switched on.
            th::Entity* wall = scene.CreateTemplateEntity("Wall");
            auto* ghost = wall->AddComponent<th::GhostWall>();
            ghost->GhostMesh = scene.CreateTemplateEntity("GhostMesh", wall);
            th::Entity* label = scene.CreateTemplateEntity("ResText", wall);
            ghost->ResText = label->AddComponent<th::WorldLabel>();
            label->SetActive(false);
            p.manager->ShadowWallTemplate = wall;
        });
    }

    // Builds the site as a template entity and queues its root. It takes no part in the scene
    // until Adopt, so links and field changes can be made first.
    th::TowerBuildSite* AddSite(const char* name, glm::vec3 position) {
        th::Entity* root = scene.CreateTemplateEntity(name);
        root->SetLocalPosition(position);
        root->SetLayer(7);
        root->AddComponent<th::SphereCollider>()->isTrigger = true;
        auto* site = root->AddComponent<th::TowerBuildSite>();
        site->mySite = scene.CreateTemplateEntity("Ground", root);
        th::Entity* tower = scene.CreateTemplateEntity("Tower", root);
        tower->SetLocalPosition({0, -5, 0});
        auto* towerComponent = tower->AddComponent<th::Tower>();
        th::Entity* radar = scene.CreateTemplateEntity("Radar", tower);
        radar->SetActive(false);
        towerComponent->MyAimRadar = radar;
        site->myTower = tower;
        th::Entity* fx = scene.CreateTemplateEntity("BuildFX", root);
        fx->SetActive(false);
        site->myBuildFX = fx;
        site->myBuildText = scene.CreateTemplateEntity("Label", root)->AddComponent<th::WorldLabel>();
        site->myBuildTextShadow = scene.CreateTemplateEntity("Shadow", root)->AddComponent<th::WorldLabel>();
        sites.push_back(root);
        return site;
    }

    // Sets both directions, since either site may be the one that finishes last and has to find
    // its neighbour.
    void Link(th::TowerBuildSite* prev, th::TowerBuildSite* next) {
        prev->myConnectedSiteNext = next;
        next->myConnectedSitePrev = prev;
    }

    // Call it after all sites are added and linked, because the frame it runs sets them up.
    // Clearing the list keeps a later call from adopting the same roots twice.
    void Adopt() {
        for (th::Entity* root : sites) scene.AdoptAsRoot(root);
        sites.clear();
        scene.Frame(1.0f / 60);
    }

    std::vector<th::GhostWall*> Walls() {
        std::vector<th::GhostWall*> walls;
        scene.FindComponents(walls);
        return walls;
    }

    // Seconds from the start of a construction until the tower stands, with a frame to spare.
    double RiseTime() const { return parts.settings->TowerMoveTime + 0.05; }

    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    std::vector<th::Entity*> sites;
};

TEST_F(SiteTest, TheLabelShowsWholeWoodAgainstTheRequirement) {
    th::TowerBuildSite* site = AddSite("Site", {0, 0, 0});
    Adopt();
    EXPECT_EQ(site->myBuildText->text, "0 / 300");
    // The fraction is dropped, not rounded: 297.6 shows as 297, so the label doesn't promise wood
    // that isn't there yet.
    site->myWood = 297.6f;
    scene.Frame(1.0f / 60);
    EXPECT_EQ(site->myBuildText->text, "297 / 300");
    EXPECT_EQ(site->myBuildTextShadow->text, "297 / 300");
}

TEST_F(SiteTest, WoodReachingTheRequirementExactlyRaisesTheTowerAndSwitchesItOn) {
    th::TowerBuildSite* site = AddSite("Site", {0, 0, 0});
    Adopt();
    // 299 is one short, and the next unit makes exactly 300, so reaching the requirement is enough
    // without exceeding it.
    site->AddWood(299);
    EXPECT_FALSE(site->towerBuilt);
    site->AddWood(1);
    EXPECT_TRUE(site->towerBuilt);
    EXPECT_TRUE(site->myBuildFX->ActiveSelf());
    EXPECT_FALSE(site->myBuildText->GetEntity().ActiveSelf());

    // By now the tower has moved from 5 units below the site to local height 0. The radar is on,
    // the effect is off, and the site's trigger no longer reacts.
    test::RunFor(scene, RiseTime());
    auto* tower = site->myTower->GetComponent<th::Tower>();
    EXPECT_TRUE(site->towerActive);
    EXPECT_TRUE(tower->WasBuild);
    EXPECT_TRUE(tower->IsActive);
    EXPECT_TRUE(tower->MyAimRadar->ActiveSelf());
    EXPECT_NEAR(site->myTower->LocalPosition().y, 0, 1e-4);
    EXPECT_FALSE(site->myBuildFX->ActiveSelf());
    EXPECT_FALSE(site->GetEntity().GetComponent<th::SphereCollider>()->IsEnabled());

    // The ground piece waits for SiteDelay and then sinks for SiteMoveTime, so it is checked only
    // after both have passed.
    test::RunFor(scene, parts.settings->SiteDelay + parts.settings->SiteMoveTime);
    EXPECT_NEAR(site->mySite->LocalPosition().y, -15, 1e-3);
    // Sunk out of sight, the ground piece is no longer drawn.
    EXPECT_FALSE(site->mySite->ActiveSelf());
}

TEST_F(SiteTest, ExcessWoodStaysInTheSite) {
    th::TowerBuildSite* site = AddSite("Site", {0, 0, 0});
    Adopt();
    // The 20 above the requirement are neither cut off nor handed back.
    site->AddWood(320);
    EXPECT_FLOAT_EQ(site->myWood, 320);
    EXPECT_TRUE(site->towerBuilt);
}

TEST_F(SiteTest, TwoNeighboursMakeOneWallCentredBetweenTheTowersFacingTheLastSite) {
    th::TowerBuildSite* a = AddSite("A", {0, 0, 0});
    th::TowerBuildSite* b = AddSite("B", {6, 0, 0});
    Link(a, b);
    Adopt();
    // A finishes while B has no construction under way, so no wall is laid yet. It appears when B
    // finishes and finds A standing.
    a->AddWood(300);
    test::RunFor(scene, RiseTime());
    EXPECT_TRUE(Walls().empty());
    b->AddWood(300);
    test::RunFor(scene, RiseTime() + 1.0);  // and the 1 s stretch

    auto walls = Walls();
    ASSERT_EQ(walls.size(), 1u);
    th::GhostWall* wall = walls[0];
    th::Entity& root = wall->GetEntity();
    // With towers at x = 0 and x = 6 the middle is 3. myLength holds half the gap, 3, while the
    // ghost mesh is stretched to the full 6. Despite its name, myDir holds a position, that of the
    // neighbour's tower.
    EXPECT_NEAR(glm::distance(root.Position(), glm::vec3(3, 0, 0)), 0, 1e-3);
    EXPECT_NEAR(glm::dot(root.Forward(), glm::vec3(1, 0, 0)), 1, 1e-4) << "faces the creating site B";
    EXPECT_FLOAT_EQ(wall->myLength, 3);
    EXPECT_NEAR(glm::distance(wall->myDir, glm::vec3(0, 0, 0)), 0, 1e-4) << "the neighbour's tower";
    EXPECT_NEAR(wall->GhostMesh->LocalScale().z, 6, 1e-3);
    EXPECT_TRUE(wall->ResText->GetEntity().ActiveSelf());
    EXPECT_TRUE(a->ShadowWallCreated);
    EXPECT_TRUE(b->ShadowWallCreated);
}

TEST_F(SiteTest, BetweenTwoBuiltNeighboursOnlyTheNextOneGetsAWall) {
    th::TowerBuildSite* a = AddSite("A", {0, 0, 0});
    th::TowerBuildSite* b = AddSite("B", {6, 0, 0});
    th::TowerBuildSite* c = AddSite("C", {12, 0, 0});
    Link(a, b);
    Link(b, c);
    Adopt();
    a->AddWood(300);
    // A and C are not linked to each other and B is untouched, so neither lays a wall. When B
    // finishes, both its neighbours stand, and the next one is chosen: the wall's middle is 9,
    // between 6 and 12, and not 3.
    c->AddWood(300);
    test::RunFor(scene, RiseTime());
    b->AddWood(300);
    test::RunFor(scene, RiseTime());
    auto walls = Walls();
    ASSERT_EQ(walls.size(), 1u);
    EXPECT_NEAR(glm::distance(walls[0]->GetEntity().Position(), glm::vec3(9, 0, 0)), 0, 1e-3);
}

TEST_F(SiteTest, OverlappingConstructionsMakeTwoWallsInOneGap) {
    th::TowerBuildSite* a = AddSite("A", {0, 0, 0});
    th::TowerBuildSite* b = AddSite("B", {6, 0, 0});
    Link(a, b);
    Adopt();
    // A finishes while B is under construction and lays the first wall; B finishes with A standing
    // and lays the second. This needs a TowerMoveTime longer than the 1 s between the two starts.
    a->AddWood(300);
    test::RunFor(scene, 1.0);
    b->AddWood(300);  // A's tower is still rising
    test::RunFor(scene, RiseTime());
    EXPECT_EQ(Walls().size(), 2u);
}

// The wall laid while the neighbour's tower is still below ground goes to where that tower
// will stand: level, on the ground, spanning the full gap.
TEST_F(SiteTest, AWallToARisingTowerLiesLevelBetweenTheStandingTowers) {
    th::TowerBuildSite* a = AddSite("A", {0, 0, 0});
    th::TowerBuildSite* b = AddSite("B", {6, 0, 0});
    Link(a, b);
    Adopt();
    a->AddWood(300);
    test::RunFor(scene, 1.0);
    b->AddWood(300);
    test::RunFor(scene, parts.settings->TowerMoveTime - 1.0 + 0.05);  // A stands, B is still rising
    // These two checks confirm the timing the test depends on. A began 1 s before B, so at this
    // point A has just finished and B has nearly a second left to rise.
    ASSERT_TRUE(a->towerActive);
    ASSERT_LT(b->myTower->Position().y, -1);
    auto walls = Walls();
    ASSERT_EQ(walls.size(), 1u);
    th::GhostWall* wall = walls[0];
    EXPECT_NEAR(glm::distance(wall->GetEntity().Position(), glm::vec3(3, 0, 0)), 0, 1e-3);
    EXPECT_NEAR(wall->GetEntity().Forward().y, 0, 1e-5) << "not tilted";
    EXPECT_FLOAT_EQ(wall->myLength, 3);
    // B's position is taken at ground height, where its tower will end up. Using its current
    // height, below -1, would tilt the wall and pull its middle underground.
    EXPECT_NEAR(glm::distance(wall->myDir, glm::vec3(6, 0, 0)), 0, 1e-4);
}

TEST_F(SiteTest, CheatModeRaisesEveryWaitingSiteInTheNextFrame) {
    th::TowerBuildSite* a = AddSite("A", {0, 0, 0});
    // Not linked to A, so no wall can come into play.
    th::TowerBuildSite* b = AddSite("B", {20, 0, 0});
    Adopt();
    a->AddWood(300);
    // Switched on after A has started with wood of its own. B then starts without any, its wood
    // staying at 0, and A's running construction still completes.
    parts.settings->CheatMode = true;
    scene.Frame(1.0f / 60);
    EXPECT_TRUE(b->towerBuilt);
    EXPECT_FLOAT_EQ(b->myWood, 0);
    test::RunFor(scene, RiseTime());
    EXPECT_TRUE(a->towerActive);
    EXPECT_TRUE(b->towerActive);
}

}  // namespace
