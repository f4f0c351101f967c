#pragma once
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Scene.h"

namespace th::test {

// What the probes of one test received, in order, as "tag.Callback"; tests add markers such
// as "|" between frames.
inline std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// A component that records every callback it receives in the Journal and runs an optional hook
// after recording, so a test can act from inside any callback.
class Probe final : public Component {
    TH_COMPONENT(Probe)
public:
    using Hook = std::function<void(Probe&)>;
    std::string tag;
    int startOrder = 0;
    Hook onAwake, onEnable, onStart, onFixedUpdate, onUpdate, onLateUpdate, onDisable, onDestroy;

    explicit Probe(std::string t = "") : tag(std::move(t)) {}
    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(tag);
    }
    int StartOrder() const override { return startOrder; }

    void Awake() override { Note("Awake", onAwake); }
    void OnEnable() override { Note("OnEnable", onEnable); }
    void Start() override { Note("Start", onStart); }
    void FixedUpdate() override { Note("Fixed", onFixedUpdate); }
    void Update() override { Note("Update", onUpdate); }
    void LateUpdate() override { Note("Late", onLateUpdate); }
    void OnDisable() override { Note("OnDisable", onDisable); }
    void OnDestroy() override { Note("OnDestroy", onDestroy); }

private:
    void Note(const char* what, const Hook& hook) {
        Journal().push_back(tag + "." + what);
        if (hook) hook(*this);
    }
};

// A hook that runs its action the first time only.
inline Probe::Hook Once(std::function<void(Probe&)> action) {
    auto done = std::make_shared<bool>(false);
    return [done, action](Probe& p) {
        if (*done) return;
        *done = true;
        action(p);
    };
}

// Adds a probe configured before it goes live (so Awake already sees its tag and hooks).
inline Probe* AddProbe(Entity* entity, std::string tag, const std::function<void(Probe&)>& configure = {}) {
    auto probe = std::make_unique<Probe>(std::move(tag));
    if (configure) configure(*probe);
    return static_cast<Probe*>(entity->AddComponent(std::move(probe)));
}

}  // namespace th::test
