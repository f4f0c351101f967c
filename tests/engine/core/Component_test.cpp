// Which repeated callbacks a component type overrides, so the frame can skip the others, and
// the type questions of component queries.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Entity.h"
#include "engine/core/Scene.h"

namespace th::test {
namespace {

// A base without TH_COMPONENT that overrides Update for the types built on it.
class Counter : public Component {
public:
    int updates = 0, lates = 0;
    void Update() override { ++updates; }
};

// It overrides nothing itself, so its Update bit can come only from Counter's override.
class InheritsUpdate final : public Counter {
    TH_COMPONENT(InheritsUpdate)
};

// The expected mask joins two levels: Update from Counter and the LateUpdate declared here without
// a public label.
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
        // Walks the single bits upward, so that bits outside the expected mask are asked about
        // too. With a mask of 0b111 it would try 1, 2 and 4 and stop at 8.
        for (unsigned bit = 1; bit < kAllCallbacks; bit <<= 1)
            EXPECT_EQ(c.component->Overrides(static_cast<ComponentCallback>(bit)), (c.expected & bit) != 0) << bit;
        // A clone must report the same mask as its source. The temporary pointer keeps the clone
        // alive until the whole expression has been evaluated.
        EXPECT_EQ(c.component->Clone()->OverriddenCallbacks(), c.expected);
    }
}

TEST(ComponentCallbacks, TheFrameCallsInheritedAndPrivateOverrides) {
    Scene scene;
    Entity* e = scene.CreateEntity("e");
    auto* inherited = e->AddComponent<InheritsUpdate>();
    auto* late = e->AddComponent<PrivateLateUpdate>();
    e->AddComponent<Plain>();
    // Three frames must give exactly three calls of each kind, since Update and LateUpdate run
    // once per frame, not once per fixed step.
    for (int i = 0; i < 3; ++i) scene.Frame(1.0f / 60);
    EXPECT_EQ(inherited->updates, 3);
    EXPECT_EQ(late->updates, 3);
    EXPECT_EQ(late->lates, 3);
}

// Component queries remember per type whether it is a T; asking again must answer the same.
TEST(ComponentQueries, AnswerForBasesAndExactTypesEveryTime) {
    Scene scene;
    Entity* e = scene.CreateEntity("e");
    auto* plain = e->AddComponent<Plain>();
    auto* inherited = e->AddComponent<InheritsUpdate>();
    auto* late = e->AddComponent<PrivateLateUpdate>();
    auto* reacts = e->AddComponent<Reacts>();
    Entity* other = scene.CreateEntity("other");
    auto* otherLate = other->AddComponent<PrivateLateUpdate>();
    // The later rounds ask about types that were already answered, so a remembered yes or no that
    // differs from the first answer shows up under its round number.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(e->GetComponent<Component>(), plain);
        // Plain was added first but is no Counter, so the query passes over it and stops at the
        // first of the two that are.
        EXPECT_EQ(e->GetComponent<Counter>(), inherited);
        EXPECT_EQ(e->GetComponent<PrivateLateUpdate>(), late);
        EXPECT_EQ(e->GetComponent<Reacts>(), reacts);
        EXPECT_EQ(e->GetComponent<HandWritten>(), nullptr);
        // The answer for a type may be shared between entities, but the instance may not: this
        // must be other's own component, not the one on e.
        EXPECT_EQ(other->GetComponent<Counter>(), otherLate);
        EXPECT_EQ(other->GetComponent<InheritsUpdate>(), nullptr);
        std::vector<Counter*> counters;
        e->GetComponents(counters);
        // Plain and Reacts are left out, and the rest come in the order in which they were added.
        EXPECT_EQ(counters, (std::vector<Counter*>{inherited, late}));
    }
}

}  // namespace
}  // namespace th::test
