#include "engine/ui/WorldLabel.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/graphics/Camera.h"

namespace th {

TH_REGISTER_COMPONENT(WorldLabel);

void WorldLabel::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(text);
    TH_FIELD(color);
    TH_FIELD(fontSize);
    TH_FIELD(faceCamera);
    TH_FIELD(outline);
    TH_FIELD(outlineColor);
}

WorldLabel::Axes WorldLabel::TextAxes(const Camera* camera) const {
    const Entity& entity = GetEntity();
    glm::vec3 scale = entity.LossyScale();
    if (faceCamera && camera) {
        const Entity& eye = camera->GetEntity();
        return {eye.Right() * scale.x, eye.Up() * scale.y};
    }
    // Read from the side the forward axis points to, the viewer looks along -forward, and its
    // right hand is the entity's -x.
    return {-entity.Right() * scale.x, entity.Up() * scale.y};
}

}  // namespace th
