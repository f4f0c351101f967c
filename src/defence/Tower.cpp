/*
 * Runs a tower's hit points, paid levels and shots, with tweens serving as its timers. GetDamage
 * and Repair only change the number; Update, idle until WasBuild is set, turns it into the damaged
 * and destroyed states. A shot goes from Shoot through a timer to ReleaseArrow, which draws on the
 * quiver that Restock refills. Upgrade swaps the model in two tweens, and Shoot starts no new shot
 * while either runs. The current level ties these together: it picks the cost, the model, the
 * firing interval and the arrow template.
 */
#include "defence/Tower.h"

#include <string>

#include "defence/AimRadar.h"
#include "defence/Arrow.h"
#include "enemies/EnemyController.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Scene.h"
#include "engine/fx/CameraShake.h"
#include "engine/graphics/Camera.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"
#include "game/GameAudio.h"
#include "game/DevKeys.h"
#include "game/GameManager.h"
#include "game/Settings.h"
#include "hud/UIManager.h"

namespace th {

TH_REGISTER_COMPONENT(Tower);
TH_REQUIRE_IN_LEVEL(Tower, Settings);

namespace {
constexpr int kDebugKeyRepair = 15;
constexpr int kDebugKeyDamage = 17;

// Places a HUD item at the screen point of a world anchor.
void PlaceOver(const Camera& camera, Entity* item, const Entity* anchor) {
    // A hidden item is not moved; it keeps its old screen position until it is switched on and the
    // next LateUpdate places it.
    if (!item || !anchor || !item->ActiveSelf()) return;
    RectTransform* rect = item->GetComponent<RectTransform>();
    if (!rect) return;
    glm::vec3 screen = camera.WorldToScreenPoint(anchor->Position());
    rect->SetScreenPosition(glm::vec2(screen.x, screen.y));
}
}  // namespace

void Tower::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(IsActive);
    TH_FIELD(WasBuild);
    TH_FIELD(FireFX);
    TH_FIELD(MyHPBar);
    TH_FIELD(upgradeBar);
    TH_FIELD(levelPlace);
    TH_FIELD(MyAimRadar);
    TH_FIELD(MyArrowSource);
    TH_FIELD(towerLevelsArt);
    TH_FIELD(levelText);
    TH_FIELD(_hpBar);
    TH_FIELD(goldBar);
    TH_FIELD(myHPBarClass);
    TH_FIELD(goldBarClass);
    TH_FIELD(myMaxHP);
    TH_FIELD(myCurrentHP);
    TH_FIELD(level);
    TH_FIELD(currentGold);
    TH_FIELD(damaged);
    TH_FIELD(active);
    TH_FIELD(upgradable);
    TH_FIELD(shootID);
    TH_FIELD(upgradeID);
    TH_FIELD(quiver);
    TH_FIELD(hitEffects);
}

void Tower::Start() {
    myMaxHP = myCurrentHP = Settings::Instance->TowerMaxHP;
    Scene& scene = GetScene();
    GameManager* game = GameManager::Instance.Get();
    Entity* hudRoot = UIManager::Instance ? UIManager::Instance->HUDRoot.Get() : nullptr;
    if (game && game->HPBarTemplate) {
        _hpBar = scene.Instantiate(*game->HPBarTemplate, hudRoot);
        myHPBarClass = _hpBar->GetComponent<HPBar>();
        if (myHPBarClass) myHPBarClass->MaxValue = myHPBarClass->CurrentValue = static_cast<float>(myMaxHP);
    }
    if (game && game->goldBarTemplate) {
        goldBar = scene.Instantiate(*game->goldBarTemplate, hudRoot);
        goldBarClass = goldBar->GetComponent<HPBar>();
    }
    if (game && game->levelTextTemplate)
        levelText = scene.Instantiate(*game->levelTextTemplate, hudRoot)->GetComponentInChildren<Label>(true);
    // Paying 0 fills the gold bar and the label for the starting level. OnBuild comes after it to
    // hide all three HUD items until the tower stands.
    Upgrade(0);
    OnBuild(false);
    Update();
}

void Tower::Update() {
    if (!WasBuild) return;
    // A partial repair does not end the destruction, because active returns only at full hit
    // points. With a maximum of 100, a tower brought from 0 to 40 counts as damaged, still burns
    // and still holds fire.
    if (myCurrentHP < myMaxHP) {
        damaged = true;
    } else {
        if (_hpBar) _hpBar->SetActive(false);
        damaged = false;
        active = true;
        // Cuts what a repair added beyond the maximum: 95 + 15 of 100 becomes 100, with no reserve
        // left against later hits.
        myCurrentHP = myMaxHP;
        if (FireFX) FireFX->SetActive(false);
    }
    if (myCurrentHP <= 0) {
        myCurrentHP = 0;
        active = false;
        if (FireFX) FireFX->SetActive(true);
    }
    Scene& scene = GetScene();
    if (DevKeyDown(scene, Key::KeypadPlus)) Repair(kDebugKeyRepair);
    if (DevKeyDown(scene, Key::KeypadMinus)) GetDamage(kDebugKeyDamage);
    if (myHPBarClass) myHPBarClass->CurrentValue = static_cast<float>(myCurrentHP);
}

