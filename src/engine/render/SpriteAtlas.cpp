/*
 * Paints the registered icons side by side into one row of square cells in memory, then turns that
 * row into a mipmapped GL texture. All painting happens in the constructor and needs no GL; the
 * first Texture() call uploads the pixels, and later calls return the same handle. Find works from
 * the list of names alone, where an icon's position is also its cell number, so the names and the
 * cells must stay in the same order.
 */
#include "engine/render/SpriteAtlas.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "engine/graphics/IconPainting.h"

namespace th {

SpriteAtlas::SpriteAtlas() {
    const auto& icons = RegisteredIcons();
    // At least one column, so that with no icons registered the atlas is still one transparent
    // cell and not a texture of zero width.
    columns_ = std::max<int>(1, static_cast<int>(icons.size()));
    const int width = columns_ * kCell;
    pixels_.assign(static_cast<size_t>(width) * kCell * 4, 0);
    for (size_t i = 0; i < icons.size(); ++i) {
        names_.push_back(icons[i].name);
        IconCell cell(pixels_, width, static_cast<int>(i) * kCell);
        icons[i].paint(cell);
    }
    // Transparent texels take their neighbours' colour so filtering at the edges stays clean.
    for (int pass = 0; pass < 4; ++pass) {
        // Each pass reads pixels_ and writes a copy, so colour spreads exactly one texel per pass;
        // in place it would smear along the scan direction.
        std::vector<uint8_t> next = pixels_;
        for (int y = 0; y < kCell; ++y)
            for (int x = 0; x < width; ++x) {
                uint8_t* px = &next[(static_cast<size_t>(y) * width + x) * 4];
                if (pixels_[(static_cast<size_t>(y) * width + x) * 4 + 3] > 0) continue;
                for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= kCell || (nx / kCell) != (x / kCell)) continue;
                    const uint8_t* n = &pixels_[(static_cast<size_t>(ny) * width + nx) * 4];
                    // A texel coloured by an earlier pass still has alpha 0, so its colour is
                    // tested too; that is how four passes reach four texels out.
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
    for (int i = 0; i < static_cast<int>(names_.size()); ++i)
        if (name == names_[i]) {
            // Half a texel in, so bilinear filtering never reads the next cell.
            glm::vec2 size = glm::vec2(Size());
            info->kind = SpriteKind::Icon;
            // With 4 icons and cells of 64 texels, say, cell 1 would run from u = 64.5/256 to
            // 127.5/256.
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
    // The smaller levels are averaged here rather than by glGenerateMipmap, which a software
    // renderer serves by compiling a drawing pipeline of its own: most of its set-up time.
    glm::ivec2 size = Size();
    std::vector<uint8_t> level = pixels_, smaller;
    for (int mip = 0;; ++mip) {
        glTexImage2D(GL_TEXTURE_2D, mip, GL_RGBA8, size.x, size.y, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        // The chain must go down to 1x1, or the mipmapped minifying filter would find the texture
        // incomplete.
        if (size.x == 1 && size.y == 1) break;
        glm::ivec2 next = glm::max(size / 2, glm::ivec2(1));
        smaller.assign(static_cast<size_t>(next.x) * next.y * 4, 0);
        for (int y = 0; y < next.y; ++y)
            for (int x = 0; x < next.x; ++x)
                for (int c = 0; c < 4; ++c) {
                    int sum = 0;
                    for (int dy = 0; dy < 2; ++dy)
                        for (int dx = 0; dx < 2; ++dx) {
                            // Once a side is down to 1, the clamp reads its single row or column
                            // twice, so the divisor stays 4.
                            int sx = std::min(2 * x + dx, size.x - 1), sy = std::min(2 * y + dy, size.y - 1);
                            sum += level[(static_cast<size_t>(sy) * size.x + sx) * 4 + c];
                        }
                    // Adding 2 rounds to nearest: a sum of 6 gives 2, not 1.
                    smaller[(static_cast<size_t>(y) * next.x + x) * 4 + c] = static_cast<uint8_t>((sum + 2) / 4);
                }
        level.swap(smaller);
        size = next;
    }
    return texture_;
}

}  // namespace th

