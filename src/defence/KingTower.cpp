/*
 * Keeps the hit points of the building the level defends and reports the player's death when they
 * run out. GetDamage only subtracts and starts the effects; a later Update notices a total of 0 or
 * less, clamps it and handles the fall. Start has to run before the first hit, because it fills in
 * the hit points and the heart's resting scale.
 */
#include "defence/KingTower.h"

#include <string>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/fx/CameraShake.h"
#include "engine/tween/Tweens.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(KingTower);
TH_REQUIRE_IN_LEVEL(KingTower, Settings);

void KingTower::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(active);
    TH_FIELD(FireFX);
    TH_FIELD(Heart);
    TH_FIELD(PlayerRespawnPoint);
    TH_FIELD(HeartUI);
    TH_FIELD(myMaxHP);
    TH_FIELD(myCurrentHP);
    TH_FIELD(KingHP);
    TH_FIELD(KingHPUI);
    TH_FIELD(heartID);
    TH_FIELD(heartUIID);
    TH_FIELD(initHeartScale);
}

void KingTower::Awake() { heartID = heartUIID = -1; }

void KingTower::Start() {
    myMaxHP = myCurrentHP = Settings::Instance->KingTowerMaxHP;
    if (Heart) initHeartScale = Heart->LocalScale();
}

void KingTower::Update() {
    if (!active) return;
    if (myCurrentHP <= 0) {
        // Clearing active makes this block run once. The labels are still written below in the
        // same frame, so a total of -5 shows as 0.
        myCurrentHP = 0;
        active = false;
        if (FireFX) FireFX->SetActive(true);
        if (GameManager* game = GameManager::Instance.Get()) game->OnPlayerDeath();
    }
    std::string text = std::to_string(myCurrentHP);
    if (KingHP) KingHP->text = text;
    if (KingHPUI) KingHPUI->text = text;
}

void KingTower::GetDamage(int damage) {
    heartID = Beat(Heart.Get(), heartID, initHeartScale);
    heartUIID = Beat(HeartUI.Get(), heartUIID, glm::vec3(1));
    myCurrentHP -= damage;
    PlaySfx(GetScene(), Sfx::HeartBeat, GetEntity().Position());
    CameraShake::Shake(GetScene(), 1, 10);
}

int KingTower::Beat(Entity* target, int runningID, glm::vec3 base) {
    Tweens& tweens = GetTweens(GetScene());
    tweens.Cancel(runningID);
    if (!target) return -1;
    // Without this reset a hit in mid-beat would start from a swollen heart. From base 1 the beat
    // peaks at 1.33 after 0.25 s and is back after 0.5 s.
    target->SetLocalScale(base);
    return tweens.Scale(*target, base * kBeatScale, kBeatTime).SetLoopPingPong(1).Id();
}

}  // namespace th
