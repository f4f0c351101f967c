#include "engine/render/SpriteAtlas.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

namespace th {
namespace {

using glm::vec2;
using glm::vec3;

// Signed distances in pixels of one cell (negative inside).
float Circle(vec2 p, vec2 c, float r) { return glm::length(p - c) - r; }

float Capsule(vec2 p, vec2 a, vec2 b, float r) {
    vec2 pa = p - a, ba = b - a;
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
        bool c1 = p.y >= v[i].y, c2 = p.y < v[j].y, c3 = e.x * w.y > e.y * w.x;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * std::sqrt(d);
}

// The classic heart curve: unit size, tip at the origin, lobes up to y ≈ 1.
float Heart(vec2 p) {
    p.x = std::abs(p.x);
    auto dot2 = [](vec2 v) { return glm::dot(v, v); };
    if (p.y + p.x > 1.0f) return std::sqrt(dot2(p - vec2(0.25f, 0.75f))) - std::sqrt(2.0f) / 4.0f;
    float m = std::max(p.x + p.y, 0.0f) * 0.5f;
    float d = std::min(dot2(p - vec2(0.0f, 1.0f)), dot2(p - vec2(m)));
    return std::sqrt(d) * (p.x - p.y > 0 ? 1.0f : -1.0f);
}

// One 128-px cell being painted; layers are composited over each other with coverage from
// the distance, which antialiases every edge.
class Cell {
public:
    Cell(std::vector<uint8_t>& pixels, int stride, int x0) : pixels_(pixels), stride_(stride), x0_(x0) {}

