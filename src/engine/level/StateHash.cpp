#include "engine/level/StateHash.h"

#include <cinttypes>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/level/StateDump.h"
#include "engine/physics/Rigidbody.h"
#include "engine/ui/FpsCounter.h"
#include "engine/ui/Label.h"
#include "engine/ui/PresentationOnly.h"

namespace th {

namespace {
struct Fnv {
    uint64_t value = 1469598103934665603ull;
    void Add(const void* data, size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    void Add(const std::string& text) { Add(text.data(), text.size()); }
    template <class T>
    void AddValue(const T& v) {
        Add(&v, sizeof(v));
    }
};
}  // namespace

uint64_t StateHash(const Scene& scene) {
    Fnv hash;
    // The frame-rate overlay writes wall-clock timings into its label: the one text of a run
    // that is not simulated, so it is left out.
    std::vector<FpsCounter*> overlays;
    scene.FindComponents(overlays, true);
    std::unordered_set<const Entity*> timed;
    for (const FpsCounter* overlay : overlays)
        timed.insert(overlay->label ? &overlay->label->GetEntity() : &overlay->GetEntity());
    // Subtrees that only present the game (hints shown by the player's store) are left out whole.
    std::vector<PresentationOnly*> shows;
    scene.FindComponents(shows, true);
    std::vector<std::string> shown;
    for (const PresentationOnly* show : shows) shown.push_back(show->GetEntity().Path());
    auto presented = [&](const std::string& path) {
        for (const std::string& root : shown)
            if (path.rfind(root, 0) == 0 && (path.size() == root.size() || path[root.size()] == '/')) return true;
        return false;
    };
    // Fields that only say how things are drawn are not part of the simulated state.
    DumpFilter simulated;
    simulated.drawingFields = false;
    nlohmann::json entities = DumpScene(scene, simulated), kept = nlohmann::json::array();
    for (nlohmann::json& entity : entities) {
        const std::string path = entity.value("path", "");
        if (presented(path)) continue;
        const Entity* e = timed.empty() ? nullptr : scene.FindByPath(path);
        if (e && timed.count(e))
            for (auto& [type, fields] : entity["components"].items())
                if (type.rfind("Label", 0) == 0) fields.erase("text");
        kept.push_back(std::move(entity));
    }
    hash.Add(kept.dump());
    std::vector<Rigidbody*> bodies;
    scene.FindComponents(bodies, true);
    for (const Rigidbody* body : bodies) {
        glm::vec3 values[3] = {body->Position()};
        body->PeekVelocities(&values[1], &values[2]);
        hash.AddValue(values);
    }
    const Time& time = scene.GetTime();
    // Scaled time only: a run that was paused for a while is in the same state as one that was not.
    hash.AddValue(time.time);
    hash.AddValue(const_cast<Scene&>(scene).GetRandom().StateDigest());
    return hash.value;
}

std::string FormatStateHash(uint64_t hash) {
    char text[17];
    std::snprintf(text, sizeof text, "%016" PRIx64, hash);
    return text;
}

}  // namespace th
