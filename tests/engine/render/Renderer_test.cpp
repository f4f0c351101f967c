#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/core/DisplayStats.h"
#include "engine/core/Scene.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/graphics/Camera.h"
#include "engine/graphics/Light.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/Png.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/RenderSystem.h"
#include "engine/render/Renderer.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/WorldLabel.h"

namespace th {
namespace {

constexpr glm::ivec2 kSize{270, 480};
// Travels down, towards -x and slightly towards -z: the box's +x face is lit, its -z face is not.
const glm::vec3 kLightTravel = glm::normalize(glm::vec3(-1.0f, -0.8f, -0.25f));

struct Frame {
    std::vector<uint8_t> rgba;  // top row first
    glm::ivec2 size;
    glm::vec3 At(glm::vec2 screen) const {  // screen px from the bottom-left
        int x = std::clamp(int(screen.x), 0, size.x - 1);
        int y = std::clamp(size.y - 1 - int(screen.y), 0, size.y - 1);
        const uint8_t* p = &rgba[(size_t(y) * size.x + x) * 4];
        return glm::vec3(p[0], p[1], p[2]) / 255.0f;
    }
    static float Brightness(glm::vec3 c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
};

class RendererTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        context_ = OffscreenContext::Create(OffscreenContext::Backend::Any, &why_).release();
        if (!context_) return;
        renderer_ = new Renderer();
        if (!renderer_->Init(RenderSettings{}, &why_)) {
            delete renderer_;
            renderer_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete renderer_;
        renderer_ = nullptr;
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        if (!context_ || !renderer_) GTEST_SKIP() << "no OpenGL ES 3 context: " << why_;
        scene_.SetScreenSize(kSize);
    }

    // Ground, a white box at the origin, two coloured boxes, light, camera and a title label.
    void BuildScene() {
        Entity* camera = scene_.CreateEntity("Camera");
        camera->SetPosition({5, 6, -9});
        camera->LookAt({0, 1, 0});
        camera_ = camera->AddComponent<Camera>();
        camera_->backgroundColor = {0.45f, 0.68f, 0.9f, 1};

        Entity* light = scene_.CreateEntity("Light");
        light->LookAt(kLightTravel);
        light->AddComponent<Light>();

        AddMesh("Ground", MeshShape::Plane, {0, 0, 0}, {60, 1, 60}, {0.45f, 0.7f, 0.35f, 1});
        AddMesh("Box", MeshShape::Box, {0, 1, 0}, {2, 2, 2}, {0.95f, 0.95f, 0.95f, 1});
        AddMesh("Red", MeshShape::Box, {-4, 0.5f, 3}, {1, 1, 1}, {0.9f, 0.2f, 0.15f, 1});
        AddMesh("Tree", MeshShape::Cone, {3, 1.5f, 4}, {1.5f, 3, 1.5f}, {0.15f, 0.5f, 0.25f, 1});

        Entity* canvas = scene_.CreateEntity("Canvas");
        canvas->AddComponent<Canvas>();
        canvas->AddComponent<RectTransform>();
        Entity* title = scene_.CreateEntity("Title", canvas);
        titleRect_ = title->AddComponent<RectTransform>();
        titleRect_->anchorMin = titleRect_->anchorMax = {0.5f, 1.0f};
        titleRect_->pivot = {0.5f, 1.0f};
        titleRect_->anchoredPosition = {0, -60};
        titleRect_->sizeDelta = {900, 160};
        Label* label = title->AddComponent<Label>();
        label->text = "Timberhold";
        label->fontSize = 120;
        label->outline = true;
    }

    // A camera 12 units above the origin looking straight down (the picture's up is +z), the
    // light and the ground.
    void BuildGroundSeenFromAbove() {
        Entity* camera = scene_.CreateEntity("Camera");
        camera->SetPosition({0, 12, 0});
        camera->LookAt({0, 0, 0}, {0, 0, 1});
        camera_ = camera->AddComponent<Camera>();
        Entity* light = scene_.CreateEntity("Light");
        light->LookAt(kLightTravel);
        light->AddComponent<Light>();
        AddMesh("Ground", MeshShape::Plane, {0, 0, 0}, {60, 1, 60}, {0.45f, 0.7f, 0.35f, 1});
    }

    MeshRenderer* AddMesh(const char* name, MeshShape shape, glm::vec3 position, glm::vec3 size, Color colour) {
        Entity* e = scene_.CreateEntity(name);
        e->SetPosition(position);
        auto* mesh = e->AddComponent<MeshRenderer>();
        mesh->shape = shape;
        mesh->size = size;
        mesh->color = colour;
        return mesh;
    }

    // The frame, with the world drawn into `world` and stretched when given.
    Frame Draw(RenderTarget* world = nullptr) {
        RenderTarget target(kSize, 0);
        EXPECT_TRUE(target.IsComplete());
        renderer_->Render(scene_, target.DrawFramebuffer(), kSize, world);
        Frame frame{target.ReadPixels(), kSize};
        // Keep a copy to look at when a check fails or when asked to.
        if (const char* dir = std::getenv("TH_RENDER_TEST_OUT")) {
            const auto* info = testing::UnitTest::GetInstance()->current_test_info();
            WritePng(std::string(dir) + "/" + info->name() + "_" + std::to_string(++drawn_) + ".png", kSize.x, kSize.y,
                     frame.rgba, nullptr);
        }
        return frame;
    }

