/*
 * Checks the king tower's hit points, labels, heart beats and fall. SetUp assembles the tower as a
 * template, wires its heart, fire, labels and HUD icon, and adopts it into the scene before the
 * first frame. GetDamage lowers the hit points and starts the beats at once, while the labels and
 * the fall follow in the frame step and the failure screen comes later still.
 */
#include <gtest/gtest.h>

#include "defence/KingTower.h"
#include "engine/fx/CameraShake.h"
#include "engine/tween/Tweens.h"
#include "support/GameScene.h"

namespace {

// The game scene with a king tower: heart model (resting scale 2), HUD heart icon, labels, fire.
class KingTowerTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            th::Entity* root = scene.CreateTemplateEntity("KingTower");
            king = root->AddComponent<th::KingTower>();
            th::Entity* heart = scene.CreateTemplateEntity("Heart", root);
            // Differs from the icon's resting scale of 1, so the beat tests can tell whether each
            // one returns to its own base scale.
            heart->SetLocalScale(glm::vec3(2));
            king->Heart = heart;
            th::Entity* fire = scene.CreateTemplateEntity("Fire", root);
            // Starts switched off so that the fall can be seen to light it.
            fire->SetActive(false);
            king->FireFX = fire;
            king->KingHP = scene.CreateTemplateEntity("KingHP", root)->AddComponent<th::WorldLabel>();
            th::Entity* icon = test::UiEntity(scene, "HeartIcon", p.ui->IngameUI.Get());
            king->HeartUI = icon;
            king->KingHPUI = test::UiLabel(scene, "KingHPText", p.ui->IngameUI.Get());
            scene.AdoptAsRoot(root);
        });
        scene.Frame(kDt);
    }

    size_t Shakes() { return scene.GetSystem<th::CameraShake>().ActiveCount(); }

    static constexpr float kDt = 1.0f / 60;
    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    th::KingTower* king = nullptr;
};

TEST_F(KingTowerTest, TheLabelsShowTheMaximumFromTheFirstFrame) {
    EXPECT_EQ(king->myMaxHP, 100);
    EXPECT_EQ(king->KingHP->text, "100");
    EXPECT_EQ(king->KingHPUI->text, "100");
}

TEST_F(KingTowerTest, TheTenthEnemyBringsTheFallAndTheLevelFailedScreenOneSecondLater) {
    // Nine hits of 10 leave 10 of the 100 hit points, so the tower must still be active.
    for (int enemy = 1; enemy <= 9; ++enemy) {
        king->GetDamage(10);
        scene.Frame(kDt);
    }
    EXPECT_EQ(king->KingHPUI->text, "10");
    EXPECT_TRUE(king->active);
    king->GetDamage(10);
    EXPECT_GE(Shakes(), 1u);
    scene.Frame(kDt);
    EXPECT_FALSE(king->active);
    EXPECT_EQ(king->KingHP->text, "0");
    EXPECT_EQ(king->KingHPUI->text, "0");
    EXPECT_TRUE(king->FireFX->ActiveSelf());
    EXPECT_TRUE(parts.manager->IsLose());
    // The two runs bracket the delay: the screen is still hidden after 0.9 s and must be showing
    // by about 1.1 s.
    test::RunFor(scene, 0.9);
    EXPECT_FALSE(parts.ui->LevelFailedUI->ActiveSelf());
    test::RunFor(scene, 0.2);
    EXPECT_TRUE(parts.ui->LevelFailedUI->ActiveSelf());
    EXPECT_FALSE(parts.ui->IngameUI->ActiveSelf());

    // After the fall a hit still beats and lowers the hit points; the labels stay at 0.
    king->GetDamage(10);
    scene.Frame(kDt);
    EXPECT_EQ(king->myCurrentHP, -10);
    EXPECT_TRUE(th::GetTweens(scene).IsTweening(king->heartID));
    EXPECT_EQ(king->KingHPUI->text, "0");
}

TEST_F(KingTowerTest, AHitBeyondTheHitPointsLeftShowsZero) {
    // 100 - 130 leaves -30. The hit points are not cut at zero; only the displayed number is.
    king->GetDamage(130);
    EXPECT_EQ(king->myCurrentHP, -30);
    scene.Frame(kDt);
    EXPECT_EQ(king->KingHP->text, "0");
    EXPECT_EQ(king->KingHPUI->text, "0");
}

TEST_F(KingTowerTest, TwoHitsWithinABeatRestartBothBeatsFromTheirBaseScales) {
    th::Tweens& tweens = th::GetTweens(scene);
    king->GetDamage(1);
    // Kept because the next hit overwrites both ids, and the old tweens must be shown to have
    // ended.
    int firstHeart = king->heartID;
    int firstIcon = king->heartUIID;
    test::RunFor(scene, 0.15);
    EXPECT_GT(king->Heart->LocalScale().x, 2.1f);
    EXPECT_GT(king->HeartUI->LocalScale().x, 1.05f);

    // The second hit comes while both are enlarged. It ends the old tweens and resets the scales
    // within the call; otherwise the new beat would take a swollen scale as its base and the heart
    // would grow with each quick hit.
    king->GetDamage(1);
    EXPECT_FALSE(tweens.IsTweening(firstHeart));
    EXPECT_FALSE(tweens.IsTweening(firstIcon));
    EXPECT_FLOAT_EQ(king->Heart->LocalScale().x, 2);
    EXPECT_FLOAT_EQ(king->HeartUI->LocalScale().x, 1);
    EXPECT_TRUE(tweens.IsTweening(king->heartID));
    EXPECT_TRUE(tweens.IsTweening(king->heartUIID));

    // A beat swells for kBeatTime and shrinks for as long again, so the heart peaks at 2 * 1.33 =
    // 2.66 here and is back at exactly 2 after the second run.
    test::RunFor(scene, th::KingTower::kBeatTime);
    EXPECT_NEAR(king->Heart->LocalScale().x, 2 * 1.33f, 0.05);
    test::RunFor(scene, th::KingTower::kBeatTime + 0.05);
    EXPECT_FALSE(tweens.IsTweening(king->heartID));
    EXPECT_FLOAT_EQ(king->Heart->LocalScale().x, 2);
    EXPECT_FLOAT_EQ(king->HeartUI->LocalScale().x, 1);
}

}  // namespace
