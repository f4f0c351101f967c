#pragma once
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "engine/render/Gl.h"
#include "engine/render/RenderStats.h"

namespace th {

// How a quad's pixels are coloured.
enum class QuadStyle { Plain = 0, Icon = 1, Glyph = 2, Circle = 3, Rounded = 4, SoftDot = 5 };

// One quad to draw: four corners (bottom-left, bottom-right, top-right, top-left) in screen
// pixels or world units, and how to colour it.
struct Quad {
    glm::vec3 corners[4];
    glm::vec2 uvMin{0}, uvMax{1};      // atlas corners (Icon, Glyph) for bottom-left / top-right
    glm::vec2 localMin{0}, localMax{1};  // the part of the element's 0..1 square this quad covers
    glm::vec4 colour{1};
    QuadStyle style = QuadStyle::Plain;
    float radialFill = 1;        // Radial360 share shown, clockwise from the top (1: all)
    glm::vec2 pixelSize{0};      // element size in pixels (Circle, Rounded)
    float cornerRadius = 0;      // pixels (Rounded)
    float outline = 0;           // Glyph: grows the glyph by this many atlas distance units
                                 // (drawn under the glyph in the outline colour)
    float stripes = 0;           // pixels from one dark diagonal band to the next (0: none)
};

// Collects quads and draws them in order with one shader for all styles (colour, icons from
// the sprite atlas, distance-field glyphs (grown for outlines), round shapes, soft particles, radial
// fills): a whole layer of UI, text or particles is one draw call. Needs a current GL context.
class SpriteBatch {
public:
    SpriteBatch() = default;
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    bool Init(std::string* error);
    void Add(const Quad& quad);
    size_t Size() const { return vertices_.size() / 4; }
    // Draws the collected quads through matrix (alpha-blended; depth as currently set) with
    // the sprite atlas and glyph atlas textures, then empties the batch.
    void Flush(const glm::mat4& matrix, GLuint spriteTexture, GLuint glyphTexture, RenderStats& stats);

private:
    struct Vertex {
        glm::vec3 position;
        glm::vec2 uv;
        glm::vec2 local;
        glm::vec4 colour;
        glm::vec4 params;  // style, radial fill, pixel size x, y
        glm::vec4 extra;   // corner radius or glyph growth, stripe period, then 0
    };
    std::vector<Vertex> vertices_;
    GLuint program_ = 0, vao_ = 0, vbo_ = 0, ibo_ = 0;
    GLint matrix_ = -1, sprites_ = -1, glyphs_ = -1;
    size_t vertexCapacity_ = 0, quadIndexCapacity_ = 0;
};

}  // namespace th
