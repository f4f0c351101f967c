/*
 * Checks the life of a resource node: it grows in, gives its amount to the matching stock, shrinks
 * in steps as it empties and regrows with time. The fixture places a tree, a stone and a gold node
 * and runs until they stand at full size. Tests then set the amount or the model's scale directly,
 * call Gather and look at the stocks. Size changes take time, so frames must run before a scale is
 * compared. The floating texts that report a step are checked for content, icon and lifetime.
 */
#include <gtest/gtest.h>

#include "economy/Resource.h"
#include "economy/ResourceText.h"
#include "engine/core/EventLog.h"
#include "engine/tween/Tweens.h"
#include "support/GameScene.h"

namespace {

constexpr float kFrame = 1.0f / 60;

// A game scene with the floating text template and one node of each kind, grown in.
class ResourceTest : public testing::Test {
protected:
    void SetUp() override {
        parts = test::BuildGameScene(scene, [&](test::GameScene& p) {
            p.settings->SkipLoading = true;
            p.ui->FloatingTextPF = test::BuildFloatingTextTemplate(scene);
        });
        tree = AddNode("Tree", th::Resource::ResourceType::Tree, {5, 0, 5});
        stone = AddNode("Stone", th::Resource::ResourceType::Stone, {-5, 0, 5});
        gold = AddNode("Gold", th::Resource::ResourceType::Gold, {0, 0, 8});
        test::RunFor(scene, 2.5);  // grown in after 1–2 s with SkipLoading
    }

    // Type, position and model child are in place before the entity is adopted into the scene,
    // since the node takes its amounts from its type when it sets itself up.
    th::Resource* AddNode(const char* name, th::Resource::ResourceType type, glm::vec3 position) {
        th::Entity* root = scene.CreateTemplateEntity(name);
        root->SetLocalPosition(position);
        scene.CreateTemplateEntity("Model", root);
        auto* node = root->AddComponent<th::Resource>();
        node->MyType = type;
        scene.AdoptAsRoot(root);
        return node;
    }

    std::vector<std::string> FloatingTexts() { return test::FloatingTexts(scene); }

    // Lets running size changes finish without regrowth changing the amount meanwhile.
    void SettleSizes(th::Resource* node) {
        // The tree regrows 10 per second, so 0.6 s would add 6 and lift 49.9 back over the half
        // mark, undoing the shrink under test. A rate of zero holds the amount still, and the old
        // rate is put back afterwards.
        float rate = node->myGrowTime;
        node->myGrowTime = 0;
        test::RunFor(scene, 0.6);
        node->myGrowTime = rate;
    }

    float Scale(th::Resource* node) { return node->myModel->LocalScale().x; }

    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene parts;
    th::Resource* tree = nullptr;
    th::Resource* stone = nullptr;
    th::Resource* gold = nullptr;
};

TEST_F(ResourceTest, NodesTakeTheirAmountsByTypeAndGrowInFromNothing) {
    EXPECT_FLOAT_EQ(tree->myMaxQuantity, parts.settings->TreeQuantityMax);
    EXPECT_FLOAT_EQ(stone->myGrowTime, parts.settings->StoneGrowTime);
    // A gold node has a maximum of zero, so there is nothing to gather from it.
    EXPECT_FLOAT_EQ(gold->myMaxQuantity, 0);
    EXPECT_FLOAT_EQ(gold->MyQuantity, 0);
    EXPECT_FLOAT_EQ(Scale(tree), 1);

}

TEST(ResourceGrowIn, WithoutSkipLoadingTheModelAppearsAfterThreeToFourSeconds) {
    test::TempPrefs prefs;
    th::Scene scene;
    test::BuildGameScene(scene);
    th::Entity* root = scene.CreateTemplateEntity("Tree");
    scene.CreateTemplateEntity("Model", root);
    auto* node = root->AddComponent<th::Resource>();
    scene.AdoptAsRoot(root);
    // 2.9 s lies just before the earliest appearance at 3 s; the next run brings the total to 4.4
    // s, past the latest one at 4 s.
    test::RunFor(scene, 2.9);
    EXPECT_FLOAT_EQ(node->myModel->LocalScale().x, 0);
    test::RunFor(scene, 1.5);
    EXPECT_FLOAT_EQ(node->myModel->LocalScale().x, 1);
}

TEST_F(ResourceTest, GatheringMovesTheAmountIntoTheMatchingStock) {
    tree->Gather(10);
    stone->Gather(10);
    gold->Gather(10);
    // The stocks start at 0.1, so a step of 10 gives 10.1, while the empty gold node leaves its
    // stock at 0.1. No frame runs in between, so regrowth cannot blur the tree's 90.
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 10.1f);
    EXPECT_FLOAT_EQ(parts.manager->CurrentStone, 10.1f);
    EXPECT_FLOAT_EQ(parts.manager->CurrentGold, 0.1f);
    EXPECT_FLOAT_EQ(tree->MyQuantity, 90);
}

