#pragma once
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Entity.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"

namespace th {

// The colour-blind-safe look of one bar or marker. While the player's colour-blind mode is on
// (UIManager::colourBlind), the target image takes safeColor, safePattern and safeSprite instead
// of its authored look, the cue entities show (an icon naming what the bar counts, a tick at the
// low mark), and a fill at or below lowShare blinks, so friend and foe, hit points and gold, low
// and full read by shape and pattern, not by colour alone. With the mode off the authored look
// comes back. It runs after all frame updates, after the bar has set its fill.
class ColourCues : public Component {
    TH_COMPONENT(ColourCues)

public:
    Ref<Image> target;                              // a bar's fill or a marker's backdrop
    Color safeColor{1, 1, 1, 1};                    // the target's colour in colour-blind mode
    ImagePattern safePattern = ImagePattern::None;  // its pattern in colour-blind mode
    std::string safeSprite;                         // its sprite in colour-blind mode; empty keeps its own
    std::vector<Ref<Entity>> cues;                  // shown in colour-blind mode only
    float lowShare = 0;                             // a fill at or below this share blinks (0: never)

    void Visit(FieldVisitor& visitor) override;
    void LateUpdate() override;

    // Whether the colour-blind look is on this cue (as of its last update).
    bool SafeLookShown() const { return state_->shown; }

private:
    struct State {
        bool shown = false;
        Color color;  // the authored look, kept while the safe one shows
        ImagePattern pattern = ImagePattern::None;
        std::string sprite;
    };
    void Show(bool safe);
    Runtime<State> state_;
};

// Whether the player's colour-blind-safe mode is on in this level (off without a UIManager).
bool ColourBlindMode();

}  // namespace th
