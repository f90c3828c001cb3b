#pragma once
// The collision kinds' attribute tables and the engine's classes, registered once per program,
// and a registry of its own with the collider kind for tests that place colliders.
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/CollisionKinds.h"
#include "core/objects/RunnerRegistry.h"

#include <memory>

namespace vossik::test {

inline void RegisterCollisionClasses()
{
    static const bool registered = [] {
        InstallCollisionKinds();
        LoadRunnersInformation();
        return true;
    }();
    (void)registered;
}

struct COLLIDERWORLD {
    COLLIDERWORLD()
    {
        RegisterCollisionClasses();
        previous = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        manager = new CPRIMITIVE3MANAGER();
        registry->AddManager(manager, "CPRIMITIVE3", 0x02);
    }
    ~COLLIDERWORLD()
    {
        registry.reset();
        g_Resources = previous;
    }

    CPRIMITIVE3MASTER* Master(const char* name, int type, int32_t group = 1, int32_t mask = 1)
    {
        auto* m = static_cast<CPRIMITIVE3MASTER*>(manager->CreateAndAddMaster(name));
        m->SetPrimitiveType(type);
        m->SetCollisionGroup(group);
        m->SetCollisionMask(mask);
        return m;
    }
    // An acquired copy at a place, activated.
    CPRIMITIVE3RESOURCE* Place(CPRIMITIVE3MASTER* m, const VECTOR3& p, const VECTOR3& size = VECTOR3(1, 1, 1),
                               const QUATERNION& r = QUATERNION())
    {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(m->AcquireCopy());
        c->SetPosition(p);
        c->SetScale(size);
        c->SetRotation(r);
        c->SetActive(true);
        return c;
    }

    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previous = nullptr;
    CPRIMITIVE3MANAGER* manager = nullptr;
};

} // namespace vossik::test
