/*
 * Loads the effect templates from the assets directory into a fresh scene and plays clones of
 * them. Hit effects stay idle until Play is called, while the switched ones run as soon as they
 * are cloned and stop when their entity goes off. The tests read counts and limits from the loaded
 * components, so burst sizes can be tuned in the data without changing them.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/fx/ParticleSystem.h"
#include "engine/level/LevelLoader.h"

namespace th {
namespace {

// The game's effect templates, loaded as the level loads them.
struct EffectTemplatesTest : testing::Test {
    Scene scene{5};

    void SetUp() override {
        std::vector<std::string> paths;
        for (const char* name : {"fx_hit", "fx_work", "fx_fire", "fx_construction", "fx_reveal"})
            paths.push_back(std::string(TH_SOURCE_DIR) + "/assets/templates/" + name + ".json");
        LoadOptions options;
        options.assetsDir = std::string(TH_SOURCE_DIR) + "/assets";
        std::string error;
        // A fatal failure here makes the test framework skip the test body, so no test runs on
        // half-loaded templates.
        ASSERT_TRUE(LoadTemplates(scene, paths, options, &error)) << error;
    }
    // EXPECT is used because ASSERT can only return from a void function; a missing template is
    // reported by name and gives null.
    Entity* Clone(const char* name, glm::vec3 at = {0, 0, 0}) {
        Entity* source = scene.FindTemplate(name);
        EXPECT_NE(source, nullptr) << name;
        return source ? scene.Instantiate(*source, at, glm::quat(1, 0, 0, 0)) : nullptr;
    }
    void Run(float seconds) {
        for (float t = 0; t < seconds; t += 1 / 60.0f) scene.Frame(1 / 60.0f);
    }
};

TEST_F(EffectTemplatesTest, HitEffectsWaitForPlayThenBurst) {
    for (const char* name : {"fx_hit", "fx_work"}) {
        SCOPED_TRACE(name);
        Entity* fx = Clone(name, {3, 1, 0});
        auto* ps = fx->GetComponent<ParticleSystem>();
        ASSERT_NE(ps, nullptr);
        EXPECT_FALSE(ps->IsPlaying());
        ps->Play();
        // Checked before any frame runs, so the burst must be emitted within Play itself.
        EXPECT_EQ(int(ps->Particles().size()), ps->burstCount);
        EXPECT_GT(ps->burstCount, 0);
    }
}

TEST_F(EffectTemplatesTest, TheArrowHitRemovesItselfAndTheWorkEffectStays) {
    // Ref turns null when its entity is destroyed, which makes the removal after Run visible.
    Ref<Entity> hit = Clone("fx_hit");
    Ref<Entity> work = Clone("fx_work");
    hit->GetComponent<ParticleSystem>()->Play();
    work->GetComponent<ParticleSystem>()->Play();
    Run(2);
    EXPECT_TRUE(hit == nullptr);
    ASSERT_TRUE(work != nullptr);
    EXPECT_FALSE(work->GetComponent<ParticleSystem>()->IsPlaying());
}

TEST_F(EffectTemplatesTest, SwitchedEffectsRunWhileTheirEntityIsOn) {
    for (const char* name : {"fx_fire", "fx_construction", "fx_reveal"}) {
        SCOPED_TRACE(name);
        Entity* fx = Clone(name);
        Run(1);
        std::vector<ParticleSystem*> systems;
        fx->GetComponentsInChildren(systems);
        ASSERT_FALSE(systems.empty());
        EXPECT_TRUE(systems[0]->IsEmitting());
        EXPECT_GT(systems[0]->Particles().size(), 5u);
        // The particle limit is checked for each system in the hierarchy, not just the first.
        for (ParticleSystem* ps : systems) EXPECT_LE(int(ps->Particles().size()), ps->maxParticles);
        fx->SetActive(false);
        EXPECT_FALSE(systems[0]->IsPlaying());
    }
}

}  // namespace
}  // namespace th
