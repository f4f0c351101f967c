#pragma once
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "enemies/EnemyController.h"
#include "enemies/EnemySpawn.h"

namespace th {

// One entry of a wave: which enemy template is released at which spawn point.
struct WawePoint {
    Ref<Entity> Mob;         // the enemy template; EnemyController on its root entity
    Ref<EnemySpawn> Spawn;   // where it is released

    void Visit(FieldVisitor& visitor) {
        TH_FIELD(Mob);
        TH_FIELD(Spawn);
    }
};

// One wave: its entries in release order and the time between two releases.
struct EnamyWave {
    float delayEnemySpawn = 0.5f;      // seconds between two releases of this wave
    Ref<EnemySpawn> ActivateSpawn;     // spawn point revealed once this wave is cleared, or none
    std::vector<WawePoint> enemies;    // entries in release order

    void Visit(FieldVisitor& visitor) {
        TH_FIELD(delayEnemySpawn);
        TH_FIELD(ActivateSpawn);
        TH_FIELD(enemies);
    }
};

// The waves: SpawnTimer starts each with StartSpawn and asks IsWaveActive whether it is over.
// A started wave releases its entries one at a time, at most one per frame, delayEnemySpawn
// apart, each a clone of its template at its spawn point's next start position, parented under
// enemyRoot and handed its road and spawn number. After the last wave of the list the first
// comes again. The list of enemies still in play (not dead, not at the king tower) feeds the
// off-screen markers and holds back the spawn reveal of a cleared wave.
//
// Lifecycle: Awake registers it as instance (the last one created wins). Start numbers the
// active spawn points 0, 1, 2... in scene order. Each frame (Update) it answers the development
// key M with StartSpawn and releases the next entry when its time has come.
class EnemyManager : public Component {
    TH_COMPONENT(EnemyManager)

public:
    // Spawn numbers GetNearEnemyPos reports: 0 to kMaxSpawnIds − 1.
    static constexpr int kMaxSpawnIds = 20;

    static Ref<EnemyManager> instance;

    Ref<Entity> enemyRoot;     // parent of every released enemy
    Ref<Entity> enemyTarget;   // every enemy's final destination, at the king tower
    std::vector<EnamyWave> wave;  // the waves, in playing order
    int curWave = 0;           // index of the wave being released or released next
    bool isStartWave = false;  // the current wave is releasing
    int curEnemy = 0;          // index of the next entry of the current wave
    float curTimeAddEnemy = 0; // seconds until the next release
    bool isWaveComplete = true;  // the wave last started has released all its entries
    std::vector<Ref<EnemyController>> enemies;  // released since the last StartSpawn, still in play
    int prevWave = -1;         // index of the wave whose entry was released last, −1 for none

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;
    bool Invoke(std::string_view operation) override;

    void Awake() override;
    void Start() override;
    void Update() override;

    // Starts the next wave: empties the enemy list, shows "INCOMING!", removes the coins lying
    // in the level. Neither the entry index nor the release timer is reset.
    void StartSpawn();
    // True while the wave releases, or while any entity (dying ones too) is under enemyRoot.
    bool IsWaveActive() const;
    // Called once by an enemy when it dies or reaches the king tower. The last enemy of a wave
    // that has released everything sends the camera to reveal the wave's ActivateSpawn.
    void RemoveEnemy(EnemyController* enemyController);
    // Per spawn number 0–19, ascending, the position of that spawn point's enemy nearest to the
    // player (on a tie the one released first). The list is reused: valid until the next call.
    const std::vector<glm::vec3>& GetNearEnemyPos();
    // The position of enemyTarget (the origin without one).
    glm::vec3 GetTarget() const;

private:
    void ReleaseNext();
    Runtime<std::vector<glm::vec3>> nearPositions_;
};

}  // namespace th
