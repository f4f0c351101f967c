/*
 * Turns its entity toward the main camera's position on each late update, and leaves it as it is
 * without a camera.
 */
#include "hud/Billboard.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"

namespace th {

TH_REGISTER_COMPONENT(Billboard);

void Billboard::LateUpdate() {
    if (Camera* camera = Camera::Main(GetScene())) GetEntity().LookAt(camera->GetEntity().Position());
}

}  // namespace th
