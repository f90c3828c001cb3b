#pragma once
// What the reading of a player's input asks of the front end: the analogue value (0..1000) of
// an input command for a player, which player plays with keyboard and mouse, the mouse-aim
// option, the mouse position and the projection of a world point to the screen. The default
// answers from the input system, the game's interface (keyboard owner, mouse-aim option) and
// the renderer's active camera, with the mouse and the screen both in normalised units; tests
// install their own. Main thread.
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

class SHOOTERINPUT {
public:
    virtual ~SHOOTERINPUT() = default;
    // The command of that name ("input/right"), looked up each call: ids are whatever the
    // registration gave. 0, never pressed, for an unknown name or player.
    virtual float CommandValue(int32_t player, const char* name);
    // The command of that name went down this frame; false for an unknown name or player.
    virtual bool CommandJustPressed(int32_t player, const char* name);
    // The player who holds the keyboard and mouse, as the interface records it; -1 for none.
    virtual int32_t KeyboardMousePlayer();
    virtual bool MouseAim();
    virtual VECTOR2 MousePosition();
    // The point on the screen, in the units of the mouse position, through the camera drawing now;
    // false without one.
    virtual bool WorldToScreen(const VECTOR3& point, VECTOR2& out);
};

// The input in use: the one installed (a test's), else the default that reads the devices.
// Installing null restores the default.
SHOOTERINPUT& ShooterInput();
void SetShooterInput(SHOOTERINPUT* input);

} // namespace vossik
