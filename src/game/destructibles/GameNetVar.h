#pragma once
// The replicated variables of the game actors. Each wraps one piece of its owner's state in a
// fixed width: life and speed factor (two bytes), position (three int16 steps of 0.02 units in
// the order x, z, y), heading and run state (one byte) and yaw (one byte). A wrapper packs the
// owner's state and applies a packed value; the variable around it decides when to send and how
// a received value reaches the owner: at once, 0.3 s late through the owner's queue, or through
// a history that shows the position 0.3 s late, linearly interpolated. Main thread.
#include "Scene/net/NetActor.h"

#include <cstdint>
#include <deque>

namespace vossik {

class ACTOR;
class DESTRUCTIBLE;

// The session's shared clock in seconds, the network manager's; 0 without one.
float NetSessionTime();

// ---- Packed forms.

// Three int16 in the order x, z, y, each trunc(coordinate x 50) held to the int16 range.
struct PACKEDPOSITION {
    int16_t s[3] = {0, 0, 0};
    bool operator==(const PACKEDPOSITION& o) const { return s[0] == o.s[0] && s[1] == o.s[1] && s[2] == o.s[2]; }
};
// One coordinate's field: NaN gives 0.
int16_t PackPositionAxis(float v);
PACKEDPOSITION PackPosition(const VECTOR3& p);
VECTOR3 UnpackPosition(const PACKEDPOSITION& p);
// Squared distance of the unpacked points (single precision) above tolerance² (double).
bool PositionDiffersBeyond(const PACKEDPOSITION& a, const PACKEDPOSITION& b, float tolerance);

struct POSITIONSAMPLE {
    PACKEDPOSITION position;
    float time = 0.0f; // session seconds
};

struct LIFESPEED {
    uint8_t life = 0;  // life / max life x 255, truncated
    uint8_t speed = 0; // speed factor x 255, truncated
    bool operator==(const LIFESPEED& o) const { return life == o.life && speed == o.speed; }
};
// Life as a share of the most life and the speed factor, one byte each. Fractions outside
// [0, 1] are clamped, so life above max sends 255 and never wraps; a max life of 0 or below (or
// a NaN) sends 0.
LIFESPEED PackLifeSpeed(float life, float maxLife, float speedFactor);
// life = max life x byte x (1/255 in double); speed = byte x (1/255).
float UnpackLife(uint8_t b, float maxLife);
float UnpackSpeed(uint8_t b);

// 0..254: trunc(fmod(yaw + 360, 360) x 255/360) in single precision; a yaw below -360 or a NaN
// sends 0.
uint8_t PackYaw(float yawDegrees);
float UnpackYaw(uint8_t b);

// heading octant 0..7 in bits 2..4, run state 0..2 in bits 0..1.
inline uint8_t PackHeadingRun(uint8_t heading, uint8_t runState)
{
    return uint8_t((heading << 2) | runState);
}

// ---- Vehicle-relative positions.

// While the players ride a vehicle, the positions of enemies riding along are sent relative to
// player slot 0's shooter. The reference is that shooter's position; false when vehicle mode is
// off, the owner is no vehicle enemy, or slot 0 holds no shooter (then positions are absolute).
bool VehicleRelativeReference(const ACTOR& owner, VECTOR3& reference);

// ---- Wrappers: the owner's state in its packed type and back.

struct life_speedReduction_Wrapper {
    using dataType = LIFESPEED;
    using ownerType = DESTRUCTIBLE;
    static constexpr uint32_t kBits = 16;
    static dataType Pack(const DESTRUCTIBLE& owner);
    static void ApplyToOwner(const dataType& v, DESTRUCTIBLE& owner);
    static void WriteBits(NETMSG& m, const dataType& v);
    static bool ReadBits(NETMSG& m, dataType& v);
};

struct position_Wrapper {
    using dataType = PACKEDPOSITION;
    using ownerType = ACTOR;
    static constexpr uint32_t kBits = 48;
    // Coordinates beyond the int16 range are clamped to its ends. While the players ride their
    // vehicle, a chasing enemy's place is sent relative to player 0 (see VehicleRelativeReference).
    static dataType Pack(const ACTOR& owner);
    static void ApplyToOwner(const dataType& v, ACTOR& owner);
    // Without the vehicle-relative offset.
    static bool DiffersBeyond(const dataType& a, const dataType& b, float tolerance)
    {
        return PositionDiffersBeyond(a, b, tolerance);
    }
    // Six bytes in memory order: x low, x high, z low, z high, y low, y high.
    static void WriteBits(NETMSG& m, const dataType& v);
    static bool ReadBits(NETMSG& m, dataType& v);
};

struct ang_Wrapper {
    using dataType = uint8_t;
    using ownerType = ACTOR;
    static constexpr uint32_t kBits = 8;
    static dataType Pack(const ACTOR& owner);
    // rotation = FromAngles(yaw, 0, 0) through SetAng.
    static void ApplyToOwner(const dataType& v, ACTOR& owner);
    static void WriteBits(NETMSG& m, const dataType& v) { m.WriteUInt8(v); }
    static bool ReadBits(NETMSG& m, dataType& v) { return m.ReadUInt8(v); }
};

// ---- Values applied 0.3 s late by the character's own step.

struct LATEBYTE {
    uint8_t value = 0;
    double due = 0.0; // game clock
};

// Oldest first; at most one entry leaves per frame, and only once its time has come.
class LATEBYTEQUEUE {
public:
    static constexpr float kDelay = 0.3f;
    // Due at now + 0.3 (the single-precision 0.3 widened).
    void Push(uint8_t value, double now) { m_entries.push_back(LATEBYTE{value, now + double(kDelay)}); }
    bool PopDue(double now, uint8_t& out);
    size_t Size() const { return m_entries.size(); }
    void Clear() { m_entries.clear(); }

private:
    std::deque<LATEBYTE> m_entries;
};

// What a character keeps for its late variables: its movement octant and run state as packed,
// and the two queues its step empties (ApplyDueLateValues).
struct LATENETSTATE {
    uint8_t heading = 0;  // 0..7
    uint8_t runState = 0; // 0 standing, 1 walking, 2 running
    LATEBYTEQUEUE headingRun;
    LATEBYTEQUEUE yaw;
    // Applied values of the heading queue land here.
    uint8_t shownHeading = 0;
    uint8_t shownRunState = 0;
};
// Applies at most one due entry of each queue: heading and run state into the shown fields,
// yaw onto the actor through ang_Wrapper. Call once a frame with the game clock.
void ApplyDueLateValues(ACTOR& owner, LATENETSTATE& state, double now);

struct heading_runState_Wrapper {
    using dataType = uint8_t;
    using ownerType = LATENETSTATE;
    static constexpr uint32_t kBits = 8;
    static dataType Pack(const LATENETSTATE& s) { return PackHeadingRun(s.heading, s.runState); }
    // Queued 0.3 s late on the game clock.
    static void ApplyToOwner(const dataType& v, LATENETSTATE& s);
    static void WriteBits(NETMSG& m, const dataType& v) { m.WriteUInt8(v); }
    static bool ReadBits(NETMSG& m, dataType& v) { return m.ReadUInt8(v); }
};

// The fighter's yaw: packed as ang_Wrapper, queued 0.3 s late on receipt.
struct FIGHTERANGOWNER {
    ACTOR* actor = nullptr;
    LATENETSTATE* state = nullptr;
};
struct fighter_ang_Wrapper {
    using dataType = uint8_t;
    using ownerType = FIGHTERANGOWNER;
    static constexpr uint32_t kBits = 8;
    static dataType Pack(const FIGHTERANGOWNER& o) { return ang_Wrapper::Pack(*o.actor); }
    static void ApplyToOwner(const dataType& v, FIGHTERANGOWNER& o);
    static void WriteBits(NETMSG& m, const dataType& v) { m.WriteUInt8(v); }
    static bool ReadBits(NETMSG& m, dataType& v) { return m.ReadUInt8(v); }
};

// ---- Variables.

// A variable without smoothing: sent when any bit of the packed state changed, applied on
// receipt when its stamp is newer than the last. The owner outlives it (the part owns it).
template <class WRAPPER>
class WRAPPEDNETVAR : public NETVARBASE {
public:
    using dataType = typename WRAPPER::dataType;
    using ownerType = typename WRAPPER::ownerType;

