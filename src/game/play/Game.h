#pragma once
#include "Scene/Actor.h"
#include "ai/AIGame.h"
#include "game/common/GameRoster.h"
#include "game/level/StartPos.h"
#include "core/interfaces/IGame.h"

#include <string>
#include <vector>

namespace vossik {

// The game object as the scene and the AI see it: playing unless a level state says otherwise,
// able to update the scene unless loading; the current map's name, the active characters of
// the three teams, the player slots, the current room and the active markers. While one exists
// it is the AI's game object (g_AIGame). Main thread only.
class GAME : public IGAME, public IAIGAME, public IGAMEROSTER {
public:
    VSK_RUNNER_TYPE(runner::GAME)

    GAME();
    ~GAME() override;
    GAME(const GAME&) = delete;
    GAME& operator=(const GAME&) = delete;

    bool IsPlaying() const override { return playing; }
    bool IsLoading() const override { return loading; }

    const char* GetCurrentMapName() const override { return currentMap.empty() ? nullptr : currentMap.c_str(); }
    void ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit) override;
    void ForEachTeamMember(int32_t team, const std::function<void(IAICHARACTER&)>& visit) override;
    // The navigation mesh applied rebuilt tiles: every shooter of the three team lists runs its
    // navigation callback, team by team.
    void NotifyTeamShooters() override;
    // The slot's character through the scene's actor table; null when unset or stale.
    IAICHARACTER* GetPlayerCharacter(int32_t slot) override;
    IAIROOM* GetCurrentRoom() override { return currentRoom; }
    void ForEachActiveMarker(const std::function<void(IAIMARKER&)>& visit) override;
    // Through the network manager's table of replicated actors.
    IAICHARACTER* FindCharacterByNetId(const SAFEID& id) override;
    IAIMARKER* FindMarkerByNetId(const SAFEID& id) override;
    // The lists hold each member once: joining twice changes nothing, leaving removes every copy.
    void JoinMarkerList(IAIMARKER* marker) override;
    void LeaveMarkerList(IAIMARKER* marker) override;
    // A character joins the end of its team's list once; a team outside 0-2 is ignored.
    void JoinTeamList(int32_t team, IAICHARACTER* character) override;
    void LeaveTeamList(int32_t team, IAICHARACTER* character) override;
    // The lists walked: no null entry, no character twice in one team's list, no marker twice.
    // Checked after each join in the test build; *why names a fault.
    bool Validate(const char** why = nullptr) const;
    SAFEID PlayerHandle(int32_t slot) const override
    {
        return slot >= 0 && slot < kPlayers ? playerSlots[slot] : SAFEID();
    }
    void SetPlayerHandle(int32_t slot, const SAFEID& id) override
    {
        if (slot >= 0 && slot < kPlayers)
            playerSlots[slot] = id;
    }
    // One frame of play: the navigation update first (tiles built meanwhile are put in, or the
    // queued obstacles are taken in and their tiles rebuilt).
    void PlayStep();

    bool playing = true;
    bool loading = false;
    std::string currentMap; // "level3.xml"; empty while no map is set
    std::vector<IAICHARACTER*> teamLists[kTeamCount]; // not owned
    SAFEID playerSlots[kPlayers];                  // each slot's character in the scene's table
    IAIROOM* currentRoom = nullptr;                    // not owned; null when none
    std::vector<IAIMARKER*> activeMarkers;             // not owned, in activation order
};

// Appends the game's class registration and its actor-type registration (the types after the
// engine's) to the start-up callback lists, then the game's materials; once per start-up, before
// the command manager and the scene exist.
void InstallGameRegistration();

} // namespace vossik