    glm::vec2 Screen(glm::vec3 world) const { return glm::vec2(camera_->WorldToScreenPoint(world)); }

    static OffscreenContext* context_;
    static Renderer* renderer_;
    static std::string why_;
    Scene scene_;
    Camera* camera_ = nullptr;
    RectTransform* titleRect_ = nullptr;
    int drawn_ = 0;
};

OffscreenContext* RendererTest::context_ = nullptr;
Renderer* RendererTest::renderer_ = nullptr;
std::string RendererTest::why_;

TEST_F(RendererTest, ASmallSceneIsDrawnInManyColours) {
    BuildScene();
    Frame frame = Draw();
    std::set<int> colours;
    for (size_t i = 0; i < frame.rgba.size(); i += 4)
        colours.insert((frame.rgba[i] >> 4) << 8 | (frame.rgba[i + 1] >> 4) << 4 | (frame.rgba[i + 2] >> 4));
    EXPECT_GT(colours.size(), 40u);
    // Sky above, ground below, the white box in between.
    EXPECT_GT(frame.At({kSize.x * 0.5f, kSize.y - 2.0f}).b, frame.At({kSize.x * 0.5f, kSize.y - 2.0f}).r);
    glm::vec3 ground = frame.At(Screen({4, 0, -3}));
    EXPECT_GT(ground.g, ground.r);
    EXPECT_GT(ground.g, ground.b);
    EXPECT_GT(Frame::Brightness(frame.At(Screen({0, 2, 0}))), 0.7f);
}

TEST_F(RendererTest, TheLitSideIsBrighterThanTheShadedSideAndShadowsDarkenTheGround) {
    BuildScene();
    Frame frame = Draw();
    float litFace = Frame::Brightness(frame.At(Screen({1, 1, 0})));     // +x face, toward the light
    float shadedFace = Frame::Brightness(frame.At(Screen({0, 1, -1})));  // -z face, turned away
    EXPECT_GT(litFace, shadedFace + 0.15f);
    // The box's shadow falls toward -x: that ground is darker than open ground beside the box.
    float shadow = Frame::Brightness(frame.At(Screen({-1.6f, 0, 0.2f})));
    float open = Frame::Brightness(frame.At(Screen({1.8f, 0, -2.5f})));
    EXPECT_GT(open, shadow + 0.08f);
}

// The shadow box hugs what the camera sees, yet a tall thing standing out of view toward the
// light still throws its shadow into the view.
TEST_F(RendererTest, ATallCasterOutOfViewShadowsTheGroundInView) {
    BuildGroundSeenFromAbove();
    // A stack of sixteen crates, each out of view; the top's shadow falls 20 units toward -x,
    // across the middle of the view near z = -3.5.
    std::vector<MeshRenderer*> stack;
    for (int i = 0; i < 16; ++i)
        stack.push_back(AddMesh("Crate", MeshShape::Box, {14, 0.5f + i, 0}, {1, 1, 1}, {0.8f, 0.8f, 0.8f, 1}));
    Frame frame = Draw();
    EXPECT_EQ(renderer_->Stats().meshInstances, 1) << "only the ground is in view";
    float shaded = Frame::Brightness(frame.At(Screen({0, 0, -3.5f})));
    float open = Frame::Brightness(frame.At(Screen({0, 0, 2.0f})));
    EXPECT_GT(open, shaded + 0.08f);
    for (MeshRenderer* crate : stack) crate->SetEnabled(false);
    frame = Draw();
    EXPECT_NEAR(Frame::Brightness(frame.At(Screen({0, 0, -3.5f}))), open, 0.03f);
}

// A caster whose shadow falls beside the view costs the shadow pass nothing, whether it stands
// inside the light's box or not; one whose shadow reaches the view still casts.
TEST_F(RendererTest, OnlyCastersWhoseShadowCanReachTheViewAreDrawnIntoTheShadowMap) {
    BuildGroundSeenFromAbove();
    AddMesh("Seen", MeshShape::Box, {0, 0.5f, 0}, {1, 1, 1}, {0.8f, 0.8f, 0.8f, 1});
    Draw();
    const int base = renderer_->Stats().shadowTriangles;
    // The view reaches about 4.5 units to either side of x = 0 on the ground; shadows fall
    // toward -x, 1.3 units per unit of height.
    struct Case {
        const char* name;
        glm::vec3 position;
        bool casts;
    } cases[] = {
        {"beside the view, its shadow falling away from it", {-6, 0.5f, 0}, false},
        {"beside the view toward the light, too low to reach it", {8, 0.5f, 0}, false},
        {"beside the view toward the light, tall enough to reach it", {8, 3, 0}, true},
        {"in view", {2, 0.5f, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MeshRenderer* crate = AddMesh("Crate", MeshShape::Box, c.position, {1, 1, 1}, {0.8f, 0.8f, 0.8f, 1});
        Draw();
        EXPECT_EQ(renderer_->Stats().shadowTriangles - base, c.casts ? 12 : 0);
        crate->SetEnabled(false);
    }
}

// Small round casters are drawn into the shadow map with fewer triangles than any the view
// uses, and their shadow still falls where the true shape's does.
TEST_F(RendererTest, ASmallBallCastsACheapShadowInItsPlace) {
    Entity* camera = scene_.CreateEntity("Camera");
    camera->SetPosition({0, 30, 0});
    camera->LookAt({0, 0, 0}, {0, 0, 1});
    camera_ = camera->AddComponent<Camera>();
    Entity* light = scene_.CreateEntity("Light");
    light->LookAt(glm::normalize(glm::vec3(-1, -1, 0)));
    light->AddComponent<Light>();
    AddMesh("Ground", MeshShape::Plane, {0, 0, 0}, {80, 1, 80}, {0.45f, 0.7f, 0.35f, 1});
    Draw();
    const int ground = renderer_->Stats().shadowTriangles;
    MeshRenderer* ball = AddMesh("Ball", MeshShape::Sphere, {1, 1, 1}, {0.3f, 0.3f, 0.3f}, {0.9f, 0.2f, 0.15f, 1});
    ball->segments = 24;
    Frame frame = Draw();
    EXPECT_LT(renderer_->Stats().shadowTriangles - ground, 36) << "fewer than the coarsest ball the view draws";
    // The shadow falls one unit toward -x, centred under (0, 0, 1), a few pixels across.
    float open = Frame::Brightness(frame.At(Screen({0, 0, 2})));
    EXPECT_GT(open, Frame::Brightness(frame.At(Screen({0, 0, 1}))) + 0.08f) << "shadow at its centre";
    for (glm::vec3 beside : {glm::vec3(0, 0, 1.5f), glm::vec3(-0.6f, 0, 1), glm::vec3(0.5f, 0, 1)})
        EXPECT_NEAR(Frame::Brightness(frame.At(Screen(beside))), open, 0.03f) << "light at " << beside.x << ", " << beside.z;
}

// Casters that stand still are drawn once into a map of their own and copied under the moving
// ones each frame; whatever moves, stops, comes or goes, every frame shows the shadows a
// renderer seeing the scene for the first time would draw.
TEST_F(RendererTest, StillCastersAreDrawnOnceAndTheShadowsStayTrueAsThingsMove) {
    BuildScene();
    std::vector<MeshRenderer*> crates;
    for (int i = 0; i < 6; ++i)
        crates.push_back(AddMesh("Crate", MeshShape::Box, {-3.0f + i, 0.5f, -4.0f + (i % 2) * 1.5f}, {0.8f, 0.8f, 0.8f},
                                 {0.8f, 0.6f, 0.4f, 1}));
    Renderer fresh;
    std::string why;
    ASSERT_TRUE(fresh.Init(RenderSettings{}, &why)) << why;
    auto expectAsDrawnAnew = [&](const char* when) {
        SCOPED_TRACE(when);
        Frame frame = Draw();
        RenderTarget target(kSize, 0);
        fresh.Render(scene_, target.DrawFramebuffer(), kSize);
        std::vector<uint8_t> anew = target.ReadPixels();
        int differing = 0;
        for (size_t i = 0; i < anew.size(); ++i) differing += std::abs(int(anew[i]) - int(frame.rgba[i])) > 2;
        EXPECT_EQ(differing, 0);
    };
    // Long enough for every crate standing to join the still map.
    RenderTarget target(kSize, 0);
    auto settle = [&] {
        for (int i = 0; i < 32; ++i) renderer_->Render(scene_, target.DrawFramebuffer(), kSize);
    };
    Entity& mover = crates[4]->GetEntity();
    Entity& stopper = crates[3]->GetEntity();
    settle();
    expectAsDrawnAnew("all still");
    for (int i = 0; i < 4; ++i) {
        mover.SetPosition(mover.Position() + glm::vec3(0.3f, 0, 0));
        Draw();
    }
    EXPECT_EQ(renderer_->Stats().shadowTriangles, 12) << "only the moving crate is drawn into the shadow map";
    mover.SetPosition(mover.Position() + glm::vec3(0.3f, 0, 0));
    expectAsDrawnAnew("one crate moving");
    stopper.SetPosition(stopper.Position() + glm::vec3(0, 0, 2));
    expectAsDrawnAnew("a still crate moved");
    settle();
    expectAsDrawnAnew("the moved crates still again");
    EXPECT_EQ(renderer_->Stats().shadowTriangles, 0) << "all of them in the still map";
    crates[2]->SetEnabled(false);
    expectAsDrawnAnew("a crate gone");
    settle();
    crates[5]->SetEnabled(false);
    expectAsDrawnAnew("the last crate gone");
    AddMesh("Late", MeshShape::Box, {2, 0.5f, -2}, {0.8f, 0.8f, 0.8f}, {0.3f, 0.3f, 0.9f, 1});
    expectAsDrawnAnew("a crate added");
    crates[1]->size = {0.8f, 2.5f, 0.8f};
    expectAsDrawnAnew("a crate grown");
    // A shake moves the eye every frame; the shadow box holds still through it.
    settle();
    for (int i = 0; i < 4; ++i) {
        *camera_->shakeOffset = 0.7f * glm::vec3(std::cos(i * 2.0f), std::sin(i * 2.0f), 0);
        Draw();
    }
    EXPECT_EQ(renderer_->Stats().shadowTriangles, 0) << "a shaking camera keeps the still casters' map";
    *camera_->shakeOffset = glm::vec3(0.5f, -0.4f, 0);
    expectAsDrawnAnew("the camera shaking");
}

// However many casters go at once (a crowd's dead, cleared in one frame), those that stay are
// found again: they keep their place in the still map instead of counting as new and being
// drawn with the moving ones until they have stood long enough again.
TEST_F(RendererTest, CastersStayInTheStillMapWhenManyOthersGoAtOnce) {
    BuildScene();
    std::vector<MeshRenderer*> crowd;
    for (int i = 0; i < 400; ++i)
        crowd.push_back(AddMesh("Peg", MeshShape::Box, {-4.0f + (i % 20) * 0.4f, 0.1f, -6.0f + (i / 20) * 0.4f},
                                {0.2f, 0.2f, 0.2f}, {0.5f, 0.4f, 0.3f, 1}));
    AddMesh("Late", MeshShape::Box, {2, 0.5f, -2}, {0.8f, 0.8f, 0.8f}, {0.3f, 0.3f, 0.9f, 1});
    for (int i = 0; i < 32; ++i) Draw();
    ASSERT_EQ(renderer_->Stats().shadowTriangles, 0) << "everything stands in the still map";
    for (MeshRenderer* peg : crowd) peg->SetEnabled(false);
    Draw();  // the map is drawn anew without the pegs
    Draw();
    EXPECT_EQ(renderer_->Stats().shadowTriangles, 0) << "the casters that stayed are still in the map";
}

// A body sinking through the ground (colliders off, falling until it goes) is hidden under it:
// wholly below the light's shadow floor it neither stretches the shadow box down nor casts, so
// the still casters' map keeps serving while it falls.
TEST_F(RendererTest, ABodySinkingBelowTheShadowFloorLeavesTheShadowsAlone) {
    BuildGroundSeenFromAbove();
    AddMesh("Crate", MeshShape::Box, {1, 0.5f, 1}, {0.8f, 0.8f, 0.8f}, {0.8f, 0.6f, 0.4f, 1});
    Entity& body = AddMesh("Body", MeshShape::Box, {-1, 0.3f, 0}, {0.5f, 0.5f, 0.5f}, {0.4f, 0.3f, 0.6f, 1})->GetEntity();
    Light* light = Light::Main(scene_);
    for (float floor : {-1e6f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << "shadow floor " << floor);
        light->shadowFloor = floor;
        body.SetPosition({-1, 0.3f, 0});
        for (int i = 0; i < 32; ++i) Draw();
        int drawn = 0;
        for (int i = 1; i <= 8; ++i) {
            body.SetPosition({-1, 0.3f - 0.5f * i, 0});
            Draw();
            // From the sixth frame on the body is wholly below -1 and the map has been redrawn.
            if (i >= 6) drawn += renderer_->Stats().shadowTriangles;
        }
        if (floor < -1000)
            EXPECT_GT(drawn, 3 * 12) << "without a floor the falling body moves the shadow box every frame";
        else
            EXPECT_EQ(drawn, 0);
    }
}

// Far away, round shapes are drawn with fewer segments: what a pixel cannot show is not drawn.
TEST_F(RendererTest, FarRoundShapesAreDrawnWithFewerTriangles) {
    Entity* camera = scene_.CreateEntity("Camera");
    camera_ = camera->AddComponent<Camera>();
    MeshRenderer* ball = AddMesh("Ball", MeshShape::Sphere, {0, 0, 0}, {1, 1, 1}, {0.9f, 0.2f, 0.15f, 1});
    ball->segments = 24;
    int triangles[2] = {};
    const float distances[] = {3, 40};
    for (int i = 0; i < 2; ++i) {
        camera->SetPosition({0, 0, -distances[i]});
        camera->LookAt({0, 0, 0});
        Frame frame = Draw();
        triangles[i] = renderer_->Stats().triangles;
        glm::vec3 centre = frame.At(Screen({0, 0, 0}));
        EXPECT_GT(centre.r, centre.g + 0.3f) << "the ball is drawn at " << distances[i];
    }
    EXPECT_LT(triangles[1] * 3, triangles[0]);
}

// However few segments a ball gets as it shrinks on screen, its outline stays within a pixel of
// the true circle's: every pixel a pixel inside the circle shows the ball, none outside does.
TEST_F(RendererTest, ABallKeepsItsOutlineWithinAPixelAtEverySize) {
    Entity* camera = scene_.CreateEntity("Camera");
    camera_ = camera->AddComponent<Camera>();
    camera_->backgroundColor = {0.1f, 0.3f, 0.8f, 1};
    const float radius = 0.125f;
    MeshRenderer* ball = AddMesh("Ball", MeshShape::Sphere, {0, 0, 0}, glm::vec3(2 * radius), {0.9f, 0.2f, 0.15f, 1});
    ball->segments = 24;
    ball->emissive = 1;  // one colour all over: only the outline counts
    const float focal = 0.5f * float(kSize.y) / std::tan(glm::radians(camera_->fieldOfView) * 0.5f);
    int triangles[5] = {};
    const float diameters[] = {120, 40, 16, 8, 4};  // pixels across
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(testing::Message() << diameters[i] << " pixels across");
        float distance = 2 * radius * focal / diameters[i];
        // Seen from above at a slant, as the game's camera sees things: poles and rings show.
        camera->SetPosition(distance * glm::normalize(glm::vec3(0.3f, 1, -1)));
        camera->LookAt({0, 0, 0});
        Frame frame = Draw();
        triangles[i] = renderer_->Stats().triangles;
        const glm::vec2 centre = Screen({0, 0, 0});
        const float outline = focal * radius / std::sqrt(distance * distance - radius * radius);
        int inside = 0, wrong = 0;
        for (int y = int(centre.y - outline) - 3; y <= int(centre.y + outline) + 3; ++y)
            for (int x = int(centre.x - outline) - 3; x <= int(centre.x + outline) + 3; ++x) {
                float off = glm::distance(glm::vec2(x + 0.5f, y + 0.5f), centre);
                glm::vec3 c = frame.At({x, y});
                bool ballShows = c.r > c.b + 0.3f;
                if (off < outline - 1.2f) ++inside, wrong += !ballShows;
                if (off > outline + 0.2f) wrong += ballShows;
            }
        EXPECT_GT(inside, 0);
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_LT(triangles[4] * 4, triangles[0]) << "the smallest ball has the fewest segments";
}

// A renderer less than a pixel across is left out of the view; one that is thin but long is not.
TEST_F(RendererTest, OnlyRenderersFewerPixelsAcrossThanTheirLeastAreLeftOutOfTheView) {
    BuildGroundSeenFromAbove();
    struct Case {
        const char* what;
        MeshShape shape;
        glm::vec3 size;
        float minPixels;
        bool drawn;
    } cases[] = {
        {"a speck", MeshShape::Sphere, glm::vec3(0.01f), 1, false},
        {"a ball a pixel and a half across", MeshShape::Sphere, glm::vec3(0.04f), 1, true},
        {"a thin long rod", MeshShape::Box, {0.01f, 0.01f, 2}, 1, true},
        {"a detail of at least 4 px, 3 px across", MeshShape::Sphere, glm::vec3(0.086f), 4, false},
        {"a detail of at least 4 px, 5 px across", MeshShape::Sphere, glm::vec3(0.143f), 4, true},
        {"a detail of at least 0 px still drops a speck", MeshShape::Sphere, glm::vec3(0.01f), 0, false},
    };
    const int ground = (Draw(), renderer_->Stats().triangles);
    for (const Case& c : cases) {
        MeshRenderer* mesh = AddMesh(c.what, c.shape, {1, 0.5f, 1}, c.size, {0.9f, 0.2f, 0.15f, 1});
        mesh->minPixels = c.minPixels;
        Draw();
        EXPECT_EQ(renderer_->Stats().triangles > ground, c.drawn) << c.what;
        mesh->GetEntity().SetActive(false);
    }
}

TEST_F(RendererTest, DisabledRenderersAndInactiveEntitiesAreNotDrawn) {
    BuildScene();
    MeshRenderer* blocker = AddMesh("Blocker", MeshShape::Box, {0, 1, 0}, {2.2f, 2.2f, 2.2f}, {0.1f, 0.1f, 0.8f, 1});
    glm::vec2 boxTop = Screen({0, 2.05f, 0});
    auto blue = [&](const Frame& f) { glm::vec3 c = f.At(boxTop); return c.b > c.r + 0.2f; };
    EXPECT_TRUE(blue(Draw()));
    blocker->SetEnabled(false);
    EXPECT_FALSE(blue(Draw()));
    blocker->SetEnabled(true);
    blocker->GetEntity().SetActive(false);
    EXPECT_FALSE(blue(Draw()));
}

TEST_F(RendererTest, AnEmissiveRendererShowsItsColourOnItsShadedSide) {
    BuildScene();
    MeshRenderer* lamp = AddMesh("Lamp", MeshShape::Box, {1.5f, 0.75f, -5}, {1.5f, 1.5f, 1.5f}, {0.8f, 0.5f, 0.2f, 1});
    glm::vec2 shadedFace = Screen({1.5f, 0.75f, -5.75f});  // the -z face, turned away from the light
    glm::vec3 lit = Draw().At(shadedFace);
    EXPECT_LT(lit.r, 0.6f);
    lamp->emissive = 1;
    glm::vec3 glowing = Draw().At(shadedFace);
    EXPECT_NEAR(glowing.r, 0.8f, 0.02f);
    EXPECT_NEAR(glowing.g, 0.5f, 0.02f);
    EXPECT_NEAR(glowing.b, 0.2f, 0.02f);
}

TEST_F(RendererTest, AMirroredRendererLooksLikeItsUnmirroredTwin) {
    BuildScene();
    MeshRenderer* box = AddMesh("Twin", MeshShape::Box, {1.5f, 0.75f, -5}, {1.5f, 1.5f, 1.5f}, {0.2f, 0.3f, 0.9f, 1});
    Frame plain = Draw();
    box->GetEntity().SetLocalScale({-1, 1, 1});
    Frame mirrored = Draw();
    glm::vec2 c = Screen({1.5f, 0.75f, -5});
    int differing = 0;
    for (float y = c.y - 20; y <= c.y + 20; ++y)
        for (float x = c.x - 20; x <= c.x + 20; ++x)
            differing += glm::length(plain.At({x, y}) - mirrored.At({x, y})) > 0.05f;
    EXPECT_LT(differing, 10);
    EXPECT_GT(plain.At(Screen({1.5f, 1.5f, -5})).b, 0.6f);
}

TEST_F(RendererTest, TheLabelIsDrawnAsLightLettersWithADarkOutline) {
    BuildScene();
    Frame frame = Draw();
    Rect rect = titleRect_->ScreenRect();
    int light = 0, dark = 0;
    for (int y = int(rect.min.y); y < int(rect.max.y); ++y)
        for (int x = int(rect.min.x); x < int(rect.max.x); ++x) {
            float b = Frame::Brightness(frame.At({x + 0.5f, y + 0.5f}));
            light += b > 0.95f;
            dark += b < 0.1f;
        }
    EXPECT_GT(light, 200);
    EXPECT_GT(dark, 200);
    // Without its text, the same area is sky only.
    titleRect_->GetEntity().SetActive(false);
    Frame empty = Draw();
    int darkWithout = 0;
    for (int y = int(rect.min.y); y < int(rect.max.y); ++y)
        for (int x = int(rect.min.x); x < int(rect.max.x); ++x)
            darkWithout += Frame::Brightness(empty.At({x + 0.5f, y + 0.5f})) < 0.1f;
    EXPECT_EQ(darkWithout, 0);
}

TEST_F(RendererTest, DrawCallsDoNotGrowWithTheNumberOfRenderers) {
    BuildScene();
    Renderer& renderer = *renderer_;
    auto addCrates = [&](int count, int seed) {
        for (int i = 0; i < count; ++i) {
            AddMesh("Crate", MeshShape::Box, {float(i % 20) - 10, 0.25f, float(i / 20) + 4}, {0.5f, 0.5f, 0.5f},
                    {0.6f, 0.4f, 0.2f, 1});
            AddMesh("Rock", MeshShape::Rock, {float(i % 20) - 10, 0.25f, float(i / 20) + 4.5f}, {0.4f, 0.3f, 0.4f},
                    {0.6f, 0.6f, 0.6f, 1})->seed = seed + i;
        }
    };
    addCrates(100, 0);
    Draw();
    int before = renderer.Stats().drawCalls;
    int instances = renderer.Stats().meshInstances;
    addCrates(100, 1000);
    Draw();
    EXPECT_EQ(renderer.Stats().drawCalls, before);
    EXPECT_GT(renderer.Stats().meshInstances, instances + 100);
    // Out of sight nothing is drawn, nor does it cast a shadow into view.
    camera_->GetEntity().LookAt(camera_->GetEntity().Position() + glm::vec3(0, 1, -0.2f));
    Draw();
    EXPECT_LT(renderer.Stats().meshInstances, 5);
}

TEST_F(RendererTest, ImagesShowTheirSpriteFillAndAlpha) {
    Entity* canvas = scene_.CreateEntity("Canvas");
    canvas->AddComponent<Canvas>();
    auto addImage = [&](const char* sprite, glm::vec2 position, FillMethod fill, float amount, float alpha) {
        Entity* e = scene_.CreateEntity(sprite, canvas);
        auto* rect = e->AddComponent<RectTransform>();
        rect->anchoredPosition = position;
        rect->sizeDelta = {300, 300};
        auto* image = e->AddComponent<Image>();
        image->sprite = sprite;
        image->fillMethod = fill;
        image->fillAmount = amount;
        image->color = {1, 1, 1, alpha};
        return rect;
    };
    RectTransform* half = addImage("", {-250, 500}, FillMethod::Horizontal, 0.5f, 1);
    RectTransform* quarter = addImage("circle", {250, 500}, FillMethod::Radial360, 0.25f, 1);
    RectTransform* faded = addImage("", {-250, 0}, FillMethod::None, 1, 0.5f);
    RectTransform* heart = addImage("heart", {250, 0}, FillMethod::None, 1, 1);
    Frame frame = Draw();
    auto at = [&](RectTransform* r, float u, float v) {
        Rect s = r->ScreenRect();
        return frame.At(s.min + s.Size() * glm::vec2(u, v));
    };
    const float white = 0.97f;
    // Horizontal: the left half only.
    EXPECT_GT(Frame::Brightness(at(half, 0.25f, 0.5f)), white);
    EXPECT_LT(Frame::Brightness(at(half, 0.75f, 0.5f)), 0.5f);
    // Radial: clockwise from the top, a quarter is the top-right quadrant.
    EXPECT_GT(Frame::Brightness(at(quarter, 0.7f, 0.7f)), white);
    EXPECT_LT(Frame::Brightness(at(quarter, 0.3f, 0.7f)), 0.5f);
    EXPECT_LT(Frame::Brightness(at(quarter, 0.7f, 0.3f)), 0.5f);
    // Half alpha over the dark background: a middle grey.
    float grey = Frame::Brightness(at(faded, 0.5f, 0.5f));
    EXPECT_GT(grey, 0.4f);
    EXPECT_LT(grey, 0.65f);
    // The heart is red in its middle, and its corners stay background.
    glm::vec3 middle = at(heart, 0.5f, 0.45f);
    EXPECT_GT(middle.r, 0.7f);
    EXPECT_LT(middle.g, 0.3f);
    EXPECT_LT(Frame::Brightness(at(heart, 0.03f, 0.03f)), 0.15f);
}

TEST_F(RendererTest, ParticlesAndWorldLabelsAreDrawnInTheScene) {
    BuildScene();
    Entity* sparks = scene_.CreateEntity("Sparks");
    sparks->SetPosition({-0.5f, 3.2f, -3});
    auto* particles = sparks->AddComponent<ParticleSystem>();
    particles->playOnAwake = false;
    particles->speed = 0;
    particles->startSize = particles->endSize = 0.8f;
    particles->startColor = particles->endColor = {1, 0.1f, 0.9f, 1};
    particles->lifetime = 10;
    particles->Emit(5);
    Entity* sign = scene_.CreateEntity("Sign");
    sign->SetPosition({2.5f, 3.0f, -2});
    auto* label = sign->AddComponent<WorldLabel>();
    label->text = "MMM";
    label->color = {1, 0.9f, 0.1f, 1};
    label->fontSize = 1.2f;

    auto magenta = [](glm::vec3 c) { return c.r > 0.8f && c.b > 0.7f && c.g < 0.35f; };
    auto yellow = [](glm::vec3 c) { return c.r > 0.85f && c.g > 0.75f && c.b < 0.3f; };
    auto count = [&](const Frame& f, glm::vec3 world, float radius, auto test) {
        glm::vec2 c = Screen(world);
        int n = 0;
        for (float y = c.y - radius; y <= c.y + radius; ++y)
            for (float x = c.x - radius; x <= c.x + radius; ++x) n += test(f.At({x, y}));
        return n;
    };
    Frame frame = Draw();
    EXPECT_GT(count(frame, {-0.5f, 3.2f, -3}, 6, magenta), 40);
    EXPECT_GT(count(frame, {2.5f, 3.0f, -2}, 14, yellow), 40);
    // Seen from elsewhere, the label still faces the camera and reads the same size.
    Entity& eye = camera_->GetEntity();
    eye.SetPosition({-6, 6, -8});
    eye.LookAt({0, 1, 0});
    EXPECT_GT(count(Draw(), {2.5f, 3.0f, -2}, 14, yellow), 40);
    particles->Stop(true);
    sign->SetActive(false);
    Frame without = Draw();
    EXPECT_EQ(count(without, {2.5f, 3.0f, -2}, 14, yellow), 0);
    EXPECT_EQ(count(without, {-0.5f, 3.2f, -3}, 6, magenta), 0);
}

// Particles out of view cost no quad; a big one whose centre is just beside the view still
// reaches into it and is drawn.
TEST_F(RendererTest, OnlyParticlesThatReachIntoTheViewAreDrawn) {
    BuildScene();
    const int base = (Draw(), Draw(), renderer_->Stats().uiQuads);
    auto emit = [&](const char* name, glm::vec3 at, float size, int count) {
        Entity* e = scene_.CreateEntity(name);
        e->SetPosition(at);
        auto* particles = e->AddComponent<ParticleSystem>();
        particles->playOnAwake = false;
        particles->speed = 0;
        particles->startSize = particles->endSize = size;
        particles->lifetime = 10;
        particles->Stop(true);  // without the burst it played on joining the scene
        particles->Emit(count);
    };
    struct Case {
        const char* what;
        glm::vec3 viewport;  // x, y across the view, z depth in front of the camera
        float size;
        int drawn;
    } cases[] = {
        {"in view", {0.5f, 0.5f, 8}, 0.5f, 5},
        {"behind the camera", {0.5f, 0.5f, -4}, 0.5f, 0},
        {"far beside the view", {-1.0f, 0.5f, 8}, 0.5f, 0},
        {"just beside the view, big enough to reach in", {-0.05f, 0.5f, 8}, 2.0f, 5},
    };
    int expected = base;
    for (const Case& c : cases) {
        emit(c.what, camera_->ViewportToWorldPoint(c.viewport), c.size, 5);
        Draw();
        expected += c.drawn;
        EXPECT_EQ(renderer_->Stats().uiQuads, expected) << c.what;
    }
}

TEST_F(RendererTest, AWorldDrawnAtHalfSizeIsStretchedUnderTextDrawnAtFullSize) {
    BuildScene();
    Frame full = Draw();
    RenderTarget world(kSize / 2, 0);
    ASSERT_TRUE(world.IsComplete());
    Frame scaled = Draw(&world);
    // The world went to the half-size picture: the white box's top in its middle.
    Frame half{world.ReadPixels(), kSize / 2};
    EXPECT_GT(Frame::Brightness(half.At(Screen({0, 2, 0}) * 0.5f)), 0.7f);
    // Stretched, it stands where the full-size one does.
    for (glm::vec3 point : {glm::vec3(0, 2, 0), glm::vec3(4, 0, -3), glm::vec3(-4, 0.5f, 3), glm::vec3(3, 1.5f, 4)}) {
        glm::vec3 a = full.At(Screen(point)), b = scaled.At(Screen(point));
        EXPECT_LT(glm::length(a - b), 0.12f) << point.x << " " << point.y << " " << point.z;
    }
    // The title's letters and outline are the full-size ones, pixel for pixel.
    Rect rect = titleRect_->ScreenRect();
    int text = 0, same = 0;
    for (int y = int(rect.min.y); y < int(rect.max.y); ++y)
        for (int x = int(rect.min.x); x < int(rect.max.x); ++x) {
            glm::vec2 p(x + 0.5f, y + 0.5f);
            float b = Frame::Brightness(full.At(p));
            if (b < 0.95f && b > 0.1f) continue;
            ++text;
            same += glm::length(full.At(p) - scaled.At(p)) < 0.02f;
        }
    ASSERT_GT(text, 400);
    EXPECT_GT(same, text * 97 / 100);
}

// The window shows each frame's picture at the start of the next frame's drawing, after that
// frame's simulation: the presenter finds the frame before complete, and is not called before
// anything was drawn.
TEST_F(RendererTest, APresenterShowsEachFrameAtTheStartOfTheNextOnesDrawing) {
    Entity* camera = scene_.CreateEntity("Camera");
    camera->SetPosition({0, 12, 0});
    camera->LookAt({0, 0, 0}, {0, 0, 1});
    camera->AddComponent<Camera>();
    MeshRenderer* ground = AddMesh("Ground", MeshShape::Plane, {0, 0, 0}, {60, 1, 60}, {1, 1, 1, 1});
    RenderTarget target(kSize, 0);
    ASSERT_TRUE(target.IsComplete());
    RenderSystem& drawing = scene_.GetSystem<RenderSystem>();
    drawing.Attach(renderer_, target.DrawFramebuffer(), kSize);
    auto centre = [&] { return Frame{target.ReadPixels(), kSize}.At(glm::vec2(kSize) * 0.5f); };
    std::vector<glm::vec3> shown, drawn;
    drawing.SetPresenter([&] { shown.push_back(centre()); });
    for (Color colour : {Color{0.9f, 0.1f, 0.1f, 1}, Color{0.1f, 0.9f, 0.1f, 1}, Color{0.1f, 0.1f, 0.9f, 1}}) {
        ground->color = colour;
        scene_.Frame(1 / 60.0f);
        drawn.push_back(centre());
    }
    drawing.Detach();
    drawing.SetPresenter(nullptr);
    ASSERT_EQ(shown.size(), 2u);
    for (size_t i = 0; i < shown.size(); ++i) {
        EXPECT_LT(glm::length(shown[i] - drawn[i]), 0.01f) << "frame " << i + 2;
        EXPECT_GT(glm::length(drawn[i] - drawn[i + 1]), 0.3f) << "the pictures should differ";
    }
    EXPECT_GT(scene_.GetSystem<DisplayStats>().presentMs, 0);
}

TEST(OffscreenContextTest, EglSurfacelessContextRendersWithoutSdl) {
    std::string why;
    auto context = OffscreenContext::Create(OffscreenContext::Backend::Egl, &why);
    if (!context) {
        if (!OffscreenContext::Create(OffscreenContext::Backend::Any, &why)) GTEST_SKIP() << why;
        FAIL() << "SDL serves an off-screen context here, but EGL does not: " << why;
    }
    EXPECT_EQ(context->BackendName(), "egl-surfaceless");
    RenderTarget target({8, 8}, 0);
    ASSERT_TRUE(target.IsComplete());
    glBindFramebuffer(GL_FRAMEBUFFER, target.DrawFramebuffer());
    glClearColor(1, 0.5f, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> pixels = target.ReadPixels();
    EXPECT_EQ(pixels[0], 255);
    EXPECT_NEAR(pixels[1], 128, 1);
    EXPECT_EQ(pixels[2], 0);
}

}  // namespace
}  // namespace th
