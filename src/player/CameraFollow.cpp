/*
 * Eases the camera after its target: Start finds the camera, and LateUpdate moves targetCameraPos,
 * the smoothed position carried from frame to frame, part of the way to the goal.
 */
#include "player/CameraFollow.h"

#include <algorithm>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(CameraFollow);

void CameraFollow::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(targetTransform);
    TH_FIELD(targetCameraPos);
    TH_FIELD(mainCam);
    TH_FIELD(isShow);
}

void CameraFollow::Start() { mainCam = Camera::Main(GetScene()); }

void CameraFollow::LateUpdate() {
    if (isShow || !targetTransform || !mainCam) return;
    if (GetTime().timeScale <= 0) return;  // the view stands while the game is paused
    Settings* settings = Settings::Instance.Get();
    if (!settings) return;
    glm::vec3 goal = targetTransform->Position() + settings->CameraOffset;
    // The clamp keeps a high speed from overshooting the goal. A 0.02 s step at speed 5 gives 0.1,
    // so a gap of 10 shrinks to 9, then 8.1.
    float t = std::clamp(GetTime().fixedDeltaTime * settings->CameraFollowSpeed, 0.0f, 1.0f);
    targetCameraPos += (goal - targetCameraPos) * t;
    mainCam->GetEntity().SetPosition(targetCameraPos);
}

}  // namespace th
