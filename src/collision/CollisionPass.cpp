// The per-frame collision pass over the registered colliders and the delivery of its pairs to the
// owner actors.
#include "collision/CollisionPass.h"

#include "platform/Assert.h"

#include "Resources/system/AttachableResource.h"
#include "Resources/system/IActor.h"
#include "core/interfaces/IResources.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionAsyncTask.h"
#include "collision/CollisionListener.h"
#include "collision/CollisionTests.h"
#include "core/interfaces/IScene.h"


namespace vossik {

// Each pair once, the cheapest rejections first.
void COLLISIONPASS::RunCollisionPass(CPRIMITIVE3MANAGER& manager)
{
    if (manager.ColliderArrayDirty())
        manager.RebuildColliderArray();
    manager.pairs.clear();
    manager.pairsDelivered = false;
    // Colliders move between passes without the array changing: their bounds are taken anew.
    manager.RefreshColliderBounds();
    const std::vector<COLLIDERENTRY>& colliders = manager.Colliders();
    const std::vector<COLLIDERBOUND>& bounds = manager.ColliderBounds();
    const size_t n = colliders.size();
    VSK_ASSERT(bounds.size() == n, "the collider bounds are not side by side with the colliders");
    for (size_t i = 0; i < n; ++i) {
        const COLLIDERENTRY& a = colliders[i];
        const VECTOR3 centre = bounds[i].centre;
        const float radius = bounds[i].radius;
        for (size_t j = i + 1; j < n; ++j) {
            // Bounding spheres apart: the shapes cannot touch. Checked first, as it turns most
            // pairs away before their entries are read; a NaN lets the pair through to its test.
            const VECTOR3 d = bounds[j].centre - centre;
            const float reach = bounds[j].radius + radius;
            if (VECTOR3::Dot(d, d) > reach * reach)
                continue;
            const COLLIDERENTRY& b = colliders[j];
            if (a.owner == b.owner || !((b.group & a.mask) || (b.mask & a.group)))
                continue;
            TestPair(a.resource, b.resource, manager.pairs);
        }
    }
    for (CollisionAsyncTask* task = manager.firstAsyncTask; task; task = task->next)
        task->Run();
}

// The shape tests take the lower type code first.
void COLLISIONPASS::TestPair(CPRIMITIVE3RESOURCE* a, CPRIMITIVE3RESOURCE* b, std::vector<COLLISIONPAIR>& pairs)
{
    CPRIMITIVE3* pa = a->GetPrimitive();
    CPRIMITIVE3* pb = b->GetPrimitive();
    if (!pa || !pb)
        return;
    const bool aFirst = pa->GetType() < pb->GetType();
    CPRIMITIVE3* first = aFirst ? pa : pb;
    CPRIMITIVE3* second = aFirst ? pb : pa;
    if (!COLLISIONTESTS::Get(first->GetType(), second->GetType())(first, second, nullptr))
        return;
    if (a->collisionMask & b->collisionGroup)
        pairs.push_back({a, b});
    if (a->collisionGroup & b->collisionMask)
        pairs.push_back({b, a});
}

void COLLISIONPASS::DispatchCollisions(CPRIMITIVE3MANAGER& manager)
{
    if (!manager.redeliverPairsUntilNextPass && manager.pairsDelivered)
        return;
    manager.pairsDelivered = true;
    ISCENE* scene = g_Scene;
    if (!scene)
        return;
    scene->Lock();
    // Handlers may not add pairs, but index rather than iterate in case the list moves.
    for (size_t i = 0; i < manager.pairs.size(); ++i) {
        COLLISIONPAIR& pair = manager.pairs[i];
        if (!pair.self)
            continue;
        // Resolved afresh at every delivery: a copy given back since the pass has no owner.
        COLLISIONLISTENER* actor = nullptr;
        if (pair.self->ownerActor.type > 0) {
            actor = dynamic_cast<COLLISIONLISTENER*>(scene->GetActorBySafeId(pair.self->ownerActor));
        } else if (pair.self->tagOwner.type > 0 && g_Resources) {
            auto* parent = dynamic_cast<ATTACHABLERESOURCE*>(g_Resources->GetResourceById(pair.self->tagOwner));
            actor = parent ? dynamic_cast<COLLISIONLISTENER*>(parent->GetOwnerActor()) : nullptr;
        }
        if (actor)
            actor->OnCollision(&pair);
    }
    scene->Unlock();
}

} // namespace vossik
