#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace th {

// Icons are painted by code into the sprite atlas, from signed distances (pixels, negative
// inside) composited layer over layer; coverage from the distance antialiases every edge.
// The game registers its icons by name (see IconRegistrar); the atlas paints each into one
// 128-pixel cell, y up.
namespace icon {
float Circle(glm::vec2 p, glm::vec2 c, float r);
float Capsule(glm::vec2 p, glm::vec2 a, glm::vec2 b, float r);
float Polygon(glm::vec2 p, const std::vector<glm::vec2>& v);
// The classic heart curve: unit size, tip at the origin, lobes up to y ≈ 1.
float Heart(glm::vec2 p);
}  // namespace icon

// One cell of RGBA pixels being painted.
class IconCell {
public:
    static constexpr int kSize = 128;
    IconCell(std::vector<uint8_t>& pixels, int stride, int x0) : pixels_(pixels), stride_(stride), x0_(x0) {}
    // Composites colour over the cell where distance(p) < 0 (p: pixel centre), at alpha.
    void Fill(const std::function<float(glm::vec2)>& distance, glm::vec3 colour, float alpha = 1);

private:
    std::vector<uint8_t>& pixels_;
    int stride_, x0_;
};

using IconPainter = void (*)(IconCell& cell);
struct RegisteredIcon {
    std::string name;
    IconPainter paint;
};
// Icons in registration order; a name registered again replaces its painter.
void RegisterIcon(std::string name, IconPainter paint);
const std::vector<RegisteredIcon>& RegisteredIcons();

// Registers an icon from a static initialiser: static IconRegistrar wood("wood", PaintWood);
struct IconRegistrar {
    IconRegistrar(const char* name, IconPainter paint) { RegisterIcon(name, paint); }
};

}  // namespace th
