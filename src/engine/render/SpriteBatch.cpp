/*
 * Turns quads into vertices, sorts them into as few draws as their overlaps allow and issues those
 * draws with shaders cut down to the features in use. Add fills vertices_ and features_; Cut
 * empties them into ordered_, draws_ and layers_, which gather all layers until Clear. Upload must
 * follow the last Cut and precede DrawLayer, since it sends the vertices of every layer in one go.
 * Init comes before any of the GL work, and Flush runs the whole sequence for a single layer.
 */
#include "engine/render/SpriteBatch.h"

#include <algorithm>

#include <glm/gtc/type_ptr.hpp>

#include "engine/core/Log.h"


namespace th {
namespace {

// The colour and parameters are flat because Add gives all four corners of a quad the same values;
// only the two coordinate pairs need interpolating.
const char* kVertex = R"(#version 300 es
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec2 aLocal;
layout(location = 3) in vec4 aColour;
layout(location = 4) in vec4 aParams;
layout(location = 5) in vec4 aExtra;
uniform mat4 uMatrix;
out vec2 vUv;
out vec2 vLocal;
flat out vec4 vColour;
flat out vec4 vParams;
flat out vec4 vExtra;
void main() {
    vUv = aUv;
    vLocal = aLocal;
    vColour = aColour;
    vParams = aParams;
    vExtra = aExtra;
    gl_Position = uMatrix * vec4(aPosition, 1.0);
}
)";

// Compiled per set of features, after the version line and the defines that pick them:
// ICON, GLYPH, CIRCLE, ROUNDED, SOFT_DOT (the styles present; plain quads need no code),
// ONE_STYLE (true when only one style is), RADIAL_FILL and STRIPES.
const char* kFragment = R"(
precision highp float;
in vec2 vUv;
in vec2 vLocal;
flat in vec4 vColour;
flat in vec4 vParams;
flat in vec4 vExtra;
uniform sampler2D uSprites;
uniform sampler2D uGlyphs;
out vec4 oColour;
const float kEdge = 128.0 / 255.0;
void main() {
#ifdef RADIAL_FILL
    if (vParams.y < 1.0) {
        vec2 v = vLocal - 0.5;
        float turn = atan(v.x, v.y) / 6.28318530718;
        if (turn < 0.0) turn += 1.0;
        if (turn > vParams.y) discard;
    }
#endif
    int style = int(vParams.x + 0.5);
    vec4 colour = vColour;
#ifdef ICON
    if (ONE_STYLE || style == 1) colour *= texture(uSprites, vUv);
#endif
#ifdef GLYPH
    if (ONE_STYLE || style == 2) {
        float d = texture(uGlyphs, vUv).r;
        float w = max(fwidth(d) * 0.7, 0.004);
        float edge = kEdge - vExtra.x;
        colour.a *= smoothstep(edge - w, edge + w, d);
    }
#endif
#ifdef CIRCLE
    if (ONE_STYLE || style == 3) {
        float r = length(vLocal * 2.0 - 1.0);
        colour.a *= clamp((1.0 - r) / max(fwidth(r), 1e-4) + 0.5, 0.0, 1.0);
    }
#endif
#ifdef ROUNDED
    if (ONE_STYLE || style == 4) {
        vec2 half_ = vParams.zw * 0.5;
        float radius = min(vExtra.x, min(half_.x, half_.y));
        vec2 q = abs((vLocal - 0.5) * vParams.zw) - half_ + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        colour.a *= clamp(0.5 - d, 0.0, 1.0);
    }
#endif
#ifdef SOFT_DOT
    if (ONE_STYLE || style == 5) {
        float r = length(vLocal * 2.0 - 1.0);
        colour.a *= 1.0 - smoothstep(0.45, 1.0, r);
    }
#endif
#ifdef STRIPES
    if (vExtra.y > 0.0) {
        // Diagonal bands in the element's own pixels, antialiased across their edges.
        vec2 p = vLocal * vParams.zw;
        float t = (p.x + p.y) / vExtra.y;
        float w = max(fwidth(t), 1e-4);
        float band = smoothstep(0.5 - w, 0.5 + w, fract(t)) * (1.0 - smoothstep(1.0 - w, 1.0, fract(t)));
        colour.rgb *= 1.0 - 0.5 * band;
    }
#endif
    if (colour.a <= 0.002) discard;
    oColour = colour;
}
)";

