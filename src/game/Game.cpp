/*
 * Keeps the running game's characters in lists by team, steps the current navigation mesh, and
 * registers the start position as a class and as an actor type. The two registration functions are
 * handed to callback lists, not called here. A GAME publishes itself through g_AIGame when built,
 * and a later one replaces it there.
 */
#include "game/Game.h"

#include "Scene/Scene.h"
#include "ai/NavMesh.h"
#include "core/CallbackList.h"
#include "game/ShaderBCMaster.h"

#include <algorithm>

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
GAME::GAME() { g_AIGame = this; }

GAME::~GAME()
{
    // A newer game may have taken the pointer, so it is cleared only while it still names this
    // one.
    if (g_AIGame == this)
        g_AIGame = nullptr;
}

void GAME::ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit)
{
    // The visitor must not join or leave a team: changing a list during the walk would invalidate
    // the loop's iterators.
    for (const std::vector<IAICHARACTER*>& team : teamLists)
        for (IAICHARACTER* c : team)
            visit(*c);
}

void GAME::JoinTeamList(int32_t team, IAICHARACTER* character)
{
    if (team < 0 || team >= kTeamCount || !character)
        return;
    std::vector<IAICHARACTER*>& list = teamLists[team];
    // A repeated join is ignored, so one team's list visits a character once.
    if (std::find(list.begin(), list.end(), character) == list.end())
        list.push_back(character);
}

void GAME::LeaveTeamList(int32_t team, IAICHARACTER* character)
{
    if (team < 0 || team >= kTeamCount)
        return;
    std::vector<IAICHARACTER*>& list = teamLists[team];
    list.erase(std::remove(list.begin(), list.end(), character), list.end());
}

void GAME::PlayStep()
{
    if (NAVMESH* nav = NAVMESH::Current())
        nav->Update();
}

int32_t STARTPOS::GetTypeId() const { return g_startPosRunner.id; }
int32_t STARTPOS::GetParentTypeId() const { return RunnerParentId(g_startPosRunner.id); }
const char* STARTPOS::GetTypeName() const { return RunnerTypeName(g_startPosRunner.id); }

void InstallGameRegistration()
{
    ClassRegistrationCallbacks.Append(&RegisterGameClasses);
    ActorTypeCallbacks.Append(&RegisterGameActorTypes);
    // After the graphics layer's: the running game's materials are the game's.
    InstallGameMaterials();
}

} // namespace vossik
