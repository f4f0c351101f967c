#pragma once
#include "engine/core/Reflect.h"

namespace th {

// The kinds of enemies; each enemy template names its own.
enum class EnemyType { noWeapon = 0, weapon = 1 };

// One row of the enemy kind table (Settings::Params). An enemy starts from a fresh record and
// copies its kind's row into it, so changes to its copy (its health) never reach the table.
struct EnemyParams {
    // Which targets besides the king tower an enemy seeks.
    enum class ArmedType { No = 0, PlayerOnly = 1, All = 2 };

    EnemyType enemyType = EnemyType::noWeapon;
    int damage = 10;                        // one attack on the player, a tower or a wall
    int damageKing = 10;                    // done to the king tower on arrival
    int health = 10;                        // starting and maximum health
    float speed = 3;                        // navigation speed, units per second
    ArmedType armedType = ArmedType::No;
    float distanceStartAttack = 10;         // a built, active tower this close becomes the target
    float distanceAttackTower = 4;          // reach of an attack on a tower
    float timeReloadWeapon = 2;             // seconds between two attacks
    int KillCoins = 10;                     // coins dropped when killed
    float distanceStartAttackWall = 10;     // a built, active wall this close becomes the target
    float distanceAttackWall = 1;           // reach of an attack on a wall
    float distanceStartAttackPlayer = 5;    // the living player this close becomes the target
    float distanceAttackPlayer = 2;         // reach of an attack on the player
    float distanceLossPlayer = 10;          // a chased player farther than this is given up

    // Copies every field of source but enemyType into this record.
    void Copy(const EnemyParams& source);

    void Visit(FieldVisitor& visitor);
};

}  // namespace th

TH_ENUM_NAMES(th::EnemyType, "noWeapon", "weapon");
TH_ENUM_NAMES(th::EnemyParams::ArmedType, "No", "PlayerOnly", "All");
