/*
 * Runs the wave cycle as two states of waveSpawned. While it is false, Update counts cdTimer down
 * and calls StartWave at zero, or SpawnPressed calls it early. While it is true, Update waits
 * until EnemyManager reports no active wave, then RefreshCD announces the end and starts a new
 * count. ShowProgress and FormatTimer turn cdTimer into the image's fill and the label's text.
 */
#include "hud/SpawnTimer.h"

#include <cmath>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "enemies/EnemyManager.h"
#include "game/GameAudio.h"
#include "game/GameManager.h"
#include "game/PlayerDeeds.h"
#include "game/Settings.h"
#include "hud/MessageAnimator.h"

namespace th {

TH_REGISTER_COMPONENT(SpawnTimer);
TH_REQUIRE_IN_LEVEL(SpawnTimer, EnemyManager);

Ref<SpawnTimer> SpawnTimer::instance;

namespace {
constexpr float kPulseScale = 1.25f;
constexpr float kPulseTime = 1;

float DefaultCooldown() {
    Settings* settings = Settings::Instance.Get();
    // Without a registered Settings, a default-constructed one supplies the value.
    return settings ? settings->DefaultCooldown : Settings().DefaultCooldown;
}

void SetActive(Entity* entity, bool active) {
    if (entity && entity->ActiveSelf() != active) entity->SetActive(active);
}
}  // namespace

void SpawnTimer::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(SpawnTimerText);
    TH_FIELD(SpawnButton);
    TH_FIELD(progressImage);
    TH_FIELD(cdTimer);
    TH_FIELD(waveSpawned);
}

bool SpawnTimer::Invoke(std::string_view operation) {
    if (operation == "SpawnPressed") SpawnPressed();
    else if (operation == "RefreshCD") RefreshCD();
    else return false;
    return true;
}

void SpawnTimer::Awake() { instance = this; }

void SpawnTimer::Start() {
    if (SpawnButton)
        GetTweens(GetScene()).Scale(*SpawnButton, glm::vec3(kPulseScale), kPulseTime).SetLoopPingPong(-1);
    RefreshCD();
}

void SpawnTimer::RefreshCD() {
    // When waveSpawned is false, as on a fresh start, the countdown restarts without the
    // announcement.
    if (waveSpawned) {
        MessageAnimator::Show("WAVE ENDED");
        PlaySfx(GetScene(), Sfx::WaveEnded);
    }
    waveSpawned = false;
    cdTimer = DefaultCooldown();
    SetActive(SpawnButton.Get(), true);
    if (SpawnTimerText) SetActive(&SpawnTimerText->GetEntity(), true);
    ShowProgress();
}

void SpawnTimer::Update() {
    GameManager* manager = GameManager::Instance.Get();
    if (manager && manager->IsLoading()) return;
    EnemyManager* waves = EnemyManager::instance.Get();
    // A missing EnemyManager counts as the wave being over, so the timer cannot hang in the wave
    // state. RefreshCD clears waveSpawned, so the lines below already run the new countdown in
    // this frame.
    if (waveSpawned && !(waves && waves->IsWaveActive())) RefreshCD();
    SetActive(SpawnButton.Get(), !waveSpawned);
    if (SpawnTimerText) SetActive(&SpawnTimerText->GetEntity(), !waveSpawned);
    if (waveSpawned) return;

    // A tick for each of the countdown's last five seconds.
    const float before = cdTimer;
    if (cdTimer > 0) cdTimer -= GetTime().deltaTime;
    // The rounded-up second drops once per whole second: going from 3.02 to 2.98 it falls from 4
    // to 3 and ticks, while 2.98 to 2.95 stays at 3. Reaching zero makes no tick.
    if (cdTimer > 0 && cdTimer <= 5 && std::ceil(cdTimer) < std::ceil(before)) PlaySfx(GetScene(), Sfx::CountdownTick);
    if (cdTimer <= 0) StartWave();
    ShowProgress();
    if (SpawnTimerText) SpawnTimerText->text = FormatTimer();
}

void SpawnTimer::ShowProgress() {
    if (!progressImage) return;
    const float cooldown = DefaultCooldown();
    // A cooldown of 0 runs the waves back to back; the image then reads empty.
    progressImage->SetFillAmount(cooldown > 0 ? cdTimer / cooldown : 0.0f);
}

void SpawnTimer::SpawnPressed() {
    PlaySfx(GetScene(), Sfx::Button);
    ReportDeed(GetScene(), Deed::WaveCalled);
    StartWave();
}

void SpawnTimer::StartWave() {
    EnemyManager* waves = EnemyManager::instance.Get();
    if (!waves) {
        // Nothing would ever end the wave: count again instead.
        Log::Error("SpawnTimer: no EnemyManager is registered; the wave cannot start");
        cdTimer = DefaultCooldown();
        return;
    }
    waveSpawned = true;
    waves->StartSpawn();
    MessageAnimator::Show("INCOMING!");
    PlaySfx(GetScene(), Sfx::WaveHorn);
}

std::string SpawnTimer::FormatTimer(float t) {
    // Infinity and NaN have no defined conversion to the integers used below.
    if (!std::isfinite(t)) return "";
    // Each part is tested by itself: 3725 gives hours 1, rest 125, minutes 2, seconds 5, so "1h 2m
    // 5s", while 7205 gives "2h 5s". fmod keeps the sign, so -1 floors to -1 in all three and adds
    // no part.
    const double hours = std::floor(t / 3600.0f);
    const float rest = std::fmod(t, 3600.0f);
    const double minutes = std::floor(rest / 60.0f);
    const double seconds = std::floor(std::fmod(rest, 60.0f));
    std::string text;
    if (hours > 0) text += std::to_string(static_cast<long long>(hours)) + "h ";
    if (minutes > 0) text += std::to_string(static_cast<long long>(minutes)) + "m ";
    if (seconds >= 0) text += std::to_string(static_cast<long long>(seconds)) + "s";
    return text;
}

}  // namespace th
