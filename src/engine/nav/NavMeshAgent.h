#pragma once
#include <cstdint>
#include <vector>

#include <glm/vec3.hpp>

#include "engine/core/Component.h"
#include "engine/core/SystemBinding.h"

namespace th {

class NavMesh;

// Where an agent's path stands.
enum class NavPathStatus {
    None,      // no destination, or no mesh to plan on
    Complete,  // the path ends at the destination (its nearest point on the mesh)
    Partial,   // the destination cannot be reached: the path ends at the nearest reachable point
    Invalid,   // no mesh near the agent or the destination; the agent stands
};

// A walker of the navigation mesh, steered by the crowd: it follows the path to its
// destination with acceleration, turning and avoidance of the other agents, and moves its
// entity (its height follows the mesh; it turns to face where it walks). It joins the crowd
// when enabled on an active entity and leaves it when disabled. Moving the entity by code
// across the ground puts the agent there (the nearest point of the mesh), as Warp does; a
// change of its height alone is overwritten by the mesh's at the next navigation update.
class NavMeshAgent final : public Component {
    TH_COMPONENT(NavMeshAgent)
public:
    float speed = 3.5f;            // m/s, top speed along the path
    float acceleration = 8;        // m/s², for starting, braking and avoiding
    float angularSpeed = 120;      // deg/s the entity turns towards its walking direction
    float radius = 0.5f;           // m, kept from other agents
    float height = 2;              // m
    float stoppingDistance = 0;    // m: stops when the remaining path is this short
    bool isStopped = false;        // brakes and stands while set; the path is kept

    void Visit(FieldVisitor& visitor) override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

    // Asks for a path to the nearest point of the mesh to target; the same destination again
    // costs nothing. The path is planned at once when RemainingDistance asks in the same frame,
    // else in the next navigation update.
    void SetDestination(glm::vec3 target);
    // The destination last set (as given); without one, the agent's own position.
    glm::vec3 Destination() const;
    bool HasPath() const;
    NavPathStatus PathStatus() const;
    // Length in metres of the remaining path along its corners (to the nearest reachable point
    // when partial), valid in the frame the destination was set; 0 without a destination; the
    // straight-line distance when there is no mesh to plan on.
    float RemainingDistance();
    // RemainingDistance() < distance, measuring the path only when the straight line to its end
    // is shorter than distance (a path is never shorter than that line).
    bool RemainingDistanceBelow(float distance);
    // Corners of the remaining path, starting at the agent's position.
    void PathCorners(std::vector<glm::vec3>& out);
    // Puts the agent at the nearest point of the mesh to position, at rest; the destination is
    // kept and planned anew.
    void Warp(glm::vec3 position);
    // Current velocity, m/s.
    glm::vec3 Velocity() const;
    // Forgets the destination; the agent brakes and stands.
    void ResetPath();

private:
    friend class NavMesh;
    struct Crowding {
        int index = -1;            // place in the system's list; -1 while not registered
        int crowdIndex = -1;       // slot of the dtCrowd agent; -1 while not in the crowd
        bool hasDestination = false;
        bool planPending = false;  // destination set since the last plan
        NavPathStatus status = NavPathStatus::None;
        glm::vec3 written{0};      // position the agent last gave its entity
        bool wroteOnce = false;
        unsigned cacheStamp = 0;   // navigation update the cached length belongs to
        float cachedLength = 0;
        uint64_t measuredKey = 0;  // what the cached length was measured on (see NavMesh::PathLength)
        float sinceFailure = 0;    // s since a plan failed, for the next attempt
        bool searched = false;     // the path came from a search (not a placement) ...
        glm::vec3 searchedFor{0};  // ... for this destination
        bool recheck = false;      // the mesh changed under its partial path: search again in turn
    };
    Crowding& crowd() { return binding_.Get(); }
    const Crowding& crowd() const {
        static const Crowding none;
        const Crowding* c = binding_.Find();
        return c ? *c : none;
    }
    SystemBinding<NavMesh, Crowding> binding_;
    glm::vec3 destination_{0};
};

}  // namespace th

TH_ENUM_NAMES(th::NavPathStatus, "None", "Complete", "Partial", "Invalid");
