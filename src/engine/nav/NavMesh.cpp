#include "engine/nav/NavMesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include <glm/geometric.hpp>
#include <glm/gtc/constants.hpp>
#include <glm/gtc/quaternion.hpp>
#include <recastnavigation/DetourCommon.h>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/nav/NavInternal.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"

namespace th {

namespace {

constexpr int kMaxPath = 256;       // polygons of a planned path; longer ones are walked in parts
constexpr int kMaxCorners = 64;     // corners measured for the remaining distance
constexpr int kMaxAround = 128;     // polygons searched for the nearest reachable point
constexpr int kMaxTileUpdates = 32;  // tile rebuilds per update, so one frame stays bounded
constexpr float kRetryPlan = 0.5f;  // s between attempts at a destination that failed
constexpr float kMoved = 1e-3f;     // m an entity may differ from its agent before it counts as moved
// m a destination may drift from the one last searched for while its path's end only follows it
// along the mesh; beyond it a new search finds the shortest path again.
constexpr float kDrift = 2;
constexpr int kMaxRechecks = 8;  // partial paths searched anew an update after the mesh changed
const float kNearExtents[3] = {2, 4, 2};

bool Finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
glm::vec3 Vec(const float* v) { return {v[0], v[1], v[2]}; }

// The obstacle's box in the world, widened by the agent radius: centre, half extents, yaw.
void ObstacleBox(const NavMeshObstacle& o, float radius, float climb, glm::vec3& centre, glm::vec3& half, float& yaw) {
    const Entity& e = o.GetEntity();
    centre = glm::vec3(e.LocalToWorld() * glm::vec4(o.center, 1));
    half = glm::abs(o.size * e.LossyScale()) * 0.5f;
    glm::vec3 forward = e.Forward();
    yaw = (std::abs(forward.x) + std::abs(forward.z) > 1e-6f) ? std::atan2(forward.x, forward.z) : 0.0f;
    half.x += radius;
    half.z += radius;
    // Reach down past the ground the obstacle stands on.
    centre.y -= climb * 0.5f;
    half.y += climb * 0.5f;
}

}  // namespace

NavMesh::NavMesh() : impl_(std::make_unique<Impl>()) {}
NavMesh::~NavMesh() {
    // Components outlive nothing of ours: forget them so they do not call back.
    for (NavMeshAgent* a : agents_) a->crowd().index = -1;
    for (NavMeshObstacle* o : obstacles_) o->carving().index = -1;
}

bool NavMesh::IsBuilt() const { return impl_->built; }

void NavMesh::Report(unsigned fault, const char* text) {
    if (impl_->reported & fault) return;
    impl_->reported |= fault;
    Log::Warning(std::string("navigation: ") + text);
}

void NavMesh::OnSceneCleared(Scene&) {
    agents_.clear();
    obstacles_.clear();
    impl_ = std::make_unique<Impl>();
}

NavMeshStats NavMesh::Stats() const {
    NavMeshStats s;
    const Impl& m = *impl_;
    s.recoveries = m.recoveries;
    s.searches = m.searches;
    s.moves = m.moves;
    s.buildMs = m.buildMs;
    s.crowdCapacity = m.crowdCapacity;
    s.obstacles = static_cast<int>(obstacles_.size());
    if (!m.built) return s;
    const dtNavMesh& mesh = *m.mesh;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh.getTile(i);
        if (!tile || !tile->header || tile->header->polyCount == 0) continue;
        ++s.tiles;
        s.polygons += tile->header->polyCount;
    }
    for (const NavMeshAgent* a : agents_)
        if (a->crowd().crowdIndex >= 0) ++s.agents;
    return s;
}

// Registration -------------------------------------------------------------------------------

void NavMesh::Add(NavMeshAgent& agent) {
    if (agent.crowd().index >= 0) return;
    agent.crowd().index = static_cast<int>(agents_.size());
    agent.crowd().crowdIndex = -1;
    agent.crowd().wroteOnce = false;
    agents_.push_back(&agent);
}

void NavMesh::Remove(NavMeshAgent& agent) {
    int index = agent.crowd().index;
    if (index < 0 || index >= static_cast<int>(agents_.size()) || agents_[index] != &agent) return;
    if (agent.crowd().crowdIndex >= 0 && impl_->crowd) impl_->crowd->removeAgent(agent.crowd().crowdIndex);
    agents_[index] = agents_.back();
    agents_[index]->crowd().index = index;
    agents_.pop_back();
    agent.crowd().crowdIndex = -1;
    agent.crowd().index = -1;
}

void NavMesh::Add(NavMeshObstacle& obstacle) {
    if (obstacle.carving().index >= 0) return;
    obstacle.carving().index = static_cast<int>(obstacles_.size());
    obstacle.carving().ref = 0;
    obstacle.carving().state = NavObstacleState::Off;
    obstacles_.push_back(&obstacle);
}

