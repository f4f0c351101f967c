/*
 * Takes an agent's goals and answers questions about its path, while the searching and steering
 * happen in the scene's NavMesh. A new goal is only stored and flagged here, to be planned later.
 * Most calls branch on the crowd index: below zero the agent has no crowd slot and the answer
 * comes from its own fields and entity, otherwise the NavMesh system is asked.
 */
#include "engine/nav/NavMeshAgent.h"

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/ComponentRegistry.h"
#include "engine/core/Entity.h"
#include "engine/core/Scene.h"
#include "engine/nav/NavMesh.h"

namespace th {

TH_REGISTER_COMPONENT(NavMeshAgent);

void NavMeshAgent::OnEnable() { binding_.Enable(*this); }
void NavMeshAgent::OnDisable() { binding_.Disable(*this); }
void NavMeshAgent::OnDestroy() { binding_.Destroy(*this); }

void NavMeshAgent::Visit(FieldVisitor& visitor) {
    Component::Visit(visitor);
    TH_FIELD(speed);
    TH_FIELD(acceleration);
    TH_FIELD(angularSpeed);
    TH_FIELD(radius);
    TH_FIELD(height);
    TH_FIELD(stoppingDistance);
    TH_FIELD(isStopped);
    // Read-only state for dumps: what a load writes into these copies is dropped.
    glm::vec3 destination = Destination();
    NavPathStatus pathStatus = PathStatus();
    float remainingDistance = 0;
    glm::vec3 velocity = Velocity();
    std::vector<glm::vec3> corners;
    // Without a crowd slot the distance stays 0 and the corners empty, even if a destination is
    // set.
    if (crowd().index >= 0) {
        remainingDistance = RemainingDistance();
        PathCorners(corners);
    }
    VisitField(visitor, "destination", destination);
    VisitField(visitor, "pathStatus", pathStatus);
    VisitField(visitor, "remainingDistance", remainingDistance);
    VisitField(visitor, "velocity", velocity);
    VisitField(visitor, "corners", corners);
}


void NavMeshAgent::SetDestination(glm::vec3 target) {
    if (!std::isfinite(target.x) || !std::isfinite(target.y) || !std::isfinite(target.z)) return;
    // A skipped target does not replace the stored one, so slow drift adds up: in steps of 0.4 mm
    // along a line, the third is 1.2 mm away and gets through.
    Crowding& c = crowd();
    // Enemies set their goal every frame: the same one again (within a millimetre) is free.
    if (c.hasDestination && glm::distance(target, destination_) < 1e-3f) return;
    destination_ = target;
    c.hasDestination = true;
    c.planPending = true;
    // NavMesh's stamp starts at 1 and is bumped from there, so 0 marks the cached path length as
    // stale.
    c.cacheStamp = 0;
}

glm::vec3 NavMeshAgent::Destination() const {
    if (crowd().hasDestination || crowd().index < 0) return destination_;
    return GetEntity().Position();
}

bool NavMeshAgent::HasPath() const {
    return crowd().hasDestination && (crowd().status == NavPathStatus::Complete || crowd().status == NavPathStatus::Partial);
}

NavPathStatus NavMeshAgent::PathStatus() const { return crowd().status; }

float NavMeshAgent::RemainingDistance() {
    // Outside the crowd this is the straight line to the goal, not a path length.
    if (crowd().index < 0) return crowd().hasDestination ? glm::distance(GetEntity().Position(), destination_) : 0;
    return GetScene().GetSystem<NavMesh>().PathLength(*this, nullptr);
}

bool NavMeshAgent::RemainingDistanceBelow(float distance) {
    if (crowd().index < 0) return RemainingDistance() < distance;
    return GetScene().GetSystem<NavMesh>().PathShorterThan(*this, distance);
}

void NavMeshAgent::PathCorners(std::vector<glm::vec3>& out) {
    // Corners already in the caller's vector are left as they are when there is no path to ask
    // for.
    if (crowd().index < 0 || !crowd().hasDestination) return;
    GetScene().GetSystem<NavMesh>().PathLength(*this, &out);
}

void NavMeshAgent::Warp(glm::vec3 position) {
    if (crowd().index < 0) {
        if (std::isfinite(position.x) && std::isfinite(position.y) && std::isfinite(position.z))
            GetEntity().SetPosition(position);
        return;
    }
    GetScene().GetSystem<NavMesh>().Warp(*this, position);
}

glm::vec3 NavMeshAgent::Velocity() const {
    if (crowd().index < 0) return glm::vec3(0);
    return GetScene().GetSystem<NavMesh>().Velocity(*this);
}

void NavMeshAgent::ResetPath() {
    if (crowd().index >= 0)
        GetScene().GetSystem<NavMesh>().ResetPath(*this);
    else
        crowd().hasDestination = false;
}

}  // namespace th
