#pragma once
// The game scene of the tests with enemies: two rows of the enemy table (an unarmed and an armed
// kind), the enemy HP bar template, and an enemy template built in code (a body with a head and
// an effect point, a trigger capsule) with a ragdoll of two jointless bodies that mirrors it.
#include <vector>

#include <glm/vec3.hpp>

#include "enemies/EnemyController.h"
#include "enemies/HPBarUnit.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/Image.h"
#include "support/GameScene.h"

namespace test {

struct EnemyScene : GameScene {
    th::Entity* enemyTemplate = nullptr;  // armed kind unless changed
    th::Entity* ragdollTemplate = nullptr;
    th::Entity* barTemplate = nullptr;
};

// Row 0: noWeapon, unarmed, 20 hit points. Row 1: weapon, armed against everything, 100 hit points.
inline void AddEnemyParams(th::Settings& settings) {
    th::EnemyParams unarmed;
    unarmed.enemyType = th::EnemyType::noWeapon;
    unarmed.health = 20;
    unarmed.armedType = th::EnemyParams::ArmedType::No;
    th::EnemyParams armed;
    armed.enemyType = th::EnemyType::weapon;
    armed.health = 100;
    armed.armedType = th::EnemyParams::ArmedType::All;
    settings.Params = {unarmed, armed};
}

inline th::Entity* BuildEnemyBarTemplate(th::Scene& scene) {
    th::Entity* bar = UiEntity(scene, "UnitHPBar", nullptr);
    auto* unit = bar->AddComponent<th::HPBarUnit>();
    unit->MyFiller = UiEntity(scene, "Fill", bar)->AddComponent<th::Image>();
    return bar;
}

// Enemy: root (layer 13, trigger capsule, controller) > Model (an animator without a controller)
// > Body > Head, and FxPlace under Body.
// Ragdoll: root > Model > Body (a body with a box) > Head (a body with a box); no third child.
inline void BuildEnemyTemplates(th::Scene& scene, EnemyScene& parts) {
    th::Entity* ragdoll = scene.CreateTemplateEntity("Ragdoll");
    th::Entity* ragModel = scene.CreateTemplateEntity("Model", ragdoll);
    th::Entity* ragBody = scene.CreateTemplateEntity("Body", ragModel);
    ragBody->AddComponent<th::Rigidbody>()->mass = 5;
    ragBody->AddComponent<th::BoxCollider>()->size = {0.4f, 0.6f, 0.3f};
    th::Entity* ragHead = scene.CreateTemplateEntity("Head", ragBody);
    ragHead->SetLocalPosition({0, 0.5f, 0});
    ragHead->AddComponent<th::Rigidbody>()->mass = 2;
    ragHead->AddComponent<th::BoxCollider>()->size = {0.25f, 0.25f, 0.25f};
    parts.ragdollTemplate = ragdoll;

    th::Entity* enemy = scene.CreateTemplateEntity("Soldier");
    enemy->SetLayer(13);
    auto* capsule = enemy->AddComponent<th::CapsuleCollider>();
    capsule->isTrigger = true;
    capsule->radius = 0.4f;
    capsule->height = 1.6f;
    capsule->center = {0, 1.0f, 0};
    auto* controller = enemy->AddComponent<th::EnemyController>();
    controller->enemyType = th::EnemyType::weapon;
    th::Entity* model = scene.CreateTemplateEntity("Model", enemy);
    controller->animator = model->AddComponent<th::Animator>();
    th::Entity* body = scene.CreateTemplateEntity("Body", model);
    body->SetLocalPosition({0, 0.9f, 0});
    th::Entity* head = scene.CreateTemplateEntity("Head", body);
    head->SetLocalPosition({0, 0.6f, 0});
    th::Entity* fx = scene.CreateTemplateEntity("FxPlace", body);
    controller->ragdoll = ragdoll;
    controller->Head = head;
    controller->fxPlace = fx;
    parts.enemyTemplate = enemy;
}

inline EnemyScene BuildEnemyScene(th::Scene& scene, const std::function<void(EnemyScene&)>& tweak = {}) {
    EnemyScene parts;
    static_cast<GameScene&>(parts) = BuildGameScene(scene, [&](GameScene& p) {
        AddEnemyParams(*p.settings);
        parts.barTemplate = BuildEnemyBarTemplate(scene);
        p.settings->TemplateHPBarUnit = parts.barTemplate;
        static_cast<GameScene&>(parts) = p;
        BuildEnemyTemplates(scene, parts);
        if (tweak) tweak(parts);
    });
    return parts;
}

}  // namespace test