void NavMesh::Remove(NavMeshObstacle& obstacle) {
    int index = obstacle.carving().index;
    if (index < 0 || index >= static_cast<int>(obstacles_.size()) || obstacles_[index] != &obstacle) return;
    if (obstacle.carving().ref && impl_->tileCache) {
        // A full request queue only delays the removal to the next update.
        if (dtStatusFailed(impl_->tileCache->removeObstacle(obstacle.carving().ref)))
            impl_->pendingRemovals.push_back(obstacle.carving().ref);
        else
            impl_->tileWork = true;
    }
    obstacles_[index] = obstacles_.back();
    obstacles_[index]->carving().index = index;
    obstacles_.pop_back();
    obstacle.carving().ref = 0;
    obstacle.carving().state = NavObstacleState::Off;
    obstacle.carving().index = -1;
}

// The crowd ----------------------------------------------------------------------------------

namespace {
// Velocity sampling is the crowd's dearest step: only agents whose own way runs into another
// agent take it (see OnCollisionCourse); the rest walk their path as it leads.
dtCrowdAgentParams AgentParams(NavMeshAgent& a, float speed, bool avoid) {
    dtCrowdAgentParams p{};
    p.radius = std::clamp(std::isfinite(a.radius) ? a.radius : 0.5f, 0.01f, 10.0f);
    p.height = std::clamp(std::isfinite(a.height) ? a.height : 2.0f, 0.01f, 50.0f);
    p.maxAcceleration = std::clamp(std::isfinite(a.acceleration) ? a.acceleration : 8.0f, 0.0f, 1000.0f);
    p.maxSpeed = std::clamp(std::isfinite(speed) ? speed : 0.0f, 0.0f, 100.0f);
    // Neighbours and walls within a few body widths shape the steering; further ones do not.
    p.collisionQueryRange = p.radius * 5;
    p.pathOptimizationRange = p.radius * 30;
    p.separationWeight = 1.5f;
    p.updateFlags = DT_CROWD_ANTICIPATE_TURNS | DT_CROWD_OPTIMIZE_TOPO;
    // A standing agent's velocity is clamped to 0 whatever its avoidance and separation
    // decide: it skips them (the others still avoid it and push it).
    if (p.maxSpeed > 0) p.updateFlags |= DT_CROWD_SEPARATION | (avoid ? DT_CROWD_OBSTACLE_AVOIDANCE : 0);
    p.obstacleAvoidanceType = 0;
    p.queryFilterType = 0;
    p.userData = &a;
    return p;
}

// Whether the agent's own way (its desired velocity of the last update) closes on one of its
// neighbours within the avoidance horizon, a little wider than the two bodies. Walkers alone, or
// in a file at one pace, do not: sampling would only bend their way (separation and the crowd's
// collisions still keep them apart).
bool OnCollisionCourse(dtCrowd& crowd, const dtCrowdAgent& ag, float horizon) {
    for (int j = 0; j < ag.nneis; ++j) {
        const dtCrowdAgent& other = *crowd.getAgent(ag.neis[j].idx);
        const float px = other.npos[0] - ag.npos[0], pz = other.npos[2] - ag.npos[2];
        const float vx = ag.dvel[0] - other.vel[0], vz = ag.dvel[2] - other.vel[2];
        const float closing = px * vx + pz * vz;
        if (closing <= 0) continue;
        const float reach = (ag.params.radius + other.params.radius) * 1.25f;
        const float speed2 = vx * vx + vz * vz;
        const float dist2 = px * px + pz * pz;
        const float miss2 = dist2 - closing * closing / speed2;  // squared distance at the closest approach
        if (dist2 < reach * reach || (miss2 < reach * reach && closing / speed2 < horizon)) return true;
    }
    return false;
}
}  // namespace

bool NavMesh::MakeCrowd(int capacity) {
    Impl& m = *impl_;
    std::unique_ptr<dtCrowd, nav::NavMeshDeleter> crowd(dtAllocCrowd());
    if (!crowd || !crowd->init(capacity, m.maxAgentRadius, m.mesh.get())) {
        Log::Error("navigation: a crowd of " + std::to_string(capacity) + " agents could not be set up");
        return false;
    }
    // Soldiers in a crowd need little foresight: a coarse sampling of velocities (the lowest
    // of DetourCrowd's demo qualities) looks as natural and keeps a crowd of hundreds cheap.
    dtObstacleAvoidanceParams avoid = *crowd->getObstacleAvoidanceParams(0);
    avoid.velBias = 0.5f;
    avoid.adaptiveDivs = 5;
    avoid.adaptiveRings = 2;
    avoid.adaptiveDepth = 1;
    crowd->setObstacleAvoidanceParams(0, &avoid);
    *crowd->getEditableFilter(0) = m.filter;
    std::unique_ptr<dtCrowd, nav::NavMeshDeleter> old = std::move(m.crowd);
    m.crowd = std::move(crowd);
    m.crowdCapacity = capacity;
    parked_.reserve(static_cast<size_t>(capacity));
    for (NavMeshAgent* a : agents_) {
        int oldIndex = a->crowd().crowdIndex;
        a->crowd().crowdIndex = -1;
        if (oldIndex < 0 || !old) continue;
        const dtCrowdAgent* was = old->getAgent(oldIndex);
        if (!Place(*a, Vec(was->npos))) continue;
        if (a->crowd().hasDestination) a->crowd().planPending = true;
    }
    return true;
}

