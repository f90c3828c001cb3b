#include "game/Game.h"

#include "Scene/Scene.h"
#include "core/CallbackList.h"

namespace vossik {

namespace {

CMDINFO g_noCommands[1] = {};
ATTINFO g_noAttributes[1] = {};
RUNNERCLASS g_startPosRunner{"STARTPOS", "Start Position", &runner::ACTOR, g_noCommands, g_noAttributes};

void RegisterGameClasses() { RegisterRunner(g_startPosRunner); }

void RegisterGameActorTypes()
{
    g_ActorTypes.Register(g_startPosRunner, [] { return static_cast<ACTOR*>(new STARTPOS()); }, true,
                          &STARTPOS::s_actorTypeIndex);
}

} // namespace


int32_t STARTPOS::GetTypeId() const { return g_startPosRunner.id; }
int32_t STARTPOS::GetParentTypeId() const { return RunnerParentId(g_startPosRunner.id); }
const char* STARTPOS::GetTypeName() const { return RunnerTypeName(g_startPosRunner.id); }

void InstallGameRegistration()
{
    ClassRegistrationCallbacks.Append(&RegisterGameClasses);
    ActorTypeCallbacks.Append(&RegisterGameActorTypes);
}

} // namespace vossik
