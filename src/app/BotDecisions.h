#pragma once
#include <string>
#include <string_view>

#include <glm/vec3.hpp>

#include "engine/core/Scene.h"

namespace th {

class Entity;
class EnemyController;
class Resource;
class TowerBuildSite;

// What the autoplay bot may do; every switch on is the bot playing as well as it can. The
// others are for measuring how much one part of the game is worth (see the README).
struct BotStyle {
    bool walls = true;     // lays wood into the walls between towers
    bool upgrades = true;  // pays gold for tower levels
    bool repairs = true;   // repairs damaged and fallen towers and walls
    bool fights = true;    // walks into enemies to strike them

    // "no-walls,no-upgrades" and the like; false with a message naming an unknown word.
    static bool Parse(std::string_view text, BotStyle* style, std::string* error);
};

// The stock as the HUD shows it.
struct BotStock {
    float wood = 0;
    float gold = 0;
};

// One thing to work at: a tower, wall or site and what to do there.
struct BotWork {
    enum class Kind { None, Repair, Build, Wall, Upgrade };
    Kind kind = Kind::None;
    Entity* target = nullptr;
};

// The living enemy nearest to `here` (flat distance), or null; its distance in `distance`.
EnemyController* NearestEnemy(const glm::vec3& here, float* distance);

// The living enemy nearest to the king tower within `radius` of it (flat distance), or null: the
// one a defender goes for.
EnemyController* EnemyNearKing(Scene& scene, float radius);

// True when the player has under this fraction of its hit points.
bool LowOnHealth(float fraction);

// Where to run from an enemy at `threat`: the standing structure (tower or the king tower)
// that lies most away from the threat as seen from `here`; null when there is none.
Entity* RefugeFrom(Scene& scene, const glm::vec3& here, const glm::vec3& threat);

// The site to build next: of those still waiting, the one nearest a road the next wave walks,
// where its tower will shoot at every enemy passing; null when every site has its tower.
TowerBuildSite* NextSite(Scene& scene);

// The best work for the stock now, by priority: repair what is fallen or damaged, build an
// affordable site, lay a wall, upgrade a tower; the nearest of a kind. A walk to a wall or a
// repair wants a bagful of wood; at `current`, the structure worked at now, any wood it takes
// will do. Kind::None: go chop.
BotWork ChooseWork(Scene& scene, const glm::vec3& here, const BotStock& stock, const BotStyle& style,
                   const Entity* current = nullptr);

// The tree that makes the shortest way from `from` to it and on to `to`, of those that can still
// be chopped, skipping `avoid` (a tree that gave nothing). The bot chops on its way to the site
// it builds next, so the walk there crosses no other site (walking through a site with the
// wood builds it).
Resource* TreeOnTheWay(Scene& scene, const glm::vec3& from, const glm::vec3& to, const Resource* avoid);

// Between waves: the defences are ready for the next one (a tower for every few of its enemies,
// nothing damaged or fallen, wood in the bag for repairs), so waiting would only waste time.
bool ReadyForNextWave(Scene& scene, const BotStock& stock, const BotStyle& style);

// Build sites whose tower stands.
int TowersStanding(Scene& scene);

}  // namespace th