bool NavMesh::AddToCrowd(NavMeshAgent& agent) {
    if (agent.crowd().crowdIndex >= 0) return true;
    if (!IsBuilt()) return false;
    return Place(agent, agent.GetEntity().Position());
}

// Puts the agent (adding it to the crowd if needed) at rest on the mesh point nearest to
// position. False when there is no mesh anywhere near or position is not a number.
bool NavMesh::Place(NavMeshAgent& agent, glm::vec3 position) {
    Impl& m = *impl_;
    if (!m.built) return false;
    if (!Finite(position)) {
        Report(kFaultNotANumber, "an agent was put at a position that is not a number; it stays where it was");
        return false;
    }
    dtPolyRef ref = 0;
    float nearest[3];
    m.query->findNearestPoly(&position.x, kNearExtents, &m.filter, &ref, nearest);
    if (!ref) {
        // Off the mesh: search the whole covered box, so an agent pushed or teleported away
        // still finds its way back.
        glm::vec3 centre = (m.bmin + m.bmax) * 0.5f;
        glm::vec3 ext = (m.bmax - m.bmin) * 0.5f + glm::abs(position - centre);
        m.query->findNearestPoly(&position.x, &ext.x, &m.filter, &ref, nearest);
        if (!ref) return false;
        Report(kFaultOffMesh, "an agent off the navigation mesh was put back on its nearest polygon");
    }
    NavMeshAgent::Crowding& c = agent.crowd();
    if (c.crowdIndex < 0) {
        float speed = agent.isStopped ? 0 : agent.speed;
        dtCrowdAgentParams params = AgentParams(agent, speed, false);
        int index = m.crowd->addAgent(nearest, &params);
        if (index < 0) {
            Report(kFaultCrowdFull, ("more agents than NavMeshSurface.maxAgents (" + std::to_string(m.crowdCapacity) +
                                     "); the crowd grows to hold them")
                                        .c_str());
            if (!MakeCrowd(m.crowdCapacity * 2)) return false;
            index = m.crowd->addAgent(nearest, &params);
            if (index < 0) return false;
        }
        c.crowdIndex = index;
    } else {
        dtCrowdAgent* ag = m.crowd->getEditableAgent(c.crowdIndex);
        ag->corridor.reset(ref, nearest);
        ag->boundary.reset();
        ag->partial = false;
        ag->topologyOptTime = 0;
        ag->targetReplanTime = 0;
        ag->nneis = 0;
        ag->ncorners = 0;
        ag->desiredSpeed = 0;
        dtVset(ag->dvel, 0, 0, 0);
        dtVset(ag->nvel, 0, 0, 0);
        dtVset(ag->vel, 0, 0, 0);
        dtVcopy(ag->npos, nearest);
        ag->state = DT_CROWDAGENT_STATE_WALKING;
        m.crowd->resetMoveTarget(c.crowdIndex);
    }
    agent.GetEntity().SetPosition(Vec(nearest));
    c.written = agent.GetEntity().Position();
    c.wroteOnce = true;
    if (c.hasDestination) c.planPending = true;
    if (!c.hasDestination) c.status = NavPathStatus::None;
    c.searched = false;
    c.cacheStamp = 0;
    return true;
}

// Paths --------------------------------------------------------------------------------------

namespace {
// A digest of what a path's length is measured from: the mesh's version, the start, the
// corridor's target and polygons. Never 0 (0 is "measured nothing").
uint64_t MeasureKey(uint64_t meshVersion, const float* start, const dtPathCorridor& corridor) {
    uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&h](uint64_t word) {
        h ^= word;
        h *= 0x100000001b3ull;
        h ^= h >> 29;
    };
    auto bits = [](float f) {
        uint32_t u;
        std::memcpy(&u, &f, sizeof u);
        return uint64_t{u};
    };
    const float* target = corridor.getTarget();
    mix(meshVersion);
    mix(bits(start[0]) << 32 | bits(start[1]));
    mix(bits(start[2]) << 32 | bits(target[0]));
    mix(bits(target[1]) << 32 | bits(target[2]));
    const int n = corridor.getPathCount();
    mix(static_cast<uint64_t>(n));
    const dtPolyRef* path = corridor.getPath();
    for (int i = 0; i < n; ++i) mix(static_cast<uint64_t>(path[i]));
    return h ? h : 1;
}

