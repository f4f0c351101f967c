#include "engine/render/RenderSystem.h"

#include "engine/render/Renderer.h"

namespace th {

void RenderSystem::Attach(Renderer* renderer, GLuint framebuffer, glm::ivec2 size) {
    renderer_ = renderer;
    framebuffer_ = framebuffer;
    size_ = size;
}

void RenderSystem::Run(Scene& scene, float dt) {
    if (renderer_) renderer_->Render(scene, framebuffer_, size_);
}

}  // namespace th
