#pragma once
#include "engine/core/Component.h"

namespace th {

// The settings screen: one row per player option, an entity named after the option's stored key
// (see game/PlayerOptions.h) somewhere below this one, with a "Value" child whose Label shows
// the value. Its buttons call "More:<key>" and "Less:<key>", which step the value (wrapping),
// store it and apply every option to the scene at once. The rows show the stored values each
// time the screen is switched on.
class SettingsScreen : public Component {
    TH_COMPONENT(SettingsScreen)

public:
    bool Invoke(std::string_view operation) override;
    void OnEnable() override;

    // Writes every row's value text.
    void Refresh();
};

}  // namespace th
