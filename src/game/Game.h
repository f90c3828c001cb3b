#pragma once
#include "Scene/Actor.h"
#include "ai/AIGame.h"
#include "core/IGame.h"

#include <string>
#include <vector>

namespace vossik {

// The game object as the scene and the AI see it: playing unless a level state says otherwise,
// able to update the scene unless loading; the current map's name and the active characters of
// the three teams. While one exists it is the AI's game object (g_AIGame). Main thread only.
class GAME : public IGAME, public IAIGAME {
public:
    VSK_RUNNER_TYPE(runner::GAME)
    static constexpr int kTeamCount = 3;

    GAME();
    ~GAME() override;
    GAME(const GAME&) = delete;
    GAME& operator=(const GAME&) = delete;

    bool IsPlaying() const override { return playing; }
    bool IsLoading() const override { return loading; }

    const char* GetCurrentMapName() const override { return currentMap.empty() ? nullptr : currentMap.c_str(); }
    void ForEachActiveCharacter(const std::function<void(IAICHARACTER&)>& visit) override;
    // A character joins the end of its team's list once; a team outside 0-2 is ignored.
    void JoinTeamList(int32_t team, IAICHARACTER* character);
    void LeaveTeamList(int32_t team, IAICHARACTER* character);
    // One frame of play: the navigation update first.
    void PlayStep();

    bool playing = true;
    bool loading = false;
    std::string currentMap; // "level3.xml"; empty while no map is set
    std::vector<IAICHARACTER*> teamLists[kTeamCount]; // not owned
};

// A place where a player may start a level; the game gathers at most 50 of them.
class STARTPOS : public ACTOR {
public:
    int32_t GetTypeId() const override;
    int32_t GetParentTypeId() const override;
    const char* GetTypeName() const override;
    VSK_ACTOR_TYPE(ACTOR)
};

// Appends the game's class registration and its actor-type registration (the types after the
// engine's) to the start-up callback lists; once per start-up, before the command manager and
// the scene exist.
void InstallGameRegistration();

} // namespace vossik
