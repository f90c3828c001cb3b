/*
 * Gives navigation code a running game to talk to without a real one. Constructing the game object
 * puts it into the global g_AIGame, where the code under test finds it, and destroying it sets
 * that pointer back to null, so one lives at a time. A notification to the shooters goes through
 * the ordinary character walk, and each list entry visited adds one to its character's counter,
 * which the tests then read.
 */
#pragma once
// A game object for the navigation tests: a map name and three team lists of characters that
// count their navigation-changed calls.
#include "ai/AIGame.h"
#include "ai/bt/AICharacter.h"

#include <string>
#include <vector>

namespace navtest {

struct FAKECHARACTER : vossik::IAICHARACTER {
    vossik::CMDBASE* AsObject() override { return nullptr; }
    uint8_t GetOwnerPeer() const override { return 0; }
    const char* FindBehaviorTreeValue(const char*) override { return nullptr; }
    vossik::BLACKBOARD* GetBlackboard() override { return nullptr; }
    vossik::BTRUNNER* GetRunner() override { return nullptr; }
    void OnNavigationChanged() override { ++navigationChanges; }
    int navigationChanges = 0;
};

struct FAKEAIGAME : vossik::IAIGAME {
    FAKEAIGAME() { vossik::g_AIGame = this; }
    ~FAKEAIGAME() override { vossik::g_AIGame = nullptr; }
    const char* GetCurrentMapName() const override { return hasMap ? map.c_str() : nullptr; }
    void ForEachActiveCharacter(const std::function<void(vossik::IAICHARACTER&)>& visit) override
    {
        for (auto& team : teams)
            for (FAKECHARACTER* c : team)
                visit(*c);
    }
    void NotifyTeamShooters() override
    {
        ForEachActiveCharacter([](vossik::IAICHARACTER& c) { c.OnNavigationChanged(); });
    }
    bool hasMap = false;
    std::string map;
    // Raw pointers that the game does not own: a listed character has to live as long as the walk
    // can still reach it.
    std::vector<FAKECHARACTER*> teams[3];
};

} // namespace navtest
