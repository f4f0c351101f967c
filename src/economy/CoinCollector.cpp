/*
 * Filters overlaps by layer first, so that entities other than coins cost no component search, and
 * leaves the collecting itself to the coin.
 */
#include "economy/CoinCollector.h"

#include "economy/Coin.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/physics/Collider.h"

namespace th {

TH_REGISTER_COMPONENT(CoinCollector);

void CoinCollector::OnTriggerEnter(Collider& other) {
    Entity& entity = other.GetEntity();
    if (entity.Layer() != kCoinLayer) return;
    if (Coin* coin = entity.GetComponentInChildren<Coin>()) coin->CollectMe();
}

}  // namespace th