// Feature bits: 1 << QuadStyle, then these.
constexpr uint8_t kRadialFill = 1 << 6, kStripes = 1 << 7, kAllFeatures = 0xFF;
// Indexed by the QuadStyle value, which is also the number the fragment shader compares style
// with, so the enum, this table and the shader must change together.
constexpr const char* kStyleDefines[] = {nullptr, "ICON", "GLYPH", "CIRCLE", "ROUNDED", "SOFT_DOT"};
// The grid over the screen (clip space) that keeps overlapping quads in order.
constexpr int kCells = 64;

// Builds the source from the feature bits. Glyph alone (bit 2) defines GLYPH and ONE_STYLE true,
// so the shader skips the style test; Plain with Glyph defines ONE_STYLE false, and the test keeps
// the plain quads from being read as glyphs.
std::string FragmentSource(uint8_t features) {
    std::string source = "#version 300 es\n";
    int styles = 0;
    for (int style = 0; style < 6; ++style) {
        if (!(features & (1 << style))) continue;
        // Plain counts although it has no define: left out, Plain with Icon would pass for one
        // style and the plain quads would be textured.
        ++styles;
        if (kStyleDefines[style]) source += std::string("#define ") + kStyleDefines[style] + "\n";
    }
    source += styles == 1 ? "#define ONE_STYLE true\n" : "#define ONE_STYLE false\n";
    if (features & kRadialFill) source += "#define RADIAL_FILL\n";
    if (features & kStripes) source += "#define STRIPES\n";
    return source + kFragment;
}

// These must equal the layout locations in kVertex.
enum : GLuint { kPosition, kUv, kLocal, kColour, kParams, kExtra };

}  // namespace

SpriteBatch::~SpriteBatch() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    for (const Program& program : programs_)
        if (program.id) glDeleteProgram(program.id);
}

// Compiles the program for one set of features into its slot of programs_. A failure is recorded
// there, so ProgramFor does not compile the same source again at every draw.
bool SpriteBatch::Build(uint8_t features, std::string* error) {
    Program& program = programs_[features];
    program.id = gl::BuildProgram("sprites", kVertex, FragmentSource(features).c_str(), error);
    program.failed = !program.id;
    if (!program.id) return false;
    program.matrix = glGetUniformLocation(program.id, "uMatrix");
    glUseProgram(program.id);
    // The units match those DrawLayer binds, and need setting only once per program. A sampler
    // that this set of features leaves out has location -1, which GL ignores.
    glUniform1i(glGetUniformLocation(program.id, "uSprites"), 1);
    glUniform1i(glGetUniformLocation(program.id, "uGlyphs"), 2);
    return true;
}

// The result refers into the fixed array programs_, so the pointers Upload keeps stay valid while
// other programs are built. The fallback can draw any quad because it holds every style and picks
// by the quad's own parameters; Init must have built it.
const SpriteBatch::Program& SpriteBatch::ProgramFor(uint8_t features) {
    const Program& program = programs_[features];
    if (!program.id && !program.failed) {
        std::string error;
        if (!Build(features, &error)) Log::Warning(error + "; drawing with the shader for every style");
    }
    return program.id ? program : programs_[kAllFeatures];
}

bool SpriteBatch::Init(std::string* error) {
    // The shader for every style is built now, so a faulty source is reported at start; the
    // narrower ones when a flush first needs them.
    if (!Build(kAllFeatures, error)) return false;
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // The vertex array object remembers this index buffer, so it has to be bound while vao_ is;
    // later, binding vao_ alone brings it back.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    auto attribute = [](GLuint index, int count, size_t offset) { gl::FloatAttribute(index, count, sizeof(Vertex), offset); };
    attribute(kPosition, 3, offsetof(Vertex, position));
    attribute(kUv, 2, offsetof(Vertex, uv));
    attribute(kLocal, 2, offsetof(Vertex, local));
    attribute(kColour, 4, offsetof(Vertex, colour));
    attribute(kParams, 4, offsetof(Vertex, params));
    attribute(kExtra, 4, offsetof(Vertex, extra));
    glBindVertexArray(0);
    return gl::CheckErrors("sprite batch set-up");
}

