#pragma once
// A small level built in code for the game's tests: the tuning record, the game manager, the
// HUD with its screens and counters, the joystick, the player generator with a player and an
// axe template, the main camera with its follow, the respawn point and a ground plane. The
// trees are built as templates first and then brought into the scene root by root (as the
// level loader does), so every component sees its wired fields on Awake.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include <unistd.h>

#include <glm/vec3.hpp>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "economy/ResourceText.h"
#include "engine/core/EventLog.h"
#include "engine/core/Scene.h"
#include "engine/graphics/Camera.h"
#include "engine/input/Input.h"
#include "engine/physics/CapsuleCollider.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/Rigidbody.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/FloatingJoystick.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/WorldLabel.h"
#include "game/GameManager.h"
#include "game/ReloadScene.h"
#include "game/Settings.h"
#include "hud/HPBar.h"
#include "hud/UIManager.h"
#include "player/CameraFollow.h"
#include "player/PlayerController.h"
#include "player/PlayerInfo.h"
#include "player/PlayerMineCallback.h"
#include "player/PlayerTrigger.h"
#include "player/PlayersGenerator.h"

namespace test {

// The pieces of a freshly built scene (valid until the scene is cleared or reloaded).
struct GameScene {
    th::Settings* settings = nullptr;
    th::GameManager* manager = nullptr;
    th::UIManager* ui = nullptr;
    th::PlayersGenerator* generator = nullptr;
    th::CameraFollow* follow = nullptr;
    th::FloatingJoystick* joystick = nullptr;
    th::Entity* playerTemplate = nullptr;
    th::Entity* axeTemplate = nullptr;
    th::Entity* playerRoot = nullptr;
    th::Entity* respawnPoint = nullptr;
    th::Entity* camera = nullptr;
};

// Called between building the templates and bringing them into the scene: change fields here.
using Tweak = std::function<void(GameScene&)>;

inline th::Entity* UiEntity(th::Scene& scene, const std::string& name, th::Entity* parent) {
    th::Entity* e = scene.CreateTemplateEntity(name, parent);
    e->AddComponent<th::RectTransform>();
    return e;
}

inline th::Label* UiLabel(th::Scene& scene, const std::string& name, th::Entity* parent) {
    return UiEntity(scene, name, parent)->AddComponent<th::Label>();
}

// The player template: body and trigger capsules, bag, HP anchor, weapon mount with the FX
// point, feet and the coin collector.
inline th::Entity* BuildPlayerTemplate(th::Scene& scene) {
    th::Entity* player = scene.CreateTemplateEntity("Player");
    player->SetLocalPosition({0, 1, 0});
    auto* body = player->AddComponent<th::Rigidbody>();
    body->freezeRotation = true;
    auto* capsule = player->AddComponent<th::CapsuleCollider>();
    capsule->radius = 0.4f;
    capsule->height = 2;
    capsule->friction = 0;
    auto* controller = player->AddComponent<th::PlayerController>();
    auto* info = player->AddComponent<th::PlayerInfo>();

    th::Entity* trigger = scene.CreateTemplateEntity("InteractionTrigger", player);
    auto* volume = trigger->AddComponent<th::CapsuleCollider>();
    volume->isTrigger = true;
    volume->radius = 1;
    volume->height = 2;
    trigger->AddComponent<th::PlayerTrigger>()->controller = controller;

    th::Entity* bag = scene.CreateTemplateEntity("Bag", player);
    bag->SetLocalPosition({0, 0.3f, -0.4f});
    th::Entity* anchor = scene.CreateTemplateEntity("HPBarAnchor", player);
    anchor->SetLocalPosition({0, 2, 0});
    th::Entity* mount = scene.CreateTemplateEntity("WeaponMount", player);
    mount->SetLocalPosition({0.5f, 0.2f, 0.2f});
    th::Entity* fxPoint = scene.CreateTemplateEntity("FXPoint", mount);
    fxPoint->SetLocalPosition({0, 0.6f, 0});
    th::Entity* feet = scene.CreateTemplateEntity("Feet", player);
    feet->SetLocalPosition({0, -1, 0});
    th::Entity* coins = scene.CreateTemplateEntity("CoinCollector", player);
    th::Entity* model = scene.CreateTemplateEntity("Model", player);
    auto* animator = model->AddComponent<th::Animator>();
    animator->controller = "player_test";
    auto* relay = model->AddComponent<th::PlayerMineCallback>();
    scene.CreateTemplateEntity("Arm", model);
    th::Entity* respawnText = scene.CreateTemplateEntity("RespawnText", player);
    respawnText->AddComponent<th::WorldLabel>();
    respawnText->SetActive(false);

    controller->MyBag = bag;
    controller->MyHPBar = anchor;
    controller->CoinCollectorObject = coins;
    controller->animator = animator;
    controller->playerMineCallback = relay;
    controller->RespawnText = respawnText;
    info->PlayerFeet = feet;
    info->PlayerBody = player;
    info->WeaponGizmo = mount;
    return player;
}

inline GameScene BuildGameScene(th::Scene& scene, const Tweak& tweak = {}) {
    th::AnimatorController::SetAssetsDir(TH_TEST_DATA_DIR "/player");
    GameScene parts;
    std::vector<th::Entity*> roots;

    th::Entity* settingsRoot = scene.CreateTemplateEntity("Settings");
    parts.settings = settingsRoot->AddComponent<th::Settings>();
    roots.push_back(settingsRoot);

    // HUD
    th::Entity* hud = scene.CreateTemplateEntity("HUD");
    hud->AddComponent<th::Canvas>();
    hud->AddComponent<th::RectTransform>();
    parts.ui = hud->AddComponent<th::UIManager>();
    th::Entity* ingame = UiEntity(scene, "IngameUI", hud);
    parts.ui->HUDRoot = hud;
    parts.ui->IngameUI = ingame;
    parts.ui->WoodCount = UiLabel(scene, "WoodCount", ingame);
    parts.ui->StoneCount = UiLabel(scene, "StoneCount", ingame);
    parts.ui->GoldCount = UiLabel(scene, "GoldCount", ingame);
    th::Entity* stick = UiEntity(scene, "Joystick", ingame);
    parts.joystick = stick->AddComponent<th::FloatingJoystick>();
    th::Entity* fps = UiEntity(scene, "FPS", hud);
    fps->AddComponent<th::Label>();
    parts.ui->FPSCounter = fps;
    th::Entity* fake = UiEntity(scene, "FakeUI", hud);
    fake->SetActive(false);
    parts.ui->FakeUI = fake;
    auto* reload = hud->AddComponent<th::ReloadScene>();
    for (const char* screenName : {"LevelFailed", "LevelComplete"}) {
        th::Entity* screen = UiEntity(scene, screenName, hud);
        auto* button = UiEntity(scene, "RestartButton", screen)->AddComponent<th::Button>();
        button->target = reload;
        button->method = "RestartGame";
        if (std::string(screenName) == "LevelFailed")
            parts.ui->LevelFailedUI = screen;
        else
            parts.ui->LevelCompleteUI = screen;
    }
    roots.push_back(hud);

    // The player's HP bar
    th::Entity* bar = UiEntity(scene, "PlayerHPBar", nullptr);
    auto* hpBar = bar->AddComponent<th::HPBar>();
    hpBar->MyFiller = UiEntity(scene, "Fill", bar)->AddComponent<th::Image>();
    hpBar->MyText = UiLabel(scene, "Text", bar);

    th::Entity* managerRoot = scene.CreateTemplateEntity("GameManager");
    parts.manager = managerRoot->AddComponent<th::GameManager>();
    parts.manager->joystick = parts.joystick;
    parts.manager->PlayerHPBarTemplate = bar;
    roots.push_back(managerRoot);

    parts.playerTemplate = BuildPlayerTemplate(scene);
    parts.axeTemplate = scene.CreateTemplateEntity("Axe");
    parts.axeTemplate->SetLocalPosition({0, 0.1f, 0.3f});

    th::Entity* generatorRoot = scene.CreateTemplateEntity("PlayersGenerator");
    parts.generator = generatorRoot->AddComponent<th::PlayersGenerator>();
    parts.generator->PlayerPf = parts.playerTemplate;
    parts.generator->Weapons.push_back(parts.axeTemplate);
    roots.push_back(generatorRoot);

    // The camera comes before the player in scene order, so it has moved when the player places
    // its HP bar after all frame updates.
    parts.camera = scene.CreateTemplateEntity("Main Camera");
    parts.camera->AddComponent<th::Camera>();
    parts.follow = parts.camera->AddComponent<th::CameraFollow>();
    roots.push_back(parts.camera);

    parts.playerRoot = scene.CreateTemplateEntity("Players");
    parts.playerRoot->SetLocalPosition({2, 0, 3});
    parts.generator->MainPlayerRootGO = parts.playerRoot;
    roots.push_back(parts.playerRoot);

    parts.respawnPoint = scene.CreateTemplateEntity("PlayerRespawnPoint");
    parts.respawnPoint->SetLocalPosition({0, 1, -2});
    roots.push_back(parts.respawnPoint);

    th::Entity* ground = scene.CreateTemplateEntity("Ground");
    ground->AddComponent<th::GroundCollider>();
    roots.push_back(ground);

    if (tweak) tweak(parts);
    for (th::Entity* root : roots) scene.AdoptAsRoot(root);
    return parts;
}

// The floating text template: a ResourceText with its icon and label, under no parent yet.
inline th::Entity* BuildFloatingTextTemplate(th::Scene& scene) {
    th::Entity* text = UiEntity(scene, "FloatingText", nullptr);
    auto* floating = text->AddComponent<th::ResourceText>();
    floating->myIcon = UiEntity(scene, "Icon", text)->AddComponent<th::Image>();
    floating->myIcon->sprite = "template-icon";
    floating->myText = UiLabel(scene, "Text", text);
    return text;
}

// The texts of the floating texts shown so far, oldest first.
inline std::vector<std::string> FloatingTexts(th::Scene& scene) {
    std::vector<std::string> texts;
    for (auto& e : th::GetEventLog(scene).Entries())
        if (e.kind == "floating_text") texts.push_back(e.text);
    return texts;
}

// A prefs file of its own for each test, removed afterwards; Storage::Default() points at it.
// Named by process and count: ctest runs tests in parallel processes, whose heap addresses
// can be alike (they are under the sanitizers).
class TempPrefs {
public:
    TempPrefs() {
        path_ = (std::filesystem::temp_directory_path() /
                 ("timberhold-prefs-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++) + ".json"))
                    .string();
        std::remove(path_.c_str());
        th::Storage::Default().SetPath(path_);
    }
    ~TempPrefs() {
        std::remove(path_.c_str());
        std::remove((path_ + ".corrupt").c_str());
    }
    const std::string& Path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::string path_;
};

// Runs frames of dt seconds until `seconds` have passed.
inline void RunFor(th::Scene& scene, double seconds, float dt = 1.0f / 60) {
    int frames = static_cast<int>(seconds / dt + 0.5);
    for (int i = 0; i < frames; ++i) scene.Frame(dt);
}

// Feeds one key-down for the next frame.
inline void PressKey(th::Scene& scene, th::Key key) {
    auto& input = scene.GetSystem<th::Input>();
    input.FeedKeyDown(key);
    input.FeedKeyUp(key);
}

}  // namespace test
