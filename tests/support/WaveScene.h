#pragma once
// The wave pieces on top of the game's test scene (GameScene.h): the banner, the countdown with
// its text, progress image and spawn button, the wave manager with its enemy root and target,
// spawn points each with start positions and a road, and an enemy template. The waves list is
// left empty for the test to fill before the first frame.
#include <string>
#include <vector>

#include "enemies/EnemyController.h"
#include "enemies/EnemyManager.h"
#include "enemies/EnemySpawn.h"
#include "enemies/Road.h"
#include "hud/MessageAnimator.h"
#include "hud/SpawnTimer.h"
#include "support/Banner.h"
#include "support/GameScene.h"

namespace test {

struct WaveScene {
    GameScene game;
    th::EnemyManager* waves = nullptr;
    th::SpawnTimer* timer = nullptr;
    th::MessageAnimator* banner = nullptr;
    th::Entity* enemyRoot = nullptr;
    th::Entity* enemyTemplate = nullptr;
    std::vector<th::EnemySpawn*> spawns;
};

// One entry per spawn point: its start positions along x at z = 20 + 10 × index.
inline th::EnemySpawn* BuildSpawn(th::Scene& scene, th::Entity* parent, int index, int positions) {
    th::Entity* point = scene.CreateTemplateEntity("Spawn" + std::to_string(index), parent);
    const float z = 20.0f + 10.0f * index;
    point->SetLocalPosition({0, 0, z});
    auto* spawn = point->AddComponent<th::EnemySpawn>();
    for (int p = 0; p < positions; ++p) {
        th::Entity* pos = scene.CreateTemplateEntity("Pos" + std::to_string(p), point);
        pos->SetLocalPosition({2.0f * p, 0, 0});
        spawn->spawnPos.push_back(pos);
    }
    auto* road = point->AddComponent<th::Road>();
    for (int w = 0; w < 2; ++w) {
        th::Entity* wayPoint = scene.CreateTemplateEntity("Way" + std::to_string(w), point);
        wayPoint->SetLocalPosition({0, 0, -z * (w + 1) / 2});
        road->points.push_back(wayPoint);
    }
    spawn->road = road;
    return spawn;
}

inline WaveScene BuildWaveScene(th::Scene& scene, int spawnCount = 2, int positions = 2, const Tweak& tweak = {}) {
    WaveScene parts;
    parts.game = BuildGameScene(scene, tweak);
    std::vector<th::Entity*> roots;

    parts.banner = BuildBanner(scene);

    th::Entity* timerRoot = UiEntity(scene, "SpawnTimer", nullptr);
    parts.timer = timerRoot->AddComponent<th::SpawnTimer>();
    parts.timer->SpawnTimerText = UiLabel(scene, "Time", timerRoot);
    parts.timer->progressImage = UiEntity(scene, "Progress", timerRoot)->AddComponent<th::Image>();
    th::Entity* button = UiEntity(scene, "SpawnButton", timerRoot);
    auto* press = button->AddComponent<th::Button>();
    press->target = parts.timer;
    press->method = "SpawnPressed";
    parts.timer->SpawnButton = button;
    roots.push_back(timerRoot);

    parts.enemyTemplate = scene.CreateTemplateEntity("Enemy");
    parts.enemyTemplate->SetLayer(13);
    parts.enemyTemplate->AddComponent<th::EnemyController>();

    th::Entity* managerRoot = scene.CreateTemplateEntity("Waves");
    parts.waves = managerRoot->AddComponent<th::EnemyManager>();
    parts.enemyRoot = scene.CreateTemplateEntity("Enemies", managerRoot);
    parts.waves->enemyRoot = parts.enemyRoot;
    th::Entity* target = scene.CreateTemplateEntity("Target", managerRoot);
    parts.waves->enemyTarget = target;
    for (int i = 0; i < spawnCount; ++i) parts.spawns.push_back(BuildSpawn(scene, managerRoot, i, positions));
    roots.push_back(managerRoot);

    for (th::Entity* root : roots) scene.AdoptAsRoot(root);
    return parts;
}

// A wave of `count` entries of the test enemy at the given spawn points (cycled).
inline th::EnamyWave MakeWave(const WaveScene& parts, float delay, int count, std::vector<int> spawnIndex = {0}) {
    th::EnamyWave wave;
    wave.delayEnemySpawn = delay;
    for (int i = 0; i < count; ++i)
        wave.enemies.push_back({parts.enemyTemplate, parts.spawns[spawnIndex[i % spawnIndex.size()]]});
    return wave;
}

}  // namespace test
