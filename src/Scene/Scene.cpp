#include "Scene/Scene.h"

#include "core/CallbackList.h"
#include "core/ErrorLog.h"
#include "core/PluginFactoryTable.h"

namespace vossik {

bool SCENE::Setup()
{
    if (m_setUp) {
        ERRORLOG::LogError("%s> already initted!!!!", "SCENE::Setup");
        return false;
    }
    ActorTypeCallbacks.Run();
    m_setUp = true;
    return true;
}

void SCENE::RequestActorRemoval(uint32_t actorId)
{
    if (IsLocked())
        m_deferred.push_back(actorId);
    else
        DeleteActor(actorId);
}

void SCENE::FlushDeferredDeletions()
{
    std::vector<uint32_t> ids;
    ids.swap(m_deferred);
    for (uint32_t id : ids)
        DeleteActor(id);
}

void InstallSceneDefaults()
{
    PLUGINFACTORYTABLE.SCENE = []() -> ISCENE* { return new SCENE(); };
}

} // namespace vossik
