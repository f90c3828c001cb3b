#pragma once
#include "Scene/net/NetMan.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cmath>
#include <cstdint>

namespace vossik {

class ACTOR;

// One replicated variable of an actor: writes the live value when it changed and reads values
// sent by the owner, applying only those newer than the last one. Variables of an actor form a
// list through next; destroying the head destroys the list.
class NETVARBASE {
public:
    NETVARBASE() = default;
    NETVARBASE(const NETVARBASE&) = delete;
    NETVARBASE& operator=(const NETVARBASE&) = delete;
    virtual ~NETVARBASE();

    // Appends the live value; it becomes lastValue, the manager's session time lastTime.
    virtual void Write(NETMSG& message) = 0;
    // Reads a value; applied only when the packet time is later than lastTime.
    virtual void Read(NETMSG& message) = 0;
    // Per-frame smoothing on the copies.
    virtual void Update() = 0;
    virtual bool IsDirty() const = 0;
    virtual void Disable() { enabled = 0; }
    virtual void Enable() { enabled = 1; }
    virtual float GetLastTime() const = 0;
    virtual void Apply() = 0;

    NETVARBASE* next = nullptr; // owned: the following variable of the same actor
    uint8_t enabled = 1;
    uint8_t repeatsLeft = 0; // sends of the unchanged value still owed since its last change
};

// Updates travel unreliably: after each change the owner sends the value again, unchanged, this
// many times this far apart, so a copy that lost the change holds the old value for less than a
// second, and an actor that stands still costs nothing afterwards.
inline constexpr uint8_t kNetVarRepeats = 4;
inline constexpr float kNetVarRepeatSeconds = 0.2f;

// The smoothing policy that takes each value as it arrives.
struct NoSmoothing_SP {
    template <class T> static void Update(T&, const T&) {}
};

// How each value type goes on the wire and when it counts as changed.
template <class T> struct NETVARTRAITS;

template <> struct NETVARTRAITS<float> {
    static float Default() { return 0.0f; }
    static void Write(NETMSG& m, const float& v) { m.WriteFloat(v); }
    static void Read(NETMSG& m, float& v) { m.ReadFloat(v); }
    // A NaN counts as changed.
    static bool Differs(const float& a, const float& b) { return !(a == b); }
};

template <> struct NETVARTRAITS<VECTOR3> {
    static VECTOR3 Default() { return VECTOR3(); }
    static void Write(NETMSG& m, const VECTOR3& v) { m.WriteVector3(v); }
    static void Read(NETMSG& m, VECTOR3& v) { m.ReadVector3(v); }
    static bool Differs(const VECTOR3& a, const VECTOR3& b) { return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z); }
};

template <> struct NETVARTRAITS<QUATERNION> {
    static QUATERNION Default() { return QUATERNION(); }
    static void Write(NETMSG& m, const QUATERNION& q) { m.WriteCompressedQuaternion(q.x, q.y, q.z, q.w); }
    static void Read(NETMSG& m, QUATERNION& q)
    {
        q = QUATERNION();
        m.ReadCompressedQuaternion(q.x, q.y, q.z, q.w);
    }
    static bool Differs(const QUATERNION& a, const QUATERNION& b)
    {
        return !(a.x == b.x) || !(a.y == b.y) || !(a.z == b.z) || !(a.w == b.w);
    }
};

class NETACTOR;

// A replicated field of the actor: the variable names the live field and puts itself at the
// head of the part's list, so the list runs in reverse order of creation on every peer.
template <class T, class POLICY = NoSmoothing_SP>
class NETVAR : public NETVARBASE {
public:
    NETVAR(NETACTOR* part, T* liveField);

    void Write(NETMSG& message) override
    {
        NETVARTRAITS<T>::Write(message, *live);
        lastValue = *live;
        NETMAN* nm = GetNetMan();
        lastTime = nm ? nm->sessionTime : 0.0f;
    }
    void Read(NETMSG& message) override
    {
        T value = NETVARTRAITS<T>::Default();
        NETVARTRAITS<T>::Read(message, value);
        if (!(message.PacketTime() > lastTime))
            return;
        lastValue = value;
        lastTime = message.PacketTime();
        *live = value;
    }
    void Update() override { POLICY::Update(*live, lastValue); }
    bool IsDirty() const override { return NETVARTRAITS<T>::Differs(lastValue, *live); }
    float GetLastTime() const override { return lastTime; }
    void Apply() override { *live = lastValue; }

