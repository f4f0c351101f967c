#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"

namespace th {

// Puts the player character into the level: clones the player template under its root, hands
// it the first weapon and points the camera follow at its feet. GameManager calls SpawnPlayer
// once while it sets the level up.
//
// Lifecycle: the first one created while none is live registers as Instance on Awake (so it is
// there for GameManager's Start); a duplicate destroys its own entity in Start.
class PlayersGenerator : public Component {
    TH_COMPONENT(PlayersGenerator)

public:
    static Ref<PlayersGenerator> Instance;

    Ref<Entity> PlayerPf;                // the player template; its root carries PlayerInfo
    Ref<Entity> MainPlayerRootGO;        // the clone's parent
    std::vector<Ref<Entity>> Weapons;    // weapon templates; only the first is used
    Ref<Entity> MyPlayer;                // wired in the level data, not used by the code

    void Visit(FieldVisitor& visitor) override;

    void Awake() override;
    void Start() override;

    // Clones the player under MainPlayerRootGO (keeping the template's placement relative to
    // it), sets the main camera's CameraFollow target to its feet and gives it its weapon.
    // Returns the clone, or null when the level data lacks the template.
    Entity* SpawnPlayer();

private:
    void GiveWeapon(Entity& player);
};

}  // namespace th
