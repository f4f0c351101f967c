#include "engine/render/RenderSystem.h"

#include <algorithm>
#include <chrono>

#include "engine/core/DisplayStats.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"

namespace th {

void RenderSystem::Attach(Renderer* renderer, GLuint framebuffer, glm::ivec2 size) {
    renderer_ = renderer;
    framebuffer_ = framebuffer;
    size_ = size;
    drawn_ = false;
}

void RenderSystem::Run(Scene& scene, float dt) {
    if (!renderer_) return;
    DisplayStats& display = scene.GetSystem<DisplayStats>();
    // What is in view is gathered while the driver may still be busy with the frame before;
    // only then is that one shown and this one handed over.
    renderer_->Prepare(scene, size_, world_);
    if (present_ && drawn_) {
        auto start = std::chrono::steady_clock::now();
        present_();
        display.presentMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    renderer_->Draw(framebuffer_);
    // Hands the whole picture to the driver now, not at the swap: it works on it meanwhile.
    if (present_) glFlush();
    drawn_ = true;
    display.renderScale = world_ ? float(world_->Size().y) / float(std::max(size_.y, 1)) : 1.0f;
}

}  // namespace th
