#include "Scene/Scene.h"

#include "Scene/Actor.h"
#include "core/CallbackList.h"
#include "core/ErrorLog.h"
#include "core/PluginFactoryTable.h"

namespace vossik {

SCENE::SCENE() : m_actors(std::make_unique<ACTORTABLE>("SAFEINDEX<class ACTOR,1,6000,569>")) {}

SCENE::~SCENE()
{
    m_actors->Clear();
}

CMDBASE* SCENE::CreateActor(int32_t actorType)
{
    auto* actor = new ACTOR();
    if (!m_actors->New(actor).IsSet())
        ERRORLOG::LogError("SCENE::CreateActor - Could create insert actor type:%d", actorType);
    return actor;
}

CMDBASE* SCENE::GetActorBySafeId(const SAFEID& id)
{
    return id.type == SAFEID_ACTOR ? m_actors->GetObject(id, kSceneActorCapacity - 1) : nullptr;
}

void SCENE::DestroyActor(ACTOR* actor)
{
    if (!actor)
        return;
    if (m_actors->GetObject(actor->id) == actor)
        m_actors->Delete(actor->id);
    delete actor;
}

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
