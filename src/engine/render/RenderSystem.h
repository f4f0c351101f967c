#pragma once
#include <functional>

#include <glm/vec2.hpp>

#include "engine/core/Scene.h"
#include "engine/render/Gl.h"

namespace th {

class Renderer;
class RenderTarget;

// Puts drawing into the scene's frame (the Draw slot, after LateUpdate and before destruction
// takes effect), so the frame profile measures it. Attach a Renderer and its target; detached,
// frames draw nothing (headless runs). Reports the world's scale to the scene's DisplayStats.
//
// With a presenter (the window's buffer swap) the picture drawn in one frame is shown in the
// next one's drawing, after that frame's simulation and the gathering of what is in view
// (Renderer::Prepare), before its GL calls (Renderer::Draw): the driver finishes the
// picture (on its own GL thread and the rasterizer's) while the game simulates, instead of the
// two taking turns. The swap's time goes to DisplayStats::presentMs.
class RenderSystem : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Draw;

    // Draws with renderer into framebuffer (0: the window) of size pixels from now on.
    void Attach(Renderer* renderer, GLuint framebuffer, glm::ivec2 size);
    void Detach() { renderer_ = nullptr; }
    // Follows window resizes.
    void SetTargetSize(glm::ivec2 size) { size_ = size; }
    // Draws the world into target at its size, stretched over the frame (null: straight in).
    void SetWorldTarget(const RenderTarget* target) { world_ = target; }
    // Shows the frame drawn before; called before each frame's drawing but the first after
    // Attach. Empty: the owner shows the frames itself after each scene frame.
    void SetPresenter(std::function<void()> present) { present_ = std::move(present); }
    void Run(Scene& scene, float dt) override;

private:
    std::function<void()> present_;
    bool drawn_ = false;  // a frame was drawn since Attach, not shown yet
    Renderer* renderer_ = nullptr;
    GLuint framebuffer_ = 0;
    glm::ivec2 size_{1, 1};
    const RenderTarget* world_ = nullptr;
};

}  // namespace th
