#pragma once
#include "core/objects/CmdBase.h"

namespace vossik {

// What the kernel needs of the game object.
class IGAME : public CMDBASE {
public:
    virtual void Update() {}
    virtual bool IsPlaying() const { return false; }
    virtual bool IsLoading() const { return false; }
    // False while the game is loading: the scene update then does nothing.
    virtual bool CanUpdateScene() const { return !IsLoading(); }
    // Pauses when the game may be paused and is not yet.
    virtual void Pause() { paused = true; }
    virtual void LoadLevel(const char* levelName) {}
    virtual void StartLevel() {}
    virtual void RestartLevel() {}

    bool paused = false;
};

// Created by the game, deleted by the kernel.
extern IGAME* g_Game;

} // namespace vossik
