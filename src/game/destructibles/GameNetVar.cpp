// The characters' replicated values: packed positions, life and speed, yaw and the late bytes,
// with their queues on the receiving peer.
#include "game/destructibles/GameNetVar.h"

#include "core/kernel/FrameClock.h"
#include "Scene/Actor.h"
#include "game/common/GamePlay.h"
#include "game/destructibles/Destructible.h"

#include <cmath>

namespace vossik {

namespace {

// 1/255 as the double the life and speed bytes are scaled by.
constexpr double kByteScale = 0.003921568859368563;
constexpr float kStep = 0.02f; // units per packed position step
// Packed units per world unit: the inverse of kStep.
constexpr float kScale = 50.0f;
// Yaw bytes: 255 steps to the whole turn, about 1.41 degrees each.
constexpr float kYawToByte = 255.0f / 360.0f;
constexpr float kByteToYaw = 360.0f / 255.0f;

// trunc(fraction x 255) with the fraction held to [0, 1]; a NaN gives 0.
uint8_t FractionByte(float fraction)
{
    if (!(fraction > 0.0f))
        return 0;
    if (fraction > 1.0f)
        fraction = 1.0f;
    return uint8_t(std::trunc(fraction * 255.0f));
}

// Low byte first whatever the machine's own order, so every peer reads the same value.
void WriteInt16LowFirst(NETMSG& m, int16_t v)
{
    m.WriteUInt8(uint8_t(uint16_t(v) & 0xFF));
    m.WriteUInt8(uint8_t(uint16_t(v) >> 8));
}

} // namespace

float NetSessionTime()
{
    NETMAN* nm = GetNetMan();
    return nm ? nm->sessionTime : 0.0f;
}

// ---- Packed forms --------------------------------------------------------------------------

int16_t PackPositionAxis(float v)
{
    // Truncated toward zero. A value past the field's range is held at its end rather than
    // wrapped to the far side of the level; NaN gives 0.
    const float t = std::trunc(v * kScale);
    if (!(t == t))
        return 0;
    if (t >= 32767.0f)
        return 32767;
    if (t <= -32768.0f)
        return -32768;
    return int16_t(t);
}

// The packed axes go in the order x, z, y: the two ground axes first, the height last.
PACKEDPOSITION PackPosition(const VECTOR3& p)
{
    PACKEDPOSITION out;
    out.s[0] = PackPositionAxis(p.x);
    out.s[1] = PackPositionAxis(p.z);
    out.s[2] = PackPositionAxis(p.y);
    return out;
}

VECTOR3 UnpackPosition(const PACKEDPOSITION& p)
{
    return VECTOR3(float(p.s[0]) * kStep, float(p.s[2]) * kStep, float(p.s[1]) * kStep);
}

// Compared in world units after unpacking, so the tolerance is a distance like any other.
bool PositionDiffersBeyond(const PACKEDPOSITION& a, const PACKEDPOSITION& b, float tolerance)
{
    const VECTOR3 d = UnpackPosition(a) - UnpackPosition(b);
    const float sq = d.x * d.x + d.y * d.y + d.z * d.z;
    return double(sq) > double(tolerance) * double(tolerance);
}

LIFESPEED PackLifeSpeed(float life, float maxLife, float speedFactor)
{
    LIFESPEED out;
    out.life = maxLife > 0.0f ? FractionByte(life / maxLife) : 0;
    out.speed = FractionByte(speedFactor);
    return out;
}

float UnpackLife(uint8_t b, float maxLife)
{
    return float(double(maxLife) * double(b) * kByteScale);
}

float UnpackSpeed(uint8_t b)
{
    return float(double(b) * kByteScale);
}

uint8_t PackYaw(float yawDegrees)
{
    float a = yawDegrees + 360.0f;
    a = std::fmod(a, 360.0f);
    const float scaled = std::trunc(a * kYawToByte);
    // A yaw below -360 leaves a negative angle, a NaN no angle: both send 0.
    if (!(scaled >= 0.0f && scaled < 256.0f))
        return 0;
    return uint8_t(scaled);
}

float UnpackYaw(uint8_t b)
{
    return float(b) * kByteToYaw;
}

bool VehicleRelativeReference(const ACTOR& owner, VECTOR3& reference)
{
    // While the players ride their vehicle, the enemies that chase it travel relative to player 0.
    IGAMEPLAY* game = GamePlay();
    if (!game || !game->PlayersVehicle().IsSet())
        return false;
    const auto* enemy = dynamic_cast<const DESTRUCTIBLE*>(&owner);
    if (!enemy || !enemy->IsVehicleEnemy())
        return false;
    ACTOR* first = game->GetPlayerShooter(0);
    if (!first)
        return false;
    reference = first->GetPos();
    return true;
}

// ---- Wrappers --------------------------------------------------------------------------------

// The wrappers tie a replicated value to its owner: Pack reads it, ApplyToOwner sets it, and
// WriteBits and ReadBits carry it on the wire.
LIFESPEED life_speedReduction_Wrapper::Pack(const DESTRUCTIBLE& owner)
{
    return PackLifeSpeed(owner.life, owner.maxLife, owner.speedFactor);
}

void life_speedReduction_Wrapper::ApplyToOwner(const LIFESPEED& v, DESTRUCTIBLE& owner)
{
    owner.SetLifeValue(UnpackLife(v.life, owner.maxLife));
    owner.speedFactor = UnpackSpeed(v.speed);
}

void life_speedReduction_Wrapper::WriteBits(NETMSG& m, const LIFESPEED& v)
{
    m.WriteUInt8(v.life);
    m.WriteUInt8(v.speed);
}

// A message cut short leaves the old value in place.
bool life_speedReduction_Wrapper::ReadBits(NETMSG& m, LIFESPEED& v)
{
    LIFESPEED read;
    if (!m.ReadUInt8(read.life) || !m.ReadUInt8(read.speed))
        return false;
    v = read;
    return true;
}

PACKEDPOSITION position_Wrapper::Pack(const ACTOR& owner)
{
    VECTOR3 p = owner.GetPos();
    VECTOR3 reference;
    if (VehicleRelativeReference(owner, reference))
        p = p - reference;
    return PackPosition(p);
}

void position_Wrapper::ApplyToOwner(const PACKEDPOSITION& v, ACTOR& owner)
{
    VECTOR3 p = UnpackPosition(v);
    VECTOR3 reference;
    if (VehicleRelativeReference(owner, reference))
        p = p + reference;
    owner.SetPos(p);
}

void position_Wrapper::WriteBits(NETMSG& m, const PACKEDPOSITION& v)
{
    // Three little-endian int16, in the packed order x, z, y.
    for (int16_t s : v.s)
        WriteInt16LowFirst(m, s);
}

// Six bytes or nothing: a message cut short leaves v as it was.
bool position_Wrapper::ReadBits(NETMSG& m, PACKEDPOSITION& v)
{
    uint8_t b[6];
    for (uint8_t& byte : b)
        if (!m.ReadUInt8(byte))
            return false;
    for (int i = 0; i < 3; ++i)
        v.s[i] = int16_t(uint16_t(b[2 * i] | (b[2 * i + 1] << 8)));
    return true;
}

uint8_t ang_Wrapper::Pack(const ACTOR& owner)
{
    return PackYaw(owner.GetRotation().GetYaw());
}

void ang_Wrapper::ApplyToOwner(const uint8_t& v, ACTOR& owner)
{
    owner.SetAng(QUATERNION::FromAngles(UnpackYaw(v), 0.0f, 0.0f));
}

// ---- Late values -----------------------------------------------------------------------------

namespace {
double GameClock()
{
    return double(KernelClock().gameTime);
}
} // namespace

bool LATEBYTEQUEUE::PopDue(double now, uint8_t& out)
{
    // One value a call, only once its time has come: a copy shows changes as late as they were sent.
    if (m_entries.empty() || m_entries.front().due > now)
        return false;
    out = m_entries.front().value;
    m_entries.pop_front();
    return true;
}

// The heading byte holds the heading in its top six bits and the run state in its low two.
void ApplyDueLateValues(ACTOR& owner, LATENETSTATE& state, double now)
{
    uint8_t v = 0;
    if (state.headingRun.PopDue(now, v)) {
        state.shownHeading = uint8_t(v >> 2);
        state.shownRunState = uint8_t(v & 3);
    }
    if (state.yaw.PopDue(now, v))
        ang_Wrapper::ApplyToOwner(v, owner);
}

void heading_runState_Wrapper::ApplyToOwner(const uint8_t& v, LATENETSTATE& s)
{
    s.headingRun.Push(v, GameClock());
}

void fighter_ang_Wrapper::ApplyToOwner(const uint8_t& v, FIGHTERANGOWNER& o)
{
    if (o.state)
        o.state->yaw.Push(v, GameClock());
}

// ---- Interpolated position ---------------------------------------------------------------------

void LinearInterpolator_SP::SetUpdateInterval(float value)
{
    // The copy plays an interval behind the newest sample; a gap longer than maxGap, or a jump beyond
    // snapDistance, starts the history again.
    interval = value;
    maxGap = interval * factor2;
    snapDistance = interval * 10.0f * factor1 * factor3;
}

void LinearInterpolator_SP::Configure(float interval_, float factor1_, float factor2_, float factor3_)
{
    factor1 = factor1_;
    factor2 = factor2_;
    factor3 = factor3_;
    SetUpdateInterval(interval_);
}

// A received position joins the history the interpolation reads. One far from what is shown
// (beyond snapDistance) is jumped to; after a gap longer than maxGap the history restarts from
// where the actor stands, one interval back, so it glides to the new value instead of jumping.
void LinearInterpolator_SP::AddSample(const PACKEDPOSITION& p, float t, ACTOR& owner)
{
    if (history.empty()) {
        position_Wrapper::ApplyToOwner(p, owner); // the first value shows at once
    } else {
        const PACKEDPOSITION shown = position_Wrapper::Pack(owner);
        const bool far = position_Wrapper::DiffersBeyond(shown, p, snapDistance);
        const bool late = t - history.back().time > maxGap;
        if (far || late) {
            history.clear();
            if (far)
                position_Wrapper::ApplyToOwner(p, owner);
            else
                history.push_back(POSITIONSAMPLE{shown, t - interval}); // start from where it stands
        }
    }
    history.push_back(POSITIONSAMPLE{p, t});
    reachedNewest = false;
}

bool LinearInterpolator_SP::Evaluate(float now)
{
    // The two samples around the time one interval ago, interpolated per packed axis.
    const float r = now - interval;
    while (history.size() >= 2) {
        if (history[0].time > r)
            return false;
        if (history[1].time > r) {
            const POSITIONSAMPLE& a = history[0];
            const POSITIONSAMPLE& b = history[1];
            const float alpha = float((double(r) - double(a.time)) / (double(b.time) - double(a.time)));
            for (int i = 0; i < 3; ++i) {
                const int16_t d = int16_t(b.position.s[i] - a.position.s[i]);
                output.s[i] = int16_t(a.position.s[i] + int16_t(std::trunc(float(d) * alpha)));
            }
            return true;
        }
        history.pop_front();
    }
    // The newest sample's time has passed: the copy shows it once, where the owner stands, and
    // then stays (the last step between two samples stops short of the second).
    if (history.size() == 1 && !(history[0].time > r) && !reachedNewest) {
        output = history[0].position;
        reachedNewest = true;
        return true;
    }
    return false;
}

void LinearInterpolator_SP::RestampOldest(float now)
{
    if (!history.empty())
        history.front().time = now - interval;
}

// The variable links itself at the head of the net actor's list of replicated values.
POSITIONNETVAR::POSITIONNETVAR(NETACTOR* part, ACTOR* owner_) : owner(owner_)
{
    next = part->netVars;
    part->netVars = this;
}

// The owner's side: sends the packed position and keeps it, for IsDirty to compare with.
void POSITIONNETVAR::Write(NETMSG& message)
{
    const PACKEDPOSITION p = position_Wrapper::Pack(*owner);
    position_Wrapper::WriteBits(message, p);
    lastValue = p;
    hasValue = true;
    policy.forceSend = false;
    lastTime = NetSessionTime();
}

void POSITIONNETVAR::Read(NETMSG& message)
{
    PACKEDPOSITION p;
    if (!position_Wrapper::ReadBits(message, p))
        return;
    // Packets may arrive out of order; an older one than the last is dropped.
    const float stamp = message.PacketTime();
    if (!(stamp > lastTime))
        return;
    policy.AddSample(p, stamp, *owner);
    lastValue = p;
    hasValue = true;
    lastTime = stamp;
}

// A copy's step: shows the interpolated position when the history gives one for now.
void POSITIONNETVAR::Update()
{
    if (enabled && policy.Evaluate(NetSessionTime()))
        position_Wrapper::ApplyToOwner(policy.output, *owner);
}

// Dirty when a send is forced or the actor moved more than factor1 units since the last send.
bool POSITIONNETVAR::IsDirty() const
{
    return policy.forceSend || position_Wrapper::DiffersBeyond(position_Wrapper::Pack(*owner), lastValue, policy.factor1);
}

void POSITIONNETVAR::Enable()
{
    NETVARBASE::Enable();
    policy.RestampOldest(NetSessionTime());
}

void POSITIONNETVAR::Apply()
{
    // A value never sent nor received is no place: the owner would go to the origin.
    if (hasValue)
        position_Wrapper::ApplyToOwner(lastValue, *owner);
    policy.forceSend = true;
    policy.history.clear();
}

void CreateCharacterNetVars(NETACTOR& part, ACTOR& owner, LATENETSTATE& state, CHARACTERNETVARS& out)
{
    out.position = new POSITIONNETVAR(&part, &owner);
    // 0.3 s behind; sent on a move of 0.1 units; a gap of 0.45 s restarts the history and a jump of
    // more than 3 units snaps.
    out.position->policy.Configure(0.3f, 0.1f, 1.5f, 10.0f);
    out.headingRun = new HEADINGRUNNETVAR(&part, &state);
}

void CreateCharacterYawNetVar(NETACTOR& part, FIGHTERANGOWNER& owner, CHARACTERNETVARS& out)
{
    out.yaw = new FIGHTERANGNETVAR(&part, &owner);
}

} // namespace vossik
