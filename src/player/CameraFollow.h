#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/graphics/Camera.h"
#include "enemies/EnemySpawn.h"

namespace th {

// On the main camera's entity: after all frame updates (LateUpdate) it moves the camera a fixed
// fraction of the way toward the followed entity plus Settings.CameraOffset. The fraction comes
// from the fixed step length, so it is the same every frame whatever the frame rate. The
// camera's rotation is left as authored. A spawn reveal (ShowSpawn, in SpawnReveal.cpp) pauses
// it with isShow.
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

    // The spawn reveal: the camera flies to the spawn point (Settings.CameraOffsetShowSpawn
    // above it, in Settings.TimeCameraMoveShowSpawn), the spawn point rises by its offsetShow
    // with its effect (Settings.TimeShowMoveSpawn), and the camera flies back to where it
    // started; the follow waits meanwhile. Nothing for a spawn point already revealed or on its
    // way; reveals of two spawn points may overlap, the first to end resumes the follow.
    void ShowSpawn(EnemySpawn* spawn);

private:
    Runtime<std::vector<Ref<EnemySpawn>>> showing_;  // spawn points whose reveal runs
};

}  // namespace th
