// The collider kind ("CLP3"): its templates, the array of registered active colliders and the
// queries over it. The collision worker and pass plug in through the three hooks.
#include "collision/CPrimitive3Manager.h"

#include "collision/CPrimitive3Master.h"
#include "collision/CollisionAsyncTask.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionTests.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "math/Segment.h"
#include "math/Sphere.h"

namespace vossik {

CPRIMITIVE3MANAGER::HOOK CPRIMITIVE3MANAGER::s_startWorker = nullptr;
CPRIMITIVE3MANAGER::HOOK CPRIMITIVE3MANAGER::s_stopWorker = nullptr;
CPRIMITIVE3MANAGER::HOOK CPRIMITIVE3MANAGER::s_collisionPass = nullptr;
CPRIMITIVE3MANAGER* CPRIMITIVE3MANAGER::s_instance = nullptr;

// Stops the worker thread (if one was started) before the pair list goes.
CPRIMITIVE3MANAGER::~CPRIMITIVE3MANAGER()
{
    if (s_stopWorker)
        s_stopWorker(*this);
    pairs.clear();
    pairs.shrink_to_fit();
    if (s_instance == this)
        s_instance = nullptr;
}

RESOURCEMASTER* CPRIMITIVE3MANAGER::CreateMaster(const char* name)
{
    return new CPRIMITIVE3MASTER(name, this);
}

int32_t CPRIMITIVE3MANAGER::GetTypeId() const
{
    return runner::CPRIMITIVE3MASTER.id;
}

// Starts with an empty collider array and the pair list reserved; the worker hook, when
// installed, may switch the manager to threaded passes.
void CPRIMITIVE3MANAGER::Init()
{
    m_colliders.clear();
    m_colliders.reserve(kColliderCapacity);
    m_dirty = true;
    if (pairs.capacity() < size_t(kPairReserve))
        pairs.reserve(kPairReserve);
    threaded = false;
    s_instance = this;
    if (s_startWorker)
        s_startWorker(*this);
}

void CPRIMITIVE3MANAGER::Update()
{
    RESOURCEMANAGER::Update();
    if (!threaded && s_collisionPass)
        s_collisionPass(*this);
}

void CPRIMITIVE3MANAGER::RebuildColliderArray()
{
    m_colliders.clear();
    for (RESOURCE* c = firstActive; c; c = c->nextActive) {
        auto* collider = dynamic_cast<CPRIMITIVE3RESOURCE*>(c);
        if (!collider || !collider->Registered() || !collider->GetPrimitive())
            continue;
        // The array grows past its first capacity rather than writing beyond it.
        if (m_colliders.size() == size_t(kColliderCapacity) && !m_overflowReported) {
            m_overflowReported = true;
            ERRORLOG::LogError("%s> more than %d registered colliders: the array grows",
                               "CPRIMITIVE3MANAGER::RebuildColliderArray", kColliderCapacity);
        }
        m_colliders.push_back(COLLIDERENTRY{collider->collisionGroup, collider->collisionMask, collider,
                                            collider->ownerActor});
    }
    m_dirty = false;
}

void CPRIMITIVE3MANAGER::RefreshColliderBounds()
{
    m_bounds.resize(m_colliders.size());
    for (size_t i = 0; i < m_colliders.size(); ++i)
        m_bounds[i].radius = COLLISIONTESTS::BoundingSphere(m_colliders[i].resource->GetPrimitive(), m_bounds[i].centre);
}

bool CPRIMITIVE3MANAGER::QuerySphere(const VECTOR3& centre, float radius, int32_t mask,
                                     std::vector<COLLISIONRESULT>& out)
{
    SPHERE3 sphere(centre, radius);
    COLLISIONRESULT result;
    result.Clear();
    if (m_dirty)
        RebuildColliderArray();
    for (const COLLIDERENTRY& entry : m_colliders) {
        if (!(entry.group & mask) || !COLLISIONTESTS::Collide(&result, &sphere, entry.resource->GetPrimitive()))
            continue;
        result.word = 0;
        result.collider = entry.resource;
        out.push_back(result);
        return true;
    }
    return false;
}

int CPRIMITIVE3MANAGER::CollideSegment(const VECTOR3& start, const VECTOR3& end, int32_t mask,
                                       std::vector<COLLISIONRESULT>& out, int32_t maxCount, COLLIDERFILTER* filter)
{
    SEGMENT3 segment(start, end);
    COLLISIONRESULT result; // reused: fields a test does not write keep the previous hit's values
    result.Clear();
    int hits = 0;
    if (m_dirty)
        RebuildColliderArray();
    for (const COLLIDERENTRY& entry : m_colliders) {
        if (!(entry.group & mask) || !COLLISIONTESTS::Collide(&result, &segment, entry.resource->GetPrimitive()))
            continue;
        result.word = 0;
        result.collider = entry.resource;
        if (filter && !filter->Accept(result))
            continue;
        out.push_back(result);
        if (++hits >= maxCount)
            break;
    }
    return hits;
}

bool CPRIMITIVE3MANAGER::ValidateAsyncTasks() const
{
    // The back links also end a walk that closes on itself: the first task met twice was
    // reached first from another one (or is the head, which has none).
    for (const CollisionAsyncTask *t = firstAsyncTask, *prev = nullptr; t; prev = t, t = t->next)
        if (t->previous != prev)
            return false;
    return true;
}

} // namespace vossik
