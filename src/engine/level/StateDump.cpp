/*
 * Builds JSON from the reflected fields of components. DumpVisitor receives the fields from
 * Component::Visit and writes them into nested objects and arrays; DumpEntity puts an entity's own
 * data around its components, and DumpScene picks entities and component types by the filter.
 * StateHash hashes the text of such a dump and looks up some of its keys, so a change to names or
 * value formats here changes the hashes too.
 */
#include "engine/level/StateDump.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "engine/core/Scene.h"
#include "engine/level/EntityQuery.h"
#include "engine/level/JsonValues.h"
#include "engine/level/References.h"

namespace th {

namespace {

class DumpVisitor final : public FieldVisitor {
public:
    DumpVisitor(nlohmann::json& root, bool drawingFields) : drawingFields_(drawingFields) { targets_.push_back(&root); }
    // The visitor only answers this question; it drops no field itself.
    bool VisitsDrawingFields() const override { return drawingFields_; }

    void Field(const char* n, bool& v) override { Put(n, v); }
    void Field(const char* n, int& v) override { Put(n, v); }
    void Field(const char* n, float& v) override { Put(n, FloatJson(v)); }
    void Field(const char* n, std::string& v) override { Put(n, v); }
    void Field(const char* n, glm::vec2& v) override { Put(n, VecJson(&v.x, 2)); }
    void Field(const char* n, glm::vec3& v) override { Put(n, VecJson(&v.x, 3)); }
    void Field(const char* n, glm::vec4& v) override { Put(n, VecJson(&v.x, 4)); }
    void Field(const char* n, glm::quat& v) override {
        // The order is spelled out because the order of a glm quaternion in memory depends on
        // glm's configuration.
        const float xyzw[4] = {v.x, v.y, v.z, v.w};
        Put(n, VecJson(xyzw, 4));
    }
    void Field(const char* n, RefBase& ref) override { Put(n, ReferenceJson(ref)); }
    void Enum(const char* n, int& value, std::span<const char* const> names) override {
        // With three names, 1 is written as the second name, while 3 or -1 stay numbers. The sign
        // is tested before the cast, which would turn a negative value into a huge index.
        if (value >= 0 && static_cast<size_t>(value) < names.size())
            Put(n, names[static_cast<size_t>(value)]);
        else
            Put(n, value);
    }
    void Struct(const char* n, StructAccess& record) override {
        nlohmann::json object = nlohmann::json::object();
        targets_.push_back(&object);
        record.Visit(*this);
        // The pop must come before Put, so that the finished object lands in the enclosing
        // container and not in itself. It also removes the pointer to a local variable.
        targets_.pop_back();
        Put(n, std::move(object));
    }
    void List(const char* n, ListAccess& list) override {
        nlohmann::json array = nlohmann::json::array();
        targets_.push_back(&array);
        for (size_t i = 0; i < list.Size(); ++i) list.VisitElement(i, *this);
        targets_.pop_back();
        Put(n, std::move(array));
    }

private:
    // A name means the innermost container is an object, a null name that it is an array. The two
    // must agree, since nlohmann throws on a keyed write to an array and on appending a plain
    // value to an object.
    void Put(const char* name, nlohmann::json value) {
        nlohmann::json& target = *targets_.back();
        if (name)
            target[name] = std::move(value);
        else
            target.push_back(std::move(value));
    }

    // Containers being filled, innermost last. The pointers are borrowed; the root at the bottom
    // is never popped and must outlive the visitor.
    std::vector<nlohmann::json*> targets_;
    bool drawingFields_;
};

// An empty list matches nothing, so a filter with only entity patterns adds no further entities.
bool HasAnyType(const Entity& entity, const std::vector<std::string>& types) {
    for (size_t i = 0; i < entity.ComponentCount(); ++i)
        if (std::find(types.begin(), types.end(), entity.GetComponentAt(i)->TypeName()) != types.end()) return true;
    return false;
}

}  // namespace

nlohmann::json DumpComponent(Component& component, bool drawingFields) {
    // Starts as an object so that a component without fields gives {} and not null.
    nlohmann::json out = nlohmann::json::object();
    DumpVisitor visitor(out, drawingFields);
    component.Visit(visitor);
    return out;
}

nlohmann::json DumpEntity(const Entity& entity, const std::vector<std::string>& componentTypes, bool drawingFields) {
    glm::vec3 position = entity.Position();
    nlohmann::json components = nlohmann::json::object();
    std::map<std::string, int> counts;
    for (size_t i = 0; i < entity.ComponentCount(); ++i) {
        Component* c = entity.GetComponentAt(i);
        std::string type = c->TypeName();
        if (!componentTypes.empty() && std::find(componentTypes.begin(), componentTypes.end(), type) == componentTypes.end())
            continue;
        // Counting is per type and the filter drops whole types, so a component keeps its key
        // whether or not the dump is filtered.
        int n = ++counts[type];
        components[n == 1 ? type : type + "#" + std::to_string(n)] = DumpComponent(*c, drawingFields);
    }
    return {{"path", EntityReferenceText(entity)},
            {"name", entity.Name()},
            {"layer", entity.Layer()},
            {"active", entity.ActiveSelf()},
            {"position", VecJson(&position.x, 3)},
            {"components", std::move(components)}};
}

nlohmann::json DumpScene(const Scene& scene, const DumpFilter& filter) {
    std::vector<Entity*> all;
    AllEntities(scene, all);
    nlohmann::json out = nlohmann::json::array();
    if (filter.components.empty() && filter.entities.empty()) {
        for (Entity* e : all) out.push_back(DumpEntity(*e, {}, filter.drawingFields));
        return out;
    }
    // A set, because patterns may overlap; an entity matched twice is still written once.
    std::unordered_set<const Entity*> named;
    for (const std::string& pattern : filter.entities) {
        std::vector<Entity*> found;
        FindEntities(scene, pattern, found);
        named.insert(found.begin(), found.end());
    }
    // Walking the full list keeps scene order whatever the order of the patterns. An entity that
    // is both named and holds a listed type gets all its components.
    for (Entity* e : all) {
        if (named.count(e))
            out.push_back(DumpEntity(*e, {}, filter.drawingFields));
        else if (HasAnyType(*e, filter.components))
            out.push_back(DumpEntity(*e, filter.components, filter.drawingFields));
    }
    return out;
}

}  // namespace th
