/*
 * Turns a working player toward its work target in physics steps: FaceWorkOn stores the target,
 * and FixedUpdate rotates the Rigidbody by a step scaled with PlayerRotationSpeed.
 */
#include "player/FaceWork.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/physics/Rigidbody.h"
#include "game/GameMath.h"
#include "game/Settings.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(FaceWork);

void FaceWork::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(workTarget);
}

void FaceWork::FixedUpdate() {
    PlayerController* player = GetEntity().GetComponent<PlayerController>();
    Settings* settings = Settings::Instance.Get();
    if (!player || !settings || !workTarget || !player->rb) return;
    // These flags, not workTarget, end the turning: the target stays stored after an action, and
    // FaceWorkOn replaces it.
    if (!player->isAction || player->isMoving || player->PlayerDead) return;
    glm::vec3 toTarget = workTarget->Position() - GetEntity().Position();
    glm::vec3 forward = player->rb->GetEntity().Forward();
    glm::vec3 turned = TurnTowardsFlat(forward, toTarget, settings->PlayerRotationSpeed * GetTime().fixedDeltaTime);
    player->rb->SetRotation(LookRotation(turned));
}

void FaceWorkOn(PlayerController& player, Entity& target) {
    if (FaceWork* face = player.GetEntity().GetComponent<FaceWork>()) face->workTarget = &target;
}

}  // namespace th
