/*
 * Sizes its trigger once from the settings, then hands each coin that enters over from physics to
 * the coin's own flight.
 */
#include "economy/CoinMagnet.h"

#include "economy/Coin.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"
#include "game/Settings.h"

namespace th {

TH_REGISTER_COMPONENT(CoinMagnet);
TH_REQUIRE_IN_LEVEL(CoinMagnet, Settings);

void CoinMagnet::Start() {
    SphereCollider* volume = GetEntity().GetComponent<SphereCollider>();
    if (volume && Settings::Instance) volume->SetRadius(Settings::Instance->CoinMagnetRadius);
}

void CoinMagnet::OnTriggerEnter(Collider& other) {
    Entity& entity = other.GetEntity();
    if (entity.Layer() != kCoinLayer) return;
    if (Rigidbody* body = entity.GetComponent<Rigidbody>()) {
        // Gravity goes off before MoveToPlayer starts, so it does not pull on the coin in flight.
        // A coin without a body skips this and still flies.
        body->Sleep();
        body->SetUseGravity(false);
    }
    if (Coin* coin = entity.GetComponentInChildren<Coin>()) coin->MoveToPlayer();
}

}  // namespace th
