#pragma once
#include "math/Vector.h"

namespace vossik {

// What instances read of the running game each frame: the frame's time steps, the paused flag
// and where the listener (the active camera) is. Tests put their own in place.
class SOUNDENVIRONMENT {
public:
    virtual ~SOUNDENVIRONMENT() = default;
    virtual float RealStep() const; // unscaled seconds; runs on while the game is paused
    virtual float GameStep() const; // 0 while the game is paused
    virtual bool GamePaused() const;
    // The active camera's position and its forward (+Z) and up (+Y) axes; false without one (no
    // renderer, or a camera that is not an actor).
    virtual bool GetListener(VECTOR3& position, VECTOR3& forward, VECTOR3& up) const;

    static const SOUNDENVIRONMENT& Current();
    // Null puts the game's own back. Main thread only: the frame reads it.
    static void Set(const SOUNDENVIRONMENT* environment);
};

} // namespace vossik
