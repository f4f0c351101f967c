/*
 * Turns the buttons' operation strings into option changes and keeps the row texts in step with
 * storage. Invoke reads the stored value, steps it, writes it back, applies the options and calls
 * Refresh, which reads storage again, so the rows hold no state of their own.
 */
#include "hud/SettingsScreen.h"

#include <functional>
#include <string>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/storage/Storage.h"
#include "engine/ui/Label.h"
#include "game/PlayerOptions.h"

namespace th {

TH_REGISTER_COMPONENT(SettingsScreen);

namespace {

// The first entity below root (root included) with this name.
Entity* FindBelow(Entity& root, std::string_view name) {
    if (root.Name() == name) return &root;
    for (size_t i = 0; i < root.ChildCount(); ++i)
        if (Entity* found = FindBelow(*root.Child(i), name)) return found;
    return nullptr;
}

}  // namespace

bool SettingsScreen::Invoke(std::string_view operation) {
    int direction = 0;
    if (operation.starts_with("More:")) direction = 1;
    else if (operation.starts_with("Less:")) direction = -1;
    else return false;
    Option option;
    // Both prefixes are 5 characters long, so the rest is the key. A key that is not recognised
    // returns false before anything is stored.
    if (!OptionFromKey(operation.substr(5), &option)) return false;
    Storage& storage = Storage::Default();
    WriteOption(storage, option, StepOption(option, ReadOption(storage, option), direction));
    ApplyOptions(GetScene(), storage);
    Refresh();
    return true;
}

void SettingsScreen::OnEnable() { Refresh(); }

void SettingsScreen::Refresh() {
    const Storage& storage = Storage::Default();
    for (int i = 0; i < kOptionCount; ++i) {
        Option option = static_cast<Option>(i);
        Entity* row = FindBelow(GetEntity(), RangeOf(option).key);
        // An absent row, child or label is skipped, so a screen may show only some options.
        Entity* value = row ? row->FindChild("Value") : nullptr;
        if (Label* label = value ? value->GetComponent<Label>() : nullptr)
            label->text = OptionText(option, ReadOption(storage, option));
    }
}

}  // namespace th
