#pragma once
#include <string>

#include "economy/Resource.h"
#include "engine/core/Component.h"
#include "engine/core/Ref.h"
#include "engine/ui/Image.h"
#include "engine/ui/Label.h"

namespace th {

// The short-lived HUD item that reports a change of the stock: a resource icon and a signed
// amount ("+10", "-300"), or a bare word ("MAX"). It rises and fades over 2 s and removes
// itself 2.1 s after its set-up. Made by cloning UIManager.FloatingTextPF under the HUD root.
class ResourceText : public Component {
    TH_COMPONENT(ResourceText)

public:
    Ref<Image> myIcon;
    Ref<Label> myText;

    void Visit(FieldVisitor& visitor) override;
    void Start() override;

    // Label = sign + text, icon = the sprite of the resource type (other values keep the
    // template's icon).
    void ShowText(const std::string& text, Resource::ResourceType myType, const std::string& sign);
    // Label = text, icon hidden.
    void ShowText(const std::string& text);

    // A fresh floating text under the HUD root, or null when the HUD has no template.
    static ResourceText* Create(Scene& scene);
    // Shorthands: create one and show the text with or without an icon.
    static void Show(Scene& scene, const std::string& text);
    static void Show(Scene& scene, const std::string& text, Resource::ResourceType type, const std::string& sign);
};

}  // namespace th
