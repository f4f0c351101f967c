#pragma once
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Label.h"

namespace th {

// The banner: one short text in the middle of the screen that pops up, holds for a moment and
// shrinks away ("INCOMING!", "WAVE ENDED", "BATTLE!", "DEFEATED!"). A banner started while the
// one before is still growing replaces it at once and grows from nothing; a shrink already under
// way goes on acting on the same scale.
//
// Lifecycle: the first one created while none is live registers as Instance on Awake; a
// duplicate destroys its own entity in Start.
class MessageAnimator : public Component {
    TH_COMPONENT(MessageAnimator)

public:
    // Grow time, hold time and shrink time of a banner, seconds.
    static constexpr float kPopTime = 0.45f;
    static constexpr float kHoldTime = 0.5f;

    static Ref<MessageAnimator> Instance;

    Ref<Label> TextObject;  // the banner text; its entity's local scale animates
    int scaleID = -1;       // tween id of the running pop-up, −1 for none

    void Visit(FieldVisitor& visitor) override;
    bool Invoke(std::string_view operation) override;

    void Awake() override;
    void Start() override;

    // Shows text as the banner; the pop-up starts after delay seconds (every caller passes 0).
    // The banner is recorded in the scene's event log.
    void Play(const std::string& text, float delay);
    // The banner's exit: shrinks it to nothing after the hold. Run when the pop-up completes.
    void KillMe();

    // Plays a banner on the registered Instance; nothing when none is registered.
    static void Show(const std::string& text, float delay = 0);
};

}  // namespace th
