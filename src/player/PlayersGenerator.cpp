/*
 * Instantiates the player template, then aims the camera and hands out the weapon, both through
 * the clone's PlayerInfo. Without a template the spawn is abandoned. Without a PlayerInfo or a
 * CameraFollow the player still appears and an error is logged, while a missing weapon or mount is
 * passed over silently.
 */
#include "player/PlayersGenerator.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "game/Registration.h"
#include "player/CameraFollow.h"
#include "player/PlayerInfo.h"

namespace th {

TH_REGISTER_COMPONENT(PlayersGenerator);

Ref<PlayersGenerator> PlayersGenerator::Instance;

void PlayersGenerator::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(PlayerPf);
    TH_FIELD(MainPlayerRootGO);
    TH_FIELD(Weapons);
    TH_FIELD(MyPlayer);
}

void PlayersGenerator::Awake() {
    // A later instance leaves the registered one in place, which is how Start recognises the
    // duplicate.
    if (!IsRegistered(Instance)) Instance = this;
}

void PlayersGenerator::Start() {
    if (Instance != this) GetScene().Destroy(&GetEntity());
}

Entity* PlayersGenerator::SpawnPlayer() {
    if (!PlayerPf) {
        Log::Error("PlayersGenerator: PlayerPf is not set; no player is spawned");
        return nullptr;
    }
    Scene& scene = GetScene();
    Entity* player = scene.Instantiate(*PlayerPf, MainPlayerRootGO.Get());
    PlayerInfo* info = player->GetComponent<PlayerInfo>();
    if (!info) Log::Error("PlayersGenerator: the player template has no PlayerInfo on its root");

    Camera* camera = Camera::Main(scene);
    // Null stands for both a scene without a main camera and a camera without the component.
    CameraFollow* follow = camera ? camera->GetEntity().GetComponent<CameraFollow>() : nullptr;
    if (follow && info)
        follow->targetTransform = info->PlayerFeet;
    else if (!follow)
        Log::Error("PlayersGenerator: the main camera has no CameraFollow; the camera stays put");

    GiveWeapon(*player);
    return player;
}

void PlayersGenerator::GiveWeapon(Entity& player) {
    // An unset first entry leaves the player unarmed; later entries are not tried.
    if (Weapons.empty() || !Weapons.front()) return;
    PlayerInfo* info = player.GetComponent<PlayerInfo>();
    if (!info || !info->WeaponGizmo) return;
    GetScene().Instantiate(*Weapons.front(), info->WeaponGizmo.Get());
}

}  // namespace th
