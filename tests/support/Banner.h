#pragma once
// The banner for the game's test scenes: a MessageAnimator with its text, at scale 0.
#include <string>
#include <vector>

#include "engine/core/EventLog.h"
#include "hud/MessageAnimator.h"
#include "support/GameScene.h"

namespace test {

// Brings a registered banner into the scene as a new root.
inline th::MessageAnimator* BuildBanner(th::Scene& scene) {
    th::Entity* root = UiEntity(scene, "Banner", nullptr);
    auto* banner = root->AddComponent<th::MessageAnimator>();
    banner->TextObject = UiLabel(scene, "Text", root);
    banner->TextObject->GetEntity().SetLocalScale(glm::vec3(0));
    scene.AdoptAsRoot(root);
    return banner;
}

// The banners shown so far, oldest first.
inline std::vector<std::string> Banners(th::Scene& scene) {
    std::vector<std::string> texts;
    for (auto& e : th::GetEventLog(scene).Entries())
        if (e.kind == "banner") texts.push_back(e.text);
    return texts;
}

}  // namespace test
