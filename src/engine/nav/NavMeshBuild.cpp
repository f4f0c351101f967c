// Building the navigation mesh: Recast rasterizes the level's triangles tile by tile into
// height-field layers, the tile cache keeps them (so obstacles can be carved later) and turns
// them into Detour tiles.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <recastnavigation/DetourCommon.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/Recast.h>

#include "engine/core/Entity.h"
#include "engine/core/Log.h"
#include "engine/nav/NavInternal.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshObstacle.h"
#include "engine/nav/NavMeshSurface.h"

namespace th {

namespace {

// Averaged over the grid, not a cap on one tile: it only sizes maxTiles of the tile cache in
// Build.
constexpr int kLayersPerTile = 4;  // room for bridges and overhangs above one another
// The real cap for one tile: BuildTileLayers adds no layers past this count.
constexpr int kMaxLayers = 32;

// Calls free on p when the scope ends, so each early return in BuildTileLayers releases its Recast
// objects. Don't copy one: both copies would free the same pointer.
template <class T, class F>
struct Owned {
    T* p;
    F free;
    ~Owned() { free(p); }
};

// Rasterizes one tile (with a border wide enough for the erosion) and adds its layers to the
// tile cache. False when Recast or the cache failed.
bool BuildTileLayers(const nav::BuildInput& input, const rcConfig& base, int tx, int ty, dtTileCache& cache,
                     dtTileCacheCompressor& compressor) {
    rcContext ctx(false);
    rcConfig cfg = base;
    float tileWorld = cfg.tileSize * cfg.cs;
    // The field reaches borderSize cells past the tile on each side. With 32 cells of 0.25 m and a
    // border of 5, tile tx = 1 spans 8 to 16 m from the origin but is rasterized from 6.75 to
    // 17.25 m. The vertical range stays that of the whole box.
    cfg.bmin[0] = base.bmin[0] + tx * tileWorld - cfg.borderSize * cfg.cs;
    cfg.bmin[2] = base.bmin[2] + ty * tileWorld - cfg.borderSize * cfg.cs;
    cfg.bmax[0] = base.bmin[0] + (tx + 1) * tileWorld + cfg.borderSize * cfg.cs;
    cfg.bmax[2] = base.bmin[2] + (ty + 1) * tileWorld + cfg.borderSize * cfg.cs;

    Owned<rcHeightfield, void (*)(rcHeightfield*)> solid{rcAllocHeightfield(), rcFreeHeightField};
    if (!solid.p || !rcCreateHeightfield(&ctx, *solid.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return false;
    size_t triangles = input.areas.size();
    for (size_t i = 0; i < triangles; ++i) {
        const float* b = &input.bounds[i * 4];
        // Bounds are minX, minZ, maxX, maxZ. Triangles that only touch the border must stay in, or
        // the erosion would see a false edge at the seam between tiles.
        if (b[2] < cfg.bmin[0] || b[0] > cfg.bmax[0] || b[3] < cfg.bmin[2] || b[1] > cfg.bmax[2]) continue;
        const int* t = &input.tris[i * 3];
        if (!rcRasterizeTriangle(&ctx, &input.verts[t[0] * 3], &input.verts[t[1] * 3], &input.verts[t[2] * 3],
                                 input.areas[i], *solid.p, cfg.walkableClimb))
            return false;
    }
    // This filter makes low steps walkable again, so it runs before the two that take walkability
    // away; run last, it could restore ledge spans they had ruled out.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid.p);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid.p);

    Owned<rcCompactHeightfield, void (*)(rcCompactHeightfield*)> chf{rcAllocCompactHeightfield(),
                                                                     rcFreeCompactHeightfield};
    if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p, *chf.p))
        return false;
    // Blockers' footprints, from a step below their base to a step above their top (the top
    // of a low one merges with the ground around it); the erosion then keeps the agent radius
    // around them.
    float reach = cfg.walkableClimb * cfg.ch + cfg.ch;
    // With a climb of 4 cells of 0.1 m, reach is 0.5 m. A footprint that crosses a seam is marked
    // in each tile it touches, borders included, so both sides erode alike.
    for (const nav::BuildInput::Footprint& f : input.footprints) {
        if (f.bounds[2] < cfg.bmin[0] || f.bounds[0] > cfg.bmax[0] || f.bounds[3] < cfg.bmin[2] || f.bounds[1] > cfg.bmax[2])
            continue;
        rcMarkConvexPolyArea(&ctx, f.outline.data(), static_cast<int>(f.outline.size() / 3), f.minY - reach, f.maxY + reach,
                             RC_NULL_AREA, *chf.p);
    }
    if (!rcErodeWalkableArea(&ctx, cfg.walkableRadius, *chf.p)) return false;
    Owned<rcHeightfieldLayerSet, void (*)(rcHeightfieldLayerSet*)> layers{rcAllocHeightfieldLayerSet(),
                                                                         rcFreeHeightfieldLayerSet};
    // Floors above one another end up in separate layers, each a flat grid. The border is dropped
    // here, leaving layers of tileSize cells a side.
    if (!layers.p || !rcBuildHeightfieldLayers(&ctx, *chf.p, cfg.borderSize, cfg.walkableHeight, *layers.p))
        return false;

    for (int i = 0; i < std::min(layers.p->nlayers, kMaxLayers); ++i) {
        const rcHeightfieldLayer& layer = layers.p->layers[i];
        dtTileCacheLayerHeader header{};
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        header.ty = ty;
        header.tlayer = i;
        dtVcopy(header.bmin, layer.bmin);
        dtVcopy(header.bmax, layer.bmax);
        // The header stores cell counts in single bytes, which Build's limit of 128 on tileSize
        // respects.
        header.width = static_cast<unsigned char>(layer.width);
        header.height = static_cast<unsigned char>(layer.height);
        header.minx = static_cast<unsigned char>(layer.minx);
        header.maxx = static_cast<unsigned char>(layer.maxx);
        header.miny = static_cast<unsigned char>(layer.miny);
        header.maxy = static_cast<unsigned char>(layer.maxy);
        header.hmin = static_cast<unsigned short>(layer.hmin);
        header.hmax = static_cast<unsigned short>(layer.hmax);
        unsigned char* data = nullptr;
        int size = 0;
        if (dtStatusFailed(dtBuildTileCacheLayer(&compressor, &header, layer.heights, layer.areas, layer.cons, &data, &size)))
            return false;
        // On success the cache owns data and frees it with the tile; on failure ownership stays
        // here, hence the dtFree.
        if (dtStatusFailed(cache.addTile(data, size, DT_COMPRESSEDTILE_FREE_DATA, nullptr))) {
            dtFree(data);
            return false;
        }
    }
    return true;
}

// std::clamp lets NaN through because its comparisons are all false, so values pass through here
// first. Infinity also becomes the fallback, not the nearer limit.
float Finite(float v, float fallback) { return std::isfinite(v) ? v : fallback; }

}  // namespace

// The tile cache calls this for each Detour tile it makes, also when an obstacle has it rebuilt. A
// polygon without kWalkFlag is rejected by the filter that Build sets up.
void nav::FlagPolygons::process(dtNavMeshCreateParams* params, unsigned char* polyAreas, unsigned short* polyFlags) {
    for (int i = 0; i < params->polyCount; ++i)
        if (polyAreas[i] == DT_TILECACHE_WALKABLE_AREA) polyFlags[i] = kWalkFlag;
}

// Replaces the whole mesh: checks the settings, gathers geometry, fills the tile cache with
// layers, turns these into Detour tiles, then adds the query and the crowd. It returns false on
// failure, and built is set only once every part exists. The old mesh is gone even when the new
// build fails.
bool NavMesh::Build(Scene& scene, const NavMeshSurface& surface) {
    auto started = std::chrono::steady_clock::now();  // profiling only
    // Agents leave the old crowd and obstacles the old cache; both come back on the new mesh.
    for (NavMeshAgent* a : agents_) {
        // Slots and obstacle refs belong to the Impl replaced below, so they are cleared first;
        // kept, they would index into the new crowd and cache.
        a->crowd().crowdIndex = -1;
        if (a->crowd().hasDestination) a->crowd().planPending = true;
    }
    for (NavMeshObstacle* o : obstacles_) {
        o->carving().ref = 0;
        o->carving().state = NavObstacleState::Off;
    }
    impl_ = std::make_unique<Impl>();
    Impl& m = *impl_;

    // Parameters from the level, made safe.
    float cs = std::clamp(Finite(surface.cellSize, 0.25f), 0.05f, 2.0f);
    float ch = std::clamp(Finite(surface.cellHeight, 0.1f), 0.02f, 1.0f);
    float radius = std::clamp(Finite(surface.agentRadius, 0.5f), 0.0f, 10.0f);
    // At least three cells of clearance, and the climb below can't exceed the height. With cells
    // of 0.1 m the lowest height is 0.3 m.
    float height = std::clamp(Finite(surface.agentHeight, 2.0f), ch * 3, 20.0f);
    float climb = std::clamp(Finite(surface.agentClimb, 0.4f), 0.0f, height);
    int tileSize = std::clamp(surface.tileSize, 16, 128);
    const Entity& e = surface.GetEntity();
    glm::vec3 centre = glm::vec3(e.LocalToWorld() * glm::vec4(surface.center, 1));
    // The entity's rotation moves the centre but doesn't turn the box, which stays along the world
    // axes.
    glm::vec3 half = glm::abs(surface.size * e.LossyScale()) * 0.5f;
    // One NaN or infinity among the six makes the sum non-finite, so a single test covers them
    // all.
    if (!std::isfinite(centre.x + centre.y + centre.z + half.x + half.y + half.z) || half.x < cs || half.z < cs) {
        Log::Warning("navigation: NavMeshSurface on " + e.Path() + " covers no area; the level has no navigation mesh");
        return false;
    }
    m.bmin = centre - half;
    m.bmax = centre + half;
    m.agentRadius = radius;
    m.agentHeight = height;

    nav::BuildInput input;
    nav::CollectGeometry(scene, surface, m.bmin, m.bmax, input);
    if (input.walkableTriangles == 0) {
        Log::Warning("navigation: no walkable ground inside the NavMeshSurface on " + e.Path() +
                     "; the level has no navigation mesh");
        return false;
    }

    rcConfig cfg{};
    cfg.cs = cs;
    cfg.ch = ch;
    cfg.walkableSlopeAngle = std::clamp(surface.agentSlope, 0.0f, 89.0f);
    // Rounding goes against the agent: clearance and radius up, climb down. A climb of 0.45 m with
    // 0.1 m cells counts as 4 cells, so no step above the setting becomes walkable.
    cfg.walkableHeight = static_cast<int>(std::ceil(height / ch));
    cfg.walkableClimb = static_cast<int>(std::floor(climb / ch));
    // The small subtraction keeps an exact multiple from gaining a cell through float error: 0.5 /
    // 0.25 gives 2, not 3.
    cfg.walkableRadius = static_cast<int>(std::ceil(radius / cs - 1e-4f));
    cfg.maxEdgeLen = static_cast<int>(12 / cs);
    cfg.maxSimplificationError = 1.3f;
    cfg.minRegionArea = 8 * 8;
    cfg.mergeRegionArea = 20 * 20;
    cfg.maxVertsPerPoly = 6;
    cfg.tileSize = tileSize;
    // Erosion also eats inwards from the field's edge; the border takes that loss, with 3 cells to
    // spare, so the tile itself is untouched.
    cfg.borderSize = cfg.walkableRadius + 3;
    cfg.width = cfg.tileSize + cfg.borderSize * 2;
    cfg.height = cfg.tileSize + cfg.borderSize * 2;
    cfg.detailSampleDist = cs * 6;
    cfg.detailSampleMaxError = ch;
    dtVcopy(cfg.bmin, &m.bmin.x);
    dtVcopy(cfg.bmax, &m.bmax.x);
    int gw = 0, gh = 0;
    rcCalcGridSize(cfg.bmin, cfg.bmax, cs, &gw, &gh);
    // Rounds up so a part tile at the far edge is still built: 60 m at 0.25 m is 240 cells, and
    // (240 + 31) / 32 gives 8 tiles.
    int tilesX = (gw + tileSize - 1) / tileSize, tilesZ = (gh + tileSize - 1) / tileSize;

    dtTileCacheParams tcp{};
    dtVcopy(tcp.orig, cfg.bmin);
    tcp.cs = cs;
    tcp.ch = ch;
    tcp.width = tileSize;
    tcp.height = tileSize;
    // The tile cache takes these three in metres, whereas cfg holds them in cells.
    tcp.walkableHeight = height;
    tcp.walkableRadius = radius;
    tcp.walkableClimb = climb;
    tcp.maxSimplificationError = cfg.maxSimplificationError;
    tcp.maxTiles = tilesX * tilesZ * kLayersPerTile;
    tcp.maxObstacles = std::clamp(surface.maxObstacles, 1, 65535);
    m.maxObstacles = tcp.maxObstacles;
    m.tileCache.reset(dtAllocTileCache());
    if (!m.tileCache || dtStatusFailed(m.tileCache->init(&tcp, &m.scratch, &m.compressor, &m.flagPolygons))) {
        Log::Error("navigation: the tile cache could not be set up");
        impl_ = std::make_unique<Impl>();
        return false;
    }
    dtNavMeshParams params{};
    dtVcopy(params.orig, cfg.bmin);
    params.tileWidth = tileSize * cs;
    params.tileHeight = tileSize * cs;
    // Tile and polygon indices share 22 bits of Detour's 32-bit reference, leaving 10 for the
    // salt. A grid of 8 x 8 tiles has maxTiles 256, so 8 bits go to tiles and 14 to polygons,
    // 16384 per tile. At the cap of 14 tile bits, 256 polygons per tile remain.
    int tileBits = std::min(static_cast<int>(dtIlog2(dtNextPow2(static_cast<unsigned>(tcp.maxTiles)))), 14);
    params.maxTiles = 1 << tileBits;
    params.maxPolys = 1 << (22 - tileBits);
    m.mesh.reset(dtAllocNavMesh());
    if (!m.mesh || dtStatusFailed(m.mesh->init(&params))) {
        Log::Error("navigation: the navigation mesh could not be set up (" + std::to_string(tilesX * tilesZ) + " tiles)");
        impl_ = std::make_unique<Impl>();
        return false;
    }
    for (int ty = 0; ty < tilesZ; ++ty)
        for (int tx = 0; tx < tilesX; ++tx)
            if (!BuildTileLayers(input, cfg, tx, ty, *m.tileCache, m.compressor)) {
                Log::Error("navigation: tile " + std::to_string(tx) + "," + std::to_string(ty) + " failed to build");
                impl_ = std::make_unique<Impl>();
                return false;
            }
    // Runs after all layers are in the cache. Detour links each new tile to the neighbours already
    // present, so the order of tiles doesn't matter.
    for (int ty = 0; ty < tilesZ; ++ty)
        for (int tx = 0; tx < tilesX; ++tx) m.tileCache->buildNavMeshTilesAt(tx, ty, m.mesh.get());

    m.query.reset(dtAllocNavMeshQuery());
    // Detour numbers search nodes with 16 bits, hence the upper limit.
    if (!m.query || dtStatusFailed(m.query->init(m.mesh.get(), std::clamp(surface.maxNodes, 64, 65535)))) {
        Log::Error("navigation: the path query could not be set up");
        impl_ = std::make_unique<Impl>();
        return false;
    }
    m.filter.setIncludeFlags(nav::kWalkFlag);
    m.filter.setExcludeFlags(0);
    m.maxAgentRadius = std::max(radius, 0.5f) * 2;
    m.crowdCapacity = std::clamp(surface.maxAgents, 1, 1 << 16);
    if (!MakeCrowd(m.crowdCapacity)) {
        impl_ = std::make_unique<Impl>();
        return false;
    }
    m.built = true;
    m.buildMs = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - started).count();
    // Path lengths that agents cached under the old stamp no longer count as current.
    ++stamp_;
    ++meshVersion_;
    return true;
}

