/*
 * Loads the character templates for each test, plays the models' animations and throws the
 * ragdolls, measuring where body parts really end up. Clone makes an instance, FindPath fetches a
 * part by its slash-separated path, and Run moves time on; tests step frames themselves where a
 * peak over time matters more than the final pose. The ragdoll test first copies a living pose
 * onto the ragdoll, by index or by name, and then lets physics take over. Log warnings gather as
 * text in the fixture, and every test ends by requiring none.
 */
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "engine/anim/Animator.h"
#include "engine/anim/AnimatorController.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/graphics/MeshRenderer.h"
#include "engine/level/LevelLoader.h"
#include "engine/physics/GroundCollider.h"
#include "engine/physics/Joint.h"
#include "engine/physics/Physics.h"
#include "engine/physics/Rigidbody.h"

namespace th {
namespace {

// Answers the mining swing's event, as the player's PlayerMineCallback does.
class HitCounter : public Component {
    TH_COMPONENT(HitCounter)
public:
    int calls = 0;
    glm::vec3 bladeAtHit{0};
    bool Invoke(std::string_view operation) override {
        if (operation != "Callback") return false;
        ++calls;
        // Reads the blade point while the event fires, since the pose moves on afterwards. Each
        // hit overwrites the one before, so a test sees the latest swing; if FXPoint is not found,
        // the old value stays.
        if (Entity* tip = GetScene().Find("FXPoint")) bladeAtHit = tip->Position();
        return true;
    }
};

Entity* FindPath(Entity* root, std::string_view path) {
    Entity* at = root;
    size_t pos = 0;
    // For "Hips/Body" the first turn takes characters 0 to 3 and moves pos to 5; the second takes
    // the rest and moves pos to 10, past the end. A missing segment makes at null, which ends the
    // loop and is returned. An empty path returns root itself.
    while (at && pos < path.size()) {
        size_t end = std::min(path.find('/', pos), path.size());
        at = at->FindChild(path.substr(pos, end - pos));
        pos = end + 1;
    }
    return at;
}

// The enemy's pose copy: local placements, child by child, paired by index.
void CopyByIndex(const Entity& reference, Entity& part) {
    part.SetLocalPosition(reference.LocalPosition());
    part.SetLocalRotation(reference.LocalRotation());
    // Children are matched by order alone, so both trees must list theirs alike; where one has
    // more, the surplus is left as it was.
    for (size_t i = 0; i < reference.ChildCount() && i < part.ChildCount(); ++i)
        CopyByIndex(*reference.Child(i), *part.Child(i));
}

void Collect(Entity* e, std::vector<Entity*>& out) {
    // A parent goes in before its children. The ragdoll test relies on this when it sets world
    // positions by name, as a parent moved later would carry its placed children along.
    out.push_back(e);
    for (size_t i = 0; i < e->ChildCount(); ++i) Collect(e->Child(i), out);
}

// The character templates of assets/templates, loaded as the game loads them.
struct CharacterTemplateTest : testing::Test {
    Scene scene;
    std::vector<std::string> problems;
    int sink = -1;

    void SetUp() override {
        AnimatorController::SetAssetsDir(std::string(TH_SOURCE_DIR) + "/assets");
        // Added before LoadTemplates so that warnings from loading count too.
        sink = Log::AddSink([this](LogLevel level, std::string_view text) {
            if (level >= LogLevel::Warning) problems.emplace_back(text);
        });
        std::string dir = std::string(TH_SOURCE_DIR) + "/assets/templates/";
        std::string error;
        LoadOptions options;
        options.assetsDir = std::string(TH_SOURCE_DIR) + "/assets";
        // A failure here is fatal: the test body is skipped, while TearDown still runs and removes
        // the sink.
        ASSERT_TRUE(LoadTemplates(scene,
                                  {dir + "player_model.json", dir + "enemy_model.json", dir + "player_ragdoll.json",
                                   dir + "enemy_ragdoll.json"},
                                  options, &error))
            << error;
    }
    void TearDown() override { Log::RemoveSink(sink); }