    // Puts itself at the head of the part's list.
    WRAPPEDNETVAR(NETACTOR* part, ownerType* owner_) : owner(owner_)
    {
        next = part->netVars;
        part->netVars = this;
    }
    void Write(NETMSG& message) override
    {
        const dataType v = WRAPPER::Pack(*owner);
        WRAPPER::WriteBits(message, v);
        lastValue = v;
        lastTime = NetSessionTime();
    }
    // A message cut short changes nothing.
    void Read(NETMSG& message) override
    {
        dataType v{};
        if (!WRAPPER::ReadBits(message, v))
            return;
        if (!(message.PacketTime() > lastTime))
            return;
        WRAPPER::ApplyToOwner(v, *owner);
        lastValue = v;
        lastTime = message.PacketTime();
    }
    void Update() override {}
    bool IsDirty() const override { return !(WRAPPER::Pack(*owner) == lastValue); }
    float GetLastTime() const override { return lastTime; }
    void Apply() override { WRAPPER::ApplyToOwner(lastValue, *owner); }

    ownerType* owner;
    dataType lastValue{};
    float lastTime = 0.0f;
};

using LIFESPEEDNETVAR = WRAPPEDNETVAR<life_speedReduction_Wrapper>;
using ANGNETVAR = WRAPPEDNETVAR<ang_Wrapper>;
using HEADINGRUNNETVAR = WRAPPEDNETVAR<heading_runState_Wrapper>;
using FIGHTERANGNETVAR = WRAPPEDNETVAR<fighter_ang_Wrapper>;

// The interval and tolerances of an interpolated variable.
class InterpolatedNetvar {
public:
    virtual ~InterpolatedNetvar() = default;
    // Stores the interval; the maximum gap and the snap distance follow from it.
    virtual void SetUpdateInterval(float interval) = 0;
    virtual void Configure(float interval, float factor1, float factor2, float factor3) = 0;
};

// The history of received positions, shown `interval` late: a first sample jumps, a far one
// (snap distance) jumps and restarts, one after a gap (maximum gap) restarts from where the copy
// stands; between two samples the output is a + trunc((b - a) x alpha) in int16 arithmetic.
class LinearInterpolator_SP : public InterpolatedNetvar {
public:
    void SetUpdateInterval(float value) override;
    void Configure(float interval_, float factor1_, float factor2_, float factor3_) override;
    void AddSample(const PACKEDPOSITION& p, float t, ACTOR& owner);
    // True with `output` set when two samples bracket now - interval, and once more with the
    // newest sample when its time has passed.
    bool Evaluate(float now);
    // The oldest sample's time becomes now - interval, so that play resumes from it when the
    // variable is enabled again instead of from a time long past.
    void RestampOldest(float now);