// The point nearest to `to` (into nearest) of the polygons reachable from `from` around it;
// returns its polygon.
dtPolyRef NearestAround(const NavMesh::Impl& m, dtPolyRef from, const float* to, float* nearest) {
    m.query->closestPointOnPoly(from, to, nearest, nullptr);
    dtPolyRef around[kMaxAround];
    int found = 0;
    float radius = dtVdist2D(nearest, to) + 0.01f;
    m.query->findPolysAroundCircle(from, to, radius, &m.filter, around, nullptr, nullptr, &found, kMaxAround);
    dtPolyRef best = from;
    float bestDist = dtVdistSqr(nearest, to);
    for (int i = 0; i < found; ++i) {
        float p[3];
        if (dtStatusFailed(m.query->closestPointOnPoly(around[i], to, p, nullptr))) continue;
        if (float d = dtVdistSqr(p, to); d < bestDist - 1e-4f) {
            bestDist = d;
            best = around[i];
            dtVcopy(nearest, p);
        }
    }
    return best;
}

// A path whose destination moved a little: the corridor's end walks along the mesh to the new
// end (as DetourCrowd follows a moving target) instead of a new search. False, with the corridor
// untouched, when that walk does not arrive there.
bool MoveEnd(NavMesh::Impl& m, dtCrowdAgent& ag, dtPolyRef endRef, const float* endPos) {
    dtPathCorridor& corridor = ag.corridor;
    const int n = corridor.getPathCount();
    if (ag.state != DT_CROWDAGENT_STATE_WALKING || ag.targetState != DT_CROWDAGENT_TARGET_VALID || n == 0 ||
        !m.mesh->isValidPolyRef(corridor.getLastPoly()))
        return false;
    constexpr int kMaxVisited = 16;
    dtPolyRef visited[kMaxVisited];
    int nvisited = 0;
    float reached[3];
    if (dtStatusFailed(m.query->moveAlongSurface(corridor.getLastPoly(), corridor.getTarget(), endPos, &m.filter, reached,
                                                 visited, &nvisited, kMaxVisited)) ||
        dtVdist2D(reached, endPos) > 0.01f)
        return false;
    // An end on a polygon's edge may be reported with the neighbour beyond it as the last visited.
    while (nvisited > 0 && visited[nvisited - 1] != endRef) --nvisited;
    if (nvisited == 0) return false;
    // The old path up to its first polygon the walk passed (a walk back along the path cuts it
    // short there), then the walk from its last visit of that polygon on.
    const dtPolyRef* old = corridor.getPath();
    int keep = -1, from = -1;
    for (int i = 0; i < n && keep < 0; ++i)
        for (int j = nvisited - 1; j >= 0; --j)
            if (old[i] == visited[j]) {
                keep = i;
                from = j;
                break;
            }
    if (keep < 0) return false;
    dtPolyRef path[kMaxPath];
    int count = keep + 1;
    std::copy(old, old + count, path);
    for (int j = from + 1; j < nvisited && count < kMaxPath - 1; ++j) path[count++] = visited[j];
    if (path[count - 1] != endRef) return false;
    corridor.setCorridor(endPos, path, count);
    ag.targetRef = endRef;
    dtVcopy(ag.targetPos, endPos);
    return true;
}
}  // namespace

