/*
 * Plays the banner: Show forwards to the registered Instance, Play sets the text and grows the
 * label's entity from scale zero, and the end of that growth calls KillMe, which shrinks it again
 * after the hold. The entity's local scale is the state both tweens share; scaleID names only the
 * growing one.
 */
#include "hud/MessageAnimator.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/EventLog.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "game/Registration.h"

namespace th {

TH_REGISTER_COMPONENT(MessageAnimator);

Ref<MessageAnimator> MessageAnimator::Instance;

void MessageAnimator::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(TextObject);
    TH_FIELD(scaleID);
}

bool MessageAnimator::Invoke(std::string_view operation) {
    if (operation != "KillMe") return false;
    KillMe();
    return true;
}

void MessageAnimator::Awake() {
    if (!IsRegistered(Instance)) Instance = this;
}

void MessageAnimator::Start() {
    if (Instance != this) GetScene().Destroy(&GetEntity());
}

void MessageAnimator::Play(const std::string& text, float delay) {
    Tweens& tweens = GetTweens(GetScene());
    tweens.Cancel(scaleID);
    // Recorded before the label check, so the log gets the banner even when no label is set.
    GetEventLog(GetScene()).Record("banner", text);
    if (!TextObject) return;
    TextObject->text = text;
    Entity& banner = TextObject->GetEntity();
    banner.SetLocalScale(glm::vec3(0));
    // The completion may come after this component is gone (a level reload): it asks first.
    Ref<MessageAnimator> self(this);
    scaleID = tweens.Scale(banner, glm::vec3(1), kPopTime)
                  .SetDelay(delay)
                  .SetEase(Ease::OutQuint)
                  .OnComplete([self] {
                      if (self) self->KillMe();
                  })
                  .Id();
}

void MessageAnimator::KillMe() {
    if (!TextObject) return;
    // With a Play delay of 0, growth ends at 0.45 s, the shrink starts at 0.95 s and ends at 1.4
    // s.
    GetTweens(GetScene()).Scale(TextObject->GetEntity(), glm::vec3(0), kPopTime).SetDelay(kHoldTime).SetEase(Ease::OutQuint);
}

void MessageAnimator::Show(const std::string& text, float delay) {
    if (MessageAnimator* banner = Instance.Get()) banner->Play(text, delay);
}

}  // namespace th
