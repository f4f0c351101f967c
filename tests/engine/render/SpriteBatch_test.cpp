#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/Log.h"
#include "engine/render/OffscreenContext.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/SpriteBatch.h"

namespace th {
namespace {

constexpr int kSide = 64;

Quad Square(QuadStyle style, glm::vec2 lo, glm::vec2 hi, glm::vec4 colour) {
    Quad quad;
    quad.style = style;
    quad.colour = colour;
    quad.corners[0] = {lo.x, lo.y, 0};
    quad.corners[1] = {hi.x, lo.y, 0};
    quad.corners[2] = {hi.x, hi.y, 0};
    quad.corners[3] = {lo.x, hi.y, 0};
    quad.pixelSize = hi - lo;
    quad.cornerRadius = 2;
    return quad;
}

const glm::vec4 kRed{1, 0, 0, 1}, kGreen{0, 1, 0, 1}, kBlue{0, 0, 1, 1}, kYellow{1, 1, 0, 1};
const glm::mat4 kScreen = glm::ortho(0.0f, float(kSide), 0.0f, float(kSide));

class SpriteBatchTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        context_ = OffscreenContext::Create(OffscreenContext::Backend::Any, &why_).release();
        if (!context_) return;
        batch_ = new SpriteBatch();
        if (!batch_->Init(&why_)) {
            delete batch_;
            batch_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete batch_;
        batch_ = nullptr;
        delete context_;
        context_ = nullptr;
    }
    void SetUp() override {
        if (!context_ || !batch_) GTEST_SKIP() << "no OpenGL ES 3 context: " << why_;
    }

    // A black target to draw into, bound.
    static std::unique_ptr<RenderTarget> Black() {
        auto target = std::make_unique<RenderTarget>(glm::ivec2(kSide, kSide), 0);
        EXPECT_TRUE(target->IsComplete());
        glBindFramebuffer(GL_FRAMEBUFFER, target->DrawFramebuffer());
        glViewport(0, 0, kSide, kSide);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glDisable(GL_DEPTH_TEST);
        return target;
    }
    // Draws the quads on black; the pixels, bottom row first.
    std::vector<uint8_t> Draw(const std::vector<Quad>& quads) {
        std::unique_ptr<RenderTarget> target = Black();
        for (const Quad& quad : quads) batch_->Add(quad);
        stats_ = RenderStats{};
        batch_->Flush(kScreen, 0, 0, stats_);
        return Pixels(*target);
    }
    static std::vector<uint8_t> Pixels(RenderTarget& target) {
        std::vector<uint8_t> rows = target.ReadPixels();  // top row first
        std::vector<uint8_t> flipped(rows.size());
        for (int y = 0; y < kSide; ++y)
            std::copy_n(&rows[size_t(kSide - 1 - y) * kSide * 4], kSide * 4, &flipped[size_t(y) * kSide * 4]);
        return flipped;
    }
    static glm::vec3 At(const std::vector<uint8_t>& pixels, glm::ivec2 p) {
        const uint8_t* c = &pixels[(size_t(p.y) * kSide + p.x) * 4];
        return glm::vec3(c[0], c[1], c[2]) / 255.0f;
    }

    static OffscreenContext* context_;
    static SpriteBatch* batch_;
    static std::string why_;
    RenderStats stats_;
};

OffscreenContext* SpriteBatchTest::context_ = nullptr;
SpriteBatch* SpriteBatchTest::batch_ = nullptr;
std::string SpriteBatchTest::why_;

struct Probe {
    glm::ivec2 at;
    glm::vec3 colour;
};
struct OrderCase {
    const char* name;
    std::vector<Quad> quads;
    std::vector<Probe> probes;
    int draws;
};

// A tall stack of alternating styles, each quad a little inside the one before: red at the
// bottom, green on top, blue between.
std::vector<Quad> DeepStack() {
    std::vector<Quad> quads;
    for (int i = 0; i <= 40; ++i) {
        float inset = i * 0.5f;
        quads.push_back(Square(i % 2 ? QuadStyle::Rounded : QuadStyle::Plain, {inset, inset}, {64 - inset, 64 - inset},
                               i == 0 ? kRed : i == 40 ? kGreen : kBlue));
    }
    return quads;
}

std::vector<OrderCase> OrderCases() {
    std::vector<OrderCase> cases;
    // Two plain quads with a rounded one between them: the plain ones may share a shader but
    // not a draw, or the top one would end up under the rounded one.
    cases.push_back({"StackedStylesKeepTheirOrder",
                     {Square(QuadStyle::Plain, {0, 0}, {64, 64}, kRed), Square(QuadStyle::Rounded, {8, 8}, {56, 56}, kBlue),
                      Square(QuadStyle::Plain, {24, 24}, {40, 40}, kGreen)},
                     {{{4, 4}, kRed}, {{12, 32}, kBlue}, {{32, 32}, kGreen}},
                     3});
    // Side by side, apart: each style is one draw however they alternate.
    OrderCase apart{"QuadsApartShareADrawPerStyle", {}, {}, 2};
    for (int i = 0; i < 8; ++i) {
        float x = i * 8.0f;
        apart.quads.push_back(Square(QuadStyle::Plain, {x, 0}, {x + 6, 30}, kRed));
        apart.quads.push_back(Square(QuadStyle::Rounded, {x, 34}, {x + 6, 64}, kBlue));
        apart.probes.push_back({{int(x) + 3, 15}, kRed});
        apart.probes.push_back({{int(x) + 3, 49}, kBlue});
    }
    cases.push_back(apart);
    // Far off screen, or not a number: drawn (to no pixel) without upsetting the others.
    cases.push_back({"QuadsFarOffScreenOrNotANumberAreHarmless",
                     {Square(QuadStyle::Plain, {1e20f, -1e20f}, {3e20f, 1e20f}, kBlue),
                      Square(QuadStyle::Plain, {0, 0}, {64, 64}, kRed),
                      Square(QuadStyle::Rounded, {NAN, 0}, {NAN, 8}, kBlue)},
                     {{{32, 32}, kRed}},
                     2});
    // A tall stack of alternating styles: the draws stop at the cap, and the last quad (plain,
    // over a rounded one) is still on top.
    cases.push_back({"ADeepStackStopsAtTheDrawCapInOrder", DeepStack(), {{{32, 32}, kGreen}, {{0, 0}, kRed}},
                     int(SpriteBatch::kMaxDraws)});
    return cases;
}

TEST_F(SpriteBatchTest, OverlappingQuadsAreDrawnInOrderAndOthersGroupedByStyle) {
    for (const OrderCase& c : OrderCases()) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> pixels = Draw(c.quads);
        EXPECT_EQ(stats_.drawCalls, c.draws);
        EXPECT_EQ(stats_.uiQuads, int(c.quads.size()));
        for (const Probe& probe : c.probes) {
            glm::vec3 got = At(pixels, probe.at);
            EXPECT_NEAR(got.r, probe.colour.r, 0.02f) << "at " << probe.at.x << "," << probe.at.y;
            EXPECT_NEAR(got.g, probe.colour.g, 0.02f) << "at " << probe.at.x << "," << probe.at.y;
            EXPECT_NEAR(got.b, probe.colour.b, 0.02f) << "at " << probe.at.x << "," << probe.at.y;
        }
    }
}

