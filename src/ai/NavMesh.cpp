// The level's navigation mesh, an actor: a tiled Detour mesh built from the level's static
// colliders, its query object, and the obstacles actors register.
#include "ai/NavMesh.h"

#include "ai/NavErode.h"
#include "ai/TacticalDB.h"
#include "collision/CollisionResult.h"
#include "collision/CollisionTests.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "math/GeometricQueries.h"
#include "platform/Random.h"

#include <DetourNavMesh.h>
#include <DetourNavMeshBuilder.h>
#include <DetourNavMeshQuery.h>
#include <Recast.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <thread>

namespace vossik {

// Polygon references are handed out as NAVPOLYREF, so the two types must be the same width.
static_assert(sizeof(NAVPOLYREF) == sizeof(dtPolyRef));

// The level's one mesh, read by the build worker and the AI; set by the constructor.
std::atomic<NAVMESH*> NAVMESH::s_current{nullptr};

namespace {

// Logs nothing and keeps no timers.
class QUIETCONTEXT : public rcContext {
public:
    QUIETCONTEXT() : rcContext(false) {}
};

// Owners of the build's Recast objects, each freed when the tile's build leaves its scope,
// whatever step it fails at.
struct HEIGHTFIELD {
    rcHeightfield* p = rcAllocHeightfield();
    ~HEIGHTFIELD() { rcFreeHeightField(p); }
};
struct COMPACT {
    rcCompactHeightfield* p = rcAllocCompactHeightfield();
    ~COMPACT() { rcFreeCompactHeightfield(p); }
};
struct CONTOURS {
    rcContourSet* p = rcAllocContourSet();
    ~CONTOURS() { rcFreeContourSet(p); }
};
struct POLYMESH {
    rcPolyMesh* p = rcAllocPolyMesh();
    ~POLYMESH() { rcFreePolyMesh(p); }
};
struct DETAILMESH {
    rcPolyMeshDetail* p = rcAllocPolyMeshDetail();
    ~DETAILMESH() { rcFreePolyMeshDetail(p); }
};

// Whether the segment crosses the triangle (both sides of its plane, inside its edges).
// Moller-Trumbore with the segment's parameter t kept within [0, 1]; a segment in the
// triangle's plane (det near 0) never counts as a hit.
bool SegmentHitsTriangle(const VECTOR3& a, const VECTOR3& b, const float* v0, const float* v1, const float* v2)
{
    const VECTOR3 p0(v0[0], v0[1], v0[2]), p1(v1[0], v1[1], v1[2]), p2(v2[0], v2[1], v2[2]);
    const VECTOR3 e1 = p1 - p0, e2 = p2 - p0, d = b - a;
    const VECTOR3 pv = VECTOR3::Cross(d, e2);
    const float det = VECTOR3::Dot(e1, pv);
    if (std::fabs(det) < 1e-12f)
        return false;
    const float inv = 1.0f / det;
    const VECTOR3 tv = a - p0;
    const float u = VECTOR3::Dot(tv, pv) * inv;
    if (u < 0.0f || u > 1.0f)
        return false;
    const VECTOR3 qv = VECTOR3::Cross(tv, e1);
    const float v = VECTOR3::Dot(d, qv) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float t = VECTOR3::Dot(e2, qv) * inv;
    return t >= 0.0f && t <= 1.0f;
}

// The build values as Recast's config; bounds are filled per tile by BuildTile.
rcConfig RecastConfig(const NAVBUILDCONFIG& b)
{
    rcConfig cfg{};
    cfg.cs = b.cellSize;
    cfg.ch = b.cellHeight;
    cfg.walkableSlopeAngle = b.walkableSlopeAngle;
    cfg.walkableHeight = b.walkableHeight;
    cfg.walkableClimb = b.walkableClimb;
    cfg.walkableRadius = b.walkableRadius;
    cfg.maxEdgeLen = b.maxEdgeLen;
    cfg.maxSimplificationError = b.maxSimplificationError;
    cfg.minRegionArea = b.minRegionArea;
    cfg.mergeRegionArea = b.mergeRegionArea;
    cfg.maxVertsPerPoly = b.maxVertsPerPoly;
    cfg.detailSampleDist = b.detailSampleDist;
    cfg.detailSampleMaxError = b.detailSampleMaxError;
    cfg.tileSize = b.tileSize;
    cfg.borderSize = b.borderSize;
    cfg.width = b.width;
    cfg.height = b.height;
    return cfg;
}

// The eight corners of a box as 24 floats, x y z each, in the order kBoxTriangles indexes.
void BoxCorners(OOBOX3& box, float out[24])
{
    const VECTOR3* c = box.GetCorners();
    for (int i = 0; i < 8; ++i) {
        out[i * 3 + 0] = c[i].x;
        out[i * 3 + 1] = c[i].y;
        out[i * 3 + 2] = c[i].z;
    }
}

} // namespace

// ---- Class, attributes and actor type

CMDINFO NAVMESH::s_commands[] = {CMDINFO{}};

#define VSK_NAVMESH_ATT(Name, Code) VSK_ATT(NAVMESH, #Name, Code, Get##Name, Set##Name)
ATTINFO NAVMESH::s_attributes[] = {
    VSK_NAVMESH_ATT(Config, ATT_STRING),
    VSK_NAVMESH_ATT(Revision, ATT_INT),
    VSK_NAVMESH_ATT(ConfigRevision, ATT_INT),
    ATTINFO{},
};
#undef VSK_NAVMESH_ATT

namespace {

// The navigation mesh is an actor kind of its own under the actor class.
RUNNERCLASS g_navMeshRunner{"NAVMESH", "Navigation Mesh", &runner::ACTOR, NAVMESH::s_commands, NAVMESH::s_attributes};

void RegisterNavMeshClass() { RegisterRunner(g_navMeshRunner); }

void RegisterNavMeshActorType()
{
    g_ActorTypes.Register(g_navMeshRunner, [] { return static_cast<ACTOR*>(new NAVMESH()); }, true,
                          &NAVMESH::s_actorTypeIndex);
}

// Template values read by attribute name, so that this layer needs no game header.
// number reads int attributes as floats, so both kinds fill either field; a missing
// attribute keeps the default.
void ReadConfig(CMDBASE* master, NAVCONFIG& c)
{
    auto number = [master](const char* name, float& out) {
        if (const ATTINFO* row = master->FindAttribute(name, -1)) {
            SRESULT r;
            master->GetAttribute(r, *row, 0);
            out = row->type == ATT_INT ? float(r.GetInt()) : r.GetFloat(out);
        }
    };
    auto integer = [&number](const char* name, int32_t& out) {
        float v = float(out);
        number(name, v);
        out = int32_t(v);
    };
    number("TacticalDBMaxRange", c.tacticalDBMaxRange);
    number("TacticsAttackHeight", c.tacticsAttackHeight);
    number("TacticsCoverHeight", c.tacticsCoverHeight);
    integer("TileSize", c.tileSize);
    integer("MaxPolysPerTile", c.maxPolysPerTile);
    number("AgentHeight", c.agentHeight);
    number("AgentRadius", c.agentRadius);
    number("AgentMaxSlope", c.agentMaxSlope);
    number("AgentMaxClimb", c.agentMaxClimb);
    number("CellSize", c.cellSize);
    number("CellHeight", c.cellHeight);
    number("EdgeMaxLen", c.edgeMaxLen);
    number("EdgeMaxError", c.edgeMaxError);
    integer("MaxVertsPerPoly", c.maxVertsPerPoly);
    number("RegionMinSize", c.regionMinSize);
    number("RegionMergeSize", c.regionMergeSize);
    number("DetailSampleDist", c.detailSampleDist);
    number("DetailSampleMaxError", c.detailSampleMaxError);
}

} // namespace

void InstallNavMeshRegistration()
{
    ClassRegistrationCallbacks.Append(&RegisterNavMeshClass);
    ActorTypeCallbacks.Append(&RegisterNavMeshActorType);
}

RUNNERCLASS& NavMeshRunnerClass() { return g_navMeshRunner; }

int32_t NAVMESH::GetTypeId() const { return g_navMeshRunner.id; }
int32_t NAVMESH::GetParentTypeId() const { return RunnerParentId(g_navMeshRunner.id); }
const char* NAVMESH::GetTypeName() const { return RunnerTypeName(g_navMeshRunner.id); }

bool NAVMESH::CopyFrom(CMDBASE* source)
{
    if (!ACTOR::CopyFrom(source))
        return false;
    if (auto* from = dynamic_cast<NAVMESH*>(source)) {
        SetConfig(from->m_configName);
        SetRevision(from->m_revision);
        SetConfigRevision(from->m_configRevision);
    }
    return true;
}

void NAVMESH::OnCreate()
{
    // The tiles are in world space, so the mesh itself stays at the origin.
    ACTOR::OnCreate();
    SetActivation(1);
    SetPos(VECTOR3());
    SetAng(QUATERNION());
    SetScale(VECTOR3(1, 1, 1));
    LookUpConfig();
    actorFlags |= kActorNavMesh;
}

void NAVMESH::SetConfig(const LITESTRING& name)
{
    m_configName = name;
    LookUpConfig();
}

// The configuration template by name from the "NAVM" manager; the defaults when it is missing.
void NAVMESH::LookUpConfig()
{
    m_configTemplate = nullptr;
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("NAVM") : nullptr;
    UseConfigTemplate(manager && m_configName.CStr() ? manager->FindMaster(m_configName.CStr()) : nullptr);
}

void NAVMESH::UseConfigTemplate(CMDBASE* master)
{
    m_configTemplate = master;
    m_config = NAVCONFIG();
    if (master)
        ReadConfig(master, m_config);
    m_build = MakeBuildConfig(m_config);
}

// Prisms are kept in a bounded table so their handles stay valid while the level changes them.
// A second mesh in one level is logged; the newer one becomes the current.
NAVMESH::NAVMESH() : m_prisms(std::make_unique<SAFETABLE<NAVPRISM, -1, kMaxPrisms>>("struct NAVMESH::Prism"))
{
    actorTypeName = "NAVMESH";
    m_configName.Assign("default");
    if (Current())
        ERRORLOG::LogError("%s> There should only be one navmesh per level!", "NAVMESH::NAVMESH");
    s_current.store(this, std::memory_order_release);
    NAVOBSTACLESINK::s_instance = this;
    m_build = MakeBuildConfig(m_config);
}

NAVMESH::~NAVMESH()
{
    // The worker may still read this mesh: wait for it to hand the build back.
    while (Busy())
        std::this_thread::yield();
    g_TacticalDB.Clear();
    for (NAVTILEDATA& t : m_builtTiles)
        dtFree(t.data);
    FreeDetour();
    NAVMESH* self = this;
    s_current.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    if (NAVOBSTACLESINK::s_instance == this)
        NAVOBSTACLESINK::s_instance = nullptr;
}

// The query reads the mesh, so it goes first.
void NAVMESH::FreeDetour()
{
    dtFreeNavMeshQuery(m_query);
    m_query = nullptr;
    dtFreeNavMesh(m_detourMesh);
    m_detourMesh = nullptr;
}

void NAVMESH::AddStaticBox(const OOBOX3& box, uint32_t group, bool walkable)
{
    if (!(group & NAVGROUP_SOLID) && (group & (NAVGROUP_BLOCKING | NAVGROUP_RESTRICTS))) {
        OOBOX3 copy = box;
        float corners[24];
        BoxCorners(copy, corners);
        const uint8_t area = (group & NAVGROUP_BLOCKING) ? NAVAREA_BLOCKED : NAVAREA_RESTRICTED;
        const NAVPRISM prism = MakePrism(corners, 8, m_config.agentHeight, area);
        PushPrism(prism);
    }
    if (group & (NAVGROUP_SOLID | NAVGROUP_BLOCKING))
        m_staticBoxes.push_back({box, group, walkable});
}

// Refused whole, so the build never reads past the vertices.
bool NAVMESH::AddStaticCollisionMesh(NAVSTATICMESH mesh)
{
    const size_t vertCount = mesh.verts.size() / 3;
    bool valid = mesh.verts.size() % 3 == 0 && mesh.indices.size() % 3 == 0;
    for (uint16_t i : mesh.indices)
        valid = valid && i < vertCount;
    if (!valid) {
        ERRORLOG::LogError("%s> Collision mesh refused: %zu vertices, %zu indices, an index out of range or a part triangle",
                           "NAVMESH::AddStaticCollisionMesh", vertCount, mesh.indices.size());
        return false;
    }
    m_staticMeshes.push_back(std::move(mesh));
    return true;
}

std::vector<NAVPRISM> NAVMESH::Prisms() const
{
    std::vector<NAVPRISM> out;
    for (SAFEID id = m_prisms->FirstId(); id.index >= 0; id = m_prisms->NextId(id))
        out.push_back(*m_prisms->Find(id));
    return out;
}

void NAVMESH::ApplyConfig() { m_build = MakeBuildConfig(m_config); }

// Joins the static meshes and the solid boxes into one triangle soup for the build: the
// vertices and triangles are counted first so nothing reallocates, walkable parts have their
// gentle slopes marked, then the bounds are taken and the triangles are split into the chunky
// mesh that lets each tile find its own.
void NAVMESH::GatherStaticGeometry()
{
    m_inputVerts.clear();
    m_chunky = NAVCHUNKYMESH();
    QUIETCONTEXT ctx;

    size_t vertCount = 0, triCount = 0;
    for (const NAVSTATICMESH& m : m_staticMeshes) {
        vertCount += m.verts.size() / 3;
        triCount += m.indices.size() / 3;
    }
    for (const STATICBOX& b : m_staticBoxes)
        if (b.group & NAVGROUP_SOLID) {
            vertCount += 8;
            triCount += kBoxTriangleCount;
        }
    m_inputVerts.reserve(vertCount * 3);
    std::vector<int32_t> tris;
    tris.reserve(triCount * 3);
    std::vector<uint8_t> areas(triCount, 0);

    auto mark = [&](size_t firstTri) {
        const int n = int(tris.size() / 3 - firstTri);
        rcMarkWalkableTriangles(&ctx, m_build.walkableSlopeAngle, m_inputVerts.data(), int(m_inputVerts.size() / 3),
                                &tris[firstTri * 3], n, &areas[firstTri]);
    };
    for (const NAVSTATICMESH& m : m_staticMeshes) {
        const int32_t base = int32_t(m_inputVerts.size() / 3);
        const size_t firstTri = tris.size() / 3;
        m_inputVerts.insert(m_inputVerts.end(), m.verts.begin(), m.verts.end());
        for (uint16_t i : m.indices)
            tris.push_back(base + int32_t(i));
        if (m.walkable)
            mark(firstTri);
    }
    for (STATICBOX& b : m_staticBoxes) {
        if (!(b.group & NAVGROUP_SOLID))
            continue;
        const int32_t base = int32_t(m_inputVerts.size() / 3);
        const size_t firstTri = tris.size() / 3;
        float corners[24];
        BoxCorners(b.box, corners);
        m_inputVerts.insert(m_inputVerts.end(), corners, corners + 24);
        for (int32_t i : kBoxTriangles)
            tris.push_back(base + i);
        if (b.walkable)
            mark(firstTri);
    }

    m_boundsMin = m_boundsMax = VECTOR3();
    for (size_t i = 0; i < m_inputVerts.size(); i += 3) {
        const VECTOR3 v(m_inputVerts[i], m_inputVerts[i + 1], m_inputVerts[i + 2]);
        if (i == 0) {
            m_boundsMin = m_boundsMax = v;
            continue;
        }
        m_boundsMin = VECTOR3(std::min(m_boundsMin.x, v.x), std::min(m_boundsMin.y, v.y), std::min(m_boundsMin.z, v.z));
        m_boundsMax = VECTOR3(std::max(m_boundsMax.x, v.x), std::max(m_boundsMax.y, v.y), std::max(m_boundsMax.z, v.z));
    }
    m_chunky.Build(m_inputVerts.data(), tris.data(), areas.data(), int(tris.size() / 3));
}

// Makes the Detour mesh and its query for the gathered bounds: a grid of square tiles of
// tileSize cells, each allowed maxPolysPerTile polygons. The tactical grid and the prism grid
// are sized to the same bounds. On any failure the mesh is freed and false returned.
bool NAVMESH::InitNavMesh()
{
    FreeDetour();
    m_detourMesh = dtAllocNavMesh();
    if (!m_detourMesh) {
        ERRORLOG::LogError("%s> Could not allocate navmesh", "NAVMESH::InitNavMesh");
        return false;
    }
    m_query = dtAllocNavMeshQuery();
    if (!m_query) {
        ERRORLOG::LogError("%s> Could not allocate navigation query", "NAVMESH::InitNavMesh");
        FreeDetour();
        return false;
    }
    m_tileWidth = float(m_config.tileSize) * m_config.cellSize;
    m_maxTileX = int32_t(std::floor((m_boundsMax.x - m_boundsMin.x) / m_tileWidth));
    m_maxTileZ = int32_t(std::floor((m_boundsMax.z - m_boundsMin.z) / m_tileWidth));

    dtNavMeshParams params{};
    params.orig[0] = m_boundsMin.x;
    params.orig[1] = m_boundsMin.y;
    params.orig[2] = m_boundsMin.z;
    params.tileWidth = m_tileWidth;
    params.tileHeight = m_tileWidth;
    params.maxTiles = (m_maxTileX + 1) * (m_maxTileZ + 1);
    params.maxPolys = m_config.maxPolysPerTile;
    if (dtStatusFailed(m_detourMesh->init(&params))) {
        ERRORLOG::LogError("%s> Could not init navmesh", "NAVMESH::InitNavMesh");
        FreeDetour();
        return false;
    }
    // Cells of a third of the tactical range; a level narrower than that still gets one.
    const float cell = m_config.tacticalDBMaxRange / 3.0f;
    g_TacticalDB.Init(int32_t(std::floor(m_boundsMax.z - m_boundsMin.z) / cell),
                      int32_t(std::floor(m_boundsMax.x - m_boundsMin.x) / cell), m_boundsMin.x, m_boundsMin.z,
                      m_boundsMax.x, m_boundsMax.z);
    m_prismGrid = std::make_unique<NAVPRISMGRID>(m_tileWidth);
    for (SAFEID id = m_prisms->FirstId(); id.index >= 0; id = m_prisms->NextId(id))
        m_prismGrid->Add(*m_prisms->Find(id), id.index);
    if (dtStatusFailed(m_query->init(m_detourMesh, kQueryNodes))) {
        ERRORLOG::LogError("%s> Could not init navigation query", "NAVMESH::InitNavMesh");
        FreeDetour();
        return false;
    }
    return true;
}

bool NAVMESH::AddTile(NAVTILEDATA tile)
{
    if (!tile.data)
        return false;
    if (!m_detourMesh || dtStatusFailed(m_detourMesh->addTile(tile.data, tile.size, DT_TILE_FREE_DATA, 0, nullptr))) {
        dtFree(tile.data);
        return false;
    }
    return true;
}

NAVTILEDATA NAVMESH::BuildTile(int32_t x, int32_t z)
{
    // Steps:
    //   1. bounds and heightfield; level triangles of the chunks under the tile; solid obstacles;
    //   2. filters; compact heightfield; prisms; erosion;
    //   3. regions, contours, polygons (refused past the tile's polygon limit), detail;
    //   4. Detour data.
    m_tileBuilds.fetch_add(1, std::memory_order_relaxed);
    QUIETCONTEXT ctx;
    rcConfig cfg = RecastConfig(m_build);

    // The tile's box over the whole height of the level, padded by the border on x and z so the
    // tile's edges match their neighbours'.
    const float tileMin[3] = {m_boundsMin.x + float(x) * m_tileWidth, m_boundsMin.y, m_boundsMin.z + float(z) * m_tileWidth};
    const float tileMax[3] = {m_boundsMin.x + float(x + 1) * m_tileWidth, m_boundsMax.y,
                              m_boundsMin.z + float(z + 1) * m_tileWidth};
    const float pad = float(cfg.borderSize) * cfg.cs;
    rcVcopy(cfg.bmin, tileMin);
    rcVcopy(cfg.bmax, tileMax);
    cfg.bmin[0] -= pad;
    cfg.bmin[2] -= pad;
    cfg.bmax[0] += pad;
    cfg.bmax[2] += pad;

    HEIGHTFIELD solid;
    if (!solid.p || !rcCreateHeightfield(&ctx, *solid.p, cfg.width, cfg.height, cfg.bmin, cfg.bmax, cfg.cs, cfg.ch))
        return {};
    const float rmin[2] = {cfg.bmin[0], cfg.bmin[2]};
    const float rmax[2] = {cfg.bmax[0], cfg.bmax[2]};
    // At most 256 chunks under one tile; a tile over no geometry has no polygons to build.
    int32_t ids[256];
    const int chunkCount = m_chunky.OverlappingChunks(rmin, rmax, ids, 256);
    if (chunkCount == 0)
        return {};
    const int vertCount = int(m_inputVerts.size() / 3);
    for (int i = 0; i < chunkCount; ++i) {
        const NAVCHUNKYMESH::NODE& node = m_chunky.Nodes()[size_t(ids[i])];
        if (!rcRasterizeTriangles(&ctx, m_inputVerts.data(), vertCount, m_chunky.Triangles() + node.index * 3,
                                  m_chunky.Areas() + node.index, node.count, *solid.p, 1))
            return {};
    }
    if (!RasterizeObstacles(&ctx, solid.p))
        return {};

    // Recast's filters: a low step onto an obstacle stays walkable, ledges and spans too low for
    // the agent are not.
    rcFilterLowHangingWalkableObstacles(&ctx, cfg.walkableClimb, *solid.p);
    rcFilterLedgeSpans(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p);
    rcFilterWalkableLowHeightSpans(&ctx, cfg.walkableHeight, *solid.p);

    COMPACT chf;
    if (!chf.p || !rcBuildCompactHeightfield(&ctx, cfg.walkableHeight, cfg.walkableClimb, *solid.p, *chf.p))
        return {};
    StampPrisms(&ctx, chf.p, tileMin, tileMax);
    if (!ErodeWalkableArea(cfg.walkableRadius, *chf.p))
        return {};
    if (!rcBuildRegionsMonotone(&ctx, *chf.p, cfg.borderSize, cfg.minRegionArea, cfg.mergeRegionArea))
        return {};
    CONTOURS cset;
    if (!cset.p || !rcBuildContours(&ctx, *chf.p, cfg.maxSimplificationError, cfg.maxEdgeLen, *cset.p,
                                    RC_CONTOUR_TESS_WALL_EDGES))
        return {};
    POLYMESH pmesh;
    if (!pmesh.p || !rcBuildPolyMesh(&ctx, *cset.p, cfg.maxVertsPerPoly, *pmesh.p))
        return {};
    if (pmesh.p->npolys > m_config.maxPolysPerTile) {
        ERRORLOG::LogError("%s> A tile could not be generated because it has %d polys (more than MaxPolysPerTile), "
                           "increase and try again",
                           "NAVMESH::BuildTile", pmesh.p->npolys);
        return {};
    }
    DETAILMESH dmesh;
    if (!dmesh.p ||
        !rcBuildPolyMeshDetail(&ctx, *pmesh.p, *chf.p, cfg.detailSampleDist, cfg.detailSampleMaxError, *dmesh.p))
        return {};
    return MakeTileData(&ctx, pmesh.p, dmesh.p, x, z, tileMin, tileMax);
}

bool NAVMESH::RasterizeObstacles(void* context, void* heightfield)
{
    rcContext* ctx = static_cast<rcContext*>(context);
    rcHeightfield& solid = *static_cast<rcHeightfield*>(heightfield);
    static const int32_t* const kCapsuleTris = CapsuleTemplateTriangles();
    for (const auto& [key, record] : m_obstacles) {
        for (size_t i = 0; i < record.boxes.size() && i < record.corners.size(); ++i) {
            if (!(uint32_t(record.boxes[i].group) & NAVGROUP_SOLID))
                continue;
            const float* corners = record.corners[i].data();
            unsigned char areas[kBoxTriangleCount] = {};
            if (record.floor)
                rcMarkWalkableTriangles(ctx, m_build.walkableSlopeAngle, corners, 8, kBoxTriangles, kBoxTriangleCount,
                                        areas);
            if (!rcRasterizeTriangles(ctx, corners, 8, kBoxTriangles, areas, kBoxTriangleCount, solid, 1))
                return false;
        }
        for (const NAVOBSTACLECAPSULE& c : record.capsules) {
            if (!(uint32_t(c.group) & NAVGROUP_SOLID))
                continue;
            float verts[kCapsuleVertexCount * 3];
            PlaceCapsuleMesh(c.capsule, verts);
            unsigned char areas[kCapsuleTriangleCount] = {};
            if (record.floor)
                rcMarkWalkableTriangles(ctx, m_build.walkableSlopeAngle, verts, kCapsuleVertexCount, kCapsuleTris,
                                        kCapsuleTriangleCount, areas);
            if (!rcRasterizeTriangles(ctx, verts, kCapsuleVertexCount, kCapsuleTris, areas, kCapsuleTriangleCount,
                                      solid, 1))
                return false;
        }
    }
    return true;
}

void NAVMESH::StampPrisms(void* context, void* compact, const float tileMin[3], const float tileMax[3])
{
    // The grid gives the candidates (at most the whole table of 2048); their bounds decide.
    std::vector<int16_t> slots;
    if (m_prismGrid)
        m_prismGrid->Query(tileMin[0], tileMin[2], tileMax[0], tileMax[2], slots);
    std::vector<const NAVPRISM*> touching;
    for (int16_t slot : slots) {
        const NAVPRISM* p = m_prisms->Find(m_prismIds[size_t(slot)]);
        if (!p || p->count == 0)
            continue;
        float lo[2] = {p->points[0], p->points[2]}, hi[2] = {p->points[0], p->points[2]};
        for (int i = 1; i < p->count; ++i) {
            lo[0] = std::min(lo[0], p->points[i * 3]);
            hi[0] = std::max(hi[0], p->points[i * 3]);
            lo[1] = std::min(lo[1], p->points[i * 3 + 2]);
            hi[1] = std::max(hi[1], p->points[i * 3 + 2]);
        }
        if (lo[0] <= tileMax[0] && hi[0] >= tileMin[0] && lo[1] <= tileMax[2] && hi[1] >= tileMin[2])
            touching.push_back(p);
    }
    // Blocked before restricted, so restricted wins where they overlap.
    std::stable_sort(touching.begin(), touching.end(),
                     [](const NAVPRISM* l, const NAVPRISM* r) { return l->area < r->area; });
    for (const NAVPRISM* p : touching)
        rcMarkConvexPolyArea(static_cast<rcContext*>(context), p->points, p->count, p->lowerHeight, p->upperHeight,
                             p->area, *static_cast<rcCompactHeightfield*>(compact));
}

// Turns a tile's polygons into Detour data: Recast's walkable area becomes ground, and each
// area gets the flags the query filters test (blocked polygons can be excluded, restricted
// ones are walkable yet can be avoided). Null data when the polygons are too many vertices.
NAVTILEDATA NAVMESH::MakeTileData(void* /*context*/, void* polyMesh, void* detailMesh, int32_t x, int32_t z,
                                  const float tileMin[3], const float tileMax[3])
{
    rcPolyMesh& pmesh = *static_cast<rcPolyMesh*>(polyMesh);
    rcPolyMeshDetail& dmesh = *static_cast<rcPolyMeshDetail*>(detailMesh);
    if (m_build.maxVertsPerPoly != DT_VERTS_PER_POLYGON)
        return {};
    // Contours already come without the border, so the vertices are tile-local as they are.
    if (pmesh.nverts > 0xFFFE)
        return {};
    for (int i = 0; i < pmesh.npolys; ++i) {
        if (pmesh.areas[i] == RC_WALKABLE_AREA)
            pmesh.areas[i] = NAVAREA_GROUND;
        switch (pmesh.areas[i]) {
        case NAVAREA_GROUND: pmesh.flags[i] = NAVFLAG_WALK; break;
        case NAVAREA_BLOCKED: pmesh.flags[i] = NAVFLAG_BLOCKED; break;
        case NAVAREA_RESTRICTED: pmesh.flags[i] = NAVFLAG_WALK | NAVFLAG_RESTRICTED; break;
        default: break;
        }
    }
    dtNavMeshCreateParams params{};
    params.verts = pmesh.verts;
    params.vertCount = pmesh.nverts;
    params.polys = pmesh.polys;
    params.polyAreas = pmesh.areas;
    params.polyFlags = pmesh.flags;
    params.polyCount = pmesh.npolys;
    params.nvp = pmesh.nvp;
    params.detailMeshes = dmesh.meshes;
    params.detailVerts = dmesh.verts;
    params.detailVertsCount = dmesh.nverts;
    params.detailTris = dmesh.tris;
    params.detailTriCount = dmesh.ntris;
    params.userId = 0;
    params.tileX = x;
    params.tileY = z;
    params.tileLayer = 0;
    rcVcopy(params.bmin, tileMin);
    rcVcopy(params.bmax, tileMax);
    params.walkableHeight = m_config.agentHeight;
    params.walkableRadius = m_config.agentRadius;
    params.walkableClimb = m_config.agentMaxClimb;
    params.cs = m_build.cellSize;
    params.ch = m_build.cellHeight;
    params.buildBvTree = true;
    NAVTILEDATA tile;
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return {};
    tile.data = data;
    tile.size = size;
    return tile;
}

// ---- Queries

// For the callers that want a filter by pointer.
dtQueryFilter* NAVMESH::GetQueryFilter(bool avoidBlocked, bool avoidRestricted)
{
    static dtQueryFilter* s_filter = [] {
        static dtQueryFilter filter;
        for (int i = 0; i < DT_MAX_AREAS; ++i)
            filter.setAreaCost(i, 1.0f);
        filter.setIncludeFlags(0xFFFF);
        return &filter;
    }();
    s_filter->setExcludeFlags(uint16_t((avoidBlocked ? NAVFLAG_BLOCKED : 0) | (avoidRestricted ? NAVFLAG_RESTRICTED : 0)));
    return s_filter;
}

namespace {
dtQueryFilter MakeFilter(uint16_t exclude)
{
    dtQueryFilter f;
    f.setIncludeFlags(0xFFFF);
    f.setExcludeFlags(exclude);
    return f;
}
} // namespace

// Generous upward, for a point above a floor.
NAVPOLYREF NAVMESH::FindNearestPoly(const VECTOR3& pos, bool allowBlocked, VECTOR3* nearest) const
{
    if (!m_query)
        return 0;
    const dtQueryFilter filter = MakeFilter(allowBlocked ? 0 : NAVFLAG_BLOCKED);
    const float p[3] = {pos.x, pos.y, pos.z};
    const float ext[3] = {1.0f, 10.0f, 1.0f};
    dtPolyRef ref = 0;
    float n[3] = {};
    if (dtStatusFailed(m_query->findNearestPoly(p, ext, &filter, &ref, n)))
        return 0;
    if (nearest)
        *nearest = VECTOR3(n[0], n[1], n[2]);
    return ref;
}

// A random point on the mesh within radius of the centre: a polygon drawn evenly among those
// the circle touches, then a point in it. False when the centre is off the mesh.
bool NAVMESH::FindRandomPointAround(const VECTOR3& centre, float radius, const VECTOR3& halfExtents, VECTOR3* out)
{
    if (!m_query)
        return false;
    const dtQueryFilter filter = MakeFilter(NAVFLAG_BLOCKED);
    const float c[3] = {centre.x, centre.y, centre.z};
    const float ext[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    dtPolyRef start = 0;
    if (dtStatusFailed(m_query->findNearestPoly(c, ext, &filter, &start, nullptr)) || !start)
        return false;
    int n = 0;
    if (dtStatusFailed(m_query->findPolysAroundCircle(start, c, radius, &filter, m_queryPolys, nullptr, nullptr, &n,
                                                       kMaxQueryPolys)) ||
        n <= 0) {
        m_queryPolys[0] = start;
        n = 1;
    }
    const int pick = n >= 2 ? int(float(Random15()) * (1.0f / 32768.0f) * float(n)) : 0;
    *out = RandomPointInPoly(m_queryPolys[pick]);
    return true;
}

// A point drawn in one triangle of the polygon's detail mesh (chosen evenly, not by area), by
// barycentric weights.
VECTOR3 NAVMESH::RandomPointInPoly(NAVPOLYREF ref) const
{
    const dtMeshTile* tile = nullptr;
    const dtPoly* poly = nullptr;
    if (!m_detourMesh || dtStatusFailed(m_detourMesh->getTileAndPolyByRef(ref, &tile, &poly)))
        return VECTOR3();
    const unsigned int index = unsigned(poly - tile->polys);
    const dtPolyDetail& detail = tile->detailMeshes[index];
    const int t = detail.triCount >= 2 ? int(float(Random15()) * (1.0f / 32768.0f) * float(detail.triCount)) : 0;
    const unsigned char* tri = &tile->detailTris[(detail.triBase + unsigned(t)) * 4];
    const float* v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = tri[k] < poly->vertCount ? &tile->verts[poly->verts[tri[k]] * 3]
                                        : &tile->detailVerts[(detail.vertBase + (tri[k] - poly->vertCount)) * 3];
    const float s = float(Random15()) / 32767.0f;
    const float u = float(Random15()) / 32767.0f * (1.0f - s);
    const float w = 1.0f - s - u;
    return VECTOR3(v[0][0] * s + v[1][0] * u + v[2][0] * w, v[0][1] * s + v[1][1] * u + v[2][1] * w,
                   v[0][2] * s + v[1][2] * u + v[2][2] * w);
}

bool NAVMESH::GetHeightAt(const VECTOR3& pos, const VECTOR3& halfExtents, float* height) const
{
    *height = -FLT_MAX;
    if (!m_query)
        return false;
    const dtQueryFilter filter = MakeFilter(NAVFLAG_BLOCKED);
    const float p[3] = {pos.x, pos.y, pos.z};
    const float ext[3] = {halfExtents.x, halfExtents.y, halfExtents.z};
    dtPolyRef polys[kMaxQueryPolys];
    int n = 0;
    if (dtStatusFailed(m_query->queryPolygons(p, ext, &filter, polys, &n, kMaxQueryPolys)))
        return false;
    bool found = false;
    for (int i = 0; i < n; ++i) {
        float h = 0.0f;
        if (dtStatusSucceed(m_query->getPolyHeight(polys[i], p, &h)) && (!found || h > *height)) {
            *height = h;
            found = true;
        }
    }
    return found;
}

bool NAVMESH::IsSegmentBlocked(const VECTOR3& a, const VECTOR3& b)
{
    for (const NAVSTATICMESH& m : m_staticMeshes) {
        if (m.group & NAVGROUP_NOSIGHT)
            continue;
        for (size_t i = 0; i + 2 < m.indices.size(); i += 3)
            if (SegmentHitsTriangle(a, b, &m.verts[m.indices[i] * 3u], &m.verts[m.indices[i + 1] * 3u],
                                    &m.verts[m.indices[i + 2] * 3u]))
                return true;
    }
    SEGMENT3 segment(a, b);
    COLLISIONRESULT result;
    for (STATICBOX& s : m_staticBoxes)
        if (!(s.group & NAVGROUP_NOSIGHT) && COLLISIONTESTS::CheckOOBox3Segment3(&s.box, &segment, &result))
            return true;
    for (auto& [key, record] : m_obstacles) {
        for (NAVOBSTACLEBOX& o : record.boxes)
            if (!(uint32_t(o.group) & NAVGROUP_NOSIGHT) && COLLISIONTESTS::CheckOOBox3Segment3(&o.box, &segment, &result))
                return true;
        for (const NAVOBSTACLECAPSULE& c : record.capsules)
            if (!(uint32_t(c.group) & NAVGROUP_NOSIGHT) &&
                SqDistSegmentSegment(segment, c.capsule.axis) <= c.capsule.radius * c.capsule.radius)
                return true;
    }
    return false;
}

// Clear and blocked tests at the configured heights above the two ground points.
bool NAVMESH::IsClearAtAttackHeight(const VECTOR3& from, const VECTOR3& to)
{
    const float h = m_config.tacticsAttackHeight;
    return !IsSegmentBlocked(VECTOR3(from.x, from.y + h, from.z), VECTOR3(to.x, to.y + h, to.z));
}

bool NAVMESH::IsBlockedAtCoverHeight(const VECTOR3& from, const VECTOR3& to)
{
    const float h = m_config.tacticsCoverHeight;
    return IsSegmentBlocked(VECTOR3(from.x, from.y + h, from.z), VECTOR3(to.x, to.y + h, to.z));
}

} // namespace vossik
