/*
 * Carries an enemy kind's numbers from one record to another and exposes them, enemyType included,
 * to a field visitor.
 */
#include "game/EnemyParams.h"

namespace th {

// The target keeps its own enemyType: a `weapon` row copied into a fresh record leaves noWeapon
// there, while health and the other fields are the row's. The list is written by hand, so a new
// field needs a line here and in Visit, or it keeps its old value after a copy.
void EnemyParams::Copy(const EnemyParams& source) {
    damage = source.damage;
    damageKing = source.damageKing;
    health = source.health;
    speed = source.speed;
    armedType = source.armedType;
    distanceStartAttack = source.distanceStartAttack;
    distanceAttackTower = source.distanceAttackTower;
    timeReloadWeapon = source.timeReloadWeapon;
    KillCoins = source.KillCoins;
    distanceStartAttackWall = source.distanceStartAttackWall;
    distanceAttackWall = source.distanceAttackWall;
    distanceStartAttackPlayer = source.distanceStartAttackPlayer;
    distanceAttackPlayer = source.distanceAttackPlayer;
    distanceLossPlayer = source.distanceLossPlayer;
}

void EnemyParams::Visit(FieldVisitor& visitor) {
    TH_FIELD(enemyType);
    TH_FIELD(damage);
    TH_FIELD(damageKing);
    TH_FIELD(health);
    TH_FIELD(speed);
    TH_FIELD(armedType);
    TH_FIELD(distanceStartAttack);
    TH_FIELD(distanceAttackTower);
    TH_FIELD(timeReloadWeapon);
    TH_FIELD(KillCoins);
    TH_FIELD(distanceStartAttackWall);
    TH_FIELD(distanceAttackWall);
    TH_FIELD(distanceStartAttackPlayer);
    TH_FIELD(distanceAttackPlayer);
    TH_FIELD(distanceLossPlayer);
}

}  // namespace th