void NavMesh::Plan(NavMeshAgent& agent) {
    Impl& m = *impl_;
    NavMeshAgent::Crowding& c = agent.crowd();
    c.planPending = false;
    c.cacheStamp = 0;
    c.sinceFailure = 0;
    if (!m.built) {
        Report(kFaultNoMesh, "an agent was given a destination but the level has no navigation mesh");
        c.status = NavPathStatus::Invalid;
        return;
    }
    if (!AddToCrowd(agent)) {
        c.status = NavPathStatus::Invalid;
        return;
    }
    dtCrowdAgent* ag = m.crowd->getEditableAgent(c.crowdIndex);
    dtPolyRef startRef = ag->corridor.getFirstPoly();
    if (ag->state == DT_CROWDAGENT_STATE_INVALID || !m.mesh->isValidPolyRef(startRef)) {
        if (!Place(agent, Vec(ag->npos))) {
            c.status = NavPathStatus::Invalid;
            return;
        }
        c.planPending = false;
        startRef = ag->corridor.getFirstPoly();
    }
    glm::vec3 dest = agent.destination_;
    dtPolyRef endRef = 0;
    float endPos[3];
    m.query->findNearestPoly(&dest.x, kNearExtents, &m.filter, &endRef, endPos);
    if (!endRef) {
        glm::vec3 ext = m.bmax - m.bmin + glm::abs(dest - (m.bmin + m.bmax) * 0.5f);
        m.query->findNearestPoly(&dest.x, &ext.x, &m.filter, &endRef, endPos);
    }
    // A destination that drifted a little from the one last searched for keeps its path; out of
    // reach, its end goes to the reachable point nearest to it around the old end.
    if (endRef && c.searched && glm::distance(dest, c.searchedFor) <= kDrift &&
        (c.status == NavPathStatus::Complete || c.status == NavPathStatus::Partial) &&
        m.mesh->isValidPolyRef(ag->corridor.getLastPoly())) {
        dtPolyRef goal = endRef;
        float goalPos[3];
        dtVcopy(goalPos, endPos);
        if (c.status == NavPathStatus::Partial) goal = NearestAround(m, ag->corridor.getLastPoly(), endPos, goalPos);
        if (MoveEnd(m, *ag, goal, goalPos)) {
            ag->partial = goal != endRef;
            c.status = ag->partial ? NavPathStatus::Partial : NavPathStatus::Complete;
            ++m.moves;
            return;
        }
    }
    dtPolyRef path[kMaxPath];
    int count = 0;
    ++m.searches;
    c.searched = true;
    c.searchedFor = dest;
    dtStatus status = endRef ? m.query->findPath(startRef, endRef, ag->npos, endPos, &m.filter, path, &count, kMaxPath)
                             : DT_FAILURE;
    if (dtStatusFailed(status) || count == 0) {
        m.crowd->resetMoveTarget(c.crowdIndex);
        c.status = NavPathStatus::Invalid;
        return;
    }
    if (status & DT_OUT_OF_NODES)
        Report(kFaultOutOfNodes, "a path search ran out of nodes (raise NavMeshSurface.maxNodes); the agent walks the part found");
    if (status & DT_BUFFER_TOO_SMALL)
        Report(kFaultPathTooLong, "a path was longer than the path buffer; the agent walks it in parts");
    bool partial = path[count - 1] != endRef;
    float target[3];
    dtVcopy(target, endPos);
    if (partial) {
        // Detour's partial path ends where its search came nearest by edge midpoints; walk
        // instead to the nearest point of the polygons reachable around the destination.
        dtPolyRef last = path[count - 1];
        dtPolyRef best = NearestAround(m, last, endPos, target);
        if (best != last) {
            dtPolyRef better[kMaxPath];
            int n = 0;
            dtStatus again = m.query->findPath(startRef, best, ag->npos, target, &m.filter, better, &n, kMaxPath);
            if (dtStatusSucceed(again) && n > 0 && better[n - 1] == best) {
                std::copy(better, better + n, path);
                count = n;
            } else {
                m.query->closestPointOnPoly(last, endPos, target, nullptr);
            }
        }
        // The crowd aims at the reachable end, so it does not search for the unreachable one
        // on its own; a change of the mesh plans anew (see SyncObstacles).
        endRef = path[count - 1];
        dtVcopy(endPos, target);
    }
    // Hand the path to the crowd as if its own search had found it, so it does not search again.
    ag->corridor.setCorridor(target, path, count);
    ag->boundary.reset();
    ag->partial = partial;
    ag->targetRef = endRef;
    dtVcopy(ag->targetPos, endPos);
    ag->targetPathqRef = DT_PATHQ_INVALID;
    ag->targetReplan = false;
    ag->targetReplanTime = 0;
    ag->targetState = DT_CROWDAGENT_TARGET_VALID;
    c.status = partial ? NavPathStatus::Partial : NavPathStatus::Complete;
}

float NavMesh::PathLength(NavMeshAgent& agent, std::vector<glm::vec3>* corners) {
    NavMeshAgent::Crowding& c = agent.crowd();
    if (!c.hasDestination) return 0;
    if (c.planPending) Plan(agent);
    Impl& m = *impl_;
    glm::vec3 here = agent.GetEntity().Position();
    if (!m.built || c.crowdIndex < 0 || c.status == NavPathStatus::Invalid) {
        if (corners) corners->push_back(here);
        return glm::distance(here, agent.destination_);
    }
    if (!corners && c.cacheStamp == stamp_) return c.cachedLength;
    const dtCrowdAgent* ag = m.crowd->getAgent(c.crowdIndex);
    const dtPathCorridor& corridor = ag->corridor;
    // An agent standing at its goal (striking, queued at a wall) asks for the same path's length
    // every frame: from the same point along the same polygons on the same mesh it is the same.
    const uint64_t key = MeasureKey(meshVersion_, ag->npos, corridor);
    if (!corners && key == c.measuredKey) {
        c.cacheStamp = stamp_;
        return c.cachedLength;
    }
    float straight[kMaxCorners * 3];
    int n = 0;
    float length = 0;
    glm::vec3 from = Vec(ag->npos);
    glm::vec3 target = Vec(corridor.getTarget());
    if (corners) corners->push_back(from);
    dtStatus status = corridor.getPathCount() > 0
                          ? m.query->findStraightPath(ag->npos, corridor.getTarget(), corridor.getPath(),
                                                      corridor.getPathCount(), straight, nullptr, nullptr, &n, kMaxCorners)
                          : DT_FAILURE;
    if (dtStatusFailed(status) || n == 0) {
        // The corridor went stale (its tiles were rebuilt) and the crowd is planning anew.
        length = glm::distance(from, target);
        if (corners) corners->push_back(target);
    } else {
        glm::vec3 prev = from;
        for (int i = 0; i < n; ++i) {
            glm::vec3 p = Vec(&straight[i * 3]);
            length += glm::distance(prev, p);
            if (corners && glm::distance(prev, p) > 1e-4f) corners->push_back(p);
            prev = p;
        }
        if (n == kMaxCorners || (status & DT_PARTIAL_RESULT)) {
            length += glm::distance(prev, target);
            if (corners) corners->push_back(target);
        }
    }
    c.cachedLength = length;
    c.cacheStamp = stamp_;
    c.measuredKey = key;
    return length;
}

