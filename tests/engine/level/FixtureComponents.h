#pragma once
// Test-only components for level data: one with a field of every reflected kind, a target for
// component references, a probe that records what it saw when it woke up, and a table whose
// rows are checked after a load. Include from exactly one .cpp per test binary.
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/EventLog.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"

namespace th::fixture {

enum class Mood { calm, angry, game_starting };

}  // namespace th::fixture

TH_ENUM_NAMES(th::fixture::Mood, "calm", "angry", "game_starting");

namespace th::fixture {

struct Row {
    int level = 0;
    float damage = 1;
    Ref<Entity> prefab;
    void Visit(FieldVisitor& visitor) {
        TH_FIELD(level);
        TH_FIELD(damage);
        TH_FIELD(prefab);
    }
};

class FixtureTarget final : public Component {
    TH_COMPONENT(FixtureTarget)
public:
    int hp = 10;
    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(hp);
    }
};

class FixtureOther final : public Component {
    TH_COMPONENT(FixtureOther)
public:
    float weight = 2;
    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(weight);
    }
};

class FixtureAllFields final : public Component {
    TH_COMPONENT(FixtureAllFields)
public:
    bool flag = false;
    int count = 0;
    float speed = 0;
    std::string text;
    glm::vec2 size2{0};
    glm::vec3 offset{0};
    glm::vec4 extents{0};
    Color tint{1, 1, 1, 1};
    glm::quat turn{1, 0, 0, 0};
    Mood mood = Mood::calm;
    Ref<Entity> other;
    Ref<Component> anyTarget;
    Ref<FixtureTarget> target;
    Row row;
    std::vector<Row> rows;
    std::vector<Ref<Entity>> links;
    std::vector<int> numbers;

    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(flag);
        TH_FIELD(count);
        TH_FIELD(speed);
        TH_FIELD(text);
        TH_FIELD(size2);
        TH_FIELD(offset);
        TH_FIELD(extents);
        TH_FIELD(tint);
        TH_FIELD(turn);
        TH_FIELD(mood);
        TH_FIELD(other);
        TH_FIELD(anyTarget);
        TH_FIELD(target);
        TH_FIELD(row);
        TH_FIELD(rows);
        TH_FIELD(links);
        TH_FIELD(numbers);
    }
};

// Records at Awake what the data gave it, to show that everything is set before going live.
class FixtureProbe final : public Component {
    TH_COMPONENT(FixtureProbe)
public:
    int value = 0;
    Ref<Entity> partner;
    int valueAtAwake = -1;
    bool partnerAtAwake = false;
    static inline int awakeCount = 0;

    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(value);
        TH_FIELD(partner);
    }
    void Awake() override {
        valueAtAwake = value;
        partnerAtAwake = static_cast<bool>(partner);
        ++awakeCount;
    }
    bool Invoke(std::string_view operation) override {
        if (operation != "Bump") return false;
        ++value;
        return true;
    }
};

// Walks with the scripted joystick (metres per second along x and z); key M shows a banner and
// writes a log line, as the game's own components report what happens.
class FixtureMover final : public Component {
    TH_COMPONENT(FixtureMover)
public:
    float speed = 2;
    int banners = 0;
    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(speed);
        TH_FIELD(banners);
    }
    void Update() override {
        Input& input = GetScene().GetSystem<Input>();
        glm::vec2 axes = input.ScriptedJoystick().value_or(glm::vec2(0));
        GetEntity().Translate(glm::vec3(axes.x, 0, axes.y) * speed * GetTime().deltaTime, Space::World);
        if (input.GetKeyDown(Key::M)) {
            ++banners;
            GetEventLog(GetScene()).Record("banner", "INCOMING!");
            Log::Info("wave " + std::to_string(banners) + " called");
        }
    }
};

// A table the game indexes by level: rows must exist and run 1, 2, 3...
class FixtureTable final : public Component {
    TH_COMPONENT(FixtureTable)
public:
    std::vector<Row> levels;
    void Visit(FieldVisitor& visitor) override {
        Component::Visit(visitor);
        TH_FIELD(levels);
    }
    bool Validate(std::string* error) override {
        if (levels.empty()) {
            *error = "levels is empty; the game indexes it from level 1";
            return false;
        }
        for (size_t i = 0; i < levels.size(); ++i)
            if (levels[i].level != static_cast<int>(i) + 1) {
                *error = "levels[" + std::to_string(i) + "].level is " + std::to_string(levels[i].level) +
                         ", expected " + std::to_string(i + 1);
                return false;
            }
        return true;
    }
};

TH_REGISTER_COMPONENT(FixtureTarget);
TH_REGISTER_COMPONENT(FixtureOther);
TH_REGISTER_COMPONENT(FixtureAllFields);
TH_REGISTER_COMPONENT(FixtureProbe);
TH_REGISTER_COMPONENT(FixtureTable);
TH_REGISTER_COMPONENT(FixtureMover);

}  // namespace th::fixture