TEST_F(ResourceTest, TheModelShrinksToHalfBelowHalfAndToNothingAtZeroWithTrunc) {
    struct Case {
        float startScale, before, step, scaleAfter;
    };
    const Case cases[] = {
        {1.0f, 60.0f, 9.9f, 1.0f},   // 50.1 → trunc 50: not below half
        {1.0f, 60.0f, 10.1f, 0.5f},  // 49.9 counts as 49: below half
        {0.5f, 10.0f, 10.5f, 0.0f},  // −0.5 counts as 0: used up
        {0.5f, 10.0f, 9.5f, 0.0f},   // 0.5 counts as 0 too
        {0.5f, 10.0f, 8.9f, 0.5f},   // 1.1 → 1: still there
    };
    for (const Case& c : cases) {
        // Scale and amount are both reset for each case, because the shrink to nothing starts from
        // the half-size model and the shrink to half from the full one.
        tree->myModel->SetLocalScale(glm::vec3(c.startScale));
        tree->MyQuantity = c.before;
        tree->Gather(c.step);
        SettleSizes(tree);
        EXPECT_FLOAT_EQ(Scale(tree), c.scaleAfter) << c.before << " - " << c.step;
    }
}

TEST_F(ResourceTest, AStepStraightFromFullToZeroShrinksOnlyToHalf) {
    tree->MyQuantity = 55;
    tree->Gather(60);  // −5: the zero shrink waits, the half shrink runs
    SettleSizes(tree);
    EXPECT_FLOAT_EQ(Scale(tree), 0.5f);
    float wood = parts.manager->CurrentWood;
    tree->Gather(10);  // refused while the amount is negative
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, wood);
}

TEST_F(ResourceTest, AUsedUpNodeRefusesStepsUntilItReappearsAtHalf) {
    // The node has to be at half size already, or emptying it would shrink it just to half.
    tree->myModel->SetLocalScale(glm::vec3(0.5f));
    tree->MyQuantity = 10;
    tree->Gather(10);  // 0: used up
    SettleSizes(tree);
    ASSERT_FLOAT_EQ(Scale(tree), 0);

    float wood = parts.manager->CurrentWood;
    // The amount stands at 0, not below it, so the refusal here comes from the model's zero scale.
    tree->Gather(10);
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, wood) << "a hidden model refuses";

    test::RunFor(scene, 5.0 + 0.6);  // 50 reached after 5 s at 10 per second, then the 0.5 s grow
    EXPECT_FLOAT_EQ(Scale(tree), 0.5f);
    tree->Gather(10);
    // About 56 has regrown by now, enough to give the full step of 10.
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, wood + 10);
}

TEST_F(ResourceTest, RegrowthReturnsToFullSizeInTheFrameTheMaximumIsReached) {
    tree->MyQuantity = 40;
    tree->Gather(10);  // 30: half size
    SettleSizes(tree);
    ASSERT_FLOAT_EQ(Scale(tree), 0.5f);
    // From 30 to 100 at 10 per second takes 7 s; the extra 0.6 s lets the growth to full size
    // finish.
    test::RunFor(scene, 7.0 + 0.6);  // 10 per second back to 100
    EXPECT_FLOAT_EQ(tree->MyQuantity, 100);
    EXPECT_FLOAT_EQ(Scale(tree), 1);
}

TEST_F(ResourceTest, AFullBagShowsMaxAndChangesNothing) {
    parts.manager->CurrentWood = 400;
    parts.manager->CurrentStone = 100;
    tree->Gather(10);
    EXPECT_FLOAT_EQ(tree->MyQuantity, 100);
    EXPECT_FLOAT_EQ(parts.manager->CurrentWood, 400);
    EXPECT_EQ(FloatingTexts(), std::vector<std::string>{"MAX"});

    tree->MyQuantity = -1;  // a used-up node shows nothing, even with a full bag
    tree->Gather(10);
    // The count stays at one, so the check for a used-up node must come before the one for a full
    // bag.
    EXPECT_EQ(FloatingTexts().size(), 1u);
}

TEST_F(ResourceTest, FloatingTextsShowTheirIconAndSignedTextAndRemoveThemselves) {
    th::ResourceText* text = th::ResourceText::Create(scene);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetEntity().Parent(), parts.ui->HUDRoot.Get());
    parts.settings->WoodIcon = "wood";
    // The icon is set in the settings after Create, so it has to be looked up when the text is
    // shown. The sign is put in front of the number.
    text->ShowText("10", th::Resource::ResourceType::Tree, "+");
    EXPECT_EQ(text->myText->text, "+10");
    EXPECT_EQ(text->myIcon->sprite, "wood");

    th::ResourceText* other = th::ResourceText::Create(scene);
    other->ShowText("5", static_cast<th::Resource::ResourceType>(7), "-");
    EXPECT_EQ(other->myIcon->sprite, "template-icon") << "an unknown type keeps the template's icon";

    th::ResourceText* bare = th::ResourceText::Create(scene);
    // Without a resource type there is no icon to show, so the icon is switched off.
    bare->ShowText("MAX");
    EXPECT_FALSE(bare->myIcon->IsEnabled());

    th::Ref<th::Entity> ref(&text->GetEntity());
    scene.Frame(kFrame);  // set-up: the fades start
    // After 2 s the text has faded but its entity still exists; by 2.15 s it must have removed
    // itself.
    test::RunFor(scene, 2.0);
    EXPECT_TRUE(ref);
    EXPECT_NEAR(text->myText->Alpha(), 0, 1e-3);
    test::RunFor(scene, 0.15);
    EXPECT_FALSE(ref);
}

}  // namespace
