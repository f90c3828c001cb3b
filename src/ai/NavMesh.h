#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "ai/ChunkyMesh.h"
#include "ai/NavConfig.h"
#include "ai/NavShapes.h"
#include "Scene/Actor.h"
#include "collision/NavObstacleSink.h"
#include "core/AttInfo.h"
#include "core/LiteString.h"
#include "core/SafeTable.h"
#include "math/OOBox3.h"
#include "math/Vector.h"

class dtNavMesh;
class dtNavMeshQuery;
class dtQueryFilter;

namespace vossik {

using NAVPOLYREF = unsigned int; // Detour's polygon reference (32-bit build)

// Navigation areas and the polygon flags each one gets.
enum NAVAREA : uint8_t {
    NAVAREA_GROUND = 1,
    NAVAREA_BLOCKED = 2,    // under a blocking obstacle, grown by the agent radius
    NAVAREA_RESTRICTED = 3, // under any other obstacle
};
enum NAVFLAG : uint16_t {
    NAVFLAG_WALK = 1,
    NAVFLAG_BLOCKED = 2,
    NAVFLAG_RESTRICTED = 4,
};

// Collider group bits the navigation mesh reads.
enum NAVGROUP : uint32_t {
    NAVGROUP_SOLID = 0x40,        // rasterised into the tiles as geometry
    NAVGROUP_BLOCKING = 0x80,     // a prism of it marks the blocked area, else the restricted one
    NAVGROUP_NOSIGHT = 0x4000,    // ignored by the sight tests
    NAVGROUP_RESTRICTS = 0x10000, // a non-solid static box with it becomes a prism
};

// A static collision mesh already placed in world space.
struct NAVSTATICMESH {
    std::vector<float> verts;      // x y z per vertex
    std::vector<uint16_t> indices; // three per triangle
    uint32_t group = 0;
    bool walkable = false;
};

// One tile's Detour data: owned until handed to the mesh.
struct NAVTILEDATA {
    unsigned char* data = nullptr;
    int32_t size = 0;
};

// The navigation mesh's mark among the actor flags, set when it is created.
inline constexpr uint32_t kActorNavMesh = 0x2;

// The level's navigation mesh, an actor: a tiled Detour mesh built from the level's static
// colliders, its query object, and the obstacles actors register. There is one per level;
// while it exists it is the current navigation mesh and the program's obstacle sink. Its
// configuration comes from the "NAVM" template named by Config, read by attribute name.
// Main thread only.
class NAVMESH : public ACTOR, public NAVOBSTACLESINK {
public:
    VSK_ACTOR_TYPE(ACTOR)

    static constexpr int kMaxPrisms = 2048;
    static constexpr int kQueryNodes = 2048;
    static constexpr int kMaxQueryPolys = 256;

    NAVMESH();
    ~NAVMESH() override;
    NAVMESH(const NAVMESH&) = delete;
    NAVMESH& operator=(const NAVMESH&) = delete;

    // The current navigation mesh; null when the level has none.
    static NAVMESH* Current() { return s_current; }

    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;
    // The actor's copy, then Config (looked up again), Revision and ConfigRevision.
    bool CopyFrom(CMDBASE* source) override;
    // Activates, stands at the origin unrotated at unit scale, looks the template up, marks
    // itself with kActorNavMesh.
    void OnCreate() override;

    // Attributes. Setting Config looks the template up at once; none found keeps the defaults.
    virtual void SetConfig(const LITESTRING& name);
    virtual void SetRevision(int32_t v) { m_revision = v; }
    virtual void SetConfigRevision(int32_t v) { m_configRevision = v; }
    const LITESTRING& GetConfig() const { return m_configName; }
    int32_t GetRevision() const { return m_revision; }
    int32_t GetConfigRevision() const { return m_configRevision; }
    // The template found for Config; null when none exists.
    CMDBASE* ConfigTemplate() const { return m_configTemplate; }
    // Takes the values of a navigation template, read by attribute name; null: the defaults.
    void UseConfigTemplate(CMDBASE* master);

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // ---- Obstacles. Registrations wait in the pending map until the update applies them.
    struct OBSTACLES {
        uintptr_t key = 0; // the registering actor's address, never dereferenced
        std::vector<NAVOBSTACLEBOX> boxes;
        std::vector<NAVOBSTACLECAPSULE> capsules;
        bool floor = false; // the tops of its solid shapes are walkable
    };
    void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor) override;
    // The actor's pending registration; null when it registered none.
    const OBSTACLES* Find(const QUADTREEACTOR* actor) const;

