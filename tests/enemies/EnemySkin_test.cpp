/*
 * Checks the random dressing of enemies by counting, over twenty clones of a template, how often
 * each piece is left showing. The clones choose their pieces in the one frame that follows
 * cloning, so nothing can be counted earlier. Two tests use the game's own template file, and a
 * change to that file can change their counts; the last builds a bare template by hand.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "enemies/EnemyController.h"
#include "enemies/EnemyRandomSkin.h"
#include "enemies/EnemySkin.h"
#include "engine/anim/AnimatorController.h"
#include "engine/core/Scene.h"
#include "engine/level/LevelLoader.h"

namespace {

// The two enemy templates of assets/templates/enemies.json, as the game loads them.
class EnemySkinTest : public testing::Test {
protected:
    void SetUp() override {
        th::AnimatorController::SetAssetsDir(std::string(TH_SOURCE_DIR) + "/assets");
        th::LoadOptions options;
        options.assetsDir = std::string(TH_SOURCE_DIR) + "/assets";
        std::string error;
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with
        // half-loaded templates.
        ASSERT_TRUE(th::LoadTemplates(scene, {options.assetsDir + "/templates/enemies.json"}, options, &error)) << error;
    }

    // Twenty clones of a template after their first frame.
    std::vector<th::Entity*> Wave(const char* name) {
        th::Entity* t = scene.FindTemplate(name);
        // A function that returns a value cannot use the fatal ASSERT form. The loop condition
        // therefore checks the template too, and a missing one gives an empty wave, which fails
        // the size checks in the tests.
        EXPECT_NE(t, nullptr) << name;
        std::vector<th::Entity*> wave;
        for (int i = 0; t && i < 20; ++i) wave.push_back(scene.Instantiate(*t, {i * 2.0f, 0, 0}, glm::quat(1, 0, 0, 0)));
        scene.Frame(1.0f / 60);
        return wave;
    }

    // How many of the wave show each piece: the six armour pieces, then the items.
    static std::vector<int> Shown(const std::vector<th::Entity*>& wave) {
        std::vector<int> counts;
        for (th::Entity* enemy : wave) {
            auto* armour = enemy->GetComponent<th::EnemyRandomSkin>();
            auto* items = enemy->GetComponent<th::EnemySkin>();
            std::vector<th::Entity*> pieces = {armour->MyHelm.Get(),     armour->MyShoulder.Get(),
                                               armour->MyChest.Get(),    armour->MyLeftKnee.Get(),
                                               armour->MyRightKnee.Get(), armour->MySword.Get()};
            for (auto& item : items->items) pieces.push_back(item.Get());
            // The first enemy sizes the list and fills it with zeros; for the others the size is
            // the same and the counts are kept.
            counts.resize(pieces.size());
            for (size_t i = 0; i < pieces.size(); ++i) {
                EXPECT_NE(pieces[i], nullptr) << enemy->Name() << " piece " << i;
                if (pieces[i] && pieces[i]->ActiveSelf()) ++counts[i];
            }
        }
        return counts;
    }

    th::Scene scene{11};
};

TEST_F(EnemySkinTest, TheArmedSoldierAlwaysShowsItsSwordWhileTheRestVaries) {
    std::vector<int> counts = Shown(Wave("EnemyArmed"));
    // Six armour pieces and six items; the sword is last of the armour, at index 5.
    ASSERT_EQ(counts.size(), 12u);
    EXPECT_EQ(counts[5], 20) << "the sword";
    for (size_t i = 0; i < counts.size(); ++i)
        if (i != 5) {
            // Between 3 and 17 of 20 passes, wide enough for chance but not for a piece that is
            // fixed either way.
            EXPECT_GT(counts[i], 2) << "piece " << i;
            EXPECT_LT(counts[i], 18) << "piece " << i;
        }
}

TEST_F(EnemySkinTest, TheLevyShowsASwordOnlyNowAndThen) {
    std::vector<th::Entity*> wave = Wave("Enemy");
    std::vector<int> counts = Shown(wave);
    ASSERT_EQ(counts.size(), 12u);
    EXPECT_GT(counts[5], 2);
    EXPECT_LT(counts[5], 18);
    EXPECT_EQ(wave[0]->GetComponent<th::EnemyController>()->enemyType, th::EnemyType::noWeapon);
}

TEST_F(EnemySkinTest, AnEmptyItemListChangesNothingAndMissingPiecesAreSkipped) {
    th::Entity* enemy = scene.CreateTemplateEntity("Bare");
    th::Entity* sword = scene.CreateTemplateEntity("Sword", enemy);
    auto* armour = enemy->AddComponent<th::EnemyRandomSkin>();
    // The other five armour references stay null, and the frame below has to get past them.
    armour->MySword = sword;
    armour->isWeapon = true;
    enemy->AddComponent<th::EnemySkin>();
    th::Entity* clone = scene.Instantiate(*enemy);
    scene.Frame(1.0f / 60);
    EXPECT_TRUE(clone->Child(0)->ActiveSelf());
}

}  // namespace
