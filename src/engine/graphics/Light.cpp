/*
 * Exposes the light's settings to visitors and picks the light to draw with; a disabled or
 * inactive light is passed over, so the next one in scene order takes its place.
 */
#include "engine/graphics/Light.h"

#include <vector>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"

namespace th {

TH_REGISTER_COMPONENT(Light);

void Light::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(color);
    TH_FIELD(intensity);
    TH_FIELD(ambientColor);
    TH_FIELD(shadows);
    TH_DRAWING_FIELD(shadowFloor);
}

glm::vec3 Light::Direction() const { return GetEntity().Forward(); }

Light* Light::Main(const Scene& scene) {
    return scene.FindComponentIf<Light>([](Light* light) { return light->IsActiveAndEnabled(); });
}

}  // namespace th
