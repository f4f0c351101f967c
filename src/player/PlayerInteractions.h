#pragma once

namespace th {

class Collider;
class PlayerController;

// The player's work on what its trigger volume touches, chosen by the layer of the other
// collider's entity: gathering from resource nodes (10), wood deposits into build sites (7),
// tower repairs and upgrades (8), wall building and repairs (12). They share one action slot, the tween id PlayerController::gatherID: an
// interaction starts only while that tween is not running and holds it until its last stage.
// The strike at an enemy (13, PlayerCombat) has its own gate, the weapon's reload timer.
void DispatchInteraction(PlayerController& player, Collider& other);

}  // namespace th
