/*
 * Drives particle emitters frame by frame and checks how many particles live, where they are and
 * when the effect ends. Make configures a component before adding it to an entity, because an
 * emitter that plays on awake bursts at that moment; Run then advances the scene. Emission and
 * particle life are separate: an emitter that has stopped emitting still counts as playing while
 * particles remain. Templates do not emit, but the clones made from them do.
 */
#include <gtest/gtest.h>

#include "engine/core/Scene.h"
#include "engine/fx/ParticleSystem.h"

namespace th {
namespace {

struct ParticleSystemTest : testing::Test {
    // The scene's seed fixes the random directions, so runs repeat.
    Scene scene{7};

    // A live emitter configured before it goes live (Awake plays it when playOnAwake).
    ParticleSystem* Make(void (*configure)(ParticleSystem&), glm::vec3 position = {0, 0, 0}) {
        // A plain function pointer is enough because the lambdas passed in capture nothing.
        auto ps = std::make_unique<ParticleSystem>();
        configure(*ps);
        Entity* e = scene.CreateEntity("FX");
        e->SetPosition(position);
        return static_cast<ParticleSystem*>(e->AddComponent(std::move(ps)));
    }
    void Run(float seconds, float dt = 1 / 60.0f) {
        // The slack stops rounding in t from running one frame too many.
        for (float t = 0; t < seconds - 1e-5f; t += dt) scene.Frame(dt);
    }
};

TEST_F(ParticleSystemTest, ABurstEmitsItsCountAndAllDieAfterTheirLifetime) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.burstCount = 25;
        p.duration = 0.5f;
        p.lifetime = 0.5f;
        p.speed = 3;
        p.spread = 45;
    }, {2, 1, 3});
    ASSERT_EQ(ps->Particles().size(), 25u);
    EXPECT_TRUE(ps->IsPlaying());
    // No frame has run yet, so the particles still sit at the emitter.
    for (const Particle& p : ps->Particles()) EXPECT_EQ(p.position, glm::vec3(2, 1, 3));
    Run(0.25f);
    EXPECT_EQ(ps->Particles().size(), 25u);
    for (const Particle& p : ps->Particles()) {
        // Up the axis within the cone, at the emitter's speed.
        glm::vec3 d = p.position - glm::vec3(2, 1, 3);
        EXPECT_NEAR(glm::length(p.velocity), 3, 1e-3f);
        // The height over the distance is the cosine of the angle to the up axis; within 45
        // degrees it is at least about 0.707.
        EXPECT_GE(d.y / glm::length(d), std::cos(glm::radians(45.0f)) - 1e-3f);
    }
    // 0.55 s in total is past the 0.5 s lifetime.
    Run(0.3f);
    EXPECT_TRUE(ps->Particles().empty());
    EXPECT_FALSE(ps->IsPlaying());
}

TEST_F(ParticleSystemTest, SizeAndColourBlendOverLifeAndGravityPullsDown) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.burstCount = 1;
        p.lifetime = 1;
        p.speed = 0;
        p.startSize = 1;
        p.endSize = 0;
        p.startColor = {1, 0, 0, 1};
        p.endColor = {0, 0, 1, 0};
        p.gravity = 10;
    });
    // Ten frames of 0.05 s bring the particle to exactly half its life, so size, red and alpha are
    // all 0.5, and the velocity is -10 * 0.5 = -5.
    Run(0.5f, 0.05f);
    ASSERT_EQ(ps->Particles().size(), 1u);
    const Particle& p = ps->Particles()[0];
    EXPECT_NEAR(p.size, 0.5f, 1e-3f);
    EXPECT_NEAR(p.color.r, 0.5f, 1e-3f);
    EXPECT_NEAR(p.color.a, 0.5f, 1e-3f);
    EXPECT_NEAR(p.velocity.y, -5, 1e-3f);
    // The exact fall is 1.25; the looser bound leaves room for the error of stepping in 0.05 s
    // pieces.
    EXPECT_LT(p.position.y, -1);
}

TEST_F(ParticleSystemTest, ContinuousEmissionFollowsTheRateUntilTheDurationEnds) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.burstCount = 0;
        p.rate = 40;
        p.duration = 0.5f;
        p.lifetime = 5;
    });
    Run(0.25f);
    // 40 a second for 0.25 s gives 10, give or take one at the frame boundary.
    EXPECT_NEAR(double(ps->Particles().size()), 10, 1);
    Run(0.5f);
    // Emission stops at 0.5 s, so 40 * 0.5 = 20, and the 5 s lifetime means none has died.
    EXPECT_EQ(ps->Particles().size(), 20u);
    EXPECT_FALSE(ps->IsEmitting());
    EXPECT_TRUE(ps->IsPlaying());  // particles still alive
}

TEST_F(ParticleSystemTest, ALoopingEmitterBurstsEveryCycleAndStopEndsIt) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.loop = true;
        p.duration = 0.5f;
        p.burstCount = 4;
        p.lifetime = 10;
        p.maxParticles = 10;
    });
    Run(0.6f);
    // Bursts at 0 and 0.5 s give 2 * 4 particles.
    EXPECT_EQ(ps->Particles().size(), 8u);
    Run(0.5f);
    // The third burst, at 1 s, would make 12 but stops at maxParticles.
    EXPECT_EQ(ps->Particles().size(), 10u);  // capped
    ps->Stop(true);
    EXPECT_FALSE(ps->IsPlaying());
    Run(1);
    // With a 10 s lifetime they cannot have aged out, so Stop(true) must have removed them.
    EXPECT_TRUE(ps->Particles().empty());
}

