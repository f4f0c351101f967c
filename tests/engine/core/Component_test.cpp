// Which repeated callbacks a component type overrides, so the frame can skip the others.
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/Scene.h"

namespace th::test {
namespace {

// A base without TH_COMPONENT that overrides Update for the types built on it.
class Counter : public Component {
public:
    int updates = 0, lates = 0;
    void Update() override { ++updates; }
};

class InheritsUpdate final : public Counter {
    TH_COMPONENT(InheritsUpdate)
};

class PrivateLateUpdate final : public Counter {
    TH_COMPONENT(PrivateLateUpdate)
    void LateUpdate() override { ++lates; }
};

class Reacts final : public Component {
    TH_COMPONENT(Reacts)
public:
    void FixedUpdate() override {}
    void OnTriggerStay(Collider&) override {}
    void OnCollisionEnter(const Collision&) override {}
};

class Plain final : public Component {
    TH_COMPONENT(Plain)
};

// Written by hand, without TH_COMPONENT: it cannot say, so it is called for everything.
class HandWritten final : public Component {
public:
    const char* TypeName() const override { return "HandWritten"; }
    std::unique_ptr<Component> Clone() const override { return std::make_unique<HandWritten>(*this); }
};

TEST(ComponentCallbacks, OverridesComeFromTheTypeOrItsBases) {
    struct Case {
        const char* name;
        std::unique_ptr<Component> component;
        unsigned expected;
    };
    Case cases[] = {
        {"inherited Update", std::make_unique<InheritsUpdate>(), kUpdateCallback},
        {"private LateUpdate", std::make_unique<PrivateLateUpdate>(), kUpdateCallback | kLateUpdateCallback},
        {"physics reports", std::make_unique<Reacts>(),
         kFixedUpdateCallback | kTriggerStayCallback | kCollisionEnterCallback},
        {"none", std::make_unique<Plain>(), 0},
        {"a type without the macro", std::make_unique<HandWritten>(), kAllCallbacks},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.component->OverriddenCallbacks(), c.expected);
        for (unsigned bit = 1; bit < kAllCallbacks; bit <<= 1)
            EXPECT_EQ(c.component->Overrides(static_cast<ComponentCallback>(bit)), (c.expected & bit) != 0) << bit;
        EXPECT_EQ(c.component->Clone()->OverriddenCallbacks(), c.expected);
    }
}

TEST(ComponentCallbacks, TheFrameCallsInheritedAndPrivateOverrides) {
    Scene scene;
    Entity* e = scene.CreateEntity("e");
    auto* inherited = e->AddComponent<InheritsUpdate>();
    auto* late = e->AddComponent<PrivateLateUpdate>();
    e->AddComponent<Plain>();
    for (int i = 0; i < 3; ++i) scene.Frame(1.0f / 60);
    EXPECT_EQ(inherited->updates, 3);
    EXPECT_EQ(late->updates, 3);
    EXPECT_EQ(late->lates, 3);
}

}  // namespace
}  // namespace th::test
