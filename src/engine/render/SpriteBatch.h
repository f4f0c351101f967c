#pragma once
#include <array>
#include <cstdint>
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

// Collects quads and draws them as if in order (colour, icons from the sprite atlas,
// distance-field glyphs (grown for outlines), round shapes, soft particles, radial fills): a
// whole layer of UI, text or particles takes a few draw calls. Software renderers run every
// branch of a shader for every pixel, so each draw uses a shader built for just the styles it
// holds: quads are grouped by what they need, and a quad only moves ahead of earlier quads it
// cannot overlap on screen, so the picture is the one drawing in order gives. A frame's layers
// (particles, world labels, screen UI) are cut, uploaded together before anything else is drawn
// and drawn each in its place, so no upload has to wait for the frame's earlier draws. Needs a
// current GL context.
class SpriteBatch {
public:
    SpriteBatch() = default;
    ~SpriteBatch();
    SpriteBatch(const SpriteBatch&) = delete;
    SpriteBatch& operator=(const SpriteBatch&) = delete;

    bool Init(std::string* error);
    void Add(const Quad& quad);
    size_t Size() const { return vertices_.size() / 4; }
    // Makes the quads added since the last cut one layer, drawn through matrix; returns its
    // number for DrawLayer.
    size_t Cut(const glm::mat4& matrix);
    // Hands every layer cut so far to GL and builds the shaders they need. Before the frame's
    // other draws: later, a software renderer, or a driver running GL on its own thread, would
    // first have to finish those.
    void Upload();
    // Draws an uploaded layer (alpha-blended; depth as currently set) with the sprite atlas and
    // glyph atlas textures.
    void DrawLayer(size_t layer, GLuint spriteTexture, GLuint glyphTexture, RenderStats& stats);
    // Forgets the layers and any quads not cut yet.
    void Clear();
    // The quads collected as one layer: cut, uploaded, drawn and forgotten.
    void Flush(const glm::mat4& matrix, GLuint spriteTexture, GLuint glyphTexture, RenderStats& stats);

    // Draws a layer takes at most; quads beyond join the last draw, whose shader then holds
    // all their styles.
    static constexpr size_t kMaxDraws = 16;

private:
    struct Vertex {
        glm::vec3 position;
        glm::vec2 uv;
        glm::vec2 local;
        glm::vec4 colour;
        glm::vec4 params;  // style, radial fill, pixel size x, y
        glm::vec4 extra;   // corner radius or glyph growth, stripe period, then 0
    };
    // A shader for a set of features: one bit per QuadStyle, then radial fill, then stripes.
    struct Program {
        GLuint id = 0;
        GLint matrix = -1;
        bool failed = false;
    };
    struct Draw {
        uint8_t features = 0;
        uint32_t first = 0, count = 0;    // quads, counted over all layers
        const Program* program = nullptr;  // set by Upload
    };
    struct Layer {
        glm::mat4 matrix{1};
        uint32_t firstDraw = 0, draws = 0;
    };
    // Groups the quads added since the last cut into draws appended to draws_ and writes them,
    // grouped, after the layers before in ordered_.
    void Group(const glm::mat4& matrix);
    bool Build(uint8_t features, std::string* error);
    // The program for those features, built at first use; the one for all of them if that fails.
    const Program& ProgramFor(uint8_t features);

    std::vector<Vertex> vertices_, ordered_;
    std::vector<uint8_t> features_;  // per quad
    std::vector<uint32_t> drawOf_;   // per quad: its draw
    std::vector<Draw> draws_;
    std::vector<Layer> layers_;
    std::array<int, 64 * 64> cells_{};  // per screen cell: the last draw with a quad over it
    std::array<Program, 256> programs_{};
    GLuint vao_ = 0, vbo_ = 0, ibo_ = 0;
    size_t vertexCapacity_ = 0, quadIndexCapacity_ = 0;
};

}  // namespace th