bool NavMesh::PathShorterThan(NavMeshAgent& agent, float distance) {
    NavMeshAgent::Crowding& c = agent.crowd();
    if (c.hasDestination && c.planPending) Plan(agent);
    const Impl& m = *impl_;
    if (c.hasDestination && m.built && c.crowdIndex >= 0 && c.status != NavPathStatus::Invalid && c.cacheStamp != stamp_) {
        // The corners' lengths add up to no less than the straight line from the agent to the
        // path's end (but for rounding, hence the margin): an end that far needs no measuring.
        const dtCrowdAgent* ag = m.crowd->getAgent(c.crowdIndex);
        if (dtVdist(ag->npos, ag->corridor.getTarget()) > distance * 1.001f + 1e-3f) return false;
    }
    return PathLength(agent, nullptr) < distance;
}

bool NavMesh::SamplePosition(glm::vec3 point, float maxDistance, glm::vec3* onMesh) const {
    const Impl& m = *impl_;
    if (!m.built || !Finite(point) || !(maxDistance >= 0)) return false;
    float ext[3] = {maxDistance, maxDistance * 2, maxDistance};
    dtPolyRef ref = 0;
    float nearest[3];
    m.query->findNearestPoly(&point.x, ext, &m.filter, &ref, nearest);
    // The search takes polygons whose bounds touch the box; their nearest point may lie further.
    if (!ref || dtVdist2D(nearest, &point.x) > maxDistance || std::abs(nearest[1] - point.y) > ext[1]) return false;
    if (onMesh) *onMesh = Vec(nearest);
    return true;
}

bool NavMesh::CalculatePath(glm::vec3 from, glm::vec3 to, std::vector<glm::vec3>* corners, bool* partial) const {
    const Impl& m = *impl_;
    if (!m.built || !Finite(from) || !Finite(to)) return false;
    dtPolyRef a = 0, b = 0;
    float pa[3], pb[3];
    m.query->findNearestPoly(&from.x, kNearExtents, &m.filter, &a, pa);
    m.query->findNearestPoly(&to.x, kNearExtents, &m.filter, &b, pb);
    if (!a || !b) return false;
    dtPolyRef path[kMaxPath];
    int count = 0;
    if (dtStatusFailed(m.query->findPath(a, b, pa, pb, &m.filter, path, &count, kMaxPath)) || count == 0) return false;
    bool isPartial = path[count - 1] != b;
    if (isPartial) m.query->closestPointOnPoly(path[count - 1], pb, pb, nullptr);
    if (partial) *partial = isPartial;
    if (!corners) return true;
    float straight[kMaxCorners * 3];
    int n = 0;
    m.query->findStraightPath(pa, pb, path, count, straight, nullptr, nullptr, &n, kMaxCorners);
    for (int i = 0; i < n; ++i) corners->push_back(Vec(&straight[i * 3]));
    return true;
}

void NavMesh::Warp(NavMeshAgent& agent, glm::vec3 position) {
    if (!IsBuilt()) {
        if (Finite(position)) agent.GetEntity().SetPosition(position);
        return;
    }
    Place(agent, position);
}

void NavMesh::ResetPath(NavMeshAgent& agent) {
    NavMeshAgent::Crowding& c = agent.crowd();
    c.hasDestination = false;
    c.planPending = false;
    c.status = NavPathStatus::None;
    c.cacheStamp = 0;
    if (c.crowdIndex >= 0 && impl_->crowd) impl_->crowd->resetMoveTarget(c.crowdIndex);
}

glm::vec3 NavMesh::Velocity(const NavMeshAgent& agent) const {
    int index = agent.crowd().crowdIndex;
    if (index < 0 || !impl_->crowd) return glm::vec3(0);
    return Vec(impl_->crowd->getAgent(index)->vel);
}

// The update ---------------------------------------------------------------------------------