void Tower::LateUpdate() {
    // After the camera has followed the player this frame, so the items keep to their anchors.
    if (!WasBuild) return;
    Camera* camera = Camera::Main(GetScene());
    if (!camera) return;
    PlaceOver(*camera, _hpBar.Get(), MyHPBar.Get());
    PlaceOver(*camera, goldBar.Get(), upgradeBar.Get());
    PlaceOver(*camera, levelText ? &levelText->GetEntity() : nullptr, levelPlace.Get());
}

void Tower::GetDamage(int damage) {
    myCurrentHP -= damage;
    // Update hides the bar again only at full hit points, so it stays up for as long as the tower
    // is damaged.
    if (_hpBar) _hpBar->SetActive(true);
    if (myCurrentHP <= 0) CameraShake::Shake(GetScene(), 1, 10);
}

void Tower::Repair(int amount) { myCurrentHP += amount; }

void Tower::Upgrade(int gold) {
    // The size is cast to int before 1 is subtracted below, so an empty table gives -1 and not a
    // huge unsigned number.
    const std::vector<TowerLevel>& levels = Settings::Instance->towerLevelSpecs;
    // At (or, with an empty table, beyond) the last row there is no next level.
    if (level >= static_cast<int>(levels.size()) - 1) {
        upgradable = false;
        if (goldBar) goldBar->SetActive(false);
    }
    if (!upgradable) return;

    currentGold += gold;
    int cost = levels[level + 1].goldCost;
    if (goldBarClass) {
        goldBarClass->MaxValue = static_cast<float>(cost);
        goldBarClass->CurrentValue = static_cast<float>(currentGold);
    }
    if (currentGold >= cost) {
        // The surplus returns to the stock and does not count towards the following level. With 30
        // already paid, 40 more and a cost of 50, 20 go back and currentGold restarts at 0.
        if (GameManager* game = GameManager::Instance.Get()) game->CurrentGold += static_cast<float>(currentGold - cost);
        int old = level;
        level = old + 1;
        currentGold = 0;
        // Without a model for the new level the old one stays, while the level itself still
        // counts.
        if (level < static_cast<int>(towerLevelsArt.size())) StartModelChange(old);
        // The nested call loads the next cost into the gold bar. At the last level it hides the
        // bar and returns early, so the label is written by the outer call.
        Upgrade(0);
    }
    if (levelText) levelText->text = "Level " + std::to_string(level + 1);
}

// First half of the model swap: shrinks the old model to nothing, then hands over to GrowNewModel.
// upgradeID holds the half that is running, which is how Shoot knows to wait.
void Tower::StartModelChange(int oldLevel) {
    Entity* oldArt = towerLevelsArt[oldLevel].Get();
    if (!oldArt) return;
    // The tower may be gone when the tween ends, so the callback holds a Ref and tests it before
    // the call.
    Ref<Tower> self = this;
    upgradeID = GetTweens(GetScene())
                    .Scale(*oldArt, glm::vec3(0), Settings::Instance->towerUpgradeScaleTime)
                    .SetEase(Ease::OutBounce)
                    .OnComplete([self] {
                        if (self) self->GrowNewModel();
                    })
                    .Id();
}

void Tower::GrowNewModel() {
    // Reads the level as it is now: a second upgrade during the shrink shows the newest model.
    if (level < 1 || level >= static_cast<int>(towerLevelsArt.size())) return;
    if (Entity* previous = towerLevelsArt[level - 1].Get()) previous->SetActive(false);
    Entity* next = towerLevelsArt[level].Get();
    if (!next) return;
    next->SetActive(true);
    next->SetLocalScale(glm::vec3(0));
    upgradeID = GetTweens(GetScene())
                    .Scale(*next, glm::vec3(1), Settings::Instance->towerUpgradeScaleTime)
                    .SetEase(Ease::OutBounce)
                    .Id();
}

void Tower::OnBuild(bool value) {
    if (_hpBar) _hpBar->SetActive(value);
    if (goldBar) goldBar->SetActive(value);
    if (levelText) levelText->GetEntity().SetActive(value);
}

