#pragma once
// What the fighter's control asks of the game around it: the player camera's frame, the pause
// menu, the level's start wait, whether a capture may start, the current camera's view of a box,
// the rooms' players, and the shared-screen rule of the keep-in-view clamp. The default answers
// through the game object, its interface and the cameras; tests install their own. Main thread.
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class FIGHTER;
class SHOOTER;
struct FIGHTERCAMERAFRAME;

class FIGHTERCONTROLWORLD {
public:
    virtual ~FIGHTERCONTROLWORLD() = default;

    // The fighter's player camera; false (frame left invalid) without one.
    virtual bool CameraFrame(const FIGHTER& fighter, FIGHTERCAMERAFRAME& out);
    virtual bool PauseMenuShown();
    // The play clock has not yet reached the level's WaitTimeOnStartGame (false without a level).
    virtual bool WaitingForStart();
    // The game has a boss that can be captured and no capture runs.
    virtual bool CaptureAllowed();
    // The box against the current camera (the game camera, else the scene camera): 0 inside,
    // 1 crossing, 2 outside; -1 without a camera.
    virtual int32_t ClassifyBox(const VECTOR3& min, const VECTOR3& max);
    // The first human-driven player standing inside an active room (the room the players left
    // last skipped); null when there is none.
    virtual SHOOTER* FirstPlayerInRoom();
    // The shared-screen rule of the keep-in-view clamp: more than one player on one screen, and
    // the fighter's camera in mode 0 with no override volume.
    virtual bool KeepInView(const FIGHTER& fighter);
    // The fighter of player slot 0-3; null when the slot holds none.
    virtual FIGHTER* PlayerFighter(int32_t slot);
};

// The world in use: the one installed, else the default. Installing null restores the default.
FIGHTERCONTROLWORLD& FighterControlWorld();
void SetFighterControlWorld(FIGHTERCONTROLWORLD* world);

} // namespace vossik
