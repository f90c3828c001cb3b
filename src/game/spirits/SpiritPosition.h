#pragma once
// The spirit's replicated position: 48 bits (x, z, y as int16 steps of 0.02 units) sent with
// every update of the actor, and on the copies a convergent smoothing. A receipt more than 5
// units away snaps; a closer one sets a target, and each frame the oldest entry of a short
// history (where the spirit stood when the update was sent) moves 7.5 % of the way to it while
// the motion simulated since then is laid on top. Main thread.
#include "Scene/net/NetActor.h"
#include "game/destructibles/GameNetVar.h"

#include <boost/circular_buffer.hpp>

#include <cstdint>

namespace vossik {

class ACTOR;

class SPIRITPOSITIONVAR : public NETVARBASE {
public:
    static constexpr size_t kHistory = 10;
    static constexpr float kConvergence = 0.075f;
    static constexpr float kSnapDistance = 5.0f;

    // Puts itself at the head of the part's list; the owner outlives it (the part owns it).
    SPIRITPOSITIONVAR(NETACTOR* part, ACTOR* owner);

    // The owner's packed position, 48 bits.
    void Write(NETMSG& message) override;
    // 48 bits: three little-endian 16-bit steps. A stamp not newer than the last is ignored, so a
    // late packet cannot pull the spirit back; a message cut short changes nothing.
    void Read(NETMSG& message) override;
    void Update() override
    {
        if (enabled)
            Step(SessionTime());
    }
    bool IsDirty() const override { return true; }
    float GetLastTime() const override { return lastTime; }
    // The last value onto the owner; the history empties.
    void Apply() override;

    void OnReceive(const PACKEDPOSITION& packed, float time);
    void Step(float now);
    static float SessionTime();

    ACTOR* owner; // not owned
    PACKEDPOSITION lastValue;
    float lastTime = 0.0f;
    boost::circular_buffer<POSITIONSAMPLE> history{kHistory}; // oldest first
    bool converging = false;
    PACKEDPOSITION target;
};

} // namespace vossik