void NavMesh::Run(Scene& scene, float dt) {
    Impl& m = *impl_;
    if (!m.built) return;
    SyncObstacles();
    SyncAgents(dt);
    // The crowd steers half of the agents an update, each half by the time since its last turn:
    // every agent is steered 30 times a second and the cost is even from frame to frame. The
    // other half stands parked for the crowd's update (left out of its steering but still
    // avoided and pushed against, where it stood at its last turn).
    for (float& t : sinceTurn_) t += dt;
    const int turn = turn_;
    turn_ ^= 1;
    if (!agents_.empty()) {
        parked_.clear();
        for (NavMeshAgent* a : agents_) {
            const int index = a->crowd().crowdIndex;
            if (index < 0 || (index & 1) == turn) continue;
            dtCrowdAgent* ag = m.crowd->getEditableAgent(index);
            if (ag->state != DT_CROWDAGENT_STATE_WALKING) continue;
            ag->state = DT_CROWDAGENT_STATE_OFFMESH;  // no off-mesh links: the crowd skips it
            parked_.push_back(index);
        }
        m.crowd->update(sinceTurn_[turn], nullptr);
        for (int index : parked_) m.crowd->getEditableAgent(index)->state = DT_CROWDAGENT_STATE_WALKING;
    }
    sinceTurn_[turn] = 0;
    ++stamp_;
    WriteBack(dt);
}

void NavMesh::SyncObstacles() {
    Impl& m = *impl_;
    dtTileCache& cache = *m.tileCache;
    for (size_t i = 0; i < m.pendingRemovals.size();) {
        dtStatus s = cache.removeObstacle(m.pendingRemovals[i]);
        if (dtStatusFailed(s) && (s & DT_BUFFER_TOO_SMALL)) {
            ++i;
            continue;
        }
        if (dtStatusSucceed(s)) m.tileWork = true;
        m.pendingRemovals[i] = m.pendingRemovals.back();
        m.pendingRemovals.pop_back();
    }
    float climb = cache.getParams()->walkableClimb + cache.getParams()->ch * 2;
    for (NavMeshObstacle* o : obstacles_) {
        NavMeshObstacle::Carving& c = o->carving();
        glm::vec3 centre, half;
        float yaw;
        ObstacleBox(*o, m.agentRadius, climb, centre, half, yaw);
        if (!Finite(centre) || !Finite(half) || !std::isfinite(yaw)) continue;
        if (c.ref) {
            bool moved = glm::distance(centre, c.center) > 0.01f || glm::distance(half, c.halfExtents) > 0.01f ||
                         std::abs(yaw - c.yaw) > 0.002f;
            if (!moved) continue;
            if (dtStatusFailed(cache.removeObstacle(c.ref))) continue;  // request queue full: next time
            c.ref = 0;
            m.tileWork = true;
        }
        dtObstacleRef ref = 0;
        dtStatus s = cache.addBoxObstacle(&centre.x, &half.x, yaw, &ref);
        if (dtStatusSucceed(s)) {
            m.tileWork = true;
            c.ref = ref;
            c.center = centre;
            c.halfExtents = half;
            c.yaw = yaw;
            c.state = NavObstacleState::Pending;
        } else if (s & DT_OUT_OF_MEMORY) {
            c.state = NavObstacleState::Overflow;
            Report(kFaultObstaclesFull, ("more obstacles than NavMeshSurface.maxObstacles (" +
                                         std::to_string(m.maxObstacles) + "); the others wait for a free one")
                                            .c_str());
        } else {
            c.state = NavObstacleState::Pending;  // request queue full: next time
        }
    }
    // Only requests made (or tiles left over) change the mesh: an idle cache is not asked, so
    // agents are not told of a change that did not happen.
    if (m.tileWork) {
        bool upToDate = false;
        for (int i = 0; i < kMaxTileUpdates && !upToDate; ++i) {
            if (dtStatusFailed(cache.update(0, m.mesh.get(), &upToDate))) break;
            meshChanged_ = true;
            ++meshVersion_;
        }
        m.tileWork = !upToDate;
    }
    for (NavMeshObstacle* o : obstacles_) {
        NavMeshObstacle::Carving& c = o->carving();
        if (!c.ref) continue;
        const dtTileCacheObstacle* ob = cache.getObstacleByRef(c.ref);
        c.state = ob && ob->state == DT_OBSTACLE_PROCESSED ? NavObstacleState::Carved : NavObstacleState::Pending;
    }
}

