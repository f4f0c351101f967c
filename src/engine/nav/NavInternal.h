#pragma once
// Private to the navigation module: the Recast/Detour objects behind NavMesh.
#include <cstring>
#include <memory>
#include <vector>

#include <glm/vec3.hpp>
#include <recastnavigation/DetourCrowd.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include "engine/nav/NavMesh.h"

namespace th {

class Scene;
class NavMeshSurface;

namespace nav {

// Polygon flags of the mesh; the query filters include every walkable polygon.
constexpr unsigned short kWalkFlag = 1;

// Triangles of the build, each with its Recast area (walkable or null), and the xz bounds of
// each triangle so a tile rasterizes only those that touch it.
struct BuildInput {
    std::vector<float> verts;  // x, y, z per vertex
    std::vector<int> tris;     // three vertex indices per triangle
    std::vector<unsigned char> areas;
    std::vector<float> bounds;  // min x, min z, max x, max z per triangle
    int walkableTriangles = 0;
    // The ground under a blocker, however low the blocker is: its convex outline seen from
    // above (x, y, z per corner, counter-clockwise) and its height range.
    struct Footprint {
        std::vector<float> outline;
        float minY = 0, maxY = 0;
        float bounds[4] = {0, 0, 0, 0};  // min x, min z, max x, max z
    };
    std::vector<Footprint> footprints;
};

// The build's triangles: ground colliders clipped to the box bmin..bmax, and the colliders
// (and meshes) under each NavMeshModifier.
void CollectGeometry(Scene& scene, const NavMeshSurface& surface, const glm::vec3& bmin, const glm::vec3& bmax,
                     BuildInput& out);

// Tile layers are kept as they are: they are small and fast to copy, and compressing them
// would only slow the rebuilds down.
struct PlainCompressor final : dtTileCacheCompressor {
    int maxCompressedSize(const int bufferSize) override { return bufferSize; }
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override {
        if (bufferSize > maxCompressedSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(compressed, buffer, static_cast<size_t>(bufferSize));
        *compressedSize = bufferSize;
        return DT_SUCCESS;
    }
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override {
        if (compressedSize > maxBufferSize) return DT_FAILURE | DT_BUFFER_TOO_SMALL;
        std::memcpy(buffer, compressed, static_cast<size_t>(compressedSize));
        *bufferSize = compressedSize;
        return DT_SUCCESS;
    }
};

// Scratch memory of tile rebuilds: one block reused by every rebuild, with heap blocks for what
// does not fit (freed at the next reset), so a rebuild never fails for memory.
struct ScratchAlloc final : dtTileCacheAlloc {
    explicit ScratchAlloc(size_t capacity) : block(capacity) {}
    ~ScratchAlloc() override { reset(); }
    void reset() override {
        top = 0;
        for (void* p : spilled) std::free(p);
        spilled.clear();
    }
    void* alloc(const size_t size) override {
        size_t aligned = (size + 15) & ~size_t(15);
        if (top + aligned <= block.size()) {
            void* p = block.data() + top;
            top += aligned;
            return p;
        }
        void* p = std::malloc(size);
        if (p) spilled.push_back(p);
        return p;
    }
    void free(void*) override {}

    std::vector<unsigned char> block;
    size_t top = 0;
    std::vector<void*> spilled;
};

// Gives every polygon the walk flag.
struct FlagPolygons final : dtTileCacheMeshProcess {
    void process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) override;
};

struct NavMeshDeleter {
    void operator()(dtNavMesh* p) const { dtFreeNavMesh(p); }
    void operator()(dtTileCache* p) const { dtFreeTileCache(p); }
    void operator()(dtCrowd* p) const { dtFreeCrowd(p); }
    void operator()(dtNavMeshQuery* p) const { dtFreeNavMeshQuery(p); }
};

}  // namespace nav

// Faults logged once per build.
enum NavFault : unsigned {
    kFaultOutOfNodes = 1u << 0,
    kFaultPathTooLong = 1u << 1,
    kFaultCrowdFull = 1u << 2,
    kFaultObstaclesFull = 1u << 3,
    kFaultNoMesh = 1u << 4,
    kFaultOffMesh = 1u << 5,
    kFaultNotANumber = 1u << 6,
};

struct NavMesh::Impl {
    nav::PlainCompressor compressor;
    nav::ScratchAlloc scratch{1 << 18};
    nav::FlagPolygons flagPolygons;
    std::unique_ptr<dtTileCache, nav::NavMeshDeleter> tileCache;
    std::unique_ptr<dtNavMesh, nav::NavMeshDeleter> mesh;
    std::unique_ptr<dtNavMeshQuery, nav::NavMeshDeleter> query;
    std::unique_ptr<dtCrowd, nav::NavMeshDeleter> crowd;
    dtQueryFilter filter;
    int crowdCapacity = 0;
    float maxAgentRadius = 1;
    float agentRadius = 0.5f;  // the surface's: obstacles are widened by it
    float agentHeight = 2;
    glm::vec3 bmin{0}, bmax{0};
    unsigned reported = 0;  // NavFault bits logged since the build
    int recoveries = 0;
    int searches = 0;
    int moves = 0;
    int maxObstacles = 0;
    std::vector<dtObstacleRef> pendingRemovals;  // removals the full request queue turned down
    bool tileWork = false;  // obstacle requests made whose tiles may not be rebuilt yet
    float buildMs = 0;
    bool built = false;
};

}  // namespace th
