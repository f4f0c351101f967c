#pragma once
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Scene.h"

namespace th {

// What happened during a run besides field values: banners shown, floating texts created, log
// lines. Game code records, the scenario runner reads what came since its last dump. Reach it
// with GetEventLog(scene), which binds it to the scene's clock; it lives as long as the Scene
// object, across level reloads.
class EventLog final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;

    struct Entry {
        double time = 0;   // unscaled seconds of the scene when it was recorded
        std::string kind;  // "banner", "floating_text", "log"...
        std::string text;
    };

    // Records an event at the scene's unscaled time (0 before the log is bound to a scene).
    void Record(std::string kind, std::string text) {
        Record(scene_ ? scene_->GetTime().unscaledTime : 0.0, std::move(kind), std::move(text));
    }
    void Record(double time, std::string kind, std::string text) {
        entries_.push_back({time, std::move(kind), std::move(text)});
    }
    // Every entry recorded so far, oldest first.
    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

    void Bind(const Scene* scene) { scene_ = scene; }
    void Run(Scene&, float) override {}

private:
    const Scene* scene_ = nullptr;
    std::vector<Entry> entries_;
};

// The scene's event log, bound to its clock.
inline EventLog& GetEventLog(Scene& scene) {
    EventLog& log = scene.GetSystem<EventLog>();
    log.Bind(&scene);
    return log;
}

}  // namespace th
