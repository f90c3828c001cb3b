#pragma once
// The trap a player throws at the boss to capture it. It hangs on its carrier, slides along the
// navigation mesh toward the point it was thrown at, waits for a capturable spirit within reach,
// draws it in along a Bezier path while the players raise the capture speed, and closes full or
// empty; the carrier takes it back by walking over it. In a session the owner slides it and
// decides the outcome, the host decides when it opens, and the other copies follow through the
// trap's messages and three variables (position, rotation, progress). Main thread only.
#include "Scene/Actor.h"
#include "Scene/net/NetActor.h"
#include "game/common/GameClassType.h"
#include "game/common/CubicSegment.h"

#include <cstdint>

namespace vossik {

class FIGHTER;
class SPIRIT;
class SPIRITTRAPMASTER;

enum SPIRITTRAPSTATE : int32_t {
    TRAP_CARRIED = 0,
    TRAP_THROWPOSE = 1,  // hanging from the throwing bone
    TRAP_FLYING = 2,
    TRAP_SLIDING = 3,
    TRAP_RESTING = 4,    // on the ground, looking for a spirit (the host or offline)
    TRAP_FOLLOWING = 5,  // a copy that waits for another peer's decision
    TRAP_CAPTURING = 6,
    TRAP_CLOSED = 7,     // on the ground after a capture
};

class SPIRITTRAP : public ACTOR, public NETACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    static inline int32_t s_actorTypeIndex = -1;
    int32_t GetActorTypeIndex() const override { return s_actorTypeIndex; }
    static RUNNERCLASS s_runner;

    // The carrier's ground-plane reach (squared) at which it takes the trap back.
    static constexpr float kPickupDistanceSq = 0.5f;
    // Below this squared speed a slide ends.
    static constexpr float kRestSpeedSq = 0.001f;
    // Half extents of the ground probes' query box.
    static constexpr float kProbeHalfX = 1.0f;
    static constexpr float kProbeHalfY = 5.0f;
    static constexpr float kProbeHalfZ = 1.0f;
    // Gravity without a level.
    static constexpr float kDefaultGravity = -9.8f;
    // Positive speed raises count this much more with a snared spirit in a session.
    static constexpr float kSnaredSessionFactor = 1.5f;
    // An escaped spirit keeps this part of its maximum life.
    static constexpr float kEscapeLife = 0.2f;
    // Slack past the capture time before the spirit escapes.
    static constexpr float kEscapeSlack = 0.001f;
    // The spirit is in once it is this far above the bottom of its path.
    static constexpr float kSuccessDepth = 0.1f;
    static constexpr const char* kCursorName = "trap";
    static constexpr const char* kBonusPopupScript =
        "gui.main.AddControl(\"Bonus_popup\",\"GGRP:hud/trap/Bonus_Score\",CreateV2(0,0),0)";

    SPIRITTRAP();
    ~SPIRITTRAP() override;

    void OnCreate() override;
    void OnStep() override;
    const char* GetNetName() override;
    // Positions and rotations a copy receives are put through the setters.
    void OnNetVarsRead() override;
    // THROWTRAP is the fighter's; the five trap kinds here, anything else ignored.
    void OnInternalMsg(int32_t peer, NETMSG& message) override;
    // SETIDLETRAP is a client's request to the host.
    bool AcceptsInternalFrom(int32_t peer, uint8_t kind) override;

    // Set by the fighter that makes the trap; not owned.
    void SetMaster(SPIRITTRAPMASTER* templ) { master = templ; }
    SPIRITTRAPMASTER* GetMaster() const { return master; }

    // Hangs on the carrier's carry bone; a trap that was not carried runs OnPickup.
    void AttachToCarrier(FIGHTER* carrier);
    // Hangs on the carrier's throwing bone (state 1).
    void AttachForThrow();
    // Leaves the hand toward the boss. A local throw (remote false) aims at the boss's position
    // and launches at distance / SlideTime; a SlideTime of 0 or less (or NaN) puts the trap on the
    // target point at once. A remote throw moves only by the owner's variables. Refused, with
    // its message, without a boss.
    void Throw(bool remote);
    // Back on the carrier, OnPickup once more, the variables disabled. The game forgets the
    // trap as its current one when it was.
    virtual void ReturnToCarrier();
    // Starts the capture of the spirit: the game's current trap, the other traps home, the
    // path and taper, the cursor and the opening scripts.
    void Open(SPIRIT* spirit);
    // Ends the capture (state 7): the game records whose trap it was and forgets it as open; an
    // empty close releases the spirit, a full one leaves it to its killer (captured). The
    // template's close script runs, then the not-local script when the trap was opened by another
    // peer; only a full close opened here shows the bonus popup.
    void Close(bool empty);
    // The capture speed raised (or lowered, never below InitSpeedRatio).
    virtual void AddTrapSpeed(float amount);
    // The spirit at t (0: where it was, 1: the bottom of the path), its copies bent. The spirit at
    // share t of the capture: placed along the capture curve and tapered toward the trap through
    // its own material copies, so other spirits keep their look.
    void MoveCapturedSpirit(SPIRIT* spirit, float t);
    // The taper curve at t.
    float TaperAt(float t) const;
    // The cursor bits of an input device: 0 for no device (-1) or one past bit 30.
    static int32_t CursorMaskOf(int32_t inputDevice, bool remoteProfile);

    FIGHTER* Carrier() const;
    SPIRIT* CapturedSpirit() const;
    int32_t GetState() const { return state; }
    void SetState(int32_t s) { state = s; }

    int32_t state = TRAP_CARRIED;
    SAFEID carrier;                      // the fighter that carries it
    SPIRITTRAPMASTER* master = nullptr;  // not owned
    VECTOR3 targetPoint;                 // the boss's position at a local throw
    bool remoteOpen = false;             // opened for a player whose profile is remote
    SAFEID captured;
    CUBICSEGMENT capturePath;
    float taper[4] = {};                 // a, b, c, d of the taper cubic
    float captureProgress = 0.0f;        // seconds of capture done, 0 to captureTotal
    float captureElapsed = 0.0f;         // seconds since the capture began
    float captureTotal = 0.0f;           // the spirit template's CaptureTime
    float trapSpeed = 0.0f;
    // What the position and rotation variables send and receive: the owner copies its
    // transform in each step, a copy puts what it reads through the setters.
    VECTOR3 netPosition;
    QUATERNION netRotation;
    // Owned by the variable list (NETACTOR::netVars).
    NETVARBASE* positionVar = nullptr;
    NETVARBASE* rotationVar = nullptr;
    NETVARBASE* progressVar = nullptr;

private:
    void Slide(float dt);
    void SearchForSpirit();
    void StepCapture(float dt);
    // The carrier within reach on the ground plane takes the trap back; true when it did. The
    // carrier walking over the trap (on the ground plane) picks it up; the other peers are told.
    bool PickupTest();
    void EnableVars(bool on);
    void RunTrapScript(const SCRIPTVALUE& script);
    // A message of no payload to every peer.
    void SendToAll(uint8_t kind);
    // Connected, and this peer owns the trap.
    bool IsLocalOwner() const;
    // The owner's decision: offline or owner closes (and sends); other copies wait in state 5.
    void CloseAsOwner(bool empty);
};

} // namespace vossik
