#pragma once
#include <glm/vec2.hpp>

namespace th {

// An axis-aligned screen rectangle in pixels, bottom-left origin.
struct Rect {
    glm::vec2 min{0};
    glm::vec2 max{0};

    glm::vec2 Size() const { return max - min; }
    glm::vec2 Center() const { return (min + max) * 0.5f; }
    // Inclusive of the edges.
    bool Contains(glm::vec2 p) const { return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y; }
};

}  // namespace th