// Appends three world-space corners per detail triangle and leaves what out already holds; without
// a mesh it adds nothing.
void NavMesh::DebugTriangles(std::vector<glm::vec3>& out) const {
    if (!IsBuilt()) return;
    const dtNavMesh& mesh = *impl_->mesh;
    for (int i = 0; i < mesh.getMaxTiles(); ++i) {
        const dtMeshTile* tile = mesh.getTile(i);
        // Slots are allocated up to maxTiles, and an unused one has no header.
        if (!tile || !tile->header) continue;
        for (int p = 0; p < tile->header->polyCount; ++p) {
            const dtPoly& poly = tile->polys[p];
            // Off-mesh connections have no entry in detailMeshes, so indexing it with p would run
            // past the end.
            if (poly.getType() == DT_POLYTYPE_OFFMESH_CONNECTION) continue;
            const dtPolyDetail& pd = tile->detailMeshes[p];
            for (int j = 0; j < pd.triCount; ++j) {
                // Four bytes per triangle: three corner indices, then edge flags.
                const unsigned char* t = &tile->detailTris[(pd.triBase + j) * 4];
                for (int k = 0; k < 3; ++k) {
                    // Indices below vertCount name the polygon's own corners, the rest its extra
                    // detail vertices. In a polygon of 4 corners, index 5 is the detail vertex at
                    // vertBase + 1.
                    const float* v = t[k] < poly.vertCount ? &tile->verts[poly.verts[t[k]] * 3]
                                                           : &tile->detailVerts[(pd.vertBase + t[k] - poly.vertCount) * 3];
                    out.emplace_back(v[0], v[1], v[2]);
                }
            }
        }
    }
}

}  // namespace th
