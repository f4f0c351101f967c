#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/graphics/IconPainting.h"
#include "engine/render/Gl.h"

namespace th {

// How a named sprite is drawn: icons come from a texture painted by our own code at start-up;
// circles and rounded panels are shapes evaluated per pixel, so they stay crisp at any size.
enum class SpriteKind { Plain, Icon, Circle, Rounded };

struct SpriteInfo {
    SpriteKind kind = SpriteKind::Plain;
    glm::vec2 uvMin{0}, uvMax{0};  // Icon: its cell of the atlas
};

// The sprites: the icons the game registered (RegisterIcon: the game's "wood", "stone",
// "gold", "heart"), and the shapes "circle" and "rounded". The icons are painted from distance
// functions into one RGBA texture, one cell each (premultiplied colour is not used; alpha is
// coverage). Needs a current GL context from the first Texture() on.
class SpriteAtlas {
public:
    static constexpr int kCell = IconCell::kSize;

    SpriteAtlas();
    ~SpriteAtlas();
    SpriteAtlas(const SpriteAtlas&) = delete;
    SpriteAtlas& operator=(const SpriteAtlas&) = delete;

    // The sprite of that name; false (and a plain rectangle) for an unknown name.
    bool Find(std::string_view name, SpriteInfo* info) const;
    GLuint Texture();
    // RGBA pixels of the atlas, bottom row first (for tests and inspection).
    const std::vector<uint8_t>& Pixels() const { return pixels_; }
    glm::ivec2 Size() const { return {columns_ * kCell, kCell}; }

private:
    int columns_ = 1;
    std::vector<std::string> names_;  // of the icons, one cell each
    std::vector<uint8_t> pixels_;
    GLuint texture_ = 0;
};

}  // namespace th
