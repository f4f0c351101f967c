// The game's icons, painted into the sprite atlas: "wood", "stone", "gold", "heart" and
// "arrow" (pointing up, white, for tinting) and "diamond" (white, for tinting).
#include <algorithm>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "engine/graphics/IconPainting.h"

namespace th {
namespace {

using glm::vec2;
using glm::vec3;
using icon::Capsule;
using icon::Circle;
using icon::Heart;
using icon::Polygon;

// The shapes act as signed distances, negative inside: subtracting a number grows a shape, adding
// one shrinks it, min joins two and max keeps their overlap. Fills run from back to front, later
// ones covering earlier ones, so their order matters.
void PaintWood(IconCell& cell) {
    const vec2 a(26, 42), b(90, 78);
    const float r = 22;
    const vec3 outline(0.29f, 0.16f, 0.07f), bark(0.62f, 0.37f, 0.17f), barkDark(0.47f, 0.27f, 0.11f);
    const vec3 cut(0.95f, 0.78f, 0.52f), ring(0.76f, 0.53f, 0.29f);
    auto body = [&](vec2 p) { return Capsule(p, a, b, r); };
    auto end = [&](vec2 p) { return Circle(p, b, r); };
    cell.Fill([&](vec2 p) { return std::min(body(p), end(p)) - 5; }, outline);
    cell.Fill(body, bark);
    // along is (64, 36) made unit length, about (0.87, 0.49); across is the same vector turned a
    // quarter turn, about (-0.49, 0.87).
    vec2 along = glm::normalize(b - a), across(-along.y, along.x);
    for (float offset : {-10.0f, 9.0f}) {
        // Two bark lines parallel to the log's axis; max with body + 3 keeps them at least 3 units
        // inside its edge.
        cell.Fill([&](vec2 p) { return std::max(Capsule(p, a + across * offset, b + across * offset, 2.2f), body(p) + 3); },
                  barkDark);
    }
    // Shrinks the cut face from radius 22 to 20.5, which leaves a thin rim of bark around it.
    cell.Fill([&](vec2 p) { return end(p) + 1.5f; }, cut);
    // abs is zero on the circle of radius 12 itself, so subtracting 1.8 leaves a ring from radius
    // 10.2 to 13.8.
    cell.Fill([&](vec2 p) { return std::abs(Circle(p, b, 12)) - 1.8f; }, ring);
    cell.Fill([&](vec2 p) { return Circle(p, b, 4); }, ring);
}

void PaintStone(IconCell& cell) {
    const std::vector<vec2> shape = {{18, 34}, {30, 90}, {62, 110}, {98, 96}, {112, 56}, {92, 20}, {46, 16}};
    const std::vector<vec2> top = {{30, 90}, {62, 110}, {98, 96}, {86, 70}, {44, 72}};
    const vec3 outline(0.25f, 0.27f, 0.31f), base(0.58f, 0.61f, 0.66f), light(0.77f, 0.8f, 0.85f);
    const vec3 shade(0.46f, 0.48f, 0.53f);
    auto body = [&](vec2 p) { return Polygon(p, shape); };
    cell.Fill([&](vec2 p) { return body(p) - 5; }, outline);
    cell.Fill(body, base);
    // max with body clips the facet to the stone, so it cannot paint over the outline.
    cell.Fill([&](vec2 p) { return std::max(Polygon(p, {{92, 20}, {112, 56}, {86, 70}, {70, 28}}), body(p)); }, shade);
    cell.Fill([&](vec2 p) { return std::max(Polygon(p, top), body(p)); }, light);
    cell.Fill([&](vec2 p) { return Capsule(p, {44, 50}, {60, 40}, 2); }, outline, 0.7f);
}

void PaintGold(IconCell& cell) {
    const vec2 c(64, 64);
    const vec3 outline(0.5f, 0.31f, 0.04f), rim(1.0f, 0.78f, 0.16f), face(0.98f, 0.68f, 0.1f);
    const vec3 shine(1.0f, 0.95f, 0.62f);
    // The discs of radius 56, 51 and 38 cover each other's middles, leaving an outline 5 wide and
    // a rim 13 wide.
    cell.Fill([&](vec2 p) { return Circle(p, c, 56); }, outline);
    cell.Fill([&](vec2 p) { return Circle(p, c, 51); }, rim);
    cell.Fill([&](vec2 p) { return Circle(p, c, 38); }, face);
    cell.Fill([&](vec2 p) { return std::abs(Circle(p, c, 38)) - 2.5f; }, outline, 0.55f);
    // A star stamped on the face.
    std::vector<vec2> star;
    for (int i = 0; i < 10; ++i) {
        // Starts straight up at half of pi and turns 36 degrees a step, so ten points close the
        // circle.
        float angle = 3.14159265f * (0.5f + i * 0.2f);
        // Even points are the tips and odd ones the notches between them, which gives five points;
        // the first tip lands at (64, 89).
        float radius = i % 2 ? 11.0f : 25.0f;
        star.push_back(c + radius * vec2(std::cos(angle), std::sin(angle)));
    }
    cell.Fill([&](vec2 p) { return Polygon(p, star); }, rim);
    cell.Fill([&](vec2 p) { return Capsule(p, {36, 84}, {50, 98}, 5); }, shine, 0.8f);
}

void PaintHeart(IconCell& cell) {
    const vec3 outline(0.42f, 0.04f, 0.08f), red(0.9f, 0.14f, 0.2f), shine(1.0f, 0.62f, 0.62f);
    // Heart works in its own small units, so the point is moved to an origin at (64, 14) and
    // divided by 86. Multiplying the result by 86 brings the distance back to cell units; without
    // that, the 5 of the outline would be 86 times too wide.
    auto heart = [](vec2 p) { return Heart((p - vec2(64, 14)) / 86.0f) * 86.0f; };
    cell.Fill([&](vec2 p) { return heart(p) - 5; }, outline);
    cell.Fill(heart, red);
    cell.Fill([&](vec2 p) { return Capsule(p, {34, 82}, {44, 94}, 6); }, shine, 0.85f);
}

// A bold arrow pointing up (+y), white with a dark outline, so an Image's colour tints it.
void PaintArrow(IconCell& cell) {
    // Symmetric about x = 64, with a head 100 wide and a shaft 40 wide.
    const std::vector<vec2> shape = {{64, 118}, {114, 62}, {84, 62}, {84, 12}, {44, 12}, {44, 62}, {14, 62}};
    auto arrow = [&](vec2 p) { return Polygon(p, shape); };
    cell.Fill([&](vec2 p) { return arrow(p) - 6; }, vec3(0.12f, 0.08f, 0.06f));
    cell.Fill(arrow, vec3(1));
}

// A diamond standing on its tip, white with a dark outline for tinting: the colour-blind-safe
// backdrop of an enemy marker, a shape no friendly marker has.
void PaintDiamond(IconCell& cell) {
    const std::vector<vec2> shape = {{64, 122}, {122, 64}, {64, 6}, {6, 64}};
    auto diamond = [&](vec2 p) { return Polygon(p, shape); };
    // The dark fill is the full shape and the white one is shrunk into it, so the outline stays
    // within the corners at 6 and 122. Moving the slanted edges in by 7 cuts the half-diagonal
    // from 58 to about 48.
    cell.Fill(diamond, vec3(0.12f, 0.08f, 0.06f));
    cell.Fill([&](vec2 p) { return diamond(p) + 7; }, vec3(1));
}

// Nothing refers to these objects by name: constructing them at static initialisation pairs each
// icon name with its painter, so a new painter needs a line here to be used.
const IconRegistrar kWood("wood", PaintWood);
const IconRegistrar kStone("stone", PaintStone);
const IconRegistrar kGold("gold", PaintGold);
const IconRegistrar kHeart("heart", PaintHeart);
const IconRegistrar kArrow("arrow", PaintArrow);
const IconRegistrar kDiamond("diamond", PaintDiamond);

}  // namespace
}  // namespace th
