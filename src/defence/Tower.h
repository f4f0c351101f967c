#pragma once
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/ui/Label.h"
#include "game/TowerLevel.h"
#include "hud/HPBar.h"

namespace th {

class Arrow;
class EnemyController;

// An arrow tower standing on a build site. It waits buried until its site raises it; the site
// then marks it built, shows its HUD items (OnBuild) and switches its aim radar on.
//
// Hit points: enemies wear them down (GetDamage), the player's wood restores them (Repair). At 0
// the tower is destroyed: it burns, holds fire and enemies ignore it, until repairs bring it back
// to full. Levels: gold paid through Upgrade raises it along Settings::towerLevelSpecs; each
// level swaps the model (towerLevelsArt) with a bouncing shrink and grow, and sets the rate,
// speed and damage of its arrows.
//
// Lifecycle: Start clones the HP bar, the gold bar and the level label under the HUD root and
// hides them; Update follows the hit points once built; LateUpdate places the three HUD items
// over their anchors after the camera has moved.
class Tower : public Component {
    TH_COMPONENT(Tower)

public:
    bool IsActive = false;      // set when the tower stands; not read by the game
    bool WasBuild = false;      // set when the tower stands; the per-frame step waits for it
    Ref<Entity> FireFX;         // shown while destroyed
    Ref<Entity> MyHPBar;        // world anchor of the HP bar
    Ref<Entity> upgradeBar;     // world anchor of the gold bar
    Ref<Entity> levelPlace;     // world anchor of the level label
    Ref<Entity> MyAimRadar;     // switched off until the tower stands
    Ref<Entity> MyArrowSource;  // where arrows leave
    std::vector<Ref<Entity>> towerLevelsArt;  // the model of each level; entry i shows level i
    Ref<Label> levelText;       // clone of GameManager::levelTextTemplate
    Ref<Entity> _hpBar;         // clone of GameManager::HPBarTemplate
    Ref<Entity> goldBar;        // clone of GameManager::goldBarTemplate
    Ref<HPBar> myHPBarClass;
    Ref<HPBar> goldBarClass;
    int myMaxHP = 0;            // Settings::TowerMaxHP from Start
    int myCurrentHP = 0;
    int level = 0;              // index into towerLevelSpecs, TowerArrowTemplates, towerLevelsArt
    int currentGold = 0;        // paid towards the next level
    bool damaged = false;       // standing and below full hit points
    bool active = true;         // not destroyed
    bool upgradable = true;     // a next level exists
    int shootID = -1;           // tween id of the running shot timer
    int upgradeID = -1;         // tween id of the running model change
    std::vector<Ref<Entity>> quiver;           // own arrows back from flight, switched off, for the next shots
    std::vector<Ref<ParticleSystem>> hitEffects;  // clones of Settings::WeaponHitFX its arrows played

    void Visit(FieldVisitor& visitor) override;
    void Start() override;
    void Update() override;
    void LateUpdate() override;

    // Hit points −= damage and the HP bar shows; a hit that leaves 0 or less shakes the camera
    // (the destruction itself follows in the next frame).
    void GetDamage(int damage);
    // Hit points += amount; anything above the maximum is cut in the next frame.
    void Repair(int amount);
    // Pays gold towards the next level. Reaching its cost raises the level (gold beyond the cost
    // goes back to the stock), starts the model change and goes on with 0 for the level after.
    // Updates the gold bar and the label "Level N"; at the last level hides the gold bar.
    void Upgrade(int gold);
    // Switches the HP bar, the gold bar and the level label on or off.
    void OnBuild(bool value);
    // Called by the aim radar on every enemy report: unless destroyed, already timing a shot or
    // changing its model, aims at the head of the radar's chosen enemy and releases one arrow
    // after this level's firing interval.
    void Shoot();

    // The level table row of the current level; null when the table has no such row.
    const TowerLevel* LevelRow() const;

    // Takes back one of its arrows that ended its flight: switched off (its trail with it) and
    // kept for a later shot, so a busy tower does not clone and destroy an arrow per shot.
    void Restock(Arrow& arrow);
    // A hit effect for one of its arrows to place and play: one of those kept whose particles
    // have all died, else a new clone of `effect` at the scene root kept from now on.
    ParticleSystem* HitEffect(Entity& effect);

private:
    void ReleaseArrow(const Ref<Entity>& target, const Ref<EnemyController>& enemy);
    // A kept arrow of the current level switched on again, else a new clone of the template.
    Entity* TakeArrow(Entity& arrowTemplate);
    void StartModelChange(int oldLevel);
    void GrowNewModel();
};

}  // namespace th