// Expands the two opposite corners of the atlas and local rectangles to four, in the order of
// q.corners, and stores four vertices and one feature byte per quad. The two vectors must stay in
// that 4 to 1 ratio, as Group finds the vertices of quad q at q * 4.
void SpriteBatch::Add(const Quad& q) {
    const glm::vec2 uv[4] = {q.uvMin, {q.uvMax.x, q.uvMin.y}, q.uvMax, {q.uvMin.x, q.uvMax.y}};
    const glm::vec2 local[4] = {q.localMin, {q.localMax.x, q.localMin.y}, q.localMax, {q.localMin.x, q.localMax.y}};
    glm::vec4 params(static_cast<float>(q.style), q.radialFill, q.pixelSize.x, q.pixelSize.y);
    // One slot serves both the glyph growth and the corner radius, since the shader reads it
    // according to style.
    glm::vec4 extra(q.style == QuadStyle::Glyph ? q.outline : q.cornerRadius, q.stripes, 0, 0);
    for (int i = 0; i < 4; ++i)
        vertices_.push_back({q.corners[i], uv[i], local[i], q.colour, params, extra});
    // A rounded quad with stripes gives 0x10 | 0x80 = 0x90; a circle half filled gives 0x08 | 0x40
    // = 0x48.
    features_.push_back(static_cast<uint8_t>((1 << static_cast<int>(q.style)) | (q.radialFill < 1 ? kRadialFill : 0) |
                                             (q.stripes > 0 ? kStripes : 0)));
}

void SpriteBatch::Group(const glm::mat4& matrix) {
    // Each quad joins the latest draw of its features unless an earlier quad over the same
    // screen cells is drawn after that one; then it starts a new draw. Quads that overlap thus
    // keep their order, and the draws are drawn in the order they were started.
    size_t quads = features_.size();
    const size_t base = draws_.size();  // the layer's first draw
    // One entry for each possible feature byte. It starts afresh for every layer, as do the cells,
    // so a quad cannot join a draw of an earlier layer, which has another matrix.
    std::array<int, 256> latest;
    latest.fill(-1);
    cells_.fill(-1);
    drawOf_.resize(quads);
    for (size_t q = 0; q < quads; ++q) {
        glm::vec2 lo(1e30f), hi(-1e30f);
        bool behind = false;
        for (int i = 0; i < 4; ++i) {
            glm::vec4 clip = matrix * glm::vec4(vertices_[q * 4 + i].position, 1);
            // Written as a negation so that a w that is not a number also takes this branch.
            if (!(clip.w > 1e-6f)) {
                behind = true;  // crosses the eye's plane: take it as covering the whole screen
                break;
            }
            glm::vec2 p = glm::vec2(clip) / clip.w;
            lo = glm::min(lo, p);
            hi = glm::max(hi, p);
        }
        if (!(lo.x <= hi.x && lo.y <= hi.y)) behind = true;  // not a number
        // Clamped as floats: a quad far off screen must not overflow the cast.
        auto cell = [](float clip) {
            // Maps -1..1 to 0..64: clip 0 gives cell 32, while 1 gives 64 and is held at 63. Parts
            // off screen count towards the border cells, which can cost an extra draw but cannot
            // break the order.
            float at = (clip * 0.5f + 0.5f) * kCells;
            return at > 0 ? static_cast<int>(std::min(at, kCells - 1.0f)) : 0;
        };
        int x0 = behind ? 0 : cell(lo.x), x1 = behind ? kCells - 1 : cell(hi.x);
        int y0 = behind ? 0 : cell(lo.y), y1 = behind ? kCells - 1 : cell(hi.y);
        // The highest draw found under the quad, or -1 over empty cells; the quad must not go into
        // any draw before it.
        int after = -1;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) after = std::max(after, cells_[y * kCells + x]);
        uint8_t features = features_[q];
        int draw = latest[features];
        // Equal is fine, as quads keep their order within a draw. Say an icon is draw 0 and a
        // glyph over it draw 1: an icon elsewhere joins draw 0, but an icon over the glyph has 0 <
        // 1 and starts draw 2.
        if (draw < 0 || draw < after) {
            if (draws_.size() - base < kMaxDraws) {
                draw = static_cast<int>(draws_.size());
                draws_.push_back({features, 0, 0});
            } else {
                // At the limit the quad goes into the last draw, which comes after everything
                // under it, so the order still holds; the draw's shader only grows wider.
                draw = static_cast<int>(draws_.size()) - 1;
                draws_.back().features |= features;
            }
            latest[features] = draw;
        }
        ++draws_[draw].count;
        drawOf_[q] = static_cast<uint32_t>(draw);
        // The chosen draw is at least as high as any value in these cells, so a cell's number can
        // only rise within a layer.
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) cells_[y * kCells + x] = draw;
    }
    // A counting sort: the counts become start positions after the quads of earlier layers. With
    // 10 quads before and counts of 3 and 2, the draws start at 10 and 13.
    auto first = static_cast<uint32_t>(ordered_.size() / 4);
    for (size_t d = base; d < draws_.size(); ++d) {
        draws_[d].first = first;
        first += draws_[d].count;
        // Zeroed to serve as the write position below, where it climbs back to the same count.
        draws_[d].count = 0;
    }
    ordered_.resize(ordered_.size() + vertices_.size());
    for (size_t q = 0; q < quads; ++q) {
        Draw& draw = draws_[drawOf_[q]];
        std::copy_n(&vertices_[q * 4], 4, &ordered_[(draw.first + draw.count++) * 4]);
    }
}