// The frame's layers go to GL in one upload and are drawn one by one, each when asked and
// through its own matrix; a layer after one that reached the draw cap starts draws of its own.
TEST_F(SpriteBatchTest, LayersUploadedTogetherAreEachDrawnWhenAskedThroughTheirOwnMatrix) {
    std::unique_ptr<RenderTarget> target = Black();
    for (const Quad& quad : DeepStack()) batch_->Add(quad);
    size_t stack = batch_->Cut(kScreen);
    // Through this matrix the square at the origin lands in the top right corner.
    batch_->Add(Square(QuadStyle::Plain, {0, 0}, {16, 16}, kYellow));
    size_t corner = batch_->Cut(glm::ortho(-48.0f, 16.0f, -48.0f, 16.0f));
    batch_->Upload();

    stats_ = RenderStats{};
    batch_->DrawLayer(corner, 0, 0, stats_);
    std::vector<uint8_t> pixels = Pixels(*target);
    EXPECT_EQ(stats_.drawCalls, 1);
    EXPECT_NEAR(At(pixels, {56, 56}).g, 1, 0.02f);
    EXPECT_NEAR(At(pixels, {56, 56}).r, 1, 0.02f);
    EXPECT_LT(At(pixels, {32, 32}).g + At(pixels, {4, 4}).r, 0.02f) << "the stack drawn too early";

    glBindFramebuffer(GL_FRAMEBUFFER, target->DrawFramebuffer());  // reading the pixels unbound it
    batch_->DrawLayer(stack, 0, 0, stats_);
    pixels = Pixels(*target);
    EXPECT_EQ(stats_.drawCalls, 1 + int(SpriteBatch::kMaxDraws));
    EXPECT_EQ(stats_.uiQuads, 42);
    EXPECT_NEAR(At(pixels, {32, 32}).g, 1, 0.02f);
    EXPECT_NEAR(At(pixels, {0, 0}).r, 1, 0.02f);
    EXPECT_LT(At(pixels, {56, 56}).r, 0.02f) << "the stack, drawn last, covers the corner";
    batch_->Clear();
}

// Every style, and radial fill and stripes, get a shader of their own that builds (a faulty
// one would only show as a warning, drawing with the shader for every style).
TEST_F(SpriteBatchTest, EveryStyleAndFeatureBuildsItsOwnShader) {
    std::vector<std::string> warnings;
    int sink = Log::AddSink([&](LogLevel level, std::string_view text) {
        if (level >= LogLevel::Warning) warnings.emplace_back(text);
    });
    const QuadStyle styles[] = {QuadStyle::Plain,  QuadStyle::Icon,    QuadStyle::Glyph,
                                QuadStyle::Circle, QuadStyle::Rounded, QuadStyle::SoftDot};
    for (QuadStyle style : styles) {
        Draw({Square(style, {8, 8}, {56, 56}, kGreen)});
        EXPECT_EQ(stats_.drawCalls, 1);
    }
    Quad striped = Square(QuadStyle::Plain, {8, 8}, {56, 56}, kGreen);
    striped.stripes = 8;
    std::vector<uint8_t> pixels = Draw({striped});
    EXPECT_NE(At(pixels, {30, 30}).g, At(pixels, {34, 30}).g) << "no bands";
    // Radial fill, half: the right half shows, the left does not.
    Quad half = Square(QuadStyle::Plain, {8, 8}, {56, 56}, kGreen);
    half.radialFill = 0.5f;
    pixels = Draw({half});
    EXPECT_GT(At(pixels, {48, 32}).g, 0.9f);
    EXPECT_LT(At(pixels, {16, 32}).g, 0.1f);
    Log::RemoveSink(sink);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
}

}  // namespace
}  // namespace th
