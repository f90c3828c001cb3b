// Registration of the character data templates (clips, attacks, combos, camera moves, collision
// queries, ragdolls) and the one manager class their kinds share.
#include "animation/AnimationTemplates.h"

#include "animation/AnimationMaster.h"
#include "animation/AttackMaster.h"
#include "animation/CameraAnimationMaster.h"
#include "animation/CollisionQueryMaster.h"
#include "animation/RagdollMaster.h"
#include "core/base/CallbackList.h"

#include <cstring>

namespace vossik {

int32_t EnsureTemplateClass(RUNNERCLASS& cls)
{
    const int32_t id = cls.id;
    if (id >= 0 && id < g_RunnerRegistry.count && RunnerNamesEqual(RunnerTypeName(id), cls.typeName))
        return id;
    return RegisterRunner(cls) ? cls.id : kUndefinedClassId;
}

void RegisterAnimationTemplateClasses()
{
    EnsureTemplateClass(ANIMATIONMASTER::s_runner);
    EnsureTemplateClass(ATTACKMASTER::s_runner);
    EnsureTemplateClass(COMBOMASTER::s_runner);
    EnsureTemplateClass(CAMERAANIMATIONMASTER::s_runner);
    EnsureTemplateClass(COLLISIONQUERYMASTER::s_runner);
    EnsureTemplateClass(RAGDOLLMASTER::s_runner);
    CheckRunnerCount();
}

void InstallAnimationTemplates() { ClassRegistrationCallbacks.Append(&RegisterAnimationTemplateClasses); }

namespace {

// A manager for one template kind, named after the kind's type.
template <class MASTER>
RESOURCEMANAGER* CreateTemplateManager(const RESOURCEKIND& kind)
{
    auto* manager = new TEMPLATEKINDMANAGER<MASTER>();
    manager->hasTemplateFile = kind.hasTemplateFile;
    // Template files are named after the kind's type, as for every other kind.
    if (kind.hasTemplateFile)
        manager->SetTemplateFileName(kind.typeName);
    return manager;
}

// A template kind's type name and the factory of its manager.
struct TEMPLATEKIND {
    const char* typeName;
    KINDFACTORY factory;
};

const TEMPLATEKIND kTemplateKinds[] = {
    {"ANIMATION", &CreateTemplateManager<ANIMATIONMASTER>},
    {"ATTACK", &CreateTemplateManager<ATTACKMASTER>},
    {"COMBO", &CreateTemplateManager<COMBOMASTER>},
    {"CAMERAANIMATION", &CreateTemplateManager<CAMERAANIMATIONMASTER>},
    {"COLLISIONQUERY", &CreateTemplateManager<COLLISIONQUERYMASTER>},
    {"RAGDOLL", &CreateTemplateManager<RAGDOLLMASTER>},
};

} // namespace

KINDFACTORY AnimationTemplateKindFactory(const char* typeName)
{
    if (!typeName)
        return nullptr;
    for (const TEMPLATEKIND& kind : kTemplateKinds)
        if (std::strcmp(kind.typeName, typeName) == 0)
            return kind.factory;
    return nullptr;
}

} // namespace vossik
