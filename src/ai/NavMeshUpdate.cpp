// Dynamic obstacles and the update worker.
//
// Registrations collect in the pending map during a frame; the update brings them into force
// (their prisms made, the old ones removed) and hands every dirty tile to one worker thread.
// The hand-over is the busy flag: the main thread fills the rebuild set and sets busy, the
// worker builds into the results and clears it (release), the main thread sees it clear
// (acquire) on a later update and swaps the results in, all in one frame. While busy, the main
// thread changes nothing the worker reads; registrations made then wait in the pending map and
// the dirty set for the next hand-over.
#include "ai/NavMesh.h"

#include "ai/AIGame.h"
#include "ai/TacticalDB.h"
#include "ai/bt/AICharacter.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"
#include "platform/ThreadHandle.h"
#include "platform/WaitEvent.h"

#include <DetourNavMesh.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace vossik {

IAIGAME* g_AIGame = nullptr;

namespace {

// The worker's record, followed by its wake-up event (auto-reset).
struct UPDATETHREAD {
    THREADHANDLE thread;
    WAITEVENT event{false, false};
};
UPDATETHREAD* g_updateThread = nullptr; // main thread: made by StartUpdateThread

// Sleeps until woken; each wake builds the tiles handed over, unless a stop was asked for.
uint32_t UpdateThreadMain(THREADHANDLE* thread, void* user)
{
    UPDATETHREAD* self = static_cast<UPDATETHREAD*>(user);
    for (;;) {
        self->event.Wait();
        if (thread->StopRequested())
            return 1;
        // One wake-up per hand-over: the mesh cannot go away before busy is cleared.
        NAVMESH* nav = NAVMESH::Current();
        if (nav && nav->Busy())
            nav->BuildPendingTiles();
    }
}

void StartUpdateThreadCallback() { NAVMESH::StartUpdateThread(); }

} // namespace

void InstallNavMeshUpdateThread()
{
    StartupCallbacks.Append(&StartUpdateThreadCallback);
    ShutdownCallbacks.Append(&NAVMESH::StopUpdateThread);
}

bool NAVMESH::StartUpdateThread()
{
    if (g_updateThread)
        return g_updateThread->thread.Running();
    g_updateThread = new UPDATETHREAD();
    if (!g_updateThread->thread.Start(&UpdateThreadMain, g_updateThread)) {
        ERRORLOG::LogError("could not create thread %s", "");
        delete g_updateThread;
        g_updateThread = nullptr;
        return false;
    }
    return true;
}

// Asks the worker to stop, wakes it so it sees the request, and waits for it.
void NAVMESH::StopUpdateThread()
{
    if (!g_updateThread)
        return;
    g_updateThread->thread.RequestStop();
    g_updateThread->event.Set();
    g_updateThread->thread.Stop();
    delete g_updateThread;
    g_updateThread = nullptr;
}

bool NAVMESH::UpdateThreadRunning() { return g_updateThread && g_updateThread->thread.Running(); }

// ---- Obstacle records

const NAVMESH::OBSTACLES* NAVMESH::Find(const QUADTREEACTOR* actor) const
{
    const auto it = m_pendingObstacles.find(reinterpret_cast<uintptr_t>(actor));
    return it == m_pendingObstacles.end() ? nullptr : &it->second;
}

const NAVMESH::OBSTACLES* NAVMESH::FindActive(const QUADTREEACTOR* actor) const
{
    const auto it = m_obstacles.find(reinterpret_cast<uintptr_t>(actor));
    return it == m_obstacles.end() ? nullptr : &it->second;
}

void NAVMESH::MarkTilesDirty(const VECTOR3& min, const VECTOR3& max)
{
    if (m_maxTileX < 0 || m_tileWidth <= 0.0f)
        return;
    const float fx0 = std::floor((min.x - m_boundsMin.x) / m_tileWidth);
    const float fz0 = std::floor((min.z - m_boundsMin.z) / m_tileWidth);
    const float fx1 = std::floor((max.x - m_boundsMin.x) / m_tileWidth);
    const float fz1 = std::floor((max.z - m_boundsMin.z) / m_tileWidth);
    // Compared as floats first: a far or broken box must not overflow the conversion.
    if (!(fx0 <= float(m_maxTileX) && fz0 <= float(m_maxTileZ) && fx1 >= 0.0f && fz1 >= 0.0f))
        return;
    const int32_t x0 = std::max(int32_t(std::max(fx0, 0.0f)), 0), z0 = std::max(int32_t(std::max(fz0, 0.0f)), 0);
    const int32_t x1 = int32_t(std::min(fx1, float(m_maxTileX))), z1 = int32_t(std::min(fz1, float(m_maxTileZ)));
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t z = z0; z <= z1; ++z)
            m_dirtyTiles.insert(TileKey(x, z));
}

