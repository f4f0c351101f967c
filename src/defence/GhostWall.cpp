#include "defence/GhostWall.h"

#include <algorithm>
#include <cmath>

#include "defence/Pike.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/fx/CameraShake.h"
#include "engine/graphics/Camera.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"
#include "game/DevKeys.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/NumberText.h"
#include "game/Settings.h"
#include "hud/UIManager.h"

namespace th {

TH_REGISTER_COMPONENT(GhostWall);
TH_REQUIRE_IN_LEVEL(GhostWall, Settings);

namespace {
constexpr int kDebugKeyHeal = 15;
constexpr int kDebugKeyDamage = 17;
constexpr float kPikeMaxSink = 0.3f;    // pikes stand up to this much lower, at random
constexpr float kPikeRise = 3;          // pikes start this far below their place...
constexpr float kPikeRiseTime = 0.5f;   // ...and rise in this many seconds...
constexpr float kPikeMaxDelay = 1;      // ...after a random delay of up to this many
constexpr float kMaxPikesPerSide = 1000;
}  // namespace

void GhostWall::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(GhostMesh);
    TH_FIELD(ResText);
    TH_FIELD(myBuildTextShadow);
    TH_FIELD(PikesRoot);
    TH_FIELD(myWood);
    TH_FIELD(myWoodReq);
    TH_FIELD(wallBuilt);
    TH_FIELD(myLength);
    TH_FIELD(myDir);
    TH_FIELD(myMaxHP);
    TH_FIELD(myCurrentHP);
    TH_FIELD(MyHPBar);
    TH_FIELD(_hpBar);
    TH_FIELD(myHPBarClass);
    TH_FIELD(damaged);
    TH_FIELD(active);
    TH_FIELD(IsActive);
    TH_FIELD(WasBuild);
    TH_FIELD(FireFX);
    TH_FIELD(pikeSize);
    TH_FIELD(obstacle);
}

void GhostWall::Start() {
    const Settings& settings = *Settings::Instance;
    if (myBuildTextShadow) myBuildTextShadow->color = settings.BuildTextColorShadow;
    myWoodReq = settings.WallTreesToBuild;
    myMaxHP = myCurrentHP = settings.WallMaxHP;

    GameManager* game = GameManager::Instance.Get();
    UIManager* ui = UIManager::Instance.Get();
    if (game && game->HPBarTemplate) {
        _hpBar = GetScene().Instantiate(*game->HPBarTemplate, ui ? ui->HUDRoot.Get() : nullptr);
        myHPBarClass = _hpBar->GetComponent<HPBar>();
        if (myHPBarClass) myHPBarClass->MaxValue = myHPBarClass->CurrentValue = static_cast<float>(myMaxHP);
        _hpBar->SetActive(false);
    }

    // The template gives the obstacle's width and height; its length follows the gap, tower to
    // tower along the wall's z axis.
    obstacle = GetEntity().GetComponent<NavMeshObstacle>();
    if (obstacle && myLength > 0) obstacle->size.z = 2 * myLength;

    if (settings.CheatMode) {
        wallBuilt = true;
        OnWallBuilt();
    }
}

void GhostWall::AddWood() {
    myWood += Settings::Instance->WallWoodGivenAmount;
    if (myWood >= myWoodReq) {
        wallBuilt = true;
        OnWallBuilt();
    }
}

void GhostWall::Repair(int amount) { myCurrentHP += amount; }

void GhostWall::GetDamage(int damage) {
    myCurrentHP -= damage;
    if (_hpBar) _hpBar->SetActive(true);
    if (myCurrentHP <= 0) CameraShake::Shake(GetScene(), 1, 10);
}

void GhostWall::OnWallBuilt() {
    if (ResText) ResText->GetEntity().SetActive(false);
    // Pikes per side; a spacing or length from bad level data lays none rather than endless ones.
    const float perSide = pikeSize > 0 ? std::trunc(myLength / pikeSize) : 0;
    const int n = std::isfinite(perSide) && perSide > 0 ? static_cast<int>(std::min(perSide, kMaxPikesPerSide)) : 0;
    if (GhostMesh) myDir.y = GhostMesh->Position().y;  // so the pikes face the neighbour level

    GameManager* game = GameManager::Instance.Get();
    if (game && game->WallPikeTemplate && GhostMesh) {
        Entity* parent = GetEntity().Parent();
        for (int i = 0; i < n; ++i) {
            LayPike(*game->WallPikeTemplate, parent, pikeSize * static_cast<float>(i));        // towards the neighbour
            LayPike(*game->WallPikeTemplate, parent, -pikeSize * static_cast<float>(i + 1));   // towards this side
        }
    }
    SetGhostDrawn(false);
    WasBuild = true;
    PlaySfx(GetScene(), Sfx::PikesRise, GetEntity().Position());
}

