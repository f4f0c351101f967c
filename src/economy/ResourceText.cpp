/*
 * Shows a brief notice on the HUD. Show clones the template through Create and fills in the text,
 * while Start animates the clone and schedules its removal, so callers keep no handle. Start
 * changes position and alpha, ShowText changes sprite and text, so neither undoes the other's
 * work.
 */
#include "economy/ResourceText.h"

#include "engine/core/ComponentRegistry.h"
#include "engine/core/EventLog.h"
#include "engine/core/Scene.h"
#include "engine/tween/Tweens.h"
#include "engine/ui/RectTransform.h"
#include "game/Settings.h"
#include "hud/UIManager.h"

namespace th {

TH_REGISTER_COMPONENT(ResourceText);

void ResourceText::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(myIcon);
    TH_FIELD(myText);
}

void ResourceText::Start() {
    Tweens& tweens = GetTweens(GetScene());
    if (auto* rect = GetEntity().GetComponent<RectTransform>()) {
        // Rises from the template's anchored offset toward the height of its own screen point.
        float target = rect->ScreenPosition().y + 0.001f;
        tweens.MoveAnchoredY(*rect, target, 2).SetEase(Ease::InOutCirc);
    }
    if (myIcon) tweens.Alpha(*myIcon, 0, 2).SetEase(Ease::InOutCirc);
    if (myText) tweens.Alpha(*myText, 0, 2).SetEase(Ease::InOutCirc);
    // The extra 0.1 s lets the 2 s rise and fade finish before their targets go.
    GetScene().Destroy(&GetEntity(), 2.1f);
}

void ResourceText::ShowText(const std::string& text, Resource::ResourceType myType, const std::string& sign) {
    // Without settings the icon keeps the template's sprite, and the text is still shown.
    const Settings* settings = Settings::Instance.Get();
    if (myIcon && settings) {
        switch (myType) {
            case Resource::ResourceType::Tree: myIcon->sprite = settings->WoodIcon; break;
            case Resource::ResourceType::Stone: myIcon->sprite = settings->StoneIcon; break;
            case Resource::ResourceType::Gold: myIcon->sprite = settings->GoldIcon; break;
            default: break;  // other values keep the template's icon
        }
    }
    if (myText) myText->text = sign + text;
    // The event is recorded even when the template has no label to show it.
    GetEventLog(GetScene()).Record("floating_text", sign + text);
}

void ResourceText::ShowText(const std::string& text) {
    if (myText) myText->text = text;
    if (myIcon) myIcon->SetEnabled(false);
    GetEventLog(GetScene()).Record("floating_text", text);
}

ResourceText* ResourceText::Create(Scene& scene) {
    UIManager* hud = UIManager::Instance.Get();
    // Without a HUD, template or root the notice is dropped silently, so game code can call Show
    // in a scene that has no HUD.
    if (!hud || !hud->FloatingTextPF || !hud->HUDRoot) return nullptr;
    Entity* clone = scene.Instantiate(*hud->FloatingTextPF, hud->HUDRoot.Get());
    // Also null when the template's root lacks this component, so callers must test the result.
    return clone->GetComponent<ResourceText>();
}

void ResourceText::Show(Scene& scene, const std::string& text) {
    if (ResourceText* floating = Create(scene)) floating->ShowText(text);
}

void ResourceText::Show(Scene& scene, const std::string& text, Resource::ResourceType type, const std::string& sign) {
    if (ResourceText* floating = Create(scene)) floating->ShowText(text, type, sign);
}

}  // namespace th