    Entity* Clone(const char* name, glm::vec3 at = {0, 0, 0}) {
        Entity* t = scene.FindTemplate(name);
        EXPECT_NE(t, nullptr) << name;
        // The quaternion takes w first, so this is no rotation. An unknown name has already failed
        // the test above and gives null.
        return t ? scene.Instantiate(*t, at, glm::quat(1, 0, 0, 0)) : nullptr;
    }
    void Run(float seconds) {
        for (int i = 0, n = static_cast<int>(std::lround(seconds * 60)); i < n; ++i) scene.Frame(1.0f / 60);
    }
    void AddGround() {
        Entity* ground = scene.CreateEntity("Ground");
        ground->AddComponent<GroundCollider>();
    }
};

TEST_F(CharacterTemplateTest, ModelsHaveTheDocumentedPartsAndStandOnTheGround) {
    struct Case {
        const char* model;
        std::vector<const char*> parts;
    };
    const Case cases[] = {
        {"player_model",
         {"Hips", "Hips/Body", "Hips/Body/Head", "Hips/Body/ArmL", "Hips/Body/ArmL/HandL", "Hips/Body/ArmR",
          "Hips/Body/ArmR/HandR", "Hips/Body/ArmR/HandR/WeaponMount", "Hips/Body/ArmR/HandR/WeaponMount/Axe",
          "Hips/Body/ArmR/HandR/WeaponMount/Axe/FXPoint", "Hips/Body/Bag", "Hips/LegL", "Hips/LegL/ShinL", "Hips/LegR",
          "Hips/LegR/ShinR", "Feet"}},
        {"enemy_model",
         {"Hips", "Hips/Body", "Hips/Body/Head", "Hips/Body/Head/Helmet", "Hips/Body/Shoulders", "Hips/Body/ChestPlate",
          "Hips/Body/ArmL/Shield", "Hips/Body/ArmR/HandR/WeaponMount/Sword", "Hips/Body/ArmR/HandR/WeaponMount/FxPlace",
          "Hips/LegL/ShinL/KneeL", "Hips/LegR/ShinR/KneeR", "Feet"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        Entity* model = Clone(c.model);
        ASSERT_NE(model, nullptr);
        ASSERT_NE(model->GetComponent<Animator>(), nullptr);
        // Each path is walked from the model's root, so "Hips/Body/ArmL/Shield" also proves that
        // ArmL is there.
        for (const char* part : c.parts) EXPECT_NE(FindPath(model, part), nullptr) << part;
        // Lowest and highest mesh points of the standing body: feet on the ground, about 1.8 tall.
        std::vector<MeshRenderer*> meshes;
        model->GetComponentsInChildren(meshes);
        float low = 1e9f, high = -1e9f;
        for (MeshRenderer* m : meshes) {
            // The 1 makes the matrix treat the offset as a point, translation included. The half
            // height below is applied straight up and down, so a mesh's own rotation is not
            // counted. No frame has run since the clone was made, so this measures the pose it was
            // created in.
            glm::vec3 centre = m->GetEntity().LocalToWorld() * glm::vec4(m->offset, 1);
            low = std::min(low, centre.y - m->size.y / 2);
            high = std::max(high, centre.y + m->size.y / 2);
        }
        EXPECT_NEAR(low, 0.0f, 0.02f);
        EXPECT_NEAR(high, 1.8f, 0.06f);
    }
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // vector.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(CharacterTemplateTest, PlayerModelPlaysItsStatesAndLandsTheAxeInFrontOnEachSwing) {
    Entity* model = Clone("player_model");
    auto* animator = model->GetComponent<Animator>();
    auto* counter = model->AddComponent<HitCounter>();
    Entity* shinL = FindPath(model, "Hips/LegL/ShinL");
    Entity* shinR = FindPath(model, "Hips/LegR/ShinR");
    EXPECT_EQ(animator->CurrentStateName(), "idle");

    animator->SetTrigger("run");
    float stride = 0;
    for (int i = 0; i < 60; ++i) {
        scene.Frame(1.0f / 60);
        // Keeps the widest gap, since the shins pass each other in mid-stride and a single sample
        // could read near zero.
        stride = std::max(stride, std::abs(shinL->Position().z - shinR->Position().z));
    }
    EXPECT_EQ(animator->CurrentStateName(), "run");
    EXPECT_GT(stride, 0.3f);  // the legs really swing

    animator->SetTrigger("mining");
    Run(5.0f);
    EXPECT_EQ(animator->CurrentStateName(), "mining");
    // The swing repeats each second, so 300 frames hold five hits, even with the change from run
    // at the start.
    EXPECT_EQ(counter->calls, 5);
    // At the hit the blade is out in front of the chest, at about the height of a trunk's base.
    EXPECT_GT(counter->bladeAtHit.z, 0.6f);
    EXPECT_NEAR(counter->bladeAtHit.x, 0.0f, 0.5f);
    EXPECT_GT(counter->bladeAtHit.y, 0.4f);
    EXPECT_LT(counter->bladeAtHit.y, 1.3f);

    for (const char* shot : {"attack", "hit"}) {
        animator->SetTrigger(shot);
        Run(0.2f);
        EXPECT_EQ(animator->CurrentStateName(), shot);
        // Together with the 0.2 s before, this gives either shot time to finish and hand back to
        // idle without another trigger.
        Run(0.6f);
        EXPECT_EQ(animator->CurrentStateName(), "idle");
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(CharacterTemplateTest, EnemyModelRunsAndAttacks) {
    Entity* model = Clone("enemy_model");
    auto* animator = model->GetComponent<Animator>();
    Entity* sword = FindPath(model, "Hips/Body/ArmR/HandR/WeaponMount/Sword");
    Run(0.5f);
    EXPECT_EQ(animator->CurrentStateName(), "Run");
    animator->SetTrigger("Attack");
    float highest = 0;
    for (int i = 0; i < 120; ++i) {
        scene.Frame(1.0f / 60);
        // The sword is high for just part of the swing, so the peak over the two seconds is kept
        // instead of the last height.
        highest = std::max(highest, sword->Position().y);
    }
    EXPECT_EQ(animator->CurrentStateName(), "Attack");
    EXPECT_GT(highest, 1.8f);  // raised over the head before the blow
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// A ragdoll posed like a living model, then thrown as a death throws it: it falls, tumbles and
// comes to rest lying on the ground, in one piece.
TEST_F(CharacterTemplateTest, RagdollsFallAndComeToRestInOnePiece) {
    struct Case {
        const char* model;
        const char* ragdoll;
        const char* trigger;
        bool byIndex;  // the enemy's copy; the player's goes by name
    };
    const Case cases[] = {{"player_model", "player_ragdoll", "run", false},
                          {"enemy_model", "enemy_ragdoll", "Attack", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ragdoll);
        Scene& s = scene;
        AddGround();
        // The living character: a root (an enemy's holds its controller) with the model first.
        Entity* character = s.CreateEntity("Character");
        // The extra root gives the character the same shape as the ragdoll, whose Hips also sit
        // under its first child. The copy by index and the comparison below both need that match.
        Entity* model = s.Instantiate(*s.FindTemplate(c.model), character);
        model->GetComponent<Animator>()->SetTrigger(c.trigger);
        Run(0.4f);
        Entity* rag = Clone(c.ragdoll, {0, 0, 0});
        ASSERT_NE(rag, nullptr);
        std::vector<Entity*> mine, theirs;
        Collect(rag, mine);
        Collect(character, theirs);
        if (c.byIndex) {
            CopyByIndex(*character, *rag);
        } else {
            // Takes the first living entity of the same name and stops looking; a ragdoll entity
            // with no namesake keeps its place.
            for (Entity* e : mine)
                for (Entity* t : theirs)
                    if (t->Name() == e->Name()) {
                        e->SetPosition(t->Position());
                        e->SetRotation(t->Rotation());
                        break;
                    }
        }
        // Either way the body takes the living pose, part for part.
        ASSERT_EQ(mine.size(), theirs.size());
        for (size_t i = 0; i < mine.size(); ++i) {
            if (mine[i]->GetComponent<Rigidbody>()) {
                EXPECT_LT(glm::distance(mine[i]->Position(), theirs[i]->Position()), 1e-4f) << theirs[i]->Path();
            }
        }
        character->SetActive(false);
        std::vector<Rigidbody*> bodies;
        rag->GetComponentsInChildren(bodies);
        ASSERT_EQ(bodies.size(), 9u);
        glm::vec3 dir(0, 0, 1);
        for (Rigidbody* b : bodies) {
            // dir is +z, so each of the nine bodies is pushed 10 towards -z and then 5 upwards.
            // That is why the hips are expected to rest at a z between -6 and -0.3.
            b->AddImpulse(dir * -10.0f);
            b->AddImpulse(glm::vec3(0, 1, 0) * 5.0f);
            b->AddExplosionImpulse(10, {0, 0, 0}, 0.1f, 10);
        }
        Entity* head = FindPath(rag->Child(0), "Hips/Body/Head");
        Entity* body = FindPath(rag->Child(0), "Hips/Body");
        Entity* hips = FindPath(rag->Child(0), "Hips");
        // Taken in the copied pose before the throw, as the length against which the loop measures
        // stretch.
        float neck = glm::distance(head->Position(), body->Position());
        float maxStretch = 0, peak = 0;
        for (int i = 0; i < 240; ++i) {
            s.Frame(1.0f / 60);
            // Checked on each of the 240 frames, since a joint that opened in flight might have
            // closed again by the time the body rests.
            maxStretch = std::max(maxStretch, std::abs(glm::distance(head->Position(), body->Position()) - neck));
            peak = std::max(peak, hips->Position().y);
        }
        glm::vec3 rest = hips->Position();
        // std::max keeps its first argument when the second is NaN, so broken numbers would leave
        // maxStretch and peak looking fine; this check catches them.
        EXPECT_TRUE(std::isfinite(rest.x) && std::isfinite(rest.y) && std::isfinite(rest.z));
        EXPECT_LT(maxStretch, 0.08f);   // the neck holds
        EXPECT_LT(peak, 2.5f);          // thrown, not shot into the sky
        EXPECT_LT(rest.z, -0.3f);       // pushed back against the blow's direction
        EXPECT_GT(rest.z, -6.0f);
        EXPECT_LT(head->Position().y, 0.6f);  // lying down
        EXPECT_GT(head->Position().y, 0.0f);  // on the ground, not through it
        for (Rigidbody* b : bodies) EXPECT_LT(glm::length(b->Velocity()), 0.5f) << b->GetEntity().Name();
        s.Destroy(rag);
        s.Destroy(character);
        s.Frame(0);
    }
    EXPECT_TRUE(problems.empty()) << problems.front();
}

}  // namespace
}  // namespace th
