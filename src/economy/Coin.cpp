/*
 * Drives a gold coin from its drop to its removal. The coin spins on its own entity, while flight
 * and destruction act on its parent, so the whole clone moves and disappears together.
 * MoveToPlayer only sets a flag that Update acts on; CollectMe and Dead both switch the collider
 * off before they schedule the destruction.
 */
#include "economy/Coin.h"

#include "economy/Resource.h"
#include "economy/ResourceText.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/core/Text.h"
#include "engine/tween/Tweens.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "player/PlayerController.h"

namespace th {

TH_REGISTER_COMPONENT(Coin);

namespace {
constexpr float kSpinSpeed = 500;   // degrees per second about the coin's own up axis
constexpr float kExpireDelay = 1;  // seconds from Dead to the coin's destruction
}  // namespace

void Coin::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(movingToPlayer);
    TH_FIELD(myParent);
}

SphereCollider* Coin::Sphere() const { return GetEntity().GetComponentInParent<SphereCollider>(); }

void Coin::Start() {
    myParent = GetEntity().Parent();
    SphereCollider* sphere = Sphere();
    if (!sphere) return;
    sphere->SetEnabled(false);
    // The coin may be destroyed before the timer ends, so the callback tests a Ref.
    Ref<SphereCollider> sphereRef = sphere;
    GetTweens(GetScene()).Value(0, 1, kUntakeableTime).OnComplete([sphereRef] {
        if (sphereRef) sphereRef->SetEnabled(true);
    });
}

void Coin::Update() {
    const float dt = GetTime().deltaTime;
    GetEntity().Rotate(glm::vec3(0, kSpinSpeed * dt, 0));
    if (!movingToPlayer || !myParent) return;
    PlayerController* player = PlayerController::Instance.Get();
    Settings* settings = Settings::Instance.Get();
    if (!player || !player->CoinCollectorObject || !settings) return;
    // Turning first makes the local z axis point at the collector, so the step below closes in on
    // it even while the player moves. At speed 10 a frame of 0.02 s covers 0.2 units.
    myParent->LookAt(player->CoinCollectorObject->Position());
    myParent->Translate(glm::vec3(0, 0, settings->CoinFlySpeed * dt));
}

void Coin::DestroyRoot(float delay) {
    // Falls back to the coin's own entity when it has no parent or Start has not run yet.
    Entity* root = myParent ? myParent.Get() : &GetEntity();
    GetScene().Destroy(root, delay);
}

void Coin::CollectMe() {
    if (SphereCollider* sphere = Sphere()) sphere->SetEnabled(false);
    Settings* settings = Settings::Instance.Get();
    GameManager* manager = GameManager::Instance.Get();
    if (settings && manager) {
        manager->CurrentGold += settings->GoldPerCoin;
        PlayCoinSfx(GetScene(), GetEntity().Position());
        ResourceText::Show(GetScene(), FormatFloat(settings->GoldPerCoin), Resource::ResourceType::Gold, "+");
    }
    DestroyRoot(0);
}

void Coin::Dead() {
    if (SphereCollider* sphere = Sphere()) sphere->SetEnabled(false);
    // Stops a flight under way, so the coin spends its last second spinning on the spot.
    movingToPlayer = false;
    DestroyRoot(kExpireDelay);
}

}  // namespace th
