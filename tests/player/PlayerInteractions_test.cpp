/*
 * Reports overlaps to the player by hand and checks what a tree and a build site do to the action
 * slot, the wood stock and the floating text. OnTriggerActive may start a tween whose id is kept
 * in gatherID. For a tree, a listener then waits in playerMineCallback until Hit raises the event,
 * while a deposit at the site completes just by running the scene. Tree and site share the one
 * slot and the one stock, so a test sets the stock before it reports an overlap.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "defence/Tower.h"
#include "defence/TowerBuildSite.h"
#include "economy/Resource.h"
#include "economy/ResourceText.h"
#include "engine/core/EventLog.h"
#include "engine/physics/SphereCollider.h"
#include "engine/tween/Tweens.h"
#include "engine/audio/Mixer.h"
#include "game/GameAudio.h"
#include "player/FaceWork.h"
#include "player/PlayerController.h"
#include "player/PlayerMineCallback.h"
#include "support/GameScene.h"

namespace {

using th::PlayerController;

// The game scene with a tree (its trigger on a child, as level data may place it), a build site,
// the floating text and the flying wood templates. Overlaps are handed to the dispatcher
// directly, as PlayerTrigger does once per physics step; the mining hit event is raised by hand.
class InteractionTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            p.settings->SkipLoading = true;
            p.ui->FloatingTextPF = test::BuildFloatingTextTemplate(scene);
            p.manager->woodFlyingTemplate = scene.CreateTemplateEntity("WoodPiece");
        });

        th::Entity* treeRoot = scene.CreateTemplateEntity("Tree");
        treeRoot->SetLocalPosition({10, 0, 0});
        scene.CreateTemplateEntity("Model", treeRoot);
        tree = treeRoot->AddComponent<th::Resource>();
        th::Entity* trunk = scene.CreateTemplateEntity("Trunk", treeRoot);
        // The layer and the trigger sit on the child while Resource sits on the root, so the
        // dispatcher has to get from the collider's entity up to the tree.
        trunk->SetLayer(10);
        treeVolume = trunk->AddComponent<th::SphereCollider>();
        treeVolume->isTrigger = true;
        scene.AdoptAsRoot(treeRoot);

        th::Entity* siteRoot = scene.CreateTemplateEntity("Site");
        siteRoot->SetLocalPosition({-10, 0, 0});
        siteRoot->SetLayer(7);
        siteVolume = siteRoot->AddComponent<th::SphereCollider>();
        siteVolume->isTrigger = true;
        site = siteRoot->AddComponent<th::TowerBuildSite>();
        th::Entity* tower = scene.CreateTemplateEntity("Tower", siteRoot);
        tower->SetLocalPosition({0, -5, 0});
        tower->AddComponent<th::Tower>();
        // Set before the site is adopted into the scene, so the tower is known when the first
        // frames run.
        site->myTower = tower;
        scene.AdoptAsRoot(siteRoot);

        test::RunFor(scene, 2.5);  // started, and the tree has grown in
        player = PlayerController::Instance.Get();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can use
        // player without checking it.
        ASSERT_NE(player, nullptr);
    }

    // gatherID keeps its value after the tween ends, so the id alone does not tell a running
    // action from a finished one.
    bool SlotBusy() { return th::GetTweens(scene).IsTweening(player->gatherID); }
    void Hit() { player->playerMineCallback->Callback(); }
    // Counts the swings that have started but not yet had their hit event.
    size_t Listeners() { return player->playerMineCallback->onCallback->size(); }
    std::vector<std::string> FloatingTexts() { return test::FloatingTexts(scene); }
    // Pieces are looked for among the scene's roots. One that is pending destruction can still be
    // in that list, so it is left out of the count.
    int WoodPieces() {
        int count = 0;
        for (size_t i = 0; i < scene.RootCount(); ++i)
            count += scene.Root(i)->Name() == "WoodPiece" && !scene.Root(i)->IsPendingDestroy();
        return count;
    }

    // Declared before the scene, so it is constructed first and outlives the scene on destruction.
    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    PlayerController* player = nullptr;
    th::Resource* tree = nullptr;
    th::SphereCollider* treeVolume = nullptr;
    th::TowerBuildSite* site = nullptr;
    th::SphereCollider* siteVolume = nullptr;
};

TEST_F(InteractionTest, ASwingHoldsTheSlotAndGathersWhenTheAxeHits) {
    player->OnTriggerActive(*treeVolume);
    EXPECT_TRUE(SlotBusy());
    EXPECT_TRUE(player->isAction);
    EXPECT_FLOAT_EQ(player->timeAction, parts.settings->GatheringRate + 0.2f);
    // Either sign will do: the trigger may still be pending, or the animator may already have
    // entered the state.
    EXPECT_TRUE(player->animator->IsTriggerSet("mining") || player->animator->CurrentStateName() == "mining");
    // The game starts with 0.1 wood, hence 10.1 after one hit of 10 and 20.1 after two.
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 0.1f) << "nothing moves before the hit";

    Hit();
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 10.1f);
    EXPECT_FLOAT_EQ(tree->MyQuantity, 90);
    EXPECT_EQ(FloatingTexts(), std::vector<std::string>{"+10"});
    Hit();  // a second event in the same swing finds no listener
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 10.1f);
}

// With the stick idle the character turns to what it works on, flat, and a running stick wins.
TEST_F(InteractionTest, AnIdleCharacterTurnsTowardWhatItWorksOn) {
    player->GetEntity().AddComponent<th::FaceWork>();
    for (th::Collider* volume : {static_cast<th::Collider*>(treeVolume), static_cast<th::Collider*>(siteVolume)}) {
        th::GameManager::Instance->CurrentWood = 1000;  // enough for the site
        // The tree lies at x 10 and the site at x -10, so the facing left by the first pass cannot
        // satisfy the second.
        player->OnTriggerActive(*volume);
        test::RunFor(scene, 1.0);
        glm::vec3 forward = player->GetEntity().Forward();
        glm::vec3 toTarget = volume->GetEntity().Position() - player->GetEntity().Position();
        // The height is dropped before normalizing, so the expected direction has unit length in
        // the ground plane and can be compared with a flat forward vector.
        toTarget = glm::normalize(glm::vec3(toTarget.x, 0, toTarget.z));
        EXPECT_NEAR(forward.x, toTarget.x, 1e-3f);
        EXPECT_NEAR(forward.z, toTarget.z, 1e-3f);
        EXPECT_NEAR(forward.y, 0, 1e-3f);
        test::RunFor(scene, 3.0);  // the swing or the deposit is over
    }
    // Running during a swing: the stick decides the facing.
    player->OnTriggerActive(*treeVolume);
    // The tree's direction has a large x part, so a facing of z = -1 can only come from the stick.
    scene.GetSystem<th::Input>().SetScriptedJoystick(glm::vec2(0, -1));
    test::RunFor(scene, 1.0);
    EXPECT_NEAR(player->GetEntity().Forward().z, -1, 1e-3f);
}

TEST_F(InteractionTest, AGatheringSwingSoundsAtTheAxesHitAndNotBefore) {
    th::EnableGameAudio(scene, 1);
    th::Mixer& mixer = scene.GetSystem<th::Mixer>();
    // Interleaved stereo, two floats to a frame: Render is asked for size / 2 = 4410 frames.
    std::vector<float> mix(2 * 4410);
    auto loud = [&] {
        mixer.Render(mix.data(), mix.size() / 2);
        float peak = 0;
        for (float s : mix) peak = std::max(peak, std::fabs(s));
        return peak;
    };
    mixer.SetVolumes(0, 1);  // effects only
    player->OnTriggerActive(*treeVolume);
    test::RunFor(scene, 0.3);
    EXPECT_EQ(mixer.ActiveVoices(), 0) << "the swing has not hit yet";
    EXPECT_EQ(loud(), 0.0f);
    Hit();
    EXPECT_EQ(mixer.ActiveVoices(), 1);
    EXPECT_GT(loud(), 0.05f);
}

TEST_F(InteractionTest, StandingByATreeStartsASwingAtMostOncePerGatheringRate) {
    int swings = 0;
    int lastId = -1;
    for (int frame = 0; frame < 150; ++frame) {  // 2.5 s, an overlap report every frame
        player->OnTriggerActive(*treeVolume);
        // A new swing shows as a changed id; -1 stands for none seen yet, so the first one counts
        // too. A fourth swing would be due at 3 s, after the loop has ended.
        if (player->gatherID != lastId) ++swings, lastId = player->gatherID;
        scene.Frame(1.0f / 60);
    }
    EXPECT_EQ(swings, 3);  // at 0, 1 and 2 s
}

TEST_F(InteractionTest, ListenersOfSwingsCutShortGatherTogetherAtTheNextHit) {
    player->animator->SetEnabled(false);  // the swing never reaches its hit frame
    player->OnTriggerActive(*treeVolume);
    // Just past the rate the slot is free again although no hit came, so the next overlap adds a
    // second listener beside the first.
    test::RunFor(scene, parts.settings->GatheringRate + 0.05);
    player->OnTriggerActive(*treeVolume);
    EXPECT_EQ(Listeners(), 2u);
    Hit();
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 20.1f);
    EXPECT_EQ(Listeners(), 0u);
}

TEST_F(InteractionTest, WithAFullBagEveryHitShowsMaxTwiceAndLeavesTheStock) {
    // A full bag: the 10 of a hit find no room, so the tree must keep its 100 as well.
    parts.manager->CurrentWood = 500;
    player->OnTriggerActive(*treeVolume);
    Hit();
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 500);
    EXPECT_FLOAT_EQ(tree->MyQuantity, 100);
    EXPECT_EQ(FloatingTexts(), (std::vector<std::string>{"MAX", "MAX"}));
}

TEST_F(InteractionTest, TheFirstOverlapOfAStepTakesTheSlot) {
    // Enough for the tower, so the site is refused because the tree holds the slot and not for
    // lack of wood.
    parts.manager->CurrentWood = 300;
    player->OnTriggerActive(*treeVolume);
    player->OnTriggerActive(*siteVolume);
    EXPECT_EQ(Listeners(), 1u);
    test::RunFor(scene, 3);
    EXPECT_FALSE(site->towerBuilt);
}

TEST_F(InteractionTest, ADepositPaysTheWholeRequirementAfterBothStagesWithItsFlyingPieces) {
    // The odd half shows that exactly 300 is taken: 300.5 - 300 leaves 0.5.
    parts.manager->CurrentWood = 300.5f;
    player->OnTriggerActive(*siteVolume);
    EXPECT_TRUE(SlotBusy());
    EXPECT_FLOAT_EQ(player->timeAction, parts.settings->TowerBuildRate + 0.2f);

    // Ends 0.02 s into the second stage, when the pieces are in the air but nothing has been paid.
    test::RunFor(scene, parts.settings->TowerBuildRate + 0.02);
    EXPECT_EQ(WoodPieces(), parts.settings->woodsFlyingCount);
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 300.5f) << "the pieces are decoration";
    EXPECT_TRUE(SlotBusy()) << "the second stage holds the slot";

    // With the run above this ends 0.02 s after both stages, so payment, building and the landing
    // of the pieces must all be done.
    test::RunFor(scene, parts.settings->GatheringRate);
    EXPECT_NEAR(parts.manager->CurrentWood, 0.5f, 1e-4);
    EXPECT_TRUE(site->towerBuilt);
    EXPECT_FLOAT_EQ(site->myWood, 300);
    EXPECT_EQ(FloatingTexts(), std::vector<std::string>{"-300"});
    EXPECT_EQ(WoodPieces(), 0) << "every piece has landed and gone";
}

TEST_F(InteractionTest, SitesThatAreBuiltOrTooDearAreLeftAlone) {
    // One short of the 300 the site needs.
    parts.manager->CurrentWood = 299;
    player->OnTriggerActive(*siteVolume);
    EXPECT_FALSE(SlotBusy());

    // Now the wood would suffice, so towerBuilt is what stops the deposit.
    parts.manager->CurrentWood = 300;
    site->towerBuilt = true;
    player->OnTriggerActive(*siteVolume);
    EXPECT_FALSE(SlotBusy());
    EXPECT_TRUE(FloatingTexts().empty());
}

TEST_F(InteractionTest, OtherLayersAndNodelessVolumesAreIgnored) {
    treeVolume->GetEntity().SetLayer(3);
    player->OnTriggerActive(*treeVolume);
    EXPECT_FALSE(SlotBusy());

    th::Entity* bare = scene.CreateEntity("Bare");
    // Layer 10 is the layer of the tree that works, so this volume is turned down for having no
    // Resource.
    bare->SetLayer(10);
    auto* volume = bare->AddComponent<th::SphereCollider>();
    player->OnTriggerActive(*volume);
    EXPECT_FALSE(SlotBusy());
}

}  // namespace
