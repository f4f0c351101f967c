#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Reflect.h"
#include "engine/level/JsonSource.h"

namespace th {

class Component;
class Entity;

// Where a value of level data sits, for messages:
// "levels/level1.json:42: /Level/Sites/Site1: TowerBuildSite.myWood: expected a number".
struct DataPlace {
    std::shared_ptr<const JsonSource> file;  // null for values given in code (overrides)
    std::string label;                       // names the source when there is no file
    std::string pointer;                     // JSON pointer of the value within the file
    std::string entity;                      // entity path
    std::string component;                   // component type
    std::string field;                       // field path, such as "towerLevelSpecs[2].damage"

    // The whole message: source and line, entity, component.field, then the problem.
    std::string Message(std::string_view problem) const;
};

// A reference written in level data, waiting to be resolved once every entity exists.
struct RefRequest {
    std::string text;       // as written: "/Level/Site1", "Body/Head#Animator", "@Arrow"
    Entity* owner = nullptr;  // entity holding the field; "#Type" alone names its components
    Entity* base = nullptr;   // where relative paths start (template or instance root); null: scene root
    DataPlace place;
};

// Receives the references a FieldReader meets: the loader keeps them for later, a live write
// resolves them at once.
class RefSink {
public:
    virtual ~RefSink() = default;
    // A reference field was given text; false with *error set to stop the read.
    virtual bool OnRef(RefBase& ref, RefRequest request, std::string* error) = 0;
    // Every reference at fieldPath, or below it, was written anew (null, or a whole list).
    virtual void OnCleared(std::string_view fieldPath) = 0;
};

// Writes the fields named in a JSON object into a component through its Visit: values are
// checked against the field's kind, unknown names are refused, lists are replaced as a whole,
// nested records take only the keys given. Stops at the first fault with one message.
class FieldReader final : public FieldVisitor {
public:
    // place names the component's JSON object (its pointer, entity and component type).
    FieldReader(DataPlace place, Entity* owner, Entity* base, RefSink& sink);

    // Reads object into component; skipKey (such as "type") is not a field. False with *error.
    bool Read(Component& component, const nlohmann::json& object, std::string* error,
              std::string_view skipKey = "type");

    void Field(const char* name, bool& value) override { Scalar(name, value); }
    void Field(const char* name, int& value) override { Scalar(name, value); }
    void Field(const char* name, float& value) override { Scalar(name, value); }
    void Field(const char* name, std::string& value) override { Scalar(name, value); }
    void Field(const char* name, glm::vec2& value) override { Scalar(name, value); }
    void Field(const char* name, glm::vec3& value) override { Scalar(name, value); }
    void Field(const char* name, glm::vec4& value) override { Scalar(name, value); }
    void Field(const char* name, glm::quat& value) override { Scalar(name, value); }
    void Field(const char* name, RefBase& value) override;
    void Enum(const char* name, int& value, std::span<const char* const> names) override;
    void Struct(const char* name, StructAccess& value) override;
    void List(const char* name, ListAccess& value) override;

private:
    struct Frame {
        const nlohmann::json* object;
        std::vector<const char*> names;  // every field the record offers, for unknown-key checks
        size_t found = 0;
    };
    // Scope of one field: extends the field path and the JSON pointer, restores them after.
    struct Scope {
        Scope(FieldReader& reader, const char* name, size_t index);
        ~Scope();
        FieldReader& reader;
        size_t fieldLength, pointerLength;
    };

    // The JSON value for this field (null when absent); a null name takes the list element.
    const nlohmann::json* Take(const char* name);
    template <class T>
    void Scalar(const char* name, T& value);
    void Fail(std::string_view problem);
    void CheckUnknownKeys(const Frame& frame, std::string_view skipKey);

    DataPlace place_;
    Entity* owner_;
    Entity* base_;
    RefSink& sink_;
    std::vector<Frame> frames_;
    const nlohmann::json* element_ = nullptr;
    size_t elementIndex_ = 0;
    std::string* error_ = nullptr;
    bool failed_ = false;
};

// Longest list level data may give a field.
inline constexpr size_t kMaxListLength = 1u << 16;

}  // namespace th
