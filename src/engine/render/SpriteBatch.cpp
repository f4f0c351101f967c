#include "engine/render/SpriteBatch.h"

#include <glm/gtc/type_ptr.hpp>


namespace th {
namespace {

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

const char* kFragment = R"(#version 300 es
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
    if (vParams.y < 1.0) {
        vec2 v = vLocal - 0.5;
        float turn = atan(v.x, v.y) / 6.28318530718;
        if (turn < 0.0) turn += 1.0;
        if (turn > vParams.y) discard;
    }
    int style = int(vParams.x + 0.5);
    vec4 colour = vColour;
    if (style == 1) {
        colour *= texture(uSprites, vUv);
    } else if (style == 2) {
        float d = texture(uGlyphs, vUv).r;
        float w = max(fwidth(d) * 0.7, 0.004);
        float edge = kEdge - vExtra.x;
        colour.a *= smoothstep(edge - w, edge + w, d);
    } else if (style == 3) {
        float r = length(vLocal * 2.0 - 1.0);
        colour.a *= clamp((1.0 - r) / max(fwidth(r), 1e-4) + 0.5, 0.0, 1.0);
    } else if (style == 4) {
        vec2 half_ = vParams.zw * 0.5;
        float radius = min(vExtra.x, min(half_.x, half_.y));
        vec2 q = abs((vLocal - 0.5) * vParams.zw) - half_ + radius;
        float d = length(max(q, 0.0)) + min(max(q.x, q.y), 0.0) - radius;
        colour.a *= clamp(0.5 - d, 0.0, 1.0);
    } else if (style == 5) {
        float r = length(vLocal * 2.0 - 1.0);
        colour.a *= 1.0 - smoothstep(0.45, 1.0, r);
    }
    if (vExtra.y > 0.0) {
        // Diagonal bands in the element's own pixels, antialiased across their edges.
        vec2 p = vLocal * vParams.zw;
        float t = (p.x + p.y) / vExtra.y;
        float w = max(fwidth(t), 1e-4);
        float band = smoothstep(0.5 - w, 0.5 + w, fract(t)) * (1.0 - smoothstep(1.0 - w, 1.0, fract(t)));
        colour.rgb *= 1.0 - 0.5 * band;
    }
    if (colour.a <= 0.002) discard;
    oColour = colour;
}
)";

enum : GLuint { kPosition, kUv, kLocal, kColour, kParams, kExtra };

}  // namespace

SpriteBatch::~SpriteBatch() {
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    if (vao_) glDeleteVertexArrays(1, &vao_);
    if (program_) glDeleteProgram(program_);
}

bool SpriteBatch::Init(std::string* error) {
    program_ = gl::BuildProgram("sprites", kVertex, kFragment, error);
    if (!program_) return false;
    matrix_ = glGetUniformLocation(program_, "uMatrix");
    sprites_ = glGetUniformLocation(program_, "uSprites");
    glyphs_ = glGetUniformLocation(program_, "uGlyphs");
    glGenVertexArrays(1, &vao_);
    glBindVertexArray(vao_);
    glGenBuffers(1, &vbo_);
    glGenBuffers(1, &ibo_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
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

void SpriteBatch::Add(const Quad& q) {
    const glm::vec2 uv[4] = {q.uvMin, {q.uvMax.x, q.uvMin.y}, q.uvMax, {q.uvMin.x, q.uvMax.y}};
    const glm::vec2 local[4] = {q.localMin, {q.localMax.x, q.localMin.y}, q.localMax, {q.localMin.x, q.localMax.y}};
    glm::vec4 params(static_cast<float>(q.style), q.radialFill, q.pixelSize.x, q.pixelSize.y);
    glm::vec4 extra(q.style == QuadStyle::Glyph ? q.outline : q.cornerRadius, q.stripes, 0, 0);
    for (int i = 0; i < 4; ++i)
        vertices_.push_back({q.corners[i], uv[i], local[i], q.colour, params, extra});
}

void SpriteBatch::Flush(const glm::mat4& matrix, GLuint spriteTexture, GLuint glyphTexture, RenderStats& stats) {
    size_t quads = vertices_.size() / 4;
    if (quads == 0) return;
    glBindVertexArray(vao_);
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    if (vertices_.size() > vertexCapacity_) {
        vertexCapacity_ = vertices_.size() * 2;
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertexCapacity_ * sizeof(Vertex)), nullptr, GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(vertices_.size() * sizeof(Vertex)), vertices_.data());
    if (quads > quadIndexCapacity_) {
        quadIndexCapacity_ = quads * 2;
        std::vector<uint32_t> indices;
        indices.reserve(quadIndexCapacity_ * 6);
        for (uint32_t i = 0; i < quadIndexCapacity_; ++i)
            indices.insert(indices.end(), {i * 4, i * 4 + 1, i * 4 + 2, i * 4, i * 4 + 2, i * 4 + 3});
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(indices.size() * sizeof(uint32_t)),
                     indices.data(), GL_STATIC_DRAW);
    }
    glUseProgram(program_);
    glUniformMatrix4fv(matrix_, 1, GL_FALSE, glm::value_ptr(matrix));
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, spriteTexture);
    glUniform1i(sprites_, 1);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, glyphTexture);
    glUniform1i(glyphs_, 2);
    glActiveTexture(GL_TEXTURE0);
    glEnable(GL_BLEND);
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_CULL_FACE);
    glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(quads * 6), GL_UNSIGNED_INT, nullptr);
    ++stats.drawCalls;
    stats.uiQuads += static_cast<int>(quads);
    glBindVertexArray(0);
    vertices_.clear();
}

}  // namespace th
