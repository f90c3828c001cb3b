#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ai/ChunkyMesh.h"
#include "ai/NavConfig.h"
#include "ai/NavShapes.h"
#include "Scene/Actor.h"
#include "collision/NavObstacleSink.h"
#include "core/objects/AttInfo.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeTable.h"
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
// Main thread, except BuildPendingTiles: the update worker runs it while Busy() is true, and
// then reads only the configuration, the level geometry, the shapes of the obstacles in force
// and the prisms, which the main thread leaves alone meanwhile.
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
    static NAVMESH* Current() { return s_current.load(std::memory_order_acquire); }

    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;
    // The actor's copy, then Config (looked up again), Revision and ConfigRevision.
    // Config is looked up again by name, so the copy uses the target's own templates.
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
    // The build values in cells are derived from the template's values.
    void UseConfigTemplate(CMDBASE* master);

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    // ---- Obstacles. Registrations wait in the pending map until the update applies them.
    struct OBSTACLES {
        uintptr_t key = 0; // the registering actor's address, never dereferenced
        std::vector<NAVOBSTACLEBOX> boxes;
        std::vector<NAVOBSTACLECAPSULE> capsules;
        bool floor = false;          // the tops of its solid shapes are walkable
        std::vector<SAFEID> prisms;  // handles in the prism table (an invalid one when it was full)
        // Corners of the boxes, made on the main thread when the record comes into force, so the
        // worker never touches a box's lazily refreshed corners.
        std::vector<std::array<float, 24>> corners;
    };
    // Replaces the actor's obstacles from the next update on (empty lists remove them); marks the
    // tiles of its old and new shapes (grown by max(AgentRadius, 1)) dirty. Allowed while the
    // worker builds.
    void RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor) override;
    void UnregisterActorColliders(QUADTREEACTOR* actor) { RegisterActorColliders(actor, {}, {}, false); }
    // The actor's pending registration; null when it registered none.
    const OBSTACLES* Find(const QUADTREEACTOR* actor) const;
    // The actor's obstacles in force; null when none.
    const OBSTACLES* FindActive(const QUADTREEACTOR* actor) const;
    size_t PendingCount() const { return m_pendingObstacles.size(); }
    // Whether the prism index is whole: the table's own links, each slot's remembered handle
    // naming the table's entry there (and only live slots remembered), and every handle a record
    // holds live and held by no other record. Main thread, while the worker is idle; asserted
    // after registrations come into force. A fault is reported; *why names it.
    bool ValidatePrisms(const char** why = nullptr) const;
    size_t ActiveCount() const { return m_obstacles.size(); }

    // ---- Run-time update. Tile keys are x << 16 | z, ordered as signed values (x-major).
    static int32_t TileKey(int32_t x, int32_t z) { return int32_t(uint32_t(x) << 16 | (uint32_t(z) & 0xFFFF)); }
    // Adds every tile the box covers on the ground plane, clamped to the grid; a box wholly outside
    // marks nothing.
    void MarkTilesDirty(const VECTOR3& min, const VECTOR3& max);
    const std::set<int32_t>& DirtyTiles() const { return m_dirtyTiles; }
    // Every frame, main thread: nothing while the worker builds; else applies built tiles (and
    // returns), else brings pending registrations into force and hands the dirty tiles over (or
    // builds them here without a worker); with no dirty tile either, writes a pending save.
    void Update();
    // The worker's job: every tile of the hand-over built into the results; then not busy.
    void BuildPendingTiles();
    // Main thread: swaps the built tiles in, asks for a refresh of the tactical points, and has the
    // game tell every shooter of its team lists, which re-plan against the new mesh.
    void ApplyBuiltTiles();
    // Set from the hand-over until the worker has finished (worker release, main acquire).
    bool Busy() const { return m_busy.load(std::memory_order_acquire); }
    // Built tiles wait for the next update.
    bool HasBuiltTiles() const { return !Busy() && !m_builtTiles.empty(); }
    // BuildTile calls since creation, on any thread.
    uint32_t TileBuildCount() const { return m_tileBuilds.load(std::memory_order_relaxed); }
    const NAVPRISMGRID* PrismGrid() const { return m_prismGrid.get(); }
    // Tests: run by the worker before it builds a hand-over.
    std::function<void()> beforeBuild;

    // The update worker: one for the whole run, started by engine initialisation. Without it
    // the update builds the tiles on the main thread (and applies them on the next update).
    // Starting again starts none; true when it runs (a failed start is reported).
    static bool StartUpdateThread();
    static void StopUpdateThread();
    static bool UpdateThreadRunning();

    // ---- Files beside the map: navigation tiles and tactical points.
    // data\maps\<map name with its extension replaced>; false with no map name or no "." in it.
    bool MakeLevelFileName(const char* extension, std::string& path) const;
    // Level set-up: the set-up registrations come into force, the grid is made, the tiles come
    // from the navigation file when it is accepted, else are all built; then the tactical file.
    void LoadOrBuild();
    // Reads a navigation file's bytes into the initialised grid. On refusal (bad magic, other
    // revision, an entry that does not fit or is not a sound tile of its place) the tiles it
    // added are removed again and false is returned.
    bool ReadNavFile(const uint8_t* data, size_t size);
    // The navigation file of the tiles in memory.
    std::vector<uint8_t> WriteNavFile() const;
    // Writes the tactical file, then the navigation file, at the level's paths; false when
    // there is no path or a file cannot be written.
    bool Save();
    // Writes the navigation file at a plain path.
    bool SaveNavFile(const std::string& path) const;
    // The next idle update saves.
    void RequestSave() { m_savePending = true; }

    // ---- Level geometry and build.
    NAVCONFIG& Config() { return m_config; }
    const NAVBUILDCONFIG& BuildConfig() const { return m_build; }
    // A solid box (NAVGROUP_SOLID) is geometry; a non-solid one with NAVGROUP_BLOCKING or
    // NAVGROUP_RESTRICTS becomes a prism of the agent's height marking the area under it. Solid
    // and blocking boxes take part in the sight tests.
    void AddStaticBox(const OOBOX3& box, uint32_t group, bool walkable);
    size_t StaticBoxCount() const { return m_staticBoxes.size(); }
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
    // The one shared filter; each call overwrites its exclude flags, so not for two threads at once.
    static dtQueryFilter* GetQueryFilter(bool avoidBlocked, bool avoidRestricted);
    // Nearest polygon within (1, 10, 1); blocked polygons only when allowed. 0 when none.
    NAVPOLYREF FindNearestPoly(const VECTOR3& pos, bool allowBlocked, VECTOR3* nearest = nullptr) const;
    bool FindRandomPointAround(const VECTOR3& centre, float radius, const VECTOR3& halfExtents, VECTOR3* out);
    VECTOR3 RandomPointInPoly(NAVPOLYREF ref) const;
    // The highest polygon height at pos inside the box (blocked polygons left out); false and the
    // lowest float when none.
    bool GetHeightAt(const VECTOR3& pos, const VECTOR3& halfExtents, float* height) const;
    // Line of sight: whether a static triangle, static box or obstacle not in NAVGROUP_NOSIGHT
    // crosses the segment.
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
    // Into the table and, when it exists, the grid; the invalid handle when the table is full.
    SAFEID PushPrism(const NAVPRISM& prism);
    void CreateActorPrisms(OBSTACLES& record);
    void RemovePrisms(std::vector<SAFEID>& handles);
    void MarkShapesDirty(const OBSTACLES& record);
    void ApplyPendingObstacles();
    void BuildTilesOnMainThread();
    bool ReadLevelNavFile();
    void LoadTacticalFile();
    bool ValidTileBody(const unsigned char* data) const;
    // Tile steps 5 and 8: the solid obstacles in force (the boxes and capsules actors registered; a
    // floor obstacle's walkable faces marked so agents walk on it), and the prisms over the tile.
    bool RasterizeObstacles(void* ctx, void* heightfield);
    void StampPrisms(void* ctx, void* compact, const float tileMin[3], const float tileMax[3]);
    NAVTILEDATA MakeTileData(void* ctx, void* polyMesh, void* detailMesh, int32_t x, int32_t z,
                             const float tileMin[3], const float tileMax[3]);

    friend struct NAVMESHTESTLINKS; // breaks the prism index by hand to show ValidatePrisms sees it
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
    std::array<SAFEID, kMaxPrisms> m_prismIds{}; // the handle of each table slot in use
    std::unique_ptr<NAVPRISMGRID> m_prismGrid;           // null until the grid is made
    std::set<int32_t> m_dirtyTiles;                     // waiting for the next hand-over
    std::set<int32_t> m_rebuildTiles;                   // handed over, built or being built
    std::vector<NAVTILEDATA> m_builtTiles;               // the worker's results, rebuildTiles' order
    std::atomic<bool> m_busy{false};
    std::atomic<uint32_t> m_tileBuilds{0};
    bool m_savePending = false;

    std::vector<float> m_inputVerts;
    NAVCHUNKYMESH m_chunky;
    VECTOR3 m_boundsMin, m_boundsMax;
    int32_t m_maxTileX = -1;
    int32_t m_maxTileZ = -1;
    float m_tileWidth = 0.0f;
    dtNavMesh* m_detourMesh = nullptr;
    dtNavMeshQuery* m_query = nullptr;
    NAVPOLYREF m_queryPolys[kMaxQueryPolys] = {};

    static std::atomic<NAVMESH*> s_current; // read by the worker
};

// Appends the navigation mesh's class and actor-type registration to the start-up callback
// lists; once per start-up, before the command manager and the scene exist.
void InstallNavMeshRegistration();
// The navigation mesh's class entry, for a registration that lists it among others.
RUNNERCLASS& NavMeshRunnerClass();
// Starts the update worker with the engine's start-up callbacks and stops it with the shutdown
// ones; once per start-up.
void InstallNavMeshUpdateThread();

} // namespace vossik
