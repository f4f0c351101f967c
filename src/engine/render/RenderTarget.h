#pragma once
#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/render/Gl.h"

namespace th {

// An off-screen framebuffer of a fixed size: colour and depth, optionally multisampled (then
// resolved into a plain one for reading). Needs a current GL context for its whole life.
class RenderTarget {
public:
    // samples: 0 or 1 for none, else the multisample count (clamped to what GL allows).
    RenderTarget(glm::ivec2 size, int samples);
    ~RenderTarget();
    RenderTarget(const RenderTarget&) = delete;
    RenderTarget& operator=(const RenderTarget&) = delete;

    bool IsComplete() const { return complete_; }
    glm::ivec2 Size() const { return size_; }
    // The framebuffer to draw into.
    GLuint DrawFramebuffer() const { return drawFbo_; }
    // Resolves multisampling and reads the pixels as RGBA, top row first.
    std::vector<uint8_t> ReadPixels();

private:
    glm::ivec2 size_;
    bool complete_ = false;
    GLuint drawFbo_ = 0, colour_ = 0, depth_ = 0;
    GLuint resolveFbo_ = 0, resolveColour_ = 0;
};

}  // namespace th