    T lastValue = NETVARTRAITS<T>::Default();
    float lastTime = 0.0f;
    T* live;
};

// The replication part of an actor that exists on every peer of a session: its net id in the
// manager's table, the owning peer and its replicated variables. The owner announces the actor
// (NMT_ACTOR_CREATE), sends its changed variables each update round, exchanges the actor's own
// messages and announces its removal. The part sets the actor's network-part link when it is
// built, so a creation from the network reaches it before OnCreate. Main thread only.
class NETACTOR {
public:
    // owner: the actor this part belongs to (its netPart link is set); may be null.
    // A new part belongs to the host until told otherwise.
    explicit NETACTOR(ACTOR* owner = nullptr);
    NETACTOR(const NETACTOR&) = delete;
    NETACTOR& operator=(const NETACTOR&) = delete;
    // Leaves the table and destroys the variables.
    // It leaves the table first, so no message can reach the part while it goes.
    virtual ~NETACTOR();

    virtual const char* GetNetName() { return "NONE"; }
    virtual ACTOR* GetOwner() { return m_owner; }
    virtual void OnNetVarsRead() {}
    // True on an update round for an active owner.
    virtual bool ShouldSendNetVars();
    // The net name: a byte holding its length + 1, the characters and a zero (at most 254
    // characters; a longer name is cut).
    virtual void PackInitData(NETMSG& message);
    virtual void UnpackInitData(NETMSG& message);
    virtual void OnInternalMsg(int32_t peer, NETMSG& message);
    // Whether an internal message of that kind from that peer may reach OnInternalMsg: by default
    // only from the owner or the host. A class whose copies ask the owner for something (damage,
    // a debuff) lets those kinds through from any peer of the session.
    virtual bool AcceptsInternalFrom(int32_t peer, uint8_t kind);

    // From the actor's OnCreate: registers when the session is connected and this peer owns the
    // actor (or creation is in lockstep).
    void RegisterNetId();
    void UnregisterNetId();
    // When the scene removes the actor: the destroy message if due, then unregisters and
    // destroys the variables.
    // The destroy message is due only from the owner, to peers that heard of the actor, and not in
    // lockstep (where every peer removes its own copy).
    void ReleaseNetworkPart();
    void SendInitDataToAll();
    void SendInitDataToPeer(int32_t peer);
    void SendDestructionDataToAll();
    // Each wraps the payload's bytes behind type 5 and the net id; INVALIDNETID unregistered.
    NETRESULT SendInternalMsgToHost(NETMSG& payload);
    NETRESULT SendInternalMsgToPeer(NETMSG& payload, int32_t peer);
    NETRESULT SendInternalMsgToClients(NETMSG& payload);
    NETRESULT SendInternalMsgToAll(NETMSG& payload, uint32_t flags);
    // One presence bit per variable in list order, the value behind a 1; true when any was written.
    // A variable is written when enabled and dirty or still owing a repeat of its last change
    // (kNetVarRepeats).
    bool PackNetVars(NETMSG& message);
    void UnpackNetVars(NETMSG& message);
    bool IsRegistered() const { return netId.type > 0; }

    SAFEID netId;
    float derivedValue = 0.0f; // for the derived class
    NETVARBASE* netVars = nullptr; // owned list head
    uint8_t announced = 0;
    uint8_t destroyed = 0; // the end was replicated by a game message: no destroy message
    uint8_t ownerPeer = 0;
    // The peer whose NMT_ACTOR_CREATE made this part here; kNoPeer for one made here.
    static constexpr uint8_t kNoPeer = 0xFF;
    uint8_t createdBy = kNoPeer;

private:
    // The creation message: type 2, the net id, the owner's actor-type index, the init data.
    void BuildCreate(NETMSG& message);
    bool WrapInternal(NETMSG& out, const NETMSG& payload) const;

    ACTOR* m_owner = nullptr;
};

template <class T, class POLICY>
NETVAR<T, POLICY>::NETVAR(NETACTOR* part, T* liveField) : live(liveField)
{
    next = part->netVars;
    part->netVars = this;
}

} // namespace vossik
