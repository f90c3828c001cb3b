#pragma once
#include "Resources/system/ResourceManager.h"
#include "collision/CollisionResult.h"
#include "core/objects/SafeId.h"
#include "math/Vector.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace vossik {

class CPRIMITIVE3RESOURCE;
class CollisionAsyncTask;

// One registered collider as the collision pass and the queries walk them.
struct COLLIDERENTRY {
    int32_t group = 0;
    int32_t mask = 0;
    CPRIMITIVE3RESOURCE* resource = nullptr;
    SAFEID owner;
};

// A registered collider's bounding sphere where its primitive is now (infinite radius: unbounded).
struct COLLIDERBOUND {
    VECTOR3 centre;
    float radius = 0.0f;
};

// Lets a segment query refuse a hit.
class COLLIDERFILTER {
public:
    virtual ~COLLIDERFILTER() = default;
    virtual bool Accept(const COLLISIONRESULT& result) = 0;
};

// The collider kind ("CLP3"): its templates, the array of registered active colliders and the
// queries over it. The collision worker and pass plug in through the three hooks.
class CPRIMITIVE3MANAGER : public RESOURCEMANAGER {
public:
    static constexpr const char* kTypeCode = "CLP3";
    static constexpr int kColliderCapacity = 5000;
    static constexpr int kPairReserve = 500;

    CPRIMITIVE3MANAGER() = default;
    ~CPRIMITIVE3MANAGER() override;

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return kTypeCode; }
    int32_t GetTypeId() const override;
    void Init() override;
    // Steps the colliders, then runs the collision pass here unless the worker runs it.
    void Update() override;

    // The active colliders with the registered bit and a primitive, in activation order.
    void RebuildColliderArray();
    void MarkColliderArrayDirty() { m_dirty = true; }
    bool ColliderArrayDirty() const { return m_dirty; }
    const std::vector<COLLIDERENTRY>& Colliders() const { return m_colliders; }
    // Bounding spheres of Colliders(), in the same order, taken afresh from the primitives.
    void RefreshColliderBounds();
    const std::vector<COLLIDERBOUND>& ColliderBounds() const { return m_bounds; }

    // The first collider whose group meets the mask and that touches the sphere: at most one
    // result is appended. True when one was.
    bool QuerySphere(const VECTOR3& centre, float radius, int32_t mask, std::vector<COLLISIONRESULT>& out);
    // The colliders the segment touches, in array order (not by distance), until maxCount were
    // appended. The filter may refuse a hit. Returns the number appended.
    int CollideSegment(const VECTOR3& start, const VECTOR3& end, int32_t mask, std::vector<COLLISIONRESULT>& out,
                       int32_t maxCount, COLLIDERFILTER* filter);

    // The last pass's pairs; filled by the collision pass.
    std::vector<COLLISIONPAIR> pairs;
    std::atomic<bool> threaded{false};
    std::atomic<bool> workerRunning{false};
    CollisionAsyncTask* firstAsyncTask = nullptr;
    // Whether the task list is linked both ways from firstAsyncTask, without a cycle.
    bool ValidateAsyncTasks() const;
    // Deliver the last pass's pairs at every delivery until the next pass (the game relies on
    // it); off: each pass's pairs are delivered once, none while paused.
    bool redeliverPairsUntilNextPass = true;
    // The worker steps the physics world before its pass, a threaded frame's second step; off:
    // the kernel's step is the frame's only one.
    bool workerRunsPhysicStep = true;
    // The pairs of the last pass have been delivered once.
    bool pairsDelivered = false;

    // The collision worker's start (from Init), stop (from the destructor) and the pass itself.
    using HOOK = void (*)(CPRIMITIVE3MANAGER& manager);
    static HOOK s_startWorker;
    static HOOK s_stopWorker;
    static HOOK s_collisionPass;

    // The collider manager of the program (the last one initialised); null without one.
    static CPRIMITIVE3MANAGER* Instance() { return s_instance; }

private:
    static CPRIMITIVE3MANAGER* s_instance;
    std::vector<COLLIDERENTRY> m_colliders;
    std::vector<COLLIDERBOUND> m_bounds;
    bool m_dirty = true;
    bool m_overflowReported = false;
};

} // namespace vossik
