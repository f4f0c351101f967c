#pragma once
#include <string_view>
#include <vector>

namespace th {

class Entity;
class Scene;

// Naming entities in scripts and dumps: "/Level/Sites/Site1" is a path from the scene root;
// anything else is a name pattern where '*' stands for any run of characters ("Player*").

// True when name matches the pattern ('*' matches any run of characters, the rest exactly).
bool MatchesPattern(std::string_view pattern, std::string_view name);

// The entity a path or pattern names: the path's entity, or the first match in scene order,
// active entities before inactive ones. Null when none.
Entity* FindEntity(const Scene& scene, std::string_view pathOrPattern);

// Every live entity a path or pattern names, in scene order (inactive ones too).
void FindEntities(const Scene& scene, std::string_view pathOrPattern, std::vector<Entity*>& out);

// Every live entity of the scene in scene order: depth first, roots in load order.
void AllEntities(const Scene& scene, std::vector<Entity*>& out);

}  // namespace th
