#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "engine/core/Scene.h"
#include "engine/core/Text.h"

namespace th {

// What happened during a run besides field values: banners shown, floating texts created, log
// lines. Game code records, the scenario runner reads what came since its last dump and then
// lets it go. Reach it with GetEventLog(scene), which binds it to the scene's clock; it lives as
// long as the Scene object, across level reloads.
//
// A long run records without end (a full bag shows "MAX" twice a second), so the log keeps a
// bounded window: the newest kCapacity entries. Entries are numbered from the first ever
// recorded, so a reader that fell behind the window can tell how many it missed.
class EventLog final : public SceneSystem {
public:
    static constexpr SystemSlot kSlot = SystemSlot::Count;
    static constexpr size_t kCapacity = 10000;

    struct Entry {
        double time = 0;   // unscaled seconds of the scene when it was recorded
        std::string kind;  // "banner", "floating_text", "log"...
        std::string text;  // valid UTF-8 (broken bytes replaced)
    };

    // Records an event at the scene's unscaled time (0 before the log is bound to a scene).
    void Record(std::string kind, std::string text) {
        Record(scene_ ? scene_->GetTime().unscaledTime : 0.0, std::move(kind), std::move(text));
    }
    void Record(double time, std::string kind, std::string text) {
        if (!IsValidUtf8(text)) text = ValidUtf8(text);
        if (!IsValidUtf8(kind)) kind = ValidUtf8(kind);
        entries_.push_back({time, std::move(kind), std::move(text)});
        if (entries_.size() > kCapacity) {
            entries_.pop_front();
            ++first_;
        }
    }
    // The entries kept, oldest first; the first is number FirstIndex().
    const std::deque<Entry>& Entries() const { return entries_; }
    uint64_t FirstIndex() const { return first_; }
    // One past the number of the newest entry: how many were ever recorded.
    uint64_t EndIndex() const { return first_ + entries_.size(); }
    // Lets go of the entries numbered below index (a reader has taken them).
    void DropBefore(uint64_t index) {
        while (first_ < index && !entries_.empty()) {
            entries_.pop_front();
            ++first_;
        }
    }
    void Clear() { DropBefore(EndIndex()); }

    void Bind(const Scene* scene) { scene_ = scene; }
    void Run(Scene&, float) override {}

private:
    const Scene* scene_ = nullptr;
    std::deque<Entry> entries_;
    uint64_t first_ = 0;
};

// The scene's event log, bound to its clock.
inline EventLog& GetEventLog(Scene& scene) {
    EventLog& log = scene.GetSystem<EventLog>();
    log.Bind(&scene);
    return log;
}

}  // namespace th
