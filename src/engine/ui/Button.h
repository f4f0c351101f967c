#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Component.h"

namespace th {

// A pressable screen element. A pointer pressed and released inside its rect (it must be the
// topmost interactable button under the pointer) presses it, through UIPointer; the scenario's
// `press` step calls Press directly.
class Button : public Component {
    TH_COMPONENT(Button)
public:
    Ref<Component> target;  // component whose operation the press calls
    std::string method;     // operation name for target->Invoke
    bool interactable = true;

    void Visit(FieldVisitor& visitor) override;
    bool Validate(std::string* error) override;
    void Awake() override;

    // Calls target->Invoke(method) (a warning when the target lacks it), then the listeners.
    void Press();
    // Adds a code listener called on every press; listeners are not cloned.
    void AddListener(std::function<void()> listener);
    void RemoveAllListeners();

private:
    Runtime<std::vector<std::function<void()>>> listeners_;
};

}  // namespace th