// One pike `along` world units from the middle of the wall on the line to the neighbour, with a
// random turn and sink, rising out of the ground after a random delay.
void GhostWall::LayPike(Entity& pikeTemplate, Entity* parent, float along) {
    Scene& scene = GetScene();
    Random& random = scene.GetRandom();
    Entity* pike = scene.Instantiate(pikeTemplate, parent);
    pike->SetPosition(GhostMesh->Position());
    pike->LookAt(myDir);
    pike->Translate({0, 0, along});
    pike->Rotate({0, random.Range(0.0f, 360.0f), 0});
    pike->Translate({0, random.Range(-kPikeMaxSink, 0.0f), 0});
    pike->Translate({0, -kPikeRise, 0}, Space::World);
    GetTweens(scene)
        .MoveY(*pike, pike->Position().y + kPikeRise, kPikeRiseTime)
        .SetEase(Ease::Linear)
        .SetDelay(random.Range(0.0f, kPikeMaxDelay));
    if (PikesRoot) pike->SetParent(PikesRoot.Get(), true);
    pike->SetLocalScale(glm::vec3(1));
    if (Pike* component = pike->GetComponent<Pike>()) component->MyWall = this;
}

void GhostWall::Update() {
    if (obstacle) obstacle->SetEnabled(WasBuild && active);
    if (!WasBuild) {
        ShowProgress();
        return;
    }
    if (ResText) ResText->GetEntity().SetActive(false);

    if (myCurrentHP < myMaxHP) {
        damaged = true;
    } else {
        // Whole (again): repairs beyond the maximum are cut here.
        if (_hpBar) _hpBar->SetActive(false);
        damaged = false;
        active = true;
        myCurrentHP = myMaxHP;
        if (FireFX) FireFX->SetActive(false);
        SetGhostDrawn(false);
        if (PikesRoot) PikesRoot->SetActive(true);
    }
    if (myCurrentHP <= 0) {
        // Destroyed: it stays so until repaired to full.
        if (active) PlaySfx(GetScene(), Sfx::WallBreak, GetEntity().Position());
        myCurrentHP = 0;
        active = false;
        if (FireFX) FireFX->SetActive(true);
        SetGhostDrawn(true);
        if (PikesRoot) PikesRoot->SetActive(false);
    }

    Scene& scene = GetScene();
    if (DevKeyDown(scene, Key::KeypadPlus)) myCurrentHP += kDebugKeyHeal;
    if (DevKeyDown(scene, Key::KeypadMinus)) GetDamage(kDebugKeyDamage);

    if (myHPBarClass) myHPBarClass->CurrentValue = static_cast<float>(myCurrentHP);
}

// The HP bar follows its anchor after the camera has moved this frame.
void GhostWall::LateUpdate() {
    if (!WasBuild || !_hpBar || !MyHPBar) return;
    Camera* camera = Camera::Main(GetScene());
    RectTransform* rect = _hpBar->GetComponent<RectTransform>();
    if (!camera || !rect) return;
    glm::vec3 screen = camera->WorldToScreenPoint(MyHPBar->Position());
    rect->SetScreenPosition(glm::vec2(screen.x, screen.y));
}

void GhostWall::ShowProgress() {
    const float wood = std::trunc(myWood);
    const float woodReq = std::trunc(myWoodReq);
    if (wood == shownWood_ && woodReq == shownWoodReq_) return;
    shownWood_ = wood;
    shownWoodReq_ = woodReq;
    std::string progress = FormatTrunc(myWood) + " / " + FormatTrunc(myWoodReq);
    if (ResText) ResText->text = progress;
    if (myBuildTextShadow) myBuildTextShadow->text = progress;
}

void GhostWall::SetGhostDrawn(bool drawn) {
    if (!GhostMesh) return;
    if (MeshRenderer* renderer = GhostMesh->GetComponent<MeshRenderer>()) renderer->SetEnabled(drawn);
}

}  // namespace th
