/*
 * Covers what images and labels share as graphics, and the order in which the UI is drawn. Fill
 * and alpha are checked on bare objects without a scene. Draw order needs a scene with two
 * canvases, from which CollectScreenUI gathers the visible graphics into one list. The last test
 * checks which component types a typed reference accepts.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIDrawList.h"

namespace th {
namespace {

TEST(ImageTest, FillAmountIsClampedWhenSetAndWhenDrawn) {
    Image image;
    image.fillMethod = FillMethod::Horizontal;
    struct Case {
        float set, stored;
    } cases[] = {{0.457f, 0.457f}, {0, 0}, {1, 1}, {-0.5f, 0}, {1.7f, 1},
                 {std::numeric_limits<float>::quiet_NaN(), 0}, {std::numeric_limits<float>::infinity(), 1}};
    // Each value goes in twice: through the setter, which clamps what is stored, and straight into
    // the field, which DrawnFill clamps on reading. NaN ends as 0 and infinity as 1, so neither
    // can reach the drawing code as a fill.
    for (const Case& c : cases) {
        image.SetFillAmount(c.set);
        EXPECT_FLOAT_EQ(image.fillAmount, c.stored) << "set " << c.set;
        // Fields written directly (level data, tweens) are clamped at drawing time.
        image.fillAmount = c.set;
        EXPECT_FLOAT_EQ(image.DrawnFill(), c.stored) << "written " << c.set;
    }
    // Without a fill method the whole image is drawn and the stored 0.2 is ignored.
    image.fillMethod = FillMethod::None;
    image.fillAmount = 0.2f;
    EXPECT_FLOAT_EQ(image.DrawnFill(), 1);
}

TEST(GraphicTest, AlphaIsTheColourAlpha) {
    Label label;
    label.color = {1, 0.5f, 0, 1};
    label.SetAlpha(0.25f);
    EXPECT_FLOAT_EQ(label.Alpha(), 0.25f);
    // SetAlpha must leave the other colour channels as they were.
    EXPECT_FLOAT_EQ(label.color.g, 0.5f);
}

TEST(UIDrawListTest, DrawOrderIsCanvasSortOrderThenSceneOrder) {
    Scene scene;
    auto makeCanvas = [&](const char* name, int sortOrder) {
        Entity* root = scene.CreateEntity(name);
        root->AddComponent<Canvas>()->sortOrder = sortOrder;
        return root;
    };
    auto makeImage = [&](const char* name, Entity* parent) {
        Entity* e = scene.CreateEntity(name, parent);
        e->AddComponent<RectTransform>();
        return e->AddComponent<Image>();
    };
    // Overlay is created before the HUD but has the higher sort order, so its image has to come
    // last.
    Entity* overlay = makeCanvas("Overlay", 5);
    Entity* hud = makeCanvas("HUD", 0);
    Image* dialog = makeImage("Dialog", overlay);
    Image* back = makeImage("Back", hud);
    Image* front = makeImage("Front", hud);
    Image* hidden = makeImage("Hidden", hud);
    // The next lines give three separate reasons to be left out: an inactive entity, a disabled
    // component and no canvas above it. That leaves three of the six images.
    hidden->GetEntity().SetActive(false);
    Image* off = makeImage("Off", hud);
    off->SetEnabled(false);
    scene.CreateEntity("NoCanvas")->AddComponent<Image>();

    std::vector<UIDrawItem> items = CollectScreenUI(scene);
    // The checks below index the list, so a wrong size has to stop the test here.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].graphic, back);
    EXPECT_EQ(items[1].graphic, front);
    EXPECT_EQ(items[2].graphic, dialog);
    // An untouched RectTransform is centred on its parent, which is x 540 on a 1080 px wide
    // screen.
    EXPECT_NEAR(items[0].rect.Center().x, 540, 1e-3f);
}

}  // namespace
}  // namespace th

namespace th {
namespace {

TEST(GraphicTest, ARefToAGraphicHoldsImagesAndLabelsButNotOtherComponents) {
    Scene scene;
    Entity* e = scene.CreateEntity("Icon");
    Image* image = e->AddComponent<Image>();
    RectTransform* rect = e->AddComponent<RectTransform>();
    Ref<Graphic> ref;
    EXPECT_TRUE(ref.TrySet(image));
    EXPECT_EQ(ref.Get(), image);
    // The rect sits on the same entity as the image, but a reference goes by the component's type
    // and refuses it.
    EXPECT_FALSE(ref.TrySet(rect));
    EXPECT_STREQ(ref.TargetTypeName(), "Graphic");
}

}  // namespace
}  // namespace th
