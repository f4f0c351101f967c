/*
 * Compares isDead before and after the blow, so hits on an already dead enemy are not counted.
 */
#include "enemies/KillTally.h"

#include "enemies/EnemyController.h"

namespace th {

void DamageEnemy(EnemyController& enemy, int damage, glm::vec3 dir, KillSource source) {
    const bool wasDead = enemy.isDead;
    Scene& scene = enemy.GetScene();
    enemy.GetDamage(damage, dir);
    if (!wasDead && enemy.isDead) scene.GetSystem<KillTally>().Count(source);
}

}  // namespace th
