/*
 * Checks how UI rectangles turn into screen pixels. A canvas derives one scale factor from the
 * screen size, and each element then places itself within its parent's rect by anchors, pivot,
 * offset and size. Most tests build elements with the fixture's Element helper, change the screen
 * size or a local scale, and compare the rect with numbers worked out by hand. Rects follow a new
 * screen size without a frame being run.
 */
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace th {
namespace {

void ExpectRect(const Rect& actual, const Rect& expected, float eps = 0.01f) {
    EXPECT_NEAR(actual.min.x, expected.min.x, eps);
    EXPECT_NEAR(actual.min.y, expected.min.y, eps);
    EXPECT_NEAR(actual.max.x, expected.max.x, eps);
    EXPECT_NEAR(actual.max.y, expected.max.y, eps);
}

struct RectTransformTest : testing::Test {
    Scene scene;
    Entity* root = nullptr;
    Canvas* canvas = nullptr;

    void SetUp() override {
        root = scene.CreateEntity("HUD");
        canvas = root->AddComponent<Canvas>();
        root->AddComponent<RectTransform>();
    }
    // Builds one element under the given parent, or under the canvas root when there is none. The
    // size is a delta: it is added to the span between the anchors, so negative values shrink a
    // stretched element and equal anchors make it the plain size.
    RectTransform* Element(glm::vec2 anchorMin, glm::vec2 anchorMax, glm::vec2 pivot, glm::vec2 position,
                           glm::vec2 size, Entity* parent = nullptr) {
        auto* rt = scene.CreateEntity("Element", parent ? parent : root)->AddComponent<RectTransform>();
        rt->anchorMin = anchorMin;
        rt->anchorMax = anchorMax;
        rt->pivot = pivot;
        rt->anchoredPosition = position;
        rt->sizeDelta = size;
        return rt;
    }
};

// The scale is the width ratio to the power 1 - match times the height ratio to the power match.
// For 1280 x 720 the ratios are 1.185 and 0.375. Their product is 0.444, and its square root, at
// match 0.5, is 2 / 3. A match of 0 takes the width alone and 1 the height alone.
TEST(CanvasScaleTest, ScaleBlendsWidthAndHeightRatiosInLogSpace) {
    const glm::vec2 ref{1080, 1920};
    struct Case {
        glm::vec2 screen;
        float match;
        float scale;
    } cases[] = {
        {{1080, 1920}, 0.5f, 1},   {{540, 960}, 0.5f, 0.5f},  {{2160, 3840}, 0.5f, 2},
        {{1920, 1080}, 0.5f, 1},   // landscape: the geometric mean of 16/9 and 9/16
        {{1920, 1080}, 0, 1920.0f / 1080}, {{1920, 1080}, 1, 1080.0f / 1920},
        {{1280, 720}, 0.5f, 2.0f / 3},     {{1080, 960}, 0.5f, 0.70711f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Canvas::ScaleFactorFor(c.screen, ref, c.match), c.scale, 1e-4f)
            << c.screen.x << "x" << c.screen.y << " match " << c.match;
    EXPECT_EQ(Canvas::ScaleFactorFor({0, 0}, ref, 0.5f), 1);  // a minimised window keeps a sane scale
}

// Expand takes the smaller of the two ratios, so match has no effect. At 1080 x 2340 they are 1
// and 1.22, which gives 1. At 1440 x 1920 they are 1.33 and 1, which again gives 1.
TEST(CanvasScaleTest, ExpandKeepsTheWholeReferenceAreaOnScreenWhateverTheShape) {
    const glm::vec2 ref{1080, 1920};
    struct Case {
        glm::vec2 screen;
        float scale;
    } cases[] = {
        {{1080, 1920}, 1}, {{540, 960}, 0.5f},
        {{1080, 2340}, 1},              // a long phone: the width decides, the extra height is free
        {{1280, 720}, 720.0f / 1920},   // landscape: the height decides
        {{1440, 1920}, 1},
    };
    for (const Case& c : cases) {
        float scale = Canvas::ScaleFactorFor(c.screen, ref, 0.5f, ScreenMatchMode::Expand);
        EXPECT_NEAR(scale, c.scale, 1e-4f) << c.screen.x << "x" << c.screen.y;
        // The scaled reference area must fit on both axes. The small margin allows for float
        // rounding.
        EXPECT_LE(ref.x * scale, c.screen.x + 1e-3f);
        EXPECT_LE(ref.y * scale, c.screen.y + 1e-3f);
    }
    EXPECT_EQ(Canvas::ScaleFactorFor({0, 0}, ref, 0.5f, ScreenMatchMode::Expand), 1);

    Scene scene;
    scene.SetScreenSize({1280, 720});
    auto* canvas = scene.CreateEntity("HUD")->AddComponent<Canvas>();
    canvas->screenMatchMode = ScreenMatchMode::Expand;
    EXPECT_NEAR(canvas->ScaleFactor(), 0.375f, 1e-4f);
}

// In the stretched case the anchors span 1080 x 960 in portrait. Adding (-40, -20) leaves 1040 x
// 940 about the centre (540, 480), which is x 20 to 1060 and y 10 to 950. At 540 x 960 the canvas
// scale halves everything. At 1920 x 1080 the scale is 1 again, so offsets and sizes keep their
// pixels and just the anchors move.
TEST_F(RectTransformTest, PlacementsFollowAnchorsPivotAndSizeAtEveryScreenSize) {
    struct Case {
        const char* what;
        glm::vec2 anchorMin, anchorMax, pivot, position, size;
        Rect portrait, half, landscape;  // 1080x1920, 540x960, 1920x1080
    } cases[] = {
        {"centred", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {100, 100},
         {{490, 910}, {590, 1010}}, {{245, 455}, {295, 505}}, {{910, 490}, {1010, 590}}},
        {"bottom-left corner", {0, 0}, {0, 0}, {0, 0}, {20, 30}, {200, 100},
         {{20, 30}, {220, 130}}, {{10, 15}, {110, 65}}, {{20, 30}, {220, 130}}},
        {"top-right corner", {1, 1}, {1, 1}, {1, 1}, {-10, -10}, {300, 80},
         {{770, 1830}, {1070, 1910}}, {{385, 915}, {535, 955}}, {{1610, 990}, {1910, 1070}}},
        {"stretched over the lower half with a margin", {0, 0}, {1, .5f}, {.5f, .5f}, {0, 0}, {-40, -20},
         {{20, 10}, {1060, 950}}, {{10, 5}, {530, 475}}, {{20, 10}, {1900, 530}}},
        {"top centre, offset down", {.5f, 1}, {.5f, 1}, {.5f, 1}, {0, -100}, {600, 200},
         {{240, 1620}, {840, 1820}}, {{120, 810}, {420, 910}}, {{660, 780}, {1260, 980}}},
    };
    // Pairs each screen size with a pointer to the Case member that holds its expected rect, so
    // one loop can serve all three columns.
    const std::pair<glm::ivec2, Rect Case::*> screens[] = {
        {{1080, 1920}, &Case::portrait}, {{540, 960}, &Case::half}, {{1920, 1080}, &Case::landscape}};
    for (const Case& c : cases) {
        RectTransform* rt = Element(c.anchorMin, c.anchorMax, c.pivot, c.position, c.size);
        for (auto [screen, expected] : screens) {
            SCOPED_TRACE(testing::Message() << c.what << " at " << screen.x << "x" << screen.y);
            scene.SetScreenSize(screen);
            ExpectRect(rt->ScreenRect(), c.*expected);
            Rect r = c.*expected;
            // ScreenPosition is the pivot and not the centre. For the top-centre case in portrait,
            // pivot (0.5, 1) of x 240 to 840 and y 1620 to 1820 is (540, 1820).
            glm::vec2 pivotPoint = r.min + (r.max - r.min) * c.pivot;
            EXPECT_NEAR(rt->ScreenPosition().x, pivotPoint.x, 0.01f);
            EXPECT_NEAR(rt->ScreenPosition().y, pivotPoint.y, 0.01f);
        }
    }
}

TEST_F(RectTransformTest, ChildAnchorsAreFractionsOfTheParentRect) {
    // The panel covers x 240 to 840 and y 1620 to 1820 at the default screen size, and the
    // children's expected rects are worked out from that.
    RectTransform* panel = Element({.5f, 1}, {.5f, 1}, {.5f, 1}, {0, -100}, {600, 200});
    Entity* p = &panel->GetEntity();
    RectTransform* inset = Element({0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -20}, p);
    RectTransform* corner = Element({1, 0}, {1, 0}, {1, 0}, {0, 0}, {50, 50}, p);
    // An entity without a RectTransform between them does not break the chain.
    Entity* group = scene.CreateEntity("Group", p);
    // Group has no rect of its own, so the grandchild anchors to the panel's top-left corner at
    // (240, 1820) and hangs 10 px down and right from it.
    RectTransform* grandchild = Element({0, 1}, {0, 1}, {0, 1}, {0, 0}, {10, 10}, group);
    ExpectRect(inset->ScreenRect(), {{250, 1630}, {830, 1810}});
    ExpectRect(corner->ScreenRect(), {{790, 1620}, {840, 1670}});
    ExpectRect(grandchild->ScreenRect(), {{240, 1810}, {250, 1820}});
    scene.SetScreenSize({540, 960});
    ExpectRect(inset->ScreenRect(), {{125, 815}, {415, 905}});
}

TEST_F(RectTransformTest, LocalScaleScalesAboutThePivotAndCarriesToChildren) {
    RectTransform* button = Element({0, 0}, {0, 0}, {0, 0}, {100, 100}, {100, 100});
    button->GetEntity().SetLocalScale({2, 2, 1});
    // The pivot is the bottom-left corner, so (100, 100) stays put and the size doubles from 100
    // to 200.
    ExpectRect(button->ScreenRect(), {{100, 100}, {300, 300}});

    RectTransform* banner = Element({.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {0, 0}, {400, 400});
    banner->GetEntity().SetLocalScale({0.5f, 0.5f, 1});
    // The badge has no scale of its own. It takes the banner's 0.5, shrinks to 50 px and stays in
    // the corner of the already scaled banner.
    RectTransform* badge = Element({1, 1}, {1, 1}, {1, 1}, {0, 0}, {100, 100}, &banner->GetEntity());
    ExpectRect(banner->ScreenRect(), {{440, 860}, {640, 1060}});
    ExpectRect(badge->ScreenRect(), {{590, 1010}, {640, 1060}});
    EXPECT_NEAR(badge->ContentScale().x, 0.5f, 1e-5f);
    // Shrunk to nothing, as a banner starts: a point at the pivot.
    banner->GetEntity().SetLocalScale({0, 0, 0});
    ExpectRect(badge->ScreenRect(), {{540, 960}, {540, 960}});
}

// SetScreenPosition has to undo everything above the element: the canvas scale of 0.5, the panel's
// own 0.8 and the panel's offset. One screen pixel is 1 / 0.4 = 2.5 units for the bar. The targets
// include the corners and a point off the screen, since positions are not clamped.
TEST_F(RectTransformTest, SetScreenPositionPutsThePivotOnThePoint) {
    scene.SetScreenSize({540, 960});
    RectTransform* panel = Element({0, 0}, {1, 1}, {.5f, .5f}, {30, -40}, {-100, -100});
    panel->GetEntity().SetLocalScale({0.8f, 0.8f, 1});
    RectTransform* bar = Element({0, 0}, {0, 0}, {.5f, 0}, {0, 0}, {200, 30}, &panel->GetEntity());
    const glm::vec2 targets[] = {{100, 200}, {0, 0}, {540, 960}, {-50, 1200}};
    for (glm::vec2 target : targets) {
        bar->SetScreenPosition(target);
        EXPECT_NEAR(bar->ScreenPosition().x, target.x, 0.01f);
        EXPECT_NEAR(bar->ScreenPosition().y, target.y, 0.01f);
        Rect r = bar->ScreenRect();
        EXPECT_NEAR(r.min.y, target.y, 0.01f);  // pivot at the bottom edge
        // Moving the bar must not change its size: 200 * 0.5 * 0.8 = 80 px.
        EXPECT_NEAR(r.Size().x, 200 * 0.5f * 0.8f, 0.01f);
    }
}

TEST_F(RectTransformTest, TheCanvasRectIsTheWholeScreen) {
    scene.SetScreenSize({800, 600});
    ExpectRect(root->GetComponent<RectTransform>()->ScreenRect(), {{0, 0}, {800, 600}});
    // Outside any canvas, reference pixels are screen pixels.
    auto* loose = scene.CreateEntity("Loose")->AddComponent<RectTransform>();
    // The expected rect comes from the default size of 100 x 100 about a centred pivot. The HUD
    // canvas would scale by about 0.48 on this screen, so the full 50 px on each side shows that
    // no canvas scale is applied.
    loose->anchorMin = loose->anchorMax = {0, 0};
    ExpectRect(loose->ScreenRect(), {{-50, -50}, {50, 50}});
}

}  // namespace
}  // namespace th
