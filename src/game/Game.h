#pragma once
#include "Scene/Actor.h"
#include "core/IGame.h"

namespace vossik {

// The game object as the scene sees it: playing unless a level state says otherwise, and able
// to update the scene unless loading.
class GAME : public IGAME {
public:
    VSK_RUNNER_TYPE(runner::GAME)
    bool IsPlaying() const override { return playing; }
    bool IsLoading() const override { return loading; }

    bool playing = true;
    bool loading = false;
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
