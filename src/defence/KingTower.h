#pragma once
#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Label.h"
#include "engine/ui/WorldLabel.h"

namespace th {

// The building the level defends. Enemies that reach its trigger volume (a layer-11 child) hurt
// it once (GetDamage); each hit makes the heart on the tower and the heart icon on the HUD beat
// and shakes the camera. Its hit points show at the tower and on the HUD. When they reach 0 it
// falls, once: it catches fire and the level is lost (GameManager::OnPlayerDeath).
//
// Lifecycle: Start takes the hit points from the tuning record and the heart's resting scale;
// Update, while standing, watches for the fall and refreshes the two labels.
class KingTower : public Component {
    TH_COMPONENT(KingTower)

public:
    bool active = true;              // standing; authored in the level data, cleared by the fall
    Ref<Entity> FireFX;              // switched on by the fall
    Ref<Entity> Heart;               // heart model on the tower; beats on every hit
    Ref<Entity> PlayerRespawnPoint;  // not used here (the respawn finds it by name)
    Ref<Entity> HeartUI;             // heart icon on the HUD; beats on every hit
    int myMaxHP = 0;                 // Settings::KingTowerMaxHP from Start
    int myCurrentHP = 0;
    Ref<WorldLabel> KingHP;          // hit points at the tower
    Ref<Label> KingHPUI;             // hit points on the HUD
    int heartID = -1;                // tween id of the heart's running beat
    int heartUIID = -1;              // tween id of the heart icon's running beat
    glm::vec3 initHeartScale{1};     // the heart's local scale at Start

    // Scale of a beat at its peak, and seconds from the base scale to the peak (a beat goes out
    // and back once).
    static constexpr float kBeatScale = 1.33f;
    static constexpr float kBeatTime = 0.25f;

    void Visit(FieldVisitor& visitor) override;
    void Awake() override;
    void Start() override;
    void Update() override;

    // Beats, lowers the hit points and shakes the camera; no guard, also after the fall.
    void GetDamage(int damage);

private:
    int Beat(Entity* target, int runningID, glm::vec3 base);
};

}  // namespace th