// A cut without quads still adds a layer, with no draws, so callers get a valid number either way
// and DrawLayer skips it.
size_t SpriteBatch::Cut(const glm::mat4& matrix) {
    Layer layer{matrix, static_cast<uint32_t>(draws_.size()), 0};
    if (!features_.empty()) Group(matrix);
    layer.draws = static_cast<uint32_t>(draws_.size()) - layer.firstDraw;
    layers_.push_back(layer);
    vertices_.clear();
    features_.clear();
    return layers_.size() - 1;
}

void SpriteBatch::Upload() {
    if (ordered_.empty()) return;
    size_t quads = ordered_.size() / 4;
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    // Fresh storage each time: draws issued earlier from the old one need not finish first.
    vertexCapacity_ = std::max(vertexCapacity_, ordered_.size());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCapacity_ * sizeof(Vertex)), nullptr, GL_STREAM_DRAW);
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(ordered_.size() * sizeof(Vertex)), ordered_.data());
    // The index pattern is the same for every quad, whatever it shows, so it is rebuilt only when
    // there are more quads than it covers; doubling keeps that rare. Quad 2 gets 8, 9, 10 and 8,
    // 10, 11. The upload lands in ibo_ because vao_ is bound.
    if (quads > quadIndexCapacity_) {
        quadIndexCapacity_ = quads * 2;
        std::vector<uint32_t> indices;
        indices.reserve(quadIndexCapacity_ * 6);
        for (uint32_t i = 0; i < quadIndexCapacity_; ++i)
            indices.insert(indices.end(), {i * 4, i * 4 + 1, i * 4 + 2, i * 4, i * 4 + 2, i * 4 + 3});
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    }
    glBindVertexArray(0);
    // Looking the programs up here compiles any new ones now and not in the middle of the frame's
    // drawing.
    for (Draw& draw : draws_) draw.program = &ProgramFor(draw.features);
}

// Draws the layer's draws in the order Group started them, which is what keeps overlapping quads
// right. Blending stays on and face culling off afterwards, so later drawing has to set its own
// state.
void SpriteBatch::DrawLayer(size_t index, GLuint spriteTexture, GLuint glyphTexture, RenderStats& stats) {
    if (index >= layers_.size() || layers_[index].draws == 0) return;
    const Layer& layer = layers_[index];
    glBindVertexArray(vao_);
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, spriteTexture);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, glyphTexture);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    // Alpha has its own factors so that coverage builds up in the target: 0.5 over 0.5 gives 0.5 +
    // 0.5 * 0.5 = 0.75, where the colour factors would give 0.5.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    uint32_t quads = 0;
    for (uint32_t d = layer.firstDraw; d < layer.firstDraw + layer.draws; ++d) {
        const Draw& draw = draws_[d];
        const Program& program = draw.program ? *draw.program : ProgramFor(draw.features);
        glUseProgram(program.id);
        glUniformMatrix4fv(program.matrix, 1, GL_FALSE, glm::value_ptr(layer.matrix));
        // The offset is in bytes: a draw starting at quad 3 begins at 3 * 6 * 4 = 72. The indices
        // count from the start of the whole buffer, so no base vertex is needed.
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(draw.count * 6), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(size_t(draw.first) * 6 * sizeof(uint32_t)));
        ++stats.drawCalls;
        quads += draw.count;
    }
    stats.uiQuads += static_cast<int>(quads);
    glBindVertexArray(0);
}

// Layer numbers start from 0 again, so those handed out before are void. The GL buffers, the
// programs and the vectors' memory are kept for the next frame.
void SpriteBatch::Clear() {
    vertices_.clear();
    features_.clear();
    ordered_.clear();
    draws_.clear();
    layers_.clear();
}

// Layers cut earlier are uploaded too but not drawn, and Clear then drops them, so draw those
// before calling this.
void SpriteBatch::Flush(const glm::mat4& matrix, GLuint spriteTexture, GLuint glyphTexture, RenderStats& stats) {
    size_t layer = Cut(matrix);
    Upload();
    DrawLayer(layer, spriteTexture, glyphTexture, stats);
    Clear();
}

}  // namespace th