void NavMesh::SyncAgents(float dt) {
    Impl& m = *impl_;
    bool meshChanged = meshChanged_;
    meshChanged_ = false;
    bool rechecks = false;
    const float horizon = m.crowd->getObstacleAvoidanceParams(0)->horizTime;
    for (NavMeshAgent* a : agents_) {
        NavMeshAgent::Crowding& c = a->crowd();
        if (c.crowdIndex < 0) {
            if (!AddToCrowd(*a)) continue;
        } else if (c.wroteOnce) {
            // Moved by code: a warp. Only across the ground: the agent keeps the mesh's height,
            // so a walker that sets itself onto the ground below it is not placed anew.
            glm::vec3 now = a->GetEntity().Position();
            if (!Finite(now) || !(glm::length(glm::vec2(now.x - c.written.x, now.z - c.written.z)) <= kMoved))
                Place(*a, now);
        }
        if (c.status == NavPathStatus::Invalid && c.hasDestination) {
            c.sinceFailure += dt;
            if (c.sinceFailure >= kRetryPlan) c.planPending = true;
        }
        // A changed mesh may open the way to a destination that was out of reach: such paths are
        // searched anew, a few an update (below), or now when the agent plans anyway.
        if (meshChanged && c.status == NavPathStatus::Partial) c.recheck = true;
        if (c.recheck && c.planPending) {
            c.recheck = false;
            c.searched = false;
        }
        if (c.planPending) Plan(*a);
        rechecks |= c.recheck;
        if (c.crowdIndex < 0) continue;
        float speed = a->isStopped ? 0 : a->speed;
        if (speed > 0 && c.hasDestination && a->stoppingDistance > 0) {
            // Brake so as to stand at the stopping distance. The path is never shorter than the
            // straight line, so agents far from their goal skip measuring it.
            const dtCrowdAgent* ag = m.crowd->getAgent(c.crowdIndex);
            float accel = std::max(a->acceleration, 0.1f);
            float braking = speed * speed / (2 * accel);
            if (dtVdist2D(ag->npos, ag->corridor.getTarget()) <= a->stoppingDistance + braking) {
                float left = PathLength(*a, nullptr) - a->stoppingDistance;
                speed = left <= 0.01f ? 0 : std::min(speed, std::sqrt(2 * accel * left));
            }
        }
        const dtCrowdAgent& ag = *m.crowd->getAgent(c.crowdIndex);
        const dtCrowdAgentParams wanted = AgentParams(*a, speed, speed > 0 && OnCollisionCourse(*m.crowd, ag, horizon));
        const dtCrowdAgentParams& has = ag.params;
        if (wanted.maxSpeed != has.maxSpeed || wanted.maxAcceleration != has.maxAcceleration ||
            wanted.radius != has.radius || wanted.height != has.height || wanted.updateFlags != has.updateFlags)
            m.crowd->updateAgentParameters(c.crowdIndex, &wanted);
    }
    // The searches after a change of the mesh, taken in turn from where the last update stopped:
    // a wall raised before a waiting crowd costs no single frame them all.
    const size_t n = agents_.size();
    size_t k = 0;
    for (int served = 0; rechecks && k < n && served < kMaxRechecks; ++k) {
        NavMeshAgent& a = *agents_[(recheckFrom_ + k) % n];
        NavMeshAgent::Crowding& c = a.crowd();
        if (!c.recheck) continue;
        c.recheck = false;
        if (!c.hasDestination || c.crowdIndex < 0) continue;
        c.searched = false;
        Plan(a);
        ++served;
    }
    if (n > 0) recheckFrom_ = (recheckFrom_ + k) % n;
}

void NavMesh::WriteBack(float dt) {
    Impl& m = *impl_;
    for (NavMeshAgent* a : agents_) {
        NavMeshAgent::Crowding& c = a->crowd();
        if (c.crowdIndex < 0) continue;
        const dtCrowdAgent* ag = m.crowd->getAgent(c.crowdIndex);
        if (ag->state == DT_CROWDAGENT_STATE_INVALID || !Finite(Vec(ag->npos))) {
            // Lost by the crowd (its polygon went away under it): back onto the nearest one.
            glm::vec3 from = Finite(Vec(ag->npos)) ? Vec(ag->npos) : c.written;
            if (Place(*a, from)) ++m.recoveries;
            continue;
        }
        if (c.hasDestination && ag->targetState == DT_CROWDAGENT_TARGET_VALID) {
            // The crowd's own replanning (after its corridor was cut) ended short: find the
            // nearest reachable point instead.
            if (ag->partial && c.status != NavPathStatus::Partial) c.planPending = true;
            c.status = ag->partial ? NavPathStatus::Partial : NavPathStatus::Complete;
        }
        else if (c.hasDestination && ag->targetState == DT_CROWDAGENT_TARGET_FAILED)
            c.status = NavPathStatus::Invalid;
        Entity& e = a->GetEntity();
        // A parked agent walks on at its velocity until its turn comes; a standing one leaves its
        // entity (and the entity's children) untouched.
        const glm::vec3 at = Vec(ag->npos) + Vec(ag->vel) * sinceTurn_[c.crowdIndex & 1];
        const bool moved = e.Position() != at;
        // Turn towards the walking direction at the agent's angular speed.
        const glm::vec2 v(ag->vel[0], ag->vel[2]);
        if (glm::length(v) > 0.1f) {
            float want = std::atan2(v.x, v.y);
            glm::vec3 f = e.Forward();
            float have = std::atan2(f.x, f.z);
            float diff = std::remainder(want - have, 2 * glm::pi<float>());
            float step = glm::radians(std::max(a->angularSpeed, 0.0f)) * dt;
            float yaw = have + std::clamp(diff, -step, step);
            const glm::quat turned = glm::angleAxis(yaw, glm::vec3(0, 1, 0));
            if (moved)
                e.SetPositionAndRotation(at, turned);
            else
                e.SetRotation(turned);
        } else if (moved) {
            e.SetPosition(at);
        }
        c.written = e.Position();
        c.wroteOnce = true;
    }
}

}  // namespace th
