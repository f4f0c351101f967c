#pragma once
// The game scene of the tests with enemies and what towers need: the HP bar, gold bar and level
// label templates, a three-row level table (costs 50 and 80), an arrow template, the hit effect,
// a king tower at the origin, a wave manager whose target point (kingGoal) is there too, and towers built in code, each with a fire effect, anchors, an arrow
// source, a model per level and a switched-off radar of range 5.
#include <vector>

#include <gtest/gtest.h>

#include "defence/AimRadar.h"
#include "defence/Arrow.h"
#include "defence/KingTower.h"
#include "defence/Tower.h"
#include "enemies/EnemyManager.h"
#include "enemies/EnemyScene.h"
#include "engine/fx/CameraShake.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/physics/SphereCollider.h"
#include "hud/HPBar.h"

namespace test {

inline th::Entity* BuildBarTemplate(th::Scene& scene, const char* name) {
    th::Entity* bar = UiEntity(scene, name, nullptr);
    auto* hp = bar->AddComponent<th::HPBar>();
    hp->MyFiller = UiEntity(scene, "Fill", bar)->AddComponent<th::Image>();
    hp->MyText = UiLabel(scene, "Text", bar);
    return bar;
}

class TowerSceneTest : public testing::Test {
protected:
    // Builds the scene; `rows` replaces the level table when given.
    void BuildScene(std::vector<th::TowerLevel> rows = {{0, 1.0f, 18, 4}, {50, 0.8f, 22, 6}, {80, 0.6f, 26, 9}}) {
        parts = BuildEnemyScene(scene, [&](EnemyScene& p) {
            p.settings->towerLevelSpecs = rows;
            p.settings->TowerAttackRange = 5;
            th::Entity* hit = scene.CreateTemplateEntity("HitFX");
            hit->AddComponent<th::ParticleSystem>()->playOnAwake = false;
            p.settings->WeaponHitFX = hit;
            arrowTemplate = BuildArrowTemplate();
            p.manager->TowerArrowTemplates = {arrowTemplate, arrowTemplate, arrowTemplate};
            th::Entity* king = scene.CreateTemplateEntity("KingTower");
            king->AddComponent<th::KingTower>();
            kingGoal = scene.CreateTemplateEntity("KingGoal", king);
            th::Entity* waves = scene.CreateTemplateEntity("EnemyManager");
            waves->AddComponent<th::EnemyManager>()->enemyTarget = kingGoal;
            scene.AdoptAsRoot(king);
            scene.AdoptAsRoot(waves);
            p.manager->HPBarTemplate = BuildBarTemplate(scene, "HPBar");
            p.manager->goldBarTemplate = BuildBarTemplate(scene, "GoldBar");
            th::Entity* label = UiEntity(scene, "LevelText", nullptr);
            label->AddComponent<th::Label>()->text = "Level";
            p.manager->levelTextTemplate = label;
        });
    }

    // A tower root at `position` with everything its template gives; adopted by Adopt.
    th::Tower* AddTower(const char* name, glm::vec3 position) {
        th::Entity* root = scene.CreateTemplateEntity(name);
        root->SetLocalPosition(position);
        root->SetLayer(8);
        auto* tower = root->AddComponent<th::Tower>();
        th::Entity* fire = scene.CreateTemplateEntity("Fire", root);
        fire->SetActive(false);
        tower->FireFX = fire;
        th::Entity* anchor = scene.CreateTemplateEntity("HPBarAnchor", root);
        anchor->SetLocalPosition({0, 5, 0});
        tower->MyHPBar = tower->upgradeBar = tower->levelPlace = anchor;
        th::Entity* source = scene.CreateTemplateEntity("ArrowPoint", root);
        source->SetLocalPosition({0, 3, 0});
        tower->MyArrowSource = source;
        for (int i = 0; i < 3; ++i) {
            th::Entity* art = scene.CreateTemplateEntity("Model" + std::to_string(i), root);
            art->SetActive(i == 0);
            tower->towerLevelsArt.push_back(art);
        }
        th::Entity* radar = scene.CreateTemplateEntity("AimRadar", root);
        radar->SetLayer(th::AimRadar::kLayer);
        radar->SetLocalPosition({0, 1, 0});
        auto* dome = radar->AddComponent<th::SphereCollider>();
        dome->isTrigger = true;
        dome->radius = 1;  // Start sets the range
        radar->AddComponent<th::AimRadar>();
        radar->SetActive(false);
        tower->MyAimRadar = radar;
        pending.push_back(root);
        return tower;
    }

    // Brings the added towers into the scene and runs their set-up.
    void Adopt() {
        for (th::Entity* root : pending) scene.AdoptAsRoot(root);
        pending.clear();
        scene.Frame(kDt);
    }

    // What the build site does when the tower stands.
    static void Stand(th::Tower& tower) {
        tower.WasBuild = true;
        tower.OnBuild(true);
        tower.IsActive = true;
        if (tower.MyAimRadar) tower.MyAimRadar->SetActive(true);
    }

    // An arrow as the level's: a small solid sphere on the arrows' layer, the hit point and a trail.
    th::Entity* BuildArrowTemplate() {
        th::Entity* arrow = scene.CreateTemplateEntity("Arrow");
        arrow->SetLayer(th::Arrow::kLayer);
        arrow->AddComponent<th::SphereCollider>()->radius = 0.25f;
        auto* flight = arrow->AddComponent<th::Arrow>();
        th::Entity* tip = scene.CreateTemplateEntity("Tip", arrow);
        tip->SetLocalPosition({0, 0, 0.5f});
        flight->HitFXPos = tip;
        flight->FireFX = scene.CreateTemplateEntity("Trail", arrow);
        return arrow;
    }

    // An unarmed enemy of 20 hit points standing at `position`.
    th::EnemyController* SpawnEnemy(glm::vec3 position) {
        parts.enemyTemplate->GetComponent<th::EnemyController>()->enemyType = th::EnemyType::noWeapon;
        th::Entity* enemy = scene.Instantiate(*parts.enemyTemplate, position, glm::quat(1, 0, 0, 0));
        return enemy->GetComponent<th::EnemyController>();
    }

    std::vector<th::Arrow*> Arrows() {
        std::vector<th::Arrow*> arrows;
        scene.FindComponents(arrows);
        return arrows;
    }

    // Live clones of the hit effect.
    size_t HitEffects() {
        std::vector<th::ParticleSystem*> systems;
        scene.FindComponents(systems, true);
        size_t count = 0;
        for (th::ParticleSystem* system : systems) count += system->GetEntity().Name() == "HitFX";
        return count;
    }

    size_t Shakes() { return scene.GetSystem<th::CameraShake>().ActiveCount(); }

    static constexpr float kDt = 1.0f / 60;
    TempPrefs prefs;
    th::Scene scene;
    EnemyScene parts;
    th::Entity* arrowTemplate = nullptr;
    th::Entity* kingGoal = nullptr;
    std::vector<th::Entity*> pending;
};

}  // namespace test
