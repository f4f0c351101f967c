/*
 * Plays banners in a small built scene and checks their text, their x scale over time and the log
 * of banners shown. The scale is the measure throughout: 0 is gone, 1 is full size, and time
 * advances only through the frames a test runs.
 */
#include <gtest/gtest.h>

#include "hud/MessageAnimator.h"
#include "support/Banner.h"

namespace {

constexpr float kFrame = 1.0f / 60;

class BannerTest : public testing::Test {
protected:
    // Members are built in this order, so the scene must stand above the two builders that fill
    // it.
    test::TempPrefs prefs;
    th::Scene scene;
    test::GameScene game = test::BuildGameScene(scene);
    th::MessageAnimator* banner = test::BuildBanner(scene);

    float Scale() const { return banner->TextObject->GetEntity().LocalScale().x; }
    const std::string& Text() const { return banner->TextObject->text; }
};

TEST_F(BannerTest, ABannerGrowsHoldsAndShrinksAwayOnItsTimes) {
    scene.Frame(kFrame);
    banner->Play("INCOMING!", 0);
    EXPECT_EQ(Text(), "INCOMING!");
    EXPECT_EQ(Scale(), 0);
    EXPECT_EQ(test::Banners(scene), std::vector<std::string>{"INCOMING!"});
    struct Sample {
        double at;  // seconds after Play
        float low, high;
    };
    // Equal bounds demand an exact scale, as at 0.5 s; the wider ranges only catch the banner
    // mid-movement.
    const Sample samples[] = {{0.2, 0.5f, 0.999f}, {0.5, 1, 1}, {0.9, 1, 1}, {1.1, 0.01f, 0.999f}, {1.5, 0, 0}};
    double t = 0;
    for (const Sample& s : samples) {
        test::RunFor(scene, s.at - t);
        t = s.at;
        EXPECT_GE(Scale(), s.low) << "at " << s.at;
        EXPECT_LE(Scale(), s.high) << "at " << s.at;
    }
}

TEST_F(BannerTest, ASecondBannerWithinASecondReplacesTheFirstAndPopsUpFromNothing) {
    scene.Frame(kFrame);
    banner->Play("INCOMING!", 0);
    test::RunFor(scene, 0.3);
    banner->Play("WAVE ENDED", 0);
    EXPECT_EQ(Text(), "WAVE ENDED");
    EXPECT_EQ(Scale(), 0);
    // The first banner's pop-up was cancelled before its end, so its shrink never comes: the
    // second holds at full size until 0.95 s after its own start.
    test::RunFor(scene, 0.8);
    // This is 1.1 s after the first Play, when an uncancelled first banner would be shrinking.
    EXPECT_EQ(Scale(), 1);
    test::RunFor(scene, 0.7);
    EXPECT_EQ(Scale(), 0);
    EXPECT_EQ(test::Banners(scene), (std::vector<std::string>{"INCOMING!", "WAVE ENDED"}));
}

TEST_F(BannerTest, ASecondBannerComponentRemovesItselfAndTheFirstStaysRegistered) {
    th::Entity* other = scene.CreateTemplateEntity("Banner2");
    other->AddComponent<th::MessageAnimator>();
    // The Ref reads as null once its entity is destroyed, which the raw pointer could not tell.
    th::Ref<th::Entity> otherRef(other);
    scene.AdoptAsRoot(other);
    scene.Frame(kFrame);
    EXPECT_EQ(otherRef, nullptr);
    EXPECT_EQ(th::MessageAnimator::Instance.Get(), banner);
}

}  // namespace
