/*
 * Checks how the generator clones the player under its root, hangs the weapon on the mount, points
 * the camera at the clone's feet and copes with an empty setup or a duplicate of itself. Some
 * tests call SpawnPlayer directly and look at the clone before any frame; others run one frame, in
 * which the game manager's start does the spawning. Changes to the setup go through the callback
 * of BuildGameScene, ahead of either way.
 */
#include <gtest/gtest.h>

#include "player/PlayersGenerator.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

void ExpectNear(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class SpawnTest : public testing::Test {
protected:
    test::TempPrefs prefs;
    th::Scene scene;
};

TEST_F(SpawnTest, TheCloneSitsUnderItsRootWithTheTemplatesPlacementRelativeToIt) {
    auto parts = test::BuildGameScene(scene, [](test::GameScene& p) {
        // A quarter turn about y leaves an offset along y as it is, so the clone ends up straight
        // above its root.
        p.playerRoot->SetLocalRotation(glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0)));
    });
    th::Entity* player = parts.generator->SpawnPlayer();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->Parent(), parts.playerRoot);
    ExpectNear(player->LocalPosition(), parts.playerTemplate->LocalPosition());
    // The template's offset (0, 1, 0) is turned with the root and added to its position.
    ExpectNear(player->Position(), glm::vec3(2, 1, 3));
}

TEST_F(SpawnTest, TheWeaponKeepsItsOffsetRelativeToTheMount) {
    auto parts = test::BuildGameScene(scene);
    th::Entity* player = parts.generator->SpawnPlayer();
    th::Entity* mount = player->GetComponent<th::PlayerInfo>()->WeaponGizmo.Get();
    ASSERT_NE(mount, nullptr);
    EXPECT_TRUE(mount->IsDescendantOf(player));
    th::Entity* axe = mount->FindChild("Axe");
    ASSERT_NE(axe, nullptr);
    ExpectNear(axe->LocalPosition(), glm::vec3(0, 0.1f, 0.3f));
    // Nothing turns the mount in this scene, so the world offset equals the local one and a plain
    // sum will do.
    ExpectNear(axe->Position(), mount->Position() + glm::vec3(0, 0.1f, 0.3f));
}

TEST_F(SpawnTest, TheCameraFollowsTheClonesFeet) {
    auto parts = test::BuildGameScene(scene);
    scene.Frame(kFrame);  // the manager's start spawns the player
    ASSERT_EQ(parts.playerRoot->ChildCount(), 1u);
    th::Entity* player = parts.playerRoot->Child(0);
    th::Entity* feet = parts.follow->targetTransform.Get();
    ASSERT_NE(feet, nullptr);
    EXPECT_EQ(feet->Name(), "Feet");
    EXPECT_TRUE(feet->IsDescendantOf(player));
}

TEST_F(SpawnTest, WithoutWeaponsThePlayerStillSpawnsUnarmed) {
    auto parts = test::BuildGameScene(scene, [](test::GameScene& p) { p.generator->Weapons.clear(); });
    th::Entity* player = parts.generator->SpawnPlayer();
    ASSERT_NE(player, nullptr);
    // The mount itself must still be there, as it is dereferenced here; only the axe is missing.
    EXPECT_EQ(player->GetComponent<th::PlayerInfo>()->WeaponGizmo->FindChild("Axe"), nullptr);
}

TEST_F(SpawnTest, WithoutATemplateNothingIsSpawned) {
    auto parts = test::BuildGameScene(scene, [](test::GameScene& p) { p.generator->PlayerPf = nullptr; });
    EXPECT_EQ(parts.generator->SpawnPlayer(), nullptr);
    // The manager's start meets the missing template as well and must still reach play mode.
    scene.Frame(kFrame);
    EXPECT_EQ(parts.manager->_mode, th::GameManager::GameMode::play);
    EXPECT_EQ(parts.playerRoot->ChildCount(), 0u);
}

TEST_F(SpawnTest, TheFirstGeneratorWinsAndADuplicateIsGoneBeforeItsFirstFrame) {
    auto parts = test::BuildGameScene(scene);
    th::Entity* second = scene.CreateTemplateEntity("PlayersGenerator2");
    second->AddComponent<th::PlayersGenerator>();
    // The Ref turns null once its entity is destroyed, so it can be compared after the frame, when
    // the raw pointer would dangle.
    th::Ref<th::Entity> secondRef(second);
    scene.AdoptAsRoot(second);
    EXPECT_EQ(th::PlayersGenerator::Instance.Get(), parts.generator);
    scene.Frame(kFrame);
    EXPECT_EQ(secondRef, nullptr);
    // One child means that the duplicate did not spawn a second player.
    EXPECT_EQ(parts.playerRoot->ChildCount(), 1u);
}

}  // namespace