TEST_F(ParticleSystemTest, TemplatesStayStillAndTheirClonesPlay) {
    Entity* fx = scene.CreateTemplateEntity("HitFX");
    auto* source = fx->AddComponent<ParticleSystem>();
    source->burstCount = 6;
    source->destroyWhenDone = true;
    source->duration = 0.2f;
    source->lifetime = 0.2f;
    Entity* clone = scene.Instantiate(*fx, glm::vec3(5, 0, 0), glm::quat(1, 0, 0, 0));
    auto* played = clone->GetComponent<ParticleSystem>();
    // The template plays on awake by default, yet emits nothing itself.
    EXPECT_TRUE(source->Particles().empty());
    ASSERT_EQ(played->Particles().size(), 6u);
    EXPECT_EQ(played->Particles()[0].position, glm::vec3(5, 0, 0));
    // Played out, the clone removes itself.
    Ref<Entity> ref = clone;
    // Past the 0.2 s of emission plus the 0.2 s of the last particles.
    Run(0.5f);
    EXPECT_TRUE(ref == nullptr);

    // One kept to be played again switches itself off instead, and plays once switched on.
    source->destroyWhenDone = false;
    source->disableWhenDone = true;
    source->playOnAwake = false;
    Entity* kept = scene.Instantiate(*fx);
    auto* again = kept->GetComponent<ParticleSystem>();
    again->Play();
    Run(0.1f);
    EXPECT_TRUE(kept->ActiveSelf()) << "still playing";
    Run(0.4f);
    EXPECT_FALSE(kept->ActiveSelf());
    kept->SetActive(true);
    // With playOnAwake off, switching the entity on does not start the effect, so Play is called
    // again.
    again->Play();
    Run(0.1f);
    // Six rather than twelve: nothing is left over from the first run.
    EXPECT_EQ(again->Particles().size(), 6u);
}

TEST_F(ParticleSystemTest, SwitchingTheEntityOffAndOnRestartsTheEffect) {
    ParticleSystem* fire = Make([](ParticleSystem& p) {
        p.loop = true;
        p.burstCount = 0;
        p.rate = 30;
        p.lifetime = 0.4f;
    });
    Run(1);
    // 30 a second living 0.4 s settle at about 12 particles.
    EXPECT_GT(fire->Particles().size(), 5u);
    fire->GetEntity().SetActive(false);
    EXPECT_FALSE(fire->IsPlaying());
    EXPECT_TRUE(fire->Particles().empty());
    fire->GetEntity().SetActive(true);
    EXPECT_TRUE(fire->IsEmitting());
    Run(0.5f);
    EXPECT_GT(fire->Particles().size(), 5u);
}

TEST_F(ParticleSystemTest, WithoutPlayOnAwakeItWaitsForPlay) {
    ParticleSystem* hit = Make([](ParticleSystem& p) {
        p.playOnAwake = false;
        p.burstCount = 5;
    });
    Run(0.1f);
    EXPECT_FALSE(hit->IsPlaying());
    // Invoke reaches Play by its name and returns true when the operation is known.
    EXPECT_TRUE(hit->Invoke("Play"));
    EXPECT_EQ(hit->Particles().size(), 5u);
    // Playing again bursts again, keeping the live ones.
    hit->Play();
    EXPECT_EQ(hit->Particles().size(), 10u);
}

TEST_F(ParticleSystemTest, ScaledTimeDrivesTheSimulation) {
    ParticleSystem* ps = Make([](ParticleSystem& p) {
        p.burstCount = 3;
        p.lifetime = 0.5f;
    });
    scene.GetTime().timeScale = 0;
    Run(2);
    // Two seconds of frames exceed the 0.5 s lifetime, but with zero scaled time no particle ages.
    EXPECT_EQ(ps->Particles().size(), 3u);
    scene.GetTime().timeScale = 1;
    Run(0.6f);
    EXPECT_TRUE(ps->Particles().empty());
}

TEST_F(ParticleSystemTest, TheSameSeedGivesTheSameParticles) {
    // Each call builds its own scene and copies the positions out, since the particles die with
    // that scene.
    auto positions = [](uint64_t seed) {
        Scene s(seed);
        auto ps = std::make_unique<ParticleSystem>();
        // Direction, start point and speed all vary, so a change in the random sequence shows in
        // the positions.
        ps->spread = 180;
        ps->emitRadius = 0.5f;
        ps->speedVariation = 0.5f;
        auto* live = static_cast<ParticleSystem*>(s.CreateEntity("FX")->AddComponent(std::move(ps)));
        for (int i = 0; i < 10; ++i) s.Frame(1 / 60.0f);
        std::vector<glm::vec3> out;
        for (const Particle& p : live->Particles()) out.push_back(p.position);
        return out;
    };
    EXPECT_EQ(positions(3), positions(3));
    EXPECT_NE(positions(3), positions(4));
}

}  // namespace
}  // namespace th
