#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/WorldLabel.h"
#include "hud/HPBar.h"

namespace th {

// The wall between two neighbouring towers, created by the build site whose tower stood last:
// a preview mesh stretched from tower to tower with a world label counting the wood laid in.
// The site sets GhostMesh's stretch, myLength, myDir and switches ResText on.
class GhostWall : public Component {
    TH_COMPONENT(GhostWall)

public:
    Ref<Entity> GhostMesh;          // preview mesh, stretched along its local z
    Ref<WorldLabel> ResText;        // wood progress label
    Ref<WorldLabel> myBuildTextShadow;
    Ref<Entity> PikesRoot;
    float myWood = 0;
    float myWoodReq = 1000;         // replaced by Settings.WallTreesToBuild in Start
    bool wallBuilt = false;
    float myLength = 0;             // half the distance between the two towers
    glm::vec3 myDir{0};             // the neighbour tower's position (a point)
    int myMaxHP = 0;
    int myCurrentHP = 0;
    Ref<Entity> MyHPBar;
    Ref<Entity> _hpBar;
    Ref<HPBar> myHPBarClass;
    bool damaged = false;
    bool active = true;
    bool IsActive = false;
    bool WasBuild = false;
    Ref<Entity> FireFX;
    float pikeSize = 0.35f;         // spacing of the pikes; fixed, not taken from level data

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void Update() override;
};

}  // namespace th
