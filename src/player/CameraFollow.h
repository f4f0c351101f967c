#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/graphics/Camera.h"

namespace th {

// On the main camera's entity: after all frame updates (LateUpdate) it moves the camera a fixed
// fraction of the way toward the followed entity plus Settings.CameraOffset. The fraction comes
// from the fixed step length, so it is the same every frame whatever the frame rate. The
// camera's rotation is left as authored. A spawn reveal pauses it with isShow.
class CameraFollow : public Component {
    TH_COMPONENT(CameraFollow)

public:
    Ref<Entity> targetTransform;      // set by PlayersGenerator::SpawnPlayer
    glm::vec3 targetCameraPos{0};     // the smoothed camera position
    Ref<Camera> mainCam;              // looked up in Start
    bool isShow = false;              // a spawn reveal runs; the follow waits

    void Visit(FieldVisitor& visitor) override;

    void Start() override;
    void LateUpdate() override;
};

}  // namespace th
