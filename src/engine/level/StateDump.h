#pragma once
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace th {

class Component;
class Entity;
class Scene;

// State dumps: the reflected fields of components as JSON, under their own names, in the form
// level data writes them (enums by name, references as paths, "path#Type" or "@Template", null
// for none), so that a dump can be read back and compared with what was loaded.

// {"field": value, ...} of one component, the base's "enabled" included; drawingFields false
// leaves out the fields that only say how things are drawn (TH_DRAWING_FIELD).
nlohmann::json DumpComponent(Component& component, bool drawingFields = true);

// {"path", "name", "layer", "active", "position" (world), "components": {"Type": {...}}}.
// componentTypes, when not empty, keeps only those types. A second component of one type is
// keyed "Type#2", a third "Type#3".
nlohmann::json DumpEntity(const Entity& entity, const std::vector<std::string>& componentTypes = {},
                          bool drawingFields = true);

// Which entities a scene dump holds. Empty filters: every entity of the scene, in scene order.
struct DumpFilter {
    // Entities holding a component of one of these types, with only those components.
    std::vector<std::string> components;
    // Entities by path or name pattern with '*' (every match), with all their components.
    std::vector<std::string> entities;
    // With the fields that only say how things are drawn (false: the simulated state alone).
    bool drawingFields = true;
};

// Array of DumpEntity results in scene order, inactive entities included.
nlohmann::json DumpScene(const Scene& scene, const DumpFilter& filter = {});

}  // namespace th