    bool forceSend = true;
    float interval = 0.0f;
    float factor1 = 0.0f;
    float factor2 = 0.0f;
    float factor3 = 0.0f;
    float maxGap = 0.0f;
    float snapDistance = 0.0f;
    std::deque<POSITIONSAMPLE> history; // oldest first
    PACKEDPOSITION output;
    bool reachedNewest = false; // the newest sample was shown once its time passed
};

// The character's position: 48 bits, sent when it moved beyond factor1 since the last send
// (or once after creation or Apply), shown on the copies through LinearInterpolator_SP.
class POSITIONNETVAR : public NETVARBASE {
public:
    POSITIONNETVAR(NETACTOR* part, ACTOR* owner_);
    void Write(NETMSG& message) override;
    void Read(NETMSG& message) override;
    void Update() override;
    bool IsDirty() const override;
    void Enable() override;
    float GetLastTime() const override { return lastTime; }
    void Apply() override;

    ACTOR* owner; // not owned
    PACKEDPOSITION lastValue;
    float lastTime = 0.0f;
    // lastValue was sent or received; until then Apply leaves the owner where it stands.
    bool hasValue = false;
    LinearInterpolator_SP policy;
};

// The variables of a player character, created in this order so that the list runs yaw (when
// given), heading and run state, position, life and speed factor. The life variable is the
// destructible's own; the position is configured with interval 0.3, factors 0.1, 1.5, 10.
struct CHARACTERNETVARS {
    POSITIONNETVAR* position = nullptr;
    HEADINGRUNNETVAR* headingRun = nullptr;
    FIGHTERANGNETVAR* yaw = nullptr; // null until created in the scene, or with orientation unsynced
};
// The position and heading variables, at construction.
void CreateCharacterNetVars(NETACTOR& part, ACTOR& owner, LATENETSTATE& state, CHARACTERNETVARS& out);
// The yaw variable, at creation in the scene; the owner record must live as long as the part.
void CreateCharacterYawNetVar(NETACTOR& part, FIGHTERANGOWNER& owner, CHARACTERNETVARS& out);

} // namespace vossik