    void Fill(const std::function<float(vec2)>& distance, vec3 colour, float alpha = 1) {
        for (int y = 0; y < SpriteAtlas::kCell; ++y)
            for (int x = 0; x < SpriteAtlas::kCell; ++x) {
                float coverage = std::clamp(0.5f - distance(vec2(x + 0.5f, y + 0.5f)), 0.0f, 1.0f) * alpha;
                if (coverage <= 0) continue;
                uint8_t* px = &pixels_[(static_cast<size_t>(y) * stride_ + x0_ + x) * 4];
                float a = px[3] / 255.0f;
                float outA = coverage + a * (1 - coverage);
                for (int c = 0; c < 3; ++c) {
                    float dst = px[c] / 255.0f;
                    float v = (colour[c] * coverage + dst * a * (1 - coverage)) / std::max(outA, 1e-6f);
                    px[c] = static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
                }
                px[3] = static_cast<uint8_t>(std::lround(outA * 255));
            }
    }

private:
    std::vector<uint8_t>& pixels_;
    int stride_, x0_;
};

void PaintWood(Cell cell) {
    const vec2 a(26, 42), b(90, 78);
    const float r = 22;
    const vec3 outline(0.29f, 0.16f, 0.07f), bark(0.62f, 0.37f, 0.17f), barkDark(0.47f, 0.27f, 0.11f);
    const vec3 cut(0.95f, 0.78f, 0.52f), ring(0.76f, 0.53f, 0.29f);
    auto body = [&](vec2 p) { return Capsule(p, a, b, r); };
    auto end = [&](vec2 p) { return Circle(p, b, r); };
    cell.Fill([&](vec2 p) { return std::min(body(p), end(p)) - 5; }, outline);
    cell.Fill(body, bark);
    vec2 along = glm::normalize(b - a), across(-along.y, along.x);
    for (float offset : {-10.0f, 9.0f}) {
        cell.Fill([&](vec2 p) { return std::max(Capsule(p, a + across * offset, b + across * offset, 2.2f), body(p) + 3); },
                  barkDark);
    }
    cell.Fill([&](vec2 p) { return end(p) + 1.5f; }, cut);
    cell.Fill([&](vec2 p) { return std::abs(Circle(p, b, 12)) - 1.8f; }, ring);
    cell.Fill([&](vec2 p) { return Circle(p, b, 4); }, ring);
}

void PaintStone(Cell cell) {
    const std::vector<vec2> shape = {{18, 34}, {30, 90}, {62, 110}, {98, 96}, {112, 56}, {92, 20}, {46, 16}};
    const std::vector<vec2> top = {{30, 90}, {62, 110}, {98, 96}, {86, 70}, {44, 72}};
    const vec3 outline(0.25f, 0.27f, 0.31f), base(0.58f, 0.61f, 0.66f), light(0.77f, 0.8f, 0.85f);
    const vec3 shade(0.46f, 0.48f, 0.53f);
    auto body = [&](vec2 p) { return Polygon(p, shape); };
    cell.Fill([&](vec2 p) { return body(p) - 5; }, outline);
    cell.Fill(body, base);
    cell.Fill([&](vec2 p) { return std::max(Polygon(p, {{92, 20}, {112, 56}, {86, 70}, {70, 28}}), body(p)); }, shade);
    cell.Fill([&](vec2 p) { return std::max(Polygon(p, top), body(p)); }, light);
    cell.Fill([&](vec2 p) { return Capsule(p, {44, 50}, {60, 40}, 2); }, outline, 0.7f);
}

void PaintGold(Cell cell) {
    const vec2 c(64, 64);
    const vec3 outline(0.5f, 0.31f, 0.04f), rim(1.0f, 0.78f, 0.16f), face(0.98f, 0.68f, 0.1f);
    const vec3 shine(1.0f, 0.95f, 0.62f);
    cell.Fill([&](vec2 p) { return Circle(p, c, 56); }, outline);
    cell.Fill([&](vec2 p) { return Circle(p, c, 51); }, rim);
    cell.Fill([&](vec2 p) { return Circle(p, c, 38); }, face);
    cell.Fill([&](vec2 p) { return std::abs(Circle(p, c, 38)) - 2.5f; }, outline, 0.55f);
    // A star stamped on the face.
    std::vector<vec2> star;
    for (int i = 0; i < 10; ++i) {
        float angle = 3.14159265f * (0.5f + i * 0.2f);
        float radius = i % 2 ? 11.0f : 25.0f;
        star.push_back(c + radius * vec2(std::cos(angle), std::sin(angle)));
    }
    cell.Fill([&](vec2 p) { return Polygon(p, star); }, rim);
    cell.Fill([&](vec2 p) { return Capsule(p, {36, 84}, {50, 98}, 5); }, shine, 0.8f);
}

void PaintHeart(Cell cell) {
    const vec3 outline(0.42f, 0.04f, 0.08f), red(0.9f, 0.14f, 0.2f), shine(1.0f, 0.62f, 0.62f);
    auto heart = [](vec2 p) { return Heart((p - vec2(64, 14)) / 86.0f) * 86.0f; };
    cell.Fill([&](vec2 p) { return heart(p) - 5; }, outline);
    cell.Fill(heart, red);
    cell.Fill([&](vec2 p) { return Capsule(p, {34, 82}, {44, 94}, 6); }, shine, 0.85f);
}

// A bold arrow pointing up (+y), white with a dark outline, so an Image's colour tints it.
void PaintArrow(Cell cell) {
    const std::vector<vec2> shape = {{64, 118}, {114, 62}, {84, 62}, {84, 12}, {44, 12}, {44, 62}, {14, 62}};
    auto arrow = [&](vec2 p) { return Polygon(p, shape); };
    cell.Fill([&](vec2 p) { return arrow(p) - 6; }, vec3(0.12f, 0.08f, 0.06f));
    cell.Fill(arrow, vec3(1));
}

}  // namespace

SpriteAtlas::SpriteAtlas() {
    const int width = kColumns * kCell;
    pixels_.assign(static_cast<size_t>(width) * kRows * kCell * 4, 0);
    PaintWood(Cell(pixels_, width, 0 * kCell));
    PaintStone(Cell(pixels_, width, 1 * kCell));
    PaintGold(Cell(pixels_, width, 2 * kCell));
    PaintHeart(Cell(pixels_, width, 3 * kCell));
    PaintArrow(Cell(pixels_, width, 4 * kCell));
    // Transparent texels take their neighbours' colour so filtering at the edges stays clean.
    for (int pass = 0; pass < 4; ++pass) {
        std::vector<uint8_t> next = pixels_;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* px = &next[(static_cast<size_t>(y) * width + x) * 4];
                if (pixels_[(static_cast<size_t>(y) * width + x) * 4 + 3] > 0) continue;
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= kCell || (nx / kCell) != (x / kCell)) continue;
                    const uint8_t* n = &pixels_[(static_cast<size_t>(ny) * width + nx) * 4];
                    if (n[3] > 0 || (n[0] | n[1] | n[2])) {
                        px[0] = n[0];
                        px[1] = n[1];
                        px[2] = n[2];
                        break;
                    }
                }
            }
        pixels_ = std::move(next);
    }
}

SpriteAtlas::~SpriteAtlas() {
    if (texture_) glDeleteTextures(1, &texture_);
}

bool SpriteAtlas::Find(std::string_view name, SpriteInfo* info) const {
    static constexpr std::string_view kIcons[] = {"wood", "stone", "gold", "heart", "arrow"};
    *info = SpriteInfo{};
    if (name.empty()) return true;
    if (name == "circle") {
        info->kind = SpriteKind::Circle;
        return true;
    }
    if (name == "rounded") {
        info->kind = SpriteKind::Rounded;
        return true;
    }
    for (int i = 0; i < kColumns; ++i)
        if (name == kIcons[i]) {
            // Half a texel in, so bilinear filtering never reads the next cell.
            glm::vec2 size = glm::vec2(Size());
            info->kind = SpriteKind::Icon;
            info->uvMin = (glm::vec2(i * kCell, 0) + 0.5f) / size;
            info->uvMax = (glm::vec2((i + 1) * kCell, kCell) - 0.5f) / size;
            return true;
        }
    return false;
}

GLuint SpriteAtlas::Texture() {
    if (texture_) return texture_;
    glGenTextures(1, &texture_);
    glBindTexture(GL_TEXTURE_2D, texture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, Size().x, Size().y, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    return texture_;
}

}  // namespace th

