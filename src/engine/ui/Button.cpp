/*
 * Runs a button's press: first the operation named by method on the target component, then the
 * code listeners in the order they were added. The visitor is given the three settings but not
 * listeners_, which exists only at run time.
 */
#include "engine/ui/Button.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/ui/UIPointer.h"

namespace th {

TH_REGISTER_COMPONENT(Button);

void Button::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(target);
    TH_FIELD(method);
    TH_FIELD(interactable);
}

bool Button::Validate(std::string* error) {
    // A button with no method is valid, since it can work through listeners alone.
    if (method.empty() || target) return true;
    if (error) *error = "method '" + method + "' is set but target is none";
    return false;
}

void Button::Awake() { UIPointer::Get(GetScene()); }

// interactable is not checked here, so a direct call presses a button that is switched off.
void Button::Press() {
    if (Component* component = target.Get(); component && !method.empty()) {
        if (!component->Invoke(method))
            Log::Warning("button " + GetEntity().Path() + ": " + component->TypeName() + " has no operation '" +
                         method + "'");
    }
    // A listener may add or remove listeners; iterate over a copy.
    std::vector<std::function<void()>> listeners = *listeners_;
    // A listener removed during this loop still runs this once, and one added waits for the next
    // press.
    for (auto& listener : listeners)
        if (listener) listener();
}

void Button::AddListener(std::function<void()> listener) { listeners_->push_back(std::move(listener)); }

void Button::RemoveAllListeners() { listeners_->clear(); }

}  // namespace th
