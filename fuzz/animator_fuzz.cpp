// The animation-controller loader, and playback of what loads: an entity with a child for
// every path the clips name plays it for a few seconds while every trigger and parameter the
// controller knows is set in turn, so transitions, blends, loops and events all run.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"

namespace {

std::filesystem::path Assets() {
    static std::filesystem::path dir = [] {
        std::filesystem::path d = th::fuzz::ScratchDir("animator");
        std::filesystem::create_directories(d / "animators");
        th::AnimatorController::SetAssetsDir(d.string());
        return d;
    }();
    return dir;
}

// The child at a path such as "Body/ArmR", made on the way.
void MakePath(th::Scene& scene, th::Entity* root, const std::string& path) {
    th::Entity* at = root;
    size_t pos = 0;
    while (pos <= path.size() && at) {
        size_t end = path.find('/', pos);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(pos, end - pos);
        pos = end + 1;
        if (name.empty()) continue;
        th::Entity* child = at->FindChild(name);
        at = child ? child : scene.CreateEntity(name, at);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > th::fuzz::kMaxInput) return -1;
    std::filesystem::path assets = Assets();
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string error;
    std::shared_ptr<th::AnimatorController> parsed = th::AnimatorController::Parse(text, "fuzz.json", &error);
    if (!parsed) {
        if (error.empty()) __builtin_trap();  // a refused file always says why
        return 0;
    }
    // Through the file and the cache, as the game loads controllers.
    th::fuzz::WriteFile(assets / "animators" / "fuzz.json", data, size);
    th::AnimatorController::ClearCache();
    th::Scene scene;
    th::Entity* model = scene.CreateEntity("Model");
    for (size_t i = 0; i < parsed->bindings.size() && i < 64; ++i) MakePath(scene, model, parsed->bindings[i].path);
    auto* animator = model->AddComponent<th::Animator>();
    animator->controller = "fuzz";
    size_t turn = 0;
    for (int frame = 0; frame < 60; ++frame) {
        if (!parsed->transitions.empty() && frame % 5 == 0)
            animator->SetTrigger(parsed->transitions[turn++ % parsed->transitions.size()].trigger);
        for (const auto& [name, value] : parsed->parameters) animator->SetFloat(name, value + static_cast<float>(frame % 3));
        scene.Frame(frame % 7 == 0 ? 0.5f : 1.0f / 30);
    }
    return 0;
}
