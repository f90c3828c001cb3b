// A spirit's replicated position: written by the owner; another peer keeps a short history and
// converges it on the received position.
#include "game/spirits/SpiritPosition.h"

#include "Scene/Actor.h"

#include <cmath>

namespace vossik {

namespace {

constexpr float kStep = 0.02f; // units per packed step

} // namespace

SPIRITPOSITIONVAR::SPIRITPOSITIONVAR(NETACTOR* part, ACTOR* owner_) : owner(owner_)
{
    next = part->netVars;
    part->netVars = this;
}

float SPIRITPOSITIONVAR::SessionTime()
{
    NETMAN* nm = GetNetMan();
    return nm ? nm->sessionTime : 0.0f;
}

void SPIRITPOSITIONVAR::Write(NETMSG& message)
{
    // Relative to player 0 in vehicle mode; the copies keep absolute positions.
    const PACKEDPOSITION p = position_Wrapper::Pack(*owner);
    position_Wrapper::WriteBits(message, p);
    lastValue = p;
    lastTime = SessionTime();
}

void SPIRITPOSITIONVAR::Read(NETMSG& message)
{
    uint8_t b[6];
    for (uint8_t& byte : b)
        if (!message.ReadUInt8(byte))
            return;
    PACKEDPOSITION p;
    for (int i = 0; i < 3; ++i)
        p.s[i] = int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
    const float stamp = message.PacketTime();
    if (!(stamp > lastTime))
        return;
    VECTOR3 reference;
    if (VehicleRelativeReference(*owner, reference))
        p = PackPosition(UnpackPosition(p) + reference);
    OnReceive(p, stamp);
    lastValue = p;
    lastTime = stamp;
}

void SPIRITPOSITIONVAR::Apply()
{
    owner->SetPos(UnpackPosition(lastValue));
    history.clear();
}

// A position far from the local one (beyond kSnapDistance) is taken at once; a near one becomes
// the target the next steps converge on, and samples older than it are dropped.
void SPIRITPOSITIONVAR::OnReceive(const PACKEDPOSITION& packed, float time)
{
    converging = true;
    target = packed;
    if (PositionDiffersBeyond(target, PackPosition(owner->GetPos()), kSnapDistance)) {
        owner->SetPos(UnpackPosition(target));
        history.clear();
        converging = false;
        return;
    }
    while (!history.empty() && time > history.front().time)
        history.pop_front();
}

// Each step records where the spirit stands, then, while converging, pulls the oldest sample a
// share kConvergence toward the target and moves the spirit by the same amount, so the motion
// made since that sample is kept on top of the correction.
void SPIRITPOSITIONVAR::Step(float now)
{
    const PACKEDPOSITION cur = PackPosition(owner->GetPos());
    if (!history.empty() && history.back().position == cur)
        history.back().time = now;
    else
        history.push_back(POSITIONSAMPLE{cur, now}); // the oldest goes when 10 are held
    if (!converging)
        return;
    POSITIONSAMPLE& oldest = history.front();
    PACKEDPOSITION blended, moved;
    for (int i = 0; i < 3; ++i) {
        const int16_t old = oldest.position.s[i];
        const int16_t delta = int16_t(cur.s[i] - old);
        const float b = (1.0f - kConvergence) * float(old) * kStep + kConvergence * float(target.s[i]) * kStep;
        blended.s[i] = PackPositionAxis(b);
        moved.s[i] = int16_t(blended.s[i] + delta);
    }
    oldest.position = blended;
    owner->SetPos(UnpackPosition(moved));
}

} // namespace vossik
