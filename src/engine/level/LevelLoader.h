#pragma once
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace th {

class Component;
class Scene;

// How a level is loaded (docs/level-format.md describes the files).
struct LoadOptions {
    // Folder holding templates/ (usually assets/). Empty: the folder above the level's folder.
    std::string assetsDir;
    // Field values written over the data's, per component type, before anything goes live:
    // {"Settings": {"SkipLoading": true}}. Every component of that type receives them.
    std::map<std::string, nlohmann::json> overrides;
};

// Loads a level file: the template files it lists become template roots of the scene
// (Scene::FindTemplate), its entities become new roots (Awake and OnEnable run at the very end,
// after every field, override and reference is set and every component's Validate passed).
// On a fault the scene gains nothing (what was built is destroyed at the end of the next frame)
// and *error holds one message naming the file, line, entity path, component and field.
bool LoadLevel(Scene& scene, const std::string& path, const LoadOptions& options, std::string* error);
// The same with the level's text given; name stands for its path (messages, templates folder).
bool LoadLevelFromText(Scene& scene, const std::string& name, std::string text, const LoadOptions& options,
                       std::string* error);
// Loads template files (paths as given, with the template files they list) as template roots.
bool LoadTemplates(Scene& scene, const std::vector<std::string>& paths, const LoadOptions& options,
                   std::string* error);

// Writes {field: value, ...} into a component as level data would, references resolving at once
// against the scene (paths from the scene root); for scripted runs and tools. False with a
// message naming the entity, component and field; fields before the faulty one stay written.
bool SetFields(Component& component, const nlohmann::json& fields, std::string* error);

// Checks {field: value, ...} against a component type as SetFields would write it, without a
// scene (references are only checked to be text); false with "Type.field: problem".
bool CheckFields(std::string_view type, const nlohmann::json& fields, std::string* error);

// Names of the fields a component reflects at its top level, in Visit order.
std::vector<std::string> FieldNames(Component& component);

}  // namespace th
