#include <gtest/gtest.h>

#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "hud/HPBar.h"
#include "support/GameScene.h"

namespace {

// A bar with its filler, value label and optional maximum label, live in a scene.
struct BarFixture {
    th::Scene scene;
    th::HPBar* bar = nullptr;

    explicit BarFixture(bool withMax) {
        th::Entity* root = scene.CreateTemplateEntity("Bar");
        bar = root->AddComponent<th::HPBar>();
        bar->MyFiller = scene.CreateTemplateEntity("Fill", root)->AddComponent<th::Image>();
        bar->MyFiller->fillMethod = th::FillMethod::Horizontal;
        bar->MyText = scene.CreateTemplateEntity("Text", root)->AddComponent<th::Label>();
        if (withMax) bar->textMax = scene.CreateTemplateEntity("Max", root)->AddComponent<th::Label>();
        scene.AdoptAsRoot(root);
    }
};

TEST(HPBar, ShowsTheValueCutTowardZeroTheFillAndTheMaximum) {
    struct Case {
        float current, max;
        const char* text;
        float fill;
        const char* maxText;
    };
    const Case cases[] = {
        {45.7f, 100, "45", 0.457f, "100"},
        {150, 100, "150", 1.0f, "100"},   // above the maximum: the larger number, a full bar
        {-0.5f, 100, "0", 0.0f, "100"},
        {0, 0, "0", 0.0f, "0"},
        {99.9f, 250.5f, "99", 99.9f / 250.5f, "250"},
    };
    for (const Case& c : cases) {
        BarFixture f(true);
        f.bar->CurrentValue = c.current;
        f.bar->MaxValue = c.max;
        f.scene.Frame(1.0f / 60);
        EXPECT_EQ(f.bar->MyText->text, c.text) << c.current << " / " << c.max;
        EXPECT_NEAR(f.bar->MyFiller->fillAmount, c.fill, 1e-5f) << c.current << " / " << c.max;
        EXPECT_EQ(f.bar->textMax->text, c.maxText) << c.current << " / " << c.max;
    }
}

// An owner that sets its bar's value in its frame update, as towers and walls do.
class BarOwner : public th::Component {
    TH_COMPONENT(BarOwner)
public:
    th::Ref<th::HPBar> bar;
    float value = 0;
    void Update() override { bar->CurrentValue = value; }
};

TEST(HPBar, ShowsAValueSetDuringTheSameFrameAndNeedsNoMaximumLabel) {
    BarFixture f(false);
    f.bar->MaxValue = 100;
    th::Entity* ownerEntity = f.scene.CreateEntity("Owner");  // after the bar in scene order
    auto* owner = ownerEntity->AddComponent<BarOwner>();
    owner->bar = f.bar;
    owner->value = 30;
    f.scene.Frame(1.0f / 60);
    EXPECT_EQ(f.bar->MyText->text, "30");
    owner->value = 80;
    f.scene.Frame(1.0f / 60);
    EXPECT_EQ(f.bar->MyText->text, "80");
    EXPECT_NEAR(f.bar->MyFiller->fillAmount, 0.8f, 1e-6f);
}

}  // namespace
