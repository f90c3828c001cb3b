// Installs the factories of the collision area's resource kinds.
#include "collision/CollisionKinds.h"

#include "Resources/system/AttachableMaster.h"
#include "Resources/kinds/PlaceholderManager.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CollisionMeshManager.h"
#include "collision/CollisionMeshMaster.h"
#include "core/objects/EngineRunners.h"

namespace vossik {

namespace {
// Each instantiation is a plain function, so its address can be registered as a factory. The new
// manager copies the kind's template-file flag, and takes the type name as its template file name
// only when that flag is set.
template <class MANAGER>
RESOURCEMANAGER* CreateKindManager(const RESOURCEKIND& kind)
{
    auto* manager = new MANAGER();
    manager->hasTemplateFile = kind.hasTemplateFile;
    if (kind.hasTemplateFile)
        manager->SetTemplateFileName(kind.typeName);
    return manager;
}
} // namespace

void InstallCollisionKinds()
{
    // Their own managers replace these when the kinds are built.
    static const char* const kKinds[] = {"PHYSIC"};
    // The count comes from the array itself, one here, so adding a name needs no other change.
    PLACEHOLDERMANAGER::InstallFor(kKinds, int(sizeof(kKinds) / sizeof(kKinds[0])));

    // The base's table is attached as well, because COLLISIONMESHMASTER's own table lists just the
    // four attributes it adds.
    runner::ATTACHABLEMASTER.attributes = ATTACHABLEMASTER::s_attributes;
    runner::CPRIMITIVE3MASTER.attributes = CPRIMITIVE3MASTER::s_attributes;
    runner::COLLISIONMESHMASTER.attributes = COLLISIONMESHMASTER::s_attributes;
    SetEngineKindFactory("CPRIMITIVE3", &CreateKindManager<CPRIMITIVE3MANAGER>);
    SetEngineKindFactory("COLLISIONMESH", &CreateKindManager<COLLISIONMESHMANAGER>);
}

} // namespace vossik
