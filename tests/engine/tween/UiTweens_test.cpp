/*
 * Runs the tweens that write UI components: the anchored height of a RectTransform and the alpha
 * of an Image or a Label. The fixture puts a button with a RectTransform into a scene, and the
 * tests replay whole UI effects on it, advancing frame by frame. Two of them start a jump of zero
 * duration and a slow rise together, relying on the tweens being advanced in start order.
 */
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"

namespace th {
namespace {

constexpr float kDt = 1.0f / 60;

struct UiTweensTest : testing::Test {
    Scene scene;
    Tweens& tweens = GetTweens(scene);
    Entity* button = scene.CreateEntity("Button");
    RectTransform* rect = button->AddComponent<RectTransform>();

    void Frames(int n) {
        for (int i = 0; i < n; ++i) scene.Frame(kDt);
    }
};

// The end screen's restart button: a jump below the screen and a rise, both started when the
// screen is enabled.
TEST_F(UiTweensTest, EndScreenButtonJumpsBelowThenRisesOvershootsAndSettles) {
    rect->anchoredPosition = {30, 200};
    // Must be started before the rise. In frame 1 the jump writes −1400 first, and the rise then
    // reads that as its from value; the other way round it would begin at 200.
    tweens.MoveAnchoredY(*rect, -1400, 0);
    tweens.MoveAnchoredY(*rect, -500, 1.5f).SetEase(Ease::OutBack);
    float highest = -1e9f;
    for (int i = 0; i < 90; ++i) {
        Frames(1);
        if (i == 0) {
            // Out-back at 1/90 of its time gives about 0.051, so the first frame already shows
            // about −1354.
            EXPECT_NEAR(rect->anchoredPosition.y, glm::mix(-1400.0f, -500.0f, Evaluate(Ease::OutBack, kDt / 1.5f)), 1e-3f)
                << "rises from the jump, not from 200";
        }
        highest = std::max(highest, rect->anchoredPosition.y);
    }
    EXPECT_NEAR(highest, -410, 1.0f) << "overshoots by out-back's 10% of the 900 risen";
    EXPECT_EQ(rect->anchoredPosition, glm::vec2(30, -500));
}

TEST_F(UiTweensTest, ReplayingTheSlideStartsAgainFromBelow) {
    tweens.MoveAnchoredY(*rect, -1400, 0);
    tweens.MoveAnchoredY(*rect, -500, 1.5f).SetEase(Ease::OutBack);
    // The first slide is over after 90 frames, so the replay begins from the settled height of
    // −500.
    Frames(120);
    tweens.MoveAnchoredY(*rect, -1400, 0);
    tweens.MoveAnchoredY(*rect, -500, 1.5f).SetEase(Ease::OutBack);
    Frames(1);
    EXPECT_LT(rect->anchoredPosition.y, -1300);
}

// The floating amount text: it rises while its icon and label fade, all over 2 s.
TEST_F(UiTweensTest, FloatingTextRisesAndFadesTogether) {
    Entity* icon = scene.CreateEntity("Icon", button);
    Entity* text = scene.CreateEntity("Text", button);
    Image* image = icon->AddComponent<Image>();
    Label* label = text->AddComponent<Label>();
    rect->anchoredPosition.y = 100;
    tweens.MoveAnchoredY(*rect, 600.001f, 2).SetEase(Ease::InOutCirc);
    tweens.Alpha(*image, 0, 2).SetEase(Ease::InOutCirc);
    tweens.Alpha(*label, 0, 2).SetEase(Ease::InOutCirc);
    // Half of the 2 s, where in-out-circ gives 0.5. The height is 100 + 500.001 / 2, about 350,
    // and both alphas are halfway down from 1.
    Frames(60);
    EXPECT_NEAR(rect->anchoredPosition.y, 350, 0.01f);
    EXPECT_NEAR(image->Alpha(), 0.5f, 1e-4f);
    EXPECT_NEAR(label->Alpha(), 0.5f, 1e-4f);
    EXPECT_EQ(label->color.r, 1.0f) << "only the alpha fades";
    Frames(60);
    EXPECT_FLOAT_EQ(rect->anchoredPosition.y, 600.001f);
    EXPECT_EQ(image->Alpha(), 0.0f);
    EXPECT_EQ(label->Alpha(), 0.0f);
}

TEST_F(UiTweensTest, FadeOfADestroyedLabelStillCompletes) {
    Label* label = scene.CreateEntity("Text")->AddComponent<Label>();
    bool completed = false;
    tweens.Alpha(*label, 0, 1).OnComplete([&] { completed = true; });
    Image* image = button->AddComponent<Image>();
    // Runs beside the label's fade on another entity, to show that losing one target leaves the
    // other tween alone.
    tweens.Alpha(*image, 0.25f, 1);
    Frames(10);
    scene.Destroy(label);  // the component alone; its entity stays
    Frames(50);
    EXPECT_TRUE(completed);
    EXPECT_EQ(image->Alpha(), 0.25f);
}

}  // namespace
}  // namespace th
