// The game object as the scene and the AI see it: the team and marker lists, the player
// characters and the lookup of actors by network id.
#include "game/play/Game.h"

#include "core/interfaces/INetMan.h"
#include "core/interfaces/IScene.h"
#include "Scene/Scene.h"
#include "Scene/net/NetActor.h"
#include "Scene/net/NetMan.h"
#include "ai/NavMesh.h"
#include "ai/bt/AICharacter.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "game/play/GameClasses.h"
#include "game/look/ShaderBCMaster.h"
#include "game/look/Zuzarovazu.h"
#include "platform/Assert.h"

#include <algorithm>

namespace vossik {

namespace {

// The replicated part registered under the id (both words of the handle must match); null
// without a network manager.
NETACTOR* FindNetActor(const SAFEID& id)
{
    auto* net = dynamic_cast<NETMAN*>(g_NetMan);
    return net && net->netActors ? net->netActors->GetObject(id) : nullptr;
}

} // namespace

// While it exists the game object is the AI's game.
GAME::GAME() { g_AIGame = this; }

GAME::~GAME()
{
    if (g_AIGame == this)
        g_AIGame = nullptr;
}

void GAME::ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit)
{
    for (const std::vector<IAICHARACTER*>& team : teamLists)
        for (IAICHARACTER* c : team)
            visit(*c);
}

void GAME::NotifyTeamShooters()
{
    for (const std::vector<IAICHARACTER*>& team : teamLists)
        for (IAICHARACTER* shooter : team)
            shooter->OnNavigationChanged();
}

void GAME::ForEachTeamMember(int32_t team, const std::function<void(IAICHARACTER&)>& visit)
{
    if (team < 0 || team >= kTeamCount)
        return;
    for (IAICHARACTER* c : teamLists[team])
        visit(*c);
}

IAICHARACTER* GAME::GetPlayerCharacter(int32_t slot)
{
    if (slot < 0 || slot >= kPlayers || !g_Scene)
        return nullptr;
    return dynamic_cast<IAICHARACTER*>(g_Scene->GetActorBySafeId(playerSlots[slot]));
}

void GAME::ForEachActiveMarker(const std::function<void(IAIMARKER&)>& visit)
{
    for (IAIMARKER* m : activeMarkers)
        visit(*m);
}

IAICHARACTER* GAME::FindCharacterByNetId(const SAFEID& id)
{
    NETACTOR* part = FindNetActor(id);
    return part ? dynamic_cast<IAICHARACTER*>(part->GetOwner()) : nullptr;
}

IAIMARKER* GAME::FindMarkerByNetId(const SAFEID& id)
{
    NETACTOR* part = FindNetActor(id);
    return part ? dynamic_cast<IAIMARKER*>(part->GetOwner()) : nullptr;
}

void GAME::JoinMarkerList(IAIMARKER* marker)
{
    if (marker && std::find(activeMarkers.begin(), activeMarkers.end(), marker) == activeMarkers.end())
        activeMarkers.push_back(marker);
    VSK_ASSERT(Validate(), "the game's lists are broken");
}

void GAME::LeaveMarkerList(IAIMARKER* marker)
{
    activeMarkers.erase(std::remove(activeMarkers.begin(), activeMarkers.end(), marker), activeMarkers.end());
}

void GAME::JoinTeamList(int32_t team, IAICHARACTER* character)
{
    if (team < 0 || team >= kTeamCount || !character)
        return;
    std::vector<IAICHARACTER*>& list = teamLists[team];
    if (std::find(list.begin(), list.end(), character) == list.end())
        list.push_back(character);
    VSK_ASSERT(Validate(), "the game's lists are broken");
}

bool GAME::Validate(const char** why) const
{
    const char* fault = nullptr;
    // One team at a time is the characters' own rule (they leave before they join).
    for (const std::vector<IAICHARACTER*>& team : teamLists)
        for (auto c = team.begin(); c != team.end() && !fault; ++c) {
            if (!*c)
                fault = "a team list holds no character";
            else if (std::find(team.begin(), c, *c) != c)
                fault = "a character is listed twice in its team";
        }
    for (auto m = activeMarkers.begin(); m != activeMarkers.end() && !fault; ++m) {
        if (!*m)
            fault = "the marker list holds no marker";
        else if (std::find(activeMarkers.begin(), m, *m) != m)
            fault = "a marker is listed twice";
    }
    if (fault)
        ERRORLOG::LogError("GAME::Validate> %s", fault);
    if (why)
        *why = fault;
    return !fault;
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

void InstallGameRegistration()
{
    ClassRegistrationCallbacks.Append(&RegisterGameClasses);
    ActorTypeCallbacks.Append([] { RegisterGameActorTypes(); });
    // After the graphics layer's: the running game's materials, renderer and passes are the game's.
    InstallGameMaterials();
    InstallGameRenderer();
}

} // namespace vossik
