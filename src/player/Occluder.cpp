/*
 * Fades a piece of scenery by scaling the alpha of its mesh renderers, and measures the box they
 * fill. Start collects the renderers with their alphas, and WorldBounds and Fade both walk that
 * list, so a renderer added later is neither measured nor faded. One opacity value is shared by
 * the whole list.
 */
#include "player/Occluder.h"

#include <algorithm>
#include <limits>

#include <glm/common.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"

namespace th {

TH_REGISTER_COMPONENT(Occluder);

void Occluder::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(fadedAlpha);
    TH_FIELD(fadeTime);
    TH_FIELD(reach);
}

void Occluder::Start() {
    *opacity_ = 1;
    std::vector<MeshRenderer*> renderers;
    GetEntity().GetComponentsInChildren(renderers, true);
    for (MeshRenderer* renderer : renderers) parts_->push_back({renderer, renderer->color.a});
}

bool Occluder::WorldBounds(glm::vec3* min, glm::vec3* max) const {
    constexpr float kInf = std::numeric_limits<float>::max();
    *min = glm::vec3(kInf);
    *max = glm::vec3(-kInf);
    bool any = false;
    for (const Part& part : *parts_) {
        const MeshRenderer* renderer = part.renderer.Get();
        if (!renderer || !renderer->IsActiveAndEnabled()) continue;
        // The unit mesh spans -0.5..0.5 on each axis; its corners bound the renderer.
        const glm::mat4 mesh = renderer->MeshMatrix();
        // Bits 0, 1 and 2 of corner pick the sign on x, y and z: 5 (binary 101) gives (0.5, -0.5,
        // 0.5).
        for (int corner = 0; corner < 8; ++corner) {
            glm::vec3 unit((corner & 1) ? 0.5f : -0.5f, (corner & 2) ? 0.5f : -0.5f, (corner & 4) ? 0.5f : -0.5f);
            glm::vec3 p = glm::vec3(mesh * glm::vec4(unit, 1));
            *min = glm::min(*min, p);
            *max = glm::max(*max, p);
        }
        any = true;
    }
    return any;
}

void Occluder::Fade(bool hiding, float dt) {
    float target = hiding ? std::clamp(fadedAlpha, 0.0f, 1.0f) : 1.0f;
    float step = fadeTime > 0 ? dt / fadeTime : 1.0f;
    float& opacity = *opacity_;
    if (opacity == target) return;
    // Stops exactly on the target, so the equality test above can end the fade: 1 to 0.3 at dt
    // 0.05 and fadeTime 0.25 goes 0.8, 0.6, 0.4, 0.3.
    opacity = opacity < target ? std::min(target, opacity + step) : std::max(target, opacity - step);
    // Scales the stored alpha, not the current one, so repeated steps do not compound.
    for (Part& part : *parts_)
        if (part.renderer) part.renderer->color.a = part.alpha * opacity;
}

}  // namespace th
