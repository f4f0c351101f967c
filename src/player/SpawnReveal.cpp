// CameraFollow's second job: the trip that shows a spawn point rising out of the ground.
#include <algorithm>

#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "game/Settings.h"
#include "player/CameraFollow.h"

namespace th {

void CameraFollow::ShowSpawn(EnemySpawn* spawn) {
    if (!spawn || spawn->isActivated()) return;
    // Until PlayFx the spawn point does not read as activated: a second request for it while
    // the camera is on its way would raise it twice.
    std::vector<Ref<EnemySpawn>>& showing = *showing_;
    std::erase_if(showing, [](const Ref<EnemySpawn>& s) { return !s; });
    if (std::find(showing.begin(), showing.end(), spawn) != showing.end()) return;
    Camera* camera = mainCam ? mainCam.Get() : Camera::Main(GetScene());
    if (!camera) return;
    const Settings defaults;
    const Settings& settings = Settings::Instance ? *Settings::Instance : defaults;
    const glm::vec3 offset = settings.CameraOffsetShowSpawn;
    const float flight = settings.TimeCameraMoveShowSpawn;
    const float rise = settings.TimeShowMoveSpawn;

    showing.push_back(spawn);
    isShow = true;
    Entity& cameraEntity = camera->GetEntity();
    const glm::vec3 startPos = cameraEntity.Position();
    Tweens* tweens = &GetTweens(GetScene());
    // The completions run even when their objects are gone; each asks first.
    Ref<CameraFollow> self(this);
    Ref<EnemySpawn> shown(spawn);
    Ref<Entity> cameraRef(&cameraEntity);
    auto flyBack = [=] {
        auto done = [self, shown] {
            if (!self) return;
            self->isShow = false;
            std::erase(*self->showing_, shown);
        };
        if (cameraRef)
            tweens->Move(*cameraRef, startPos, flight).OnComplete(done);
        else
            done();
    };
    tweens->Move(cameraEntity, spawn->GetEntity().Position() + offset, flight).OnComplete([=] {
        if (!shown) return flyBack();
        shown->PlayFx();
        Entity& point = shown->GetEntity();
        tweens->Move(point, point.Position() + glm::vec3(0, shown->GetOffsetShow(), 0), rise).OnComplete([=] {
            if (shown) shown->StopFx();
            flyBack();
        });
    });
}

}  // namespace th
