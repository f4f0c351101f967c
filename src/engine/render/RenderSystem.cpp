#include "engine/render/RenderSystem.h"

#include <algorithm>

#include "engine/core/DisplayStats.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Renderer.h"

namespace th {

void RenderSystem::Attach(Renderer* renderer, GLuint framebuffer, glm::ivec2 size) {
    renderer_ = renderer;
    framebuffer_ = framebuffer;
    size_ = size;
}

void RenderSystem::Run(Scene& scene, float dt) {
    if (!renderer_) return;
    renderer_->Render(scene, framebuffer_, size_, world_);
    scene.GetSystem<DisplayStats>().renderScale =
        world_ ? float(world_->Size().y) / float(std::max(size_.y, 1)) : 1.0f;
}

}  // namespace th
