#pragma once
// The wall and pike templates of the game's tests, built in code like wall.json: the wall's
// trigger entity (layer 12) with its navigation obstacle (off), preview mesh, progress labels, pikes root, fire effect and
// HP bar anchor; a pike; the screen HP bar. PlaceWall puts a wall between two tower positions
// as a build site does.
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>

#include "defence/GhostWall.h"
#include "defence/Pike.h"
#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/physics/BoxCollider.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/WorldLabel.h"
#include "game/GameManager.h"
#include "hud/HPBar.h"

namespace test {

struct WallTemplates {
    th::Entity* wall = nullptr;
    th::Entity* pike = nullptr;
    th::Entity* hpBar = nullptr;
};

// Builds the templates and wires them into the game manager (call it from a Tweak).
inline WallTemplates BuildWallTemplates(th::Scene& scene, th::GameManager& manager) {
    WallTemplates t;
    t.wall = scene.CreateTemplateEntity("ShadowWall");
    t.wall->SetLayer(12);
    auto* box = t.wall->AddComponent<th::BoxCollider>();
    box->isTrigger = true;
    box->size = {2.4f, 2, 3.2f};
    box->center = {0, 1, 0};
    auto* obstacle = t.wall->AddComponent<th::NavMeshObstacle>();
    obstacle->center = {0, 1, 0};
    obstacle->size = {0.6f, 2, 1};
    obstacle->SetEnabled(false);
    auto* ghost = t.wall->AddComponent<th::GhostWall>();
    th::Entity* mesh = scene.CreateTemplateEntity("GhostMesh", t.wall);
    mesh->AddComponent<th::MeshRenderer>();
    ghost->GhostMesh = mesh;
    th::Entity* label = scene.CreateTemplateEntity("ResText", t.wall);
    ghost->ResText = label->AddComponent<th::WorldLabel>();
    label->SetActive(false);
    ghost->myBuildTextShadow = scene.CreateTemplateEntity("ResTextShadow", t.wall)->AddComponent<th::WorldLabel>();
    ghost->PikesRoot = scene.CreateTemplateEntity("PikesRoot", t.wall);
    th::Entity* fire = scene.CreateTemplateEntity("FireFX", t.wall);
    fire->SetActive(false);
    ghost->FireFX = fire;
    th::Entity* anchor = scene.CreateTemplateEntity("HPBarAnchor", t.wall);
    anchor->SetLocalPosition({0, 2.6f, 0});
    ghost->MyHPBar = anchor;

    t.pike = scene.CreateTemplateEntity("WallPike");
    t.pike->AddComponent<th::Pike>();

    t.hpBar = scene.CreateTemplateEntity("HPBar");
    t.hpBar->AddComponent<th::RectTransform>();
    auto* bar = t.hpBar->AddComponent<th::HPBar>();
    th::Entity* fill = scene.CreateTemplateEntity("Fill", t.hpBar);
    fill->AddComponent<th::RectTransform>();
    bar->MyFiller = fill->AddComponent<th::Image>();

    manager.ShadowWallTemplate = t.wall;
    manager.WallPikeTemplate = t.pike;
    manager.HPBarTemplate = t.hpBar;
    return t;
}

// A wall between the towers at p1 (the creating site's) and p2, as the site makes it: centred,
// facing p1, its mesh stretched over the gap, half length and neighbour point set, label on.
// It sets itself up in the next frame.
inline th::GhostWall* PlaceWall(th::Scene& scene, const th::Entity& wallTemplate, glm::vec3 p1, glm::vec3 p2) {
    glm::vec3 middle = (p1 + p2) * 0.5f;
    th::Entity* e = scene.Instantiate(wallTemplate, middle, glm::quat(1, 0, 0, 0));
    e->LookAt(p1);
    auto* wall = e->GetComponent<th::GhostWall>();
    wall->GhostMesh->SetLocalScale({1, 1, 2 * glm::distance(middle, p2)});
    wall->myLength = glm::distance(middle, p2);
    wall->myDir = p2;
    wall->ResText->GetEntity().SetActive(true);
    return wall;
}

}  // namespace test