void Tower::Shoot() {
    if (!MyAimRadar || !active) return;
    AimRadar* radar = MyAimRadar->GetComponent<AimRadar>();
    if (!radar || !radar->ClosestEnemyToKing) return;
    Tweens& tweens = GetTweens(GetScene());
    // Checked before the look-ups below: most reports come while a shot is already timed.
    if (tweens.IsTweening(shootID) || tweens.IsTweening(upgradeID)) return;
    EnemyController* enemy = radar->ClosestEnemyToKing->GetComponent<EnemyController>();
    Entity* target = enemy ? enemy->Head.Get() : nullptr;
    const TowerLevel* row = LevelRow();
    if (!target || !row) return;

    Ref<Tower> self = this;
    Ref<Entity> targetRef = target;
    Ref<EnemyController> enemyRef = enemy;
    // Nothing is animated here; the tween from 0 to 1 is only a timer. TowerArrowsFireRate is its
    // duration, so a larger value means slower fire: 0.5 releases the arrow half a second after
    // the report.
    shootID = tweens.Value(0, 1, row->TowerArrowsFireRate)
                  .OnComplete([self, targetRef, enemyRef] {
                      if (self) self->ReleaseArrow(targetRef, enemyRef);
                  })
                  .Id();
}

// Runs when the shot timer ends and reads the level at that moment, so an upgrade paid during the
// wait already gives the new level's arrow.
void Tower::ReleaseArrow(const Ref<Entity>& target, const Ref<EnemyController>& enemy) {
    GameManager* game = GameManager::Instance.Get();
    if (!game || level < 0 || level >= static_cast<int>(game->TowerArrowTemplates.size())) return;
    Entity* arrowTemplate = game->TowerArrowTemplates[level].Get();
    // A target gone during the timer leaves no arrow.
    if (!arrowTemplate || !target) return;
    Entity* arrow = TakeArrow(*arrowTemplate);
    if (MyArrowSource) arrow->SetPosition(MyArrowSource->Position());
    // Aims only after the arrow has been moved to its source, since the direction depends on where
    // it stands.
    arrow->LookAt(target->Position());
    Scene& scene = GetScene();
    PlaySfx(scene, Sfx::ArrowLoose, arrow->Position());
    if (Arrow* flight = arrow->GetComponent<Arrow>()) {
        flight->myTarget = target;
        flight->targetEnemy = enemy;
        // Marks the arrow with the level it is shot at; TakeArrow compares this mark once the
        // arrow is back in the quiver.
        flight->level = level;
    }
    // Comes last, so that an arrow from the quiver wakes with its position, target and level
    // already set.
    arrow->SetActive(true);
}

Entity* Tower::TakeArrow(Entity& arrowTemplate) {
    // Searches from the back and discards what it cannot use. At level 1, with arrows of levels 1
    // and 0 in the quiver, the level 0 arrow is destroyed and the other returned.
    while (!quiver.empty()) {
        Entity* kept = quiver.back().Get();
        quiver.pop_back();
        if (!kept) continue;
        Arrow* arrow = kept->GetComponent<Arrow>();
        // Levels only rise: an arrow of a lower one is never shot again.
        if (!arrow || arrow->level != level) {
            GetScene().Destroy(kept);
            continue;
        }
        // Undoes the switch-off in Restock; the arrow entity itself stays off until ReleaseArrow
        // has prepared it.
        if (arrow->FireFX) arrow->FireFX->SetActive(true);
        return kept;
    }
    return GetScene().Instantiate(arrowTemplate, &GetEntity());
}

void Tower::Restock(Arrow& arrow) {
    Entity& entity = arrow.GetEntity();
    // A waiting arrow must not hold on to its last enemy. Its level is left alone, because
    // TakeArrow needs it.
    arrow.myTarget = nullptr;
    arrow.targetEnemy = nullptr;
    if (arrow.FireFX) arrow.FireFX->SetActive(false);
    entity.SetActive(false);
    quiver.emplace_back(&entity);
}

ParticleSystem* Tower::HitEffect(Entity& effect) {
    // An ended effect switched itself off; one switched on is still playing.
    for (const Ref<ParticleSystem>& kept : hitEffects) {
        if (!kept || kept->GetEntity().ActiveSelf()) continue;
        kept->GetEntity().SetActive(true);
        return kept.Get();
    }
    Entity* clone = GetScene().Instantiate(effect);
    ParticleSystem* fx = clone->GetComponent<ParticleSystem>();
    // A clone without particles could never be reused, so it is removed at once and the caller
    // gets null.
    if (!fx) {
        GetScene().Destroy(clone);
        return nullptr;
    }
    // Kept for the next hits: switched off once its particles have died.
    fx->destroyWhenDone = false;
    fx->disableWhenDone = true;
    hitEffects.emplace_back(fx);
    return fx;
}

const TowerLevel* Tower::LevelRow() const {
    return Settings::Instance->TowerLevelRow(level);
}

}  // namespace th
