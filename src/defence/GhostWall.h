#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/ui/WorldLabel.h"
#include "hud/HPBar.h"

namespace th {

// The wall between two neighbouring towers, created by the build site whose tower stood last:
// a preview mesh stretched from tower to tower with a world label counting the wood laid in.
// The site sets GhostMesh's stretch, myLength, myDir and switches ResText on. Once the wood is
// laid (AddWood) two rows of pikes rise out of the ground along the line between the towers
// and the wall blocks the enemies' way; it then has hit points, burns and lets enemies through
// at zero, and stands again once repaired to full.
//
// Lifecycle: Start takes the tuning, clones the (hidden) HP bar, stretches the navigation
// obstacle over the gap and, in cheat mode, lays the pikes at once. Update is the per-frame step: the progress label while unfinished, then the
// hit-point states (damaged, destroyed, whole again) and the heal/hurt development keys;
// LateUpdate places the HP bar over MyHPBar. A wall is never removed during the level.
// States: unfinished (!WasBuild) → standing / damaged (active) ⇄ destroyed (!active).
class GhostWall : public Component {
    TH_COMPONENT(GhostWall)

public:
    Ref<Entity> GhostMesh;          // preview mesh, stretched along its local z; drawn while unfinished or destroyed
    Ref<WorldLabel> ResText;        // wood progress label
    Ref<WorldLabel> myBuildTextShadow;
    Ref<Entity> PikesRoot;          // parent of the pikes; shown while the wall stands
    float myWood = 0;               // wood laid so far
    float myWoodReq = 1000;         // replaced by Settings.WallTreesToBuild in Start
    bool wallBuilt = false;         // the required wood has been laid
    float myLength = 0;             // half the distance between the two towers, world units
    glm::vec3 myDir{0};             // the neighbour tower's position (a point)
    int myMaxHP = 0;                // Settings.WallMaxHP
    int myCurrentHP = 0;
    Ref<Entity> MyHPBar;            // world point the HP bar is shown over
    Ref<Entity> _hpBar;             // the HP bar on the HUD (a clone)
    Ref<HPBar> myHPBarClass;
    bool damaged = false;           // standing and below full hit points
    bool active = true;             // not destroyed
    bool IsActive = false;          // not used by the game
    bool WasBuild = false;          // the pikes have been laid
    Ref<Entity> FireFX;             // burns while destroyed
    float pikeSize = 0.35f;         // spacing of the pikes, world units; fixed, not taken from level data
    Ref<NavMeshObstacle> obstacle;  // on the wall's entity, found in Start; carves while the wall stands

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;

    // Lays Settings.WallWoodGivenAmount wood; reaching the requirement finishes the wall.
    void AddWood();
    // Raises the hit points; the next frame cuts them to the maximum.
    void Repair(int amount);
    // Takes hit points and shows the HP bar; the destruction follows in the next frame.
    void GetDamage(int damage);

private:
    void OnWallBuilt();
    void LayPike(Entity& pikeTemplate, Entity* parent, float along);
    void SetGhostDrawn(bool drawn);
    void ShowProgress();

    float shownWood_ = -1;     // the progress label's numbers, so it is rewritten only on change
    float shownWoodReq_ = -1;
};

}  // namespace th
