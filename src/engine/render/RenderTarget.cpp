/*
 * Owns a framebuffer to draw into and, when multisampled, a second plain one that ReadPixels
 * copies into first, as GL cannot read multisampled pixels directly. The constructor and
 * ReadPixels both leave framebuffer 0 bound, so a caller has to bind its own again before drawing
 * on.
 */
#include "engine/render/RenderTarget.h"

#include <algorithm>
#include <cstring>

namespace th {

RenderTarget::RenderTarget(glm::ivec2 size, int samples) : size_(size) {
    GLint maxSamples = 0;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    samples = std::min(samples, static_cast<int>(maxSamples));
    // One sample counts as none. Zero gives the calls below ordinary storage and leaves
    // resolveFbo_ at 0, which is how ReadPixels knows there is nothing to resolve.
    if (samples < 2) samples = 0;

    glGenFramebuffers(1, &drawFbo_);
    glBindFramebuffer(GL_FRAMEBUFFER, drawFbo_);
    glGenRenderbuffers(1, &colour_);
    glBindRenderbuffer(GL_RENDERBUFFER, colour_);
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colour_);
    glGenRenderbuffers(1, &depth_);
    glBindRenderbuffer(GL_RENDERBUFFER, depth_);
    // Depth takes the same sample count as colour, or the framebuffer would not be complete.
    glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH_COMPONENT24, size.x, size.y);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth_);
    complete_ = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

    if (samples > 0) {
        glGenFramebuffers(1, &resolveFbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, resolveFbo_);
        glGenRenderbuffers(1, &resolveColour_);
        glBindRenderbuffer(GL_RENDERBUFFER, resolveColour_);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, size.x, size.y);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, resolveColour_);
        // Both framebuffers have to be complete, so a failure of the first is kept.
        complete_ = complete_ && glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
}

RenderTarget::~RenderTarget() {
    // GL ignores the name 0, so the resolve objects need no check when they were not made.
    GLuint buffers[] = {colour_, depth_, resolveColour_};
    glDeleteRenderbuffers(3, buffers);
    GLuint fbos[] = {drawFbo_, resolveFbo_};
    glDeleteFramebuffers(2, fbos);
}

std::vector<uint8_t> RenderTarget::ReadPixels() {
    GLuint readFbo = drawFbo_;
    if (resolveFbo_) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, drawFbo_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, resolveFbo_);
        // Resolving needs equal source and target rectangles in OpenGL ES, so this blit cannot
        // scale or flip the picture as well.
        glBlitFramebuffer(0, 0, size_.x, size_.y, 0, 0, size_.x, size_.y, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        readFbo = resolveFbo_;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, readFbo);
    std::vector<uint8_t> pixels(static_cast<size_t>(size_.x) * size_.y * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Waits until the driver has finished the drawing, which makes this slow for use in every
    // frame.
    glReadPixels(0, 0, size_.x, size_.y, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    // GL rows start at the bottom; images start at the top.
    const size_t row = static_cast<size_t>(size_.x) * 4;
    std::vector<uint8_t> swap(row);
    // Swaps rows from the outside in. With 5 rows, 0 and 4 then 1 and 3 change places, and the
    // middle one stays.
    for (int y = 0; y < size_.y / 2; ++y) {
        uint8_t* a = pixels.data() + row * y;
        uint8_t* b = pixels.data() + row * (size_.y - 1 - y);
        std::memcpy(swap.data(), a, row);
        std::memcpy(a, b, row);
        std::memcpy(b, swap.data(), row);
    }
    return pixels;
}

}  // namespace th
