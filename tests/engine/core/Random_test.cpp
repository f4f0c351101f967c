/*
 * Checks the ranges, the spread and the repeatability of the random generator. The range and
 * sphere tests draw thousands of values from a fixed seed, so a failure repeats on each run. The
 * last test compares whole sequences, from generators built alike, reseeded, or owned by a scene.
 */
#include "engine/core/Random.h"

#include <climits>
#include <set>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/core/Scene.h"

namespace th {
namespace {

TEST(Random, FloatRangesIncludeBothEndsAndStayInside) {
    Random random(3);
    float low = 10, high = -10;
    for (int i = 0; i < 20000; ++i) {
        float v = random.Range(2.0f, 5.0f);
        ASSERT_GE(v, 2.0f);
        ASSERT_LE(v, 5.0f);
        low = std::min(low, v);
        high = std::max(high, v);
        float u = random.Value();
        ASSERT_GE(u, 0.0f);
        ASSERT_LE(u, 1.0f);
    }
    // An even spread puts about 67 of the 20000 draws within 0.01 of each end, since 0.01 is 1/300
    // of the width.
    EXPECT_LT(low, 2.01f);
    EXPECT_GT(high, 4.99f);
    EXPECT_EQ(random.Range(3.0f, 3.0f), 3.0f);
    float swapped = random.Range(1.0f, -1.0f);
    EXPECT_GE(swapped, -1.0f);
    EXPECT_LE(swapped, 1.0f);
}

TEST(Random, IntRangesExcludeTheUpperEnd) {
    Random random(5);
    std::set<int> seen;
    for (int i = 0; i < 3000; ++i) seen.insert(random.Range(-2, 2));
    EXPECT_EQ(seen, (std::set<int>{-2, -1, 0, 1}));
    EXPECT_EQ(random.Range(7, 7), 7);
    // An empty or reversed int range yields its first argument, whereas reversed float bounds
    // still span the interval between them.
    EXPECT_EQ(random.Range(7, 3), 7);
    for (int i = 0; i < 100; ++i) {
        // The width of this range is 2^32 - 1, which does not fit in an int.
        int wide = random.Range(INT_MIN, INT_MAX);
        EXPECT_LT(wide, INT_MAX);
    }
}

TEST(Random, PointsOnTheUnitSphereHaveLengthOneAndSpreadEvenly) {
    Random random(11);
    glm::vec3 sum(0);
    for (int i = 0; i < 5000; ++i) {
        glm::vec3 p = random.OnUnitSphere();
        ASSERT_NEAR(glm::length(p), 1.0f, 1e-5f);
        sum += p;
    }
    glm::vec3 mean = sum / 5000.0f;
    // For an even spread the mean of 5000 unit vectors is about 1/sqrt(5000) = 0.014 long, so 0.05
    // leaves room for chance.
    EXPECT_LT(glm::length(mean), 0.05f);
}

TEST(Random, TheSameSeedGivesTheSameSequence) {
    // Mixes the three kinds of draw, so the sequences agree only if each kind advances the
    // generator equally.
    auto draw = [](Random& r) {
        std::vector<float> out;
        for (int i = 0; i < 50; ++i) {
            out.push_back(r.Range(0.0f, 100.0f));
            out.push_back(static_cast<float>(r.Range(0, 1000)));
            out.push_back(r.OnUnitSphere().x);
        }
        return out;
    };
    Random a(42), b(42), c(43);
    std::vector<float> first = draw(a);
    EXPECT_EQ(first, draw(b));
    EXPECT_NE(first, draw(c));
    a.Seed(42);
    EXPECT_EQ(draw(a), first);
    Scene sceneA(42), sceneB(42);
    EXPECT_EQ(draw(sceneA.GetRandom()), draw(sceneB.GetRandom()));
    EXPECT_NE(Random(1ull << 40).Value(), Random(1).Value()) << "the high bits of a seed count";
}

}  // namespace
}  // namespace th
