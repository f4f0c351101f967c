#pragma once
#include <array>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Label.h"
#include "game/PlayerDeeds.h"

namespace th {

// The first-time hints: on a fresh store, short lessons of the game's loop, one at a time, in
// the order of Deed: chop a tree, carry wood to a build site, call a wave with the spawn button,
// repair a damaged tower. The first step not yet done whose moment has come shows (the spawn
// hint while the spawn button does, the repair hint while a standing tower is damaged), with an
// arrow at its goal: above it on screen, or at the screen's edge turned toward it. A step is done
// once the player has done it (PlayerDeeds) or skipped it, and is kept as done in the store
// (kStoreKey, bit k for step k) for good.
//
// Skipping: a tap on the hint (the panel's Button calls "Skip"), Enter or Space (the gamepad's A)
// skip the hint shown; "SkipAll" skips every hint; "ShowAgain" (the settings screen) brings them
// all back. Hints show only while the level plays, unpaused, a few seconds after it starts.
//
// It only presents: it reads the game and writes its own subtree and the store, so its entity is
// marked PresentationOnly and a run hashes the same with or without hints.
class FirstHints : public Component {
    TH_COMPONENT(FirstHints)

public:
    static constexpr const char* kStoreKey = "HintsDone";
    static constexpr int kAllDone = (1 << kDeedCount) - 1;

    Ref<Entity> Panel;               // the hint's box, shown while a hint is
    Ref<Label> Text;                 // the hint's text
    Ref<Entity> Pointer;             // the arrow at the goal, drawn pointing up
    Ref<Entity> SpawnButton;         // the countdown's spawn button: its hint shows while it does
    std::vector<std::string> texts;  // one per step, in the order of Deed
    float showDelay = 3;             // seconds of play before a hint shows (the opening banner first)
    float edgeBuffer = 90;           // reference pixels between the arrow and the screen's edges
    float lift = 110;                // reference pixels from a goal on screen to the arrow

    void Visit(FieldVisitor& visitor) override;
    bool Invoke(std::string_view operation) override;
    bool Validate(std::string* error) override;

    void Start() override;
    void LateUpdate() override;

    // The steps done, bit k for step k (as stored).
    int Done() const { return state_->done; }
    // The step whose hint shows, -1 for none.
    int Shown() const { return state_->shown; }
    void Skip();
    void SkipAll();
    void ShowAgain();

    // The stored steps done; a stored value that is no set of steps reads as none, with a warning.
    static int ReadDone();

private:
    struct State {
        int done = 0;
        int shown = -1;
        float playTime = 0;
        bool wasPlaying = false;
        std::array<int, kDeedCount> seen{};  // deed counts already taken into account
    };
    // Where a step's arrow points: a world point, or the spawn button.
    struct Goal {
        glm::vec3 world{0};
        bool onButton = false;
    };
    void SetDone(int done);
    // Whether the step's moment has come, and its goal.
    bool Wants(Deed step, Goal* goal);
    void Show(int step);
    void PlacePointer(const Goal& goal);
    Runtime<State> state_;
};

}  // namespace th
