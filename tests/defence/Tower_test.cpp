/*
 * Checks a single tower's life outside of shooting: set-up, damage, repair, paid upgrades, the
 * model change and where its HUD items sit. A test builds the scene with a level table, adds a
 * tower, lets Adopt run the frame that sets it up, and usually calls Stand so that it counts as
 * built. Damage and repair change the hit points at the call, but the flags, the fire and the HP
 * bar follow in the next frame, so those tests step a frame before they look. Upgrade takes effect
 * within the call, apart from the model change, which tweens over time.
 */
#include <gtest/gtest.h>

#include "engine/graphics/Camera.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"
#include "TowerScene.h"

namespace {

// Has no SetUp of its own because the level table must be in the settings before the tower starts,
// and some tests need a different one.
class TowerTest : public test::TowerSceneTest {};

TEST_F(TowerTest, SetUpClonesItsHudItemsHiddenWithFullHitPointsAndTheFirstCost) {
    BuildScene();
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    EXPECT_EQ(tower->myMaxHP, 100);
    EXPECT_EQ(tower->myCurrentHP, 100);
    ASSERT_TRUE(tower->_hpBar && tower->goldBar && tower->levelText);
    EXPECT_EQ(tower->_hpBar->Parent(), parts.ui->HUDRoot.Get());
    EXPECT_FALSE(tower->_hpBar->ActiveSelf());
    EXPECT_FALSE(tower->goldBar->ActiveSelf());
    EXPECT_FALSE(tower->levelText->GetEntity().ActiveSelf());
    EXPECT_FLOAT_EQ(tower->myHPBarClass->MaxValue, 100);
    // The bar counts towards the next level, so its maximum comes from row 1 (50), not from the
    // row the tower stands on (0).
    EXPECT_FLOAT_EQ(tower->goldBarClass->MaxValue, 50);
    EXPECT_FLOAT_EQ(tower->goldBarClass->CurrentValue, 0);
    // The label shows the level plus one: level 0 reads "Level 1".
    EXPECT_EQ(tower->levelText->text, "Level 1");
    EXPECT_TRUE(tower->upgradable);
}

TEST_F(TowerTest, TheTenthHitOfTenDestroysItAndEveryLaterHitShakesTheCamera) {
    BuildScene();
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    Stand(*tower);
    scene.Frame(kDt);
    EXPECT_FALSE(tower->_hpBar->ActiveSelf()) << "a whole tower hides its HP bar";

    for (int hit = 1; hit <= 9; ++hit) {
        tower->GetDamage(10);
        scene.Frame(kDt);
    }
    // Nine hits of 10 leave 100 - 90 = 10: damaged, yet still active and without a shake.
    EXPECT_EQ(tower->myCurrentHP, 10);
    EXPECT_TRUE(tower->damaged);
    EXPECT_TRUE(tower->active);
    EXPECT_TRUE(tower->_hpBar->ActiveSelf());
    EXPECT_FLOAT_EQ(tower->myHPBarClass->CurrentValue, 10);
    EXPECT_EQ(Shakes(), 0u);

    tower->GetDamage(10);
    EXPECT_EQ(Shakes(), 1u);
    EXPECT_TRUE(tower->active) << "destroyed only in the next frame";
    scene.Frame(kDt);
    EXPECT_FALSE(tower->active);
    EXPECT_TRUE(tower->FireFX->ActiveSelf());

    tower->GetDamage(10);
    // Shakes counts the running ones, so 2 also means that the first is still going one frame
    // later.
    EXPECT_EQ(Shakes(), 2u);
    // GetDamage doesn't stop at zero: 0 - 10 stays at -10 until the next frame raises it to 0.
    EXPECT_EQ(tower->myCurrentHP, -10);
    scene.Frame(kDt);
    EXPECT_EQ(tower->myCurrentHP, 0);
    EXPECT_FLOAT_EQ(tower->myHPBarClass->CurrentValue, 0);
}

TEST_F(TowerTest, RepairsFromZeroLeaveItDestroyedUntilFullAndExcessIsCut) {
    BuildScene();
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    Stand(*tower);
    tower->GetDamage(100);
    scene.Frame(kDt);
    ASSERT_FALSE(tower->active);

    // A frame after each unit gives the tower 99 chances to come back too early; only the
    // hundredth may revive it.
    for (int wood = 1; wood <= 99; ++wood) {
        tower->Repair(1);
        scene.Frame(kDt);
    }
    EXPECT_EQ(tower->myCurrentHP, 99);
    EXPECT_FALSE(tower->active) << "partial repairs leave it destroyed";
    EXPECT_TRUE(tower->FireFX->ActiveSelf());
    EXPECT_TRUE(tower->damaged);

    tower->Repair(1);
    scene.Frame(kDt);
    EXPECT_TRUE(tower->active);
    EXPECT_FALSE(tower->damaged);
    EXPECT_FALSE(tower->FireFX->ActiveSelf());
    EXPECT_FALSE(tower->_hpBar->ActiveSelf());

    // 100 - 5 + 15 would be 110; after the frame it is cut to the maximum of 100.
    tower->GetDamage(5);
    scene.Frame(kDt);
    tower->Repair(15);
    scene.Frame(kDt);
    EXPECT_EQ(tower->myCurrentHP, 100);
}

TEST_F(TowerTest, DevelopmentKeysHealAndHurtBuiltTowers) {
    BuildScene();
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    Stand(*tower);
    // Hurting comes first so that the cap can't hide the healing: 100 - 17 = 83, then 83 + 15 =
    // 98.
    test::PressKey(scene, th::Key::KeypadMinus);
    scene.Frame(kDt);
    EXPECT_EQ(tower->myCurrentHP, 83);
    test::PressKey(scene, th::Key::KeypadPlus);
    scene.Frame(kDt);
    scene.Frame(kDt);
    EXPECT_EQ(tower->myCurrentHP, 98);
}

// Gold payments against a three-row table (costs 50 and 80): the level reached, the label, the
// gold bar and what comes back to the stock.
TEST_F(TowerTest, UpgradePaymentsRaiseTheLevelAndReturnWhatIsPaidBeyondTheCost) {
    struct Case {
        const char* name;
        std::vector<int> payments;
        int level;
        int currentGold;
        float returned;  // gold added to the stock
        bool upgradable;
        bool goldBarShown;
        float barMax;  // the next level's cost, while the bar shows
        const char* label;
    };
    const Case cases[] = {
        {"part of the cost", {30}, 0, 30, 0, true, true, 50, "Level 1"},
        {"30 + 30 towards 50", {30, 30}, 1, 0, 10, true, true, 80, "Level 2"},
        {"the next cost, once", {50}, 1, 0, 0, true, true, 80, "Level 2"},
        {"the next cost, twice", {50, 80}, 2, 0, 0, false, false, 80, "Level 3"},
        {"beyond the last level", {50, 80, 100}, 2, 0, 0, false, false, 80, "Level 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the previous case's tower and managers must go before
        // the scene is built again.
        scene.Clear();
        BuildScene();
        th::Tower* tower = AddTower("Tower", {0, 0, 5});
        Adopt();
        Stand(*tower);
        // Upgrade doesn't charge the stock itself, so the difference from this value is purely
        // what was returned.
        float stock = parts.manager->CurrentGold;
        for (int gold : c.payments) tower->Upgrade(gold);
        EXPECT_EQ(tower->level, c.level);
        EXPECT_EQ(tower->currentGold, c.currentGold);
        EXPECT_FLOAT_EQ(parts.manager->CurrentGold - stock, c.returned);
        EXPECT_EQ(tower->upgradable, c.upgradable);
        EXPECT_EQ(tower->goldBar->ActiveSelf(), c.goldBarShown);
        if (c.goldBarShown) {
            EXPECT_FLOAT_EQ(tower->goldBarClass->MaxValue, c.barMax);
            EXPECT_FLOAT_EQ(tower->goldBarClass->CurrentValue, static_cast<float>(c.currentGold));
        }
        EXPECT_EQ(tower->levelText->text, c.label);
    }
}

TEST_F(TowerTest, ANextCostOfZeroRaisesTheLevelAgainAtOnce) {
    // Paying 40 reaches level 1, and the next cost of 0 is already met by the 0 gold left, so the
    // same call goes on to level 2, the last row.
    BuildScene({{0, 1, 18, 4}, {40, 1, 18, 4}, {0, 1, 18, 4}});
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    tower->Upgrade(40);
    EXPECT_EQ(tower->level, 2);
    EXPECT_FALSE(tower->upgradable);
    EXPECT_EQ(tower->levelText->text, "Level 3");
}

TEST_F(TowerTest, WithOneRowTheTowerIsNeverUpgradableYetShowsItsGoldBarAndLabel) {
    BuildScene({{0, 1, 18, 4}});
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    EXPECT_FALSE(tower->upgradable);
    // With no next row set-up skips the label text, but standing still shows both the label and
    // the gold bar.
    EXPECT_EQ(tower->levelText->text, "Level") << "the template's text, never written";
    Stand(*tower);
    test::RunFor(scene, 0.5);
    EXPECT_TRUE(tower->goldBar->ActiveSelf());
    EXPECT_TRUE(tower->levelText->GetEntity().ActiveSelf());
    tower->Upgrade(100);
    EXPECT_EQ(tower->level, 0);
}

TEST_F(TowerTest, EmptyLevelTableLeavesTheTowerAtLevelZeroWithoutAnUpgrade) {
    BuildScene({});
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    tower->Upgrade(10);
    EXPECT_FALSE(tower->upgradable);
    EXPECT_EQ(tower->level, 0);
    // LevelRow gives null when the table has no row for the level, so its callers have to check.
    EXPECT_EQ(tower->LevelRow(), nullptr);
}

TEST_F(TowerTest, TheModelChangeShrinksTheOldModelThenGrowsTheNewOne) {
    BuildScene();
    th::Tower* tower = AddTower("Tower", {0, 0, 5});
    Adopt();
    Stand(*tower);
    th::Entity* oldArt = tower->towerLevelsArt[0].Get();
    th::Entity* newArt = tower->towerLevelsArt[1].Get();
    const float t = parts.settings->towerUpgradeScaleTime;
    th::Tweens& tweens = th::GetTweens(scene);

    tower->Upgrade(50);
    // Kept because the grow tween overwrites upgradeID once the shrink ends.
    int shrinkID = tower->upgradeID;
    EXPECT_TRUE(tweens.IsTweening(shrinkID));
    test::RunFor(scene, t * 0.5);
    EXPECT_LT(oldArt->LocalScale().x, 1);
    EXPECT_TRUE(oldArt->ActiveSelf());
    EXPECT_FALSE(newArt->ActiveSelf());

    // The extra 0.05 s steps past the end of the shrink, where the models are swapped, and leaves
    // the grow barely begun.
    test::RunFor(scene, t * 0.5 + 0.05);
    EXPECT_FALSE(oldArt->ActiveSelf());
    EXPECT_TRUE(newArt->ActiveSelf());
    EXPECT_NE(tower->upgradeID, shrinkID);
    EXPECT_TRUE(tweens.IsTweening(tower->upgradeID)) << "the grow runs";
    EXPECT_LT(newArt->LocalScale().x, 1);

    // Now 2t + 0.05 s have passed, enough for both halves of the change.
    test::RunFor(scene, t);
    EXPECT_FALSE(tweens.IsTweening(tower->upgradeID));
    EXPECT_NEAR(newArt->LocalScale().x, 1, 1e-5);
}

TEST_F(TowerTest, HudItemsFollowTheScreenPointOfTheirAnchor) {
    BuildScene();
    th::Tower* tower = AddTower("Tower", {1, 0, 4});
    Adopt();
    Stand(*tower);
    // A whole tower hides its HP bar, so it has to be damaged for the bar to be shown and placed.
    tower->GetDamage(30);
    test::RunFor(scene, 0.5);
    th::Camera* camera = th::Camera::Main(scene);
    ASSERT_NE(camera, nullptr);
    glm::vec3 expected = camera->WorldToScreenPoint(tower->MyHPBar->Position());
    glm::vec2 placed = tower->_hpBar->GetComponent<th::RectTransform>()->ScreenPosition();
    EXPECT_NEAR(placed.x, expected.x, 0.5);
    EXPECT_NEAR(placed.y, expected.y, 0.5);
    // AddTower uses one anchor for the HP bar, gold bar and label, so the same expected x holds
    // here.
    glm::vec2 label = tower->levelText->GetEntity().GetComponent<th::RectTransform>()->ScreenPosition();
    EXPECT_NEAR(label.x, expected.x, 0.5);
}

}  // namespace