// Marks the tiles under each shape of the record, grown by the agent radius (at least 1 unit).
void NAVMESH::MarkShapesDirty(const OBSTACLES& record)
{
    const float margin = std::max(m_config.agentRadius, 1.0f);
    for (const NAVOBSTACLEBOX& b : record.boxes) {
        float c[24];
        BoxCornerPoints(b.box, c);
        VECTOR3 lo(c[0], c[1], c[2]), hi = lo;
        for (int i = 1; i < 8; ++i) {
            lo = VECTOR3(std::min(lo.x, c[i * 3]), std::min(lo.y, c[i * 3 + 1]), std::min(lo.z, c[i * 3 + 2]));
            hi = VECTOR3(std::max(hi.x, c[i * 3]), std::max(hi.y, c[i * 3 + 1]), std::max(hi.z, c[i * 3 + 2]));
        }
        MarkTilesDirty(lo - VECTOR3(margin, margin, margin), hi + VECTOR3(margin, margin, margin));
    }
    for (const NAVOBSTACLECAPSULE& c : record.capsules) {
        const VECTOR3& a = c.capsule.axis.start;
        const VECTOR3& b = c.capsule.axis.end;
        const float grow = c.capsule.radius + margin;
        MarkTilesDirty(VECTOR3(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)) - VECTOR3(grow, grow, grow),
                       VECTOR3(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)) + VECTOR3(grow, grow, grow));
    }
}

void NAVMESH::RegisterActorColliders(QUADTREEACTOR* actor, const std::vector<NAVOBSTACLEBOX>& boxes,
                                     const std::vector<NAVOBSTACLECAPSULE>& capsules, bool floor)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(actor);
    OBSTACLES& pending = m_pendingObstacles[key];
    pending.key = key;
    if (m_detourMesh) {
        const auto active = m_obstacles.find(key);
        if (active != m_obstacles.end()) {
            MarkShapesDirty(active->second);
            // The update removes the old prisms with the pending record's. Only the handle list
            // moves: the worker reads the table, never the lists.
            if (pending.prisms.empty())
                pending.prisms.swap(active->second.prisms);
        }
    }
    pending.boxes = boxes;
    pending.capsules = capsules;
    pending.floor = floor;
    if (m_detourMesh)
        MarkShapesDirty(pending);
}

SAFEID NAVMESH::PushPrism(const NAVPRISM& prism)
{
    const SAFEID id = m_prisms->Push(prism);
    if (id.index < 0)
        return id;
    m_prismIds[size_t(id.index)] = id;
    if (m_prismGrid)
        m_prismGrid->Add(prism, id.index);
    return id;
}

// Removes the prisms of the handles from the table and the grid, and empties the list.
void NAVMESH::RemovePrisms(std::vector<SAFEID>& handles)
{
    for (const SAFEID& id : handles) {
        // The invalid handle of a full table, or a stale one, is skipped.
        if (id.index < 0 || id.index >= kMaxPrisms || id.type != -1)
            continue;
        const NAVPRISM* prism = m_prisms->Find(id);
        if (!prism)
            continue;
        if (m_prismGrid)
            m_prismGrid->Remove(*prism, id.index);
        m_prisms->Remove(id);
        m_prismIds[size_t(id.index)] = SAFEID();
    }
    handles.clear();
}

// Builds the record's prisms: one per box and capsule that is not solid, blocking or merely
// restricting by its group. Every box's corners are kept as well.
void NAVMESH::CreateActorPrisms(OBSTACLES& record)
{
    record.prisms.clear();
    record.corners.clear();
    for (const NAVOBSTACLEBOX& b : record.boxes) {
        std::array<float, 24> corners;
        BoxCornerPoints(b.box, corners.data());
        record.corners.push_back(corners);
        const uint32_t group = uint32_t(b.group);
        if (group & NAVGROUP_SOLID)
            continue;
        const uint8_t area = (group & NAVGROUP_BLOCKING) ? NAVAREA_BLOCKED : NAVAREA_RESTRICTED;
        record.prisms.push_back(PushPrism(MakePrism(corners.data(), 8, m_config.agentHeight, area)));
    }
    for (const NAVOBSTACLECAPSULE& c : record.capsules) {
        const uint32_t group = uint32_t(c.group);
        if (group & NAVGROUP_SOLID)
            continue;
        float verts[kCapsuleVertexCount * 3];
        PlaceCapsuleMesh(c.capsule, verts);
        const uint8_t area = (group & NAVGROUP_BLOCKING) ? NAVAREA_BLOCKED : NAVAREA_RESTRICTED;
        record.prisms.push_back(PushPrism(MakePrism(verts, kCapsuleVertexCount, m_config.agentHeight, area)));
    }
}

