#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace th {

// The countdown between two waves: shows the time left as text and as a shrinking progress
// image, shows the pulsing spawn button while no wave runs, starts the next wave through
// EnemyManager when the count runs out or the button is pressed, and counts down again from
// Settings.DefaultCooldown once the wave manager reports the wave over. It waits while the
// game mode is `loading`, and runs in every other mode, after the level's end too.
//
// Lifecycle: Awake registers it as instance (the last one created wins). Start starts the
// button's pulse and the first countdown.
class SpawnTimer : public Component {
    TH_COMPONENT(SpawnTimer)

public:
    static Ref<SpawnTimer> instance;

    Ref<Label> SpawnTimerText;   // the time left; its entity is shown and hidden with the button
    Ref<Entity> SpawnButton;     // the spawn button; its press calls SpawnPressed
    Ref<Image> progressImage;    // fill = cdTimer / Settings.DefaultCooldown
    float cdTimer = 0;           // seconds left until the next wave
    bool waveSpawned = false;    // from a wave's start until the countdown restarts after it

    void Visit(FieldVisitor& visitor) override;
    bool Invoke(std::string_view operation) override;

    void Awake() override;
    void Start() override;
    void Update() override;

    // Restarts the countdown from Settings.DefaultCooldown; after a wave, with "WAVE ENDED".
    void RefreshCD();
    // The spawn button's action: starts the next wave now. cdTimer stays where it was.
    void SpawnPressed();
    // The countdown text for cdTimer.
    std::string FormatTimer() const { return FormatTimer(cdTimer); }
    // "1h 1m 1s" for 3661.5 s: each part only when above zero, the seconds from zero on; a
    // negative time gives the empty text.
    static std::string FormatTimer(float seconds);

private:
    void StartWave();
    void ShowProgress();
};

}  // namespace th
