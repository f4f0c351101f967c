/*
 * Turns signed distances into antialiased RGBA pixels and keeps the list of icon painters. A
 * painter passes a distance function, usually built from the shapes here, to Fill, which blends
 * one layer over what earlier calls left in the cell, so call order is layer order. Registration
 * only stores name and painter; nothing is painted until a stored painter is called.
 */
#include "engine/graphics/IconPainting.h"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

namespace th {

using glm::vec2;
using glm::vec3;

namespace icon {
float Circle(vec2 p, vec2 c, float r) { return glm::length(p - c) - r; }

float Capsule(vec2 p, vec2 a, vec2 b, float r) {
    vec2 pa = p - a, ba = b - a;
    // Position of the nearest point along the segment, 0 at a and 1 at b; a and b must differ, as
    // their squared distance divides.
    float h = std::clamp(glm::dot(pa, ba) / glm::dot(ba, ba), 0.0f, 1.0f);
    return glm::length(pa - ba * h) - r;
}

float Polygon(vec2 p, const std::vector<vec2>& v) {
    float d = glm::dot(p - v[0], p - v[0]);
    float s = 1;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i, ++i) {
        vec2 e = v[j] - v[i], w = p - v[i];
        vec2 b = w - e * std::clamp(glm::dot(w, e) / glm::dot(e, e), 0.0f, 1.0f);
        d = std::min(d, glm::dot(b, b));
        // An edge crossing p's horizontal line on one side flips the sign, so an odd count means
        // inside. Pairing >= with < counts a shared corner once.
        bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

float Heart(vec2 p) {
    p.x = std::abs(p.x);
    auto dot2 = [](vec2 v) { return glm::dot(v, v); };
    if (p.y + p.x > 1.0f) return std::sqrt(dot2(p - vec2(0.25f, 0.75f))) - std::sqrt(2.0f) / 4.0f;
    float m = std::max(p.x + p.y, 0.0f) * 0.5f;
    float d = std::min(dot2(p - vec2(0.0f, 1.0f)), dot2(p - vec2(m)));
    return std::sqrt(d) * (p.x - p.y > 0 ? 1.0f : -1.0f);
}
}  // namespace icon

void IconCell::Fill(const std::function<float(vec2)>& distance, vec3 colour, float alpha) {
    for (int y = 0; y < IconCell::kSize; ++y)
        for (int x = 0; x < IconCell::kSize; ++x) {
            // The edge is one pixel wide: distance -0.5 gives full coverage, 0 half, 0.5 none.
            float coverage = std::clamp(0.5f - distance(vec2(x + 0.5f, y + 0.5f)), 0.0f, 1.0f) * alpha;
            if (coverage <= 0) continue;
            uint8_t* px = &pixels_[(static_cast<size_t>(y) * stride_ + x0_ + x) * 4];
            float a = px[3] / 255.0f;
            float outA = coverage + a * (1 - coverage);
            for (int c = 0; c < 3; ++c) {
                float dst = px[c] / 255.0f;
                // Stored colour is not premultiplied, hence the division: half coverage over an
                // empty pixel keeps the full colour at alpha 0.5.
                float v = (colour[c] * coverage + dst * a * (1 - coverage)) / std::max(outA, 1e-6f);
                px[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            }
            px[3] = static_cast<uint8_t>(std::lround(outA * 255));
        }
}

namespace {
std::vector<RegisteredIcon>& Icons() {
    // Built on first use, so static initialisers elsewhere can register in whatever order they
    // run.
    static std::vector<RegisteredIcon> icons;
    return icons;
}
}  // namespace

void RegisterIcon(std::string name, IconPainter paint) {
    for (RegisteredIcon& icon : Icons())
        if (icon.name == name) {
            icon.paint = paint;
            return;
        }
    Icons().push_back({std::move(name), paint});
}

const std::vector<RegisteredIcon>& RegisteredIcons() { return Icons(); }

}  // namespace th
