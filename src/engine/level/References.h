#pragma once
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/core/Ref.h"

namespace th {

class Entity;
class Scene;
class TemplateLibrary;

// How level data and dumps write a reference:
//   "/Level/Sites/Site1"  an entity by its path from the scene root
//   "Body/Head", "../Door", "."  a path relative to the root of the enclosing template or
//                         instance (elsewhere in a level: from the scene root)
//   "@Arrow", "@Arrow/Tip"  a template by name, or an entity inside it
//   "…#Animator"          that entity's first component of that type; "#Animator" alone: on
//                         the entity holding the field
// A component reference that names only an entity takes its first component of the field's type.

// Where the names of a reference are looked up.
struct RefLookup {
    const Scene* scene = nullptr;
    const TemplateLibrary* library = nullptr;
    // Roots built by a load in progress: found before the scene's roots, and never as templates.
    std::vector<Entity*> pendingRoots;
};

// Points ref at what text names. owner holds the field, base starts relative paths (null: the
// scene root). False with *problem ("no entity \"Foo\" under \"/Level\"") and ref unchanged.
bool ResolveReference(RefBase& ref, std::string_view text, Entity* owner, Entity* base, const RefLookup& lookup,
                      std::string* problem);

// The text that names an entity: its path, or "@Template/…" inside a template.
std::string EntityReferenceText(const Entity& entity);
// A reference as dumps and level data write it; null for none.
nlohmann::json ReferenceJson(const RefBase& ref);

}  // namespace th