// Brings the registrations of the frame into force: the old prisms of each actor go, the new
// shapes get their prisms, and actors registered with no shapes lose their record.
void NAVMESH::ApplyPendingObstacles()
{
    // The worker reads the obstacles in force and the prisms until it drops the busy flag.
    VSK_ASSERT(!Busy(), "obstacles brought into force while the worker reads them");
    if (m_pendingObstacles.empty())
        return;
    for (auto& [key, pending] : m_pendingObstacles) {
        RemovePrisms(pending.prisms);
        if (pending.boxes.empty() && pending.capsules.empty()) {
            const auto active = m_obstacles.find(key);
            if (active != m_obstacles.end()) {
                RemovePrisms(active->second.prisms);
                m_obstacles.erase(active);
            }
            continue;
        }
        CreateActorPrisms(pending);
        OBSTACLES& active = m_obstacles[key];
        active.key = key;
        active.boxes.swap(pending.boxes);
        active.capsules.swap(pending.capsules);
        active.prisms.swap(pending.prisms);
        active.corners.swap(pending.corners);
        active.floor = pending.floor;
        // Prisms an earlier record still held (registered before the grid existed) go too.
        RemovePrisms(pending.prisms);
    }
    m_pendingObstacles.clear();
    VSK_ASSERT(ValidatePrisms(), "the prism index is broken after registrations came into force");
}

bool NAVMESH::ValidatePrisms(const char** why) const
{
    const char* fault = nullptr;
    const char* tableFault = nullptr;
    if (!m_prisms->Validate(&tableFault))
        fault = tableFault;
    int remembered = 0;
    for (int slot = 0; slot < kMaxPrisms && !fault; ++slot) {
        const SAFEID& id = m_prismIds[size_t(slot)];
        if (id.index < 0) // the table's handles have no type: the slot tells a live one
            continue;
        ++remembered;
        if (id.index != slot || !m_prisms->Find(id))
            fault = "a slot remembers a handle the table does not hold there";
    }
    if (!fault && remembered != m_prisms->Count())
        fault = "the table holds a prism whose slot remembers no handle";
    std::vector<SAFEID> held;
    for (const auto* records : {&m_obstacles, &m_pendingObstacles})
        for (const auto& [key, record] : *records)
            for (const SAFEID& id : record.prisms)
                if (id.index >= 0)
                    held.push_back(id);
    for (const SAFEID& id : held)
        if (!fault && !m_prisms->Find(id))
            fault = "a record holds the handle of a prism that is gone";
    std::sort(held.begin(), held.end(), [](const SAFEID& a, const SAFEID& b) { return a.index < b.index; });
    for (size_t i = 1; i < held.size() && !fault; ++i)
        if (held[i].index == held[i - 1].index)
            fault = "two records hold one prism";
    if (fault)
        ERRORLOG::LogError("NAVMESH::ValidatePrisms> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

// ---- The update

void NAVMESH::Update()
{
    VSK_ASSERT(OnMainThread(), "the navigation mesh updated off the main thread");
    if (Busy())
        return;
    if (!m_builtTiles.empty() || !m_rebuildTiles.empty()) {
        ApplyBuiltTiles();
        return;
    }
    ApplyPendingObstacles();
    if (!m_dirtyTiles.empty()) {
        m_rebuildTiles.swap(m_dirtyTiles);
        m_builtTiles.reserve(m_rebuildTiles.size());
        if (UpdateThreadRunning()) {
            m_busy.store(true, std::memory_order_release);
            g_updateThread->event.Set();
        } else {
            // No worker: built here, applied on the next update all the same.
            BuildPendingTiles();
        }
        return;
    }
    if (m_savePending) {
        m_savePending = false;
        Save();
    }
}

void NAVMESH::BuildPendingTiles()
{
    if (beforeBuild)
        beforeBuild();
    for (int32_t key : m_rebuildTiles) {
        m_builtTiles.push_back(NAVTILEDATA{});
        // Both halves are signed 16-bit.
        m_builtTiles.back() = BuildTile(int16_t(uint32_t(key) >> 16), int16_t(key & 0xFFFF));
    }
    m_busy.store(false, std::memory_order_release);
}

void NAVMESH::ApplyBuiltTiles()
{
    VSK_ASSERT(!Busy(), "built tiles applied while the worker still builds them");
    if (m_detourMesh)
        for (int32_t key : m_rebuildTiles) {
            const dtTileRef ref = m_detourMesh->getTileRefAt(int16_t(uint32_t(key) >> 16), int16_t(key & 0xFFFF), 0);
            if (ref)
                m_detourMesh->removeTile(ref, nullptr, nullptr);
        }
    for (NAVTILEDATA& t : m_builtTiles)
        if (t.data)
            AddTile(t);
    g_TacticalDB.RequestRefresh();
    m_rebuildTiles.clear();
    m_builtTiles.clear();
    if (g_AIGame)
        g_AIGame->NotifyTeamShooters();
}

} // namespace vossik