    // ---- Level geometry and build.
    NAVCONFIG& Config() { return m_config; }
    const NAVBUILDCONFIG& BuildConfig() const { return m_build; }
    // A solid box (0x40) is geometry; a non-solid one with 0x80 or 0x10000 becomes a prism.
    void AddStaticBox(const OOBOX3& box, uint32_t group, bool walkable);
    // A mesh with an index past its vertices or a part triangle is reported and refused.
    bool AddStaticCollisionMesh(NAVSTATICMESH mesh);
    // Set-up steps in this order: the build configuration, the level's triangles and chunks
    // (and the bounds), then the tile grid, the Detour mesh and its query. InitNavMesh reports
    // and returns false when Detour refuses.
    void ApplyConfig();
    void GatherStaticGeometry();
    bool InitNavMesh();
    // One tile's Detour data; data null when the tile has no geometry or a step fails.
    NAVTILEDATA BuildTile(int32_t x, int32_t z);
    // Hands the data to the Detour mesh (which then owns it); frees it when refused.
    bool AddTile(NAVTILEDATA tile);

    int32_t MaxTileX() const { return m_maxTileX; }
    int32_t MaxTileZ() const { return m_maxTileZ; }
    const VECTOR3& BoundsMin() const { return m_boundsMin; }
    const VECTOR3& BoundsMax() const { return m_boundsMax; }
    const NAVCHUNKYMESH& Chunks() const { return m_chunky; }
    const std::vector<float>& InputVerts() const { return m_inputVerts; }
    // Prisms in the table's insertion order.
    std::vector<NAVPRISM> Prisms() const;
    dtNavMesh* DetourMesh() const { return m_detourMesh; }
    dtNavMeshQuery* Query() const { return m_query; }

    // ---- Queries (none when no Detour mesh exists).
    // The one shared filter; each call overwrites its exclude flags.
    static dtQueryFilter* GetQueryFilter(bool avoidBlocked, bool avoidRestricted);
    // Nearest polygon within (1, 10, 1); blocked polygons only when allowed. 0 when none.
    NAVPOLYREF FindNearestPoly(const VECTOR3& pos, bool allowBlocked, VECTOR3* nearest = nullptr) const;
    bool FindRandomPointAround(const VECTOR3& centre, float radius, const VECTOR3& halfExtents, VECTOR3* out);
    VECTOR3 RandomPointInPoly(NAVPOLYREF ref) const;
    // The highest polygon height at pos inside the box; false and the lowest float when none.
    bool GetHeightAt(const VECTOR3& pos, const VECTOR3& halfExtents, float* height) const;
    // Whether a static or obstacle shape without 0x4000 crosses the segment.
    bool IsSegmentBlocked(const VECTOR3& a, const VECTOR3& b);
    bool IsClearAtAttackHeight(const VECTOR3& from, const VECTOR3& to);
    bool IsBlockedAtCoverHeight(const VECTOR3& from, const VECTOR3& to);

private:
    struct STATICBOX {
        OOBOX3 box;
        uint32_t group = 0;
        bool walkable = false;
    };

    void FreeDetour();
    void LookUpConfig();
    // Tile steps 5 and 8: the solid obstacles in force, and the prisms over the tile.
    bool RasterizeObstacles(void* ctx, void* heightfield);
    void StampPrisms(void* ctx, void* compact, const float tileMin[3], const float tileMax[3]);
    NAVTILEDATA MakeTileData(void* ctx, void* polyMesh, void* detailMesh, int32_t x, int32_t z,
                             const float tileMin[3], const float tileMax[3]);

    LITESTRING m_configName;
    int32_t m_revision = 0;
    int32_t m_configRevision = 0;
    CMDBASE* m_configTemplate = nullptr; // not owned
    NAVCONFIG m_config;
    NAVBUILDCONFIG m_build;
    std::vector<STATICBOX> m_staticBoxes;
    std::vector<NAVSTATICMESH> m_staticMeshes;
    std::unique_ptr<SAFETABLE<NAVPRISM, -1, kMaxPrisms>> m_prisms;
    std::map<uintptr_t, OBSTACLES> m_obstacles;        // in force
    std::map<uintptr_t, OBSTACLES> m_pendingObstacles; // registered, not yet applied

    std::vector<float> m_inputVerts;
    NAVCHUNKYMESH m_chunky;
    VECTOR3 m_boundsMin, m_boundsMax;
    int32_t m_maxTileX = -1;
    int32_t m_maxTileZ = -1;
    float m_tileWidth = 0.0f;
    dtNavMesh* m_detourMesh = nullptr;
    dtNavMeshQuery* m_query = nullptr;
    NAVPOLYREF m_queryPolys[kMaxQueryPolys] = {};

    static NAVMESH* s_current;
};

// Appends the navigation mesh's class and actor-type registration to the start-up callback
// lists; once per start-up, before the command manager and the scene exist.
void InstallNavMeshRegistration();

} // namespace vossik
