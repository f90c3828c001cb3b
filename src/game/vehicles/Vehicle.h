#pragma once
// The drivable vehicle: a character with one pilot seat and up to three copilot seats, turret
// weapons that the pilot, the copilots or its own AI aim and fire, an AI that drives toward, away
// from or around its target, and its own motion model (VehiclePhysics.cpp): six suspended
// point-mass wheels or a hovering flyer, in fixed 60 Hz steps, after a contact pass that pushes
// and rams what it runs into. Main thread, inside the scene's actor step.
#include "game/characters/ShaderHealthIndicator.h"
#include "game/characters/Shooter.h"
#include "game/vehicles/VehicleMaster.h"

#include <cstdint>
#include <vector>

namespace vossik {

class ATTACHABLERESOURCE;
class CAMERA;
class PHYSICLINK;

enum VEHICLETYPE : int32_t { VEHICLE_GROUND = 0, VEHICLE_FLYER = 1 };
enum FLYERORIENTATION : int32_t { FLYER_MOVEMENT_XZ = 0, FLYER_MOVEMENT_XYZ = 1, FLYER_TARGET = 2 };
enum COPILOTATTACH : int32_t { COPILOT_CHASIS = 0, COPILOT_WEAPON = 1 };
enum MOVEMENTAI : int32_t { MOVEMENTAI_PERSUIT = 0, MOVEMENTAI_PERSUITTANGET = 1 };
enum DRIVEMODE : int32_t { DRIVE_FORWARD = 0, DRIVE_REVERSE = 1, DRIVE_BRAKE = 2 };
extern const char kMovementAINames[3][kEnumNameField];

// A seat: who sits there, for how many frames, and the seat's pose last frame.
struct VEHICLESEATSTATE {
    SAFEID crew;
    int32_t seatedFrames = 0;
    VECTOR3 lastPosition;
    QUATERNION lastRotation;
};

// The turret of one weapon slot; record k is also copilot seat k's turret.
struct VEHICLETURRETSTATE {
    SAFEID target;
    VECTOR3 rest{0.0f, 0.0f, 1.0f}; // in the vehicle's frame
    float yawLimit = 180.0f;        // degrees
    float yawSpeed = 180.0f;        // degrees per second
    bool manned = false;
};

struct VEHICLEWHEELSTATE {
    VECTOR3 localPosition;
    VECTOR3 localScale{1.0f, 1.0f, 1.0f};
    float radius = 0.75f;
    bool active = false;
    float groundTimer = 0.0f; // above 0: touching the ground
    VECTOR3 contactNormal{0.0f, 1.0f, 0.0f};
    SAFEID resource;
    VECTOR3 position; // world
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    QUATERNION rotation;
    VECTOR3 velocity;
    float steering = 0.0f; // degrees
    VECTOR3 forward{0.0f, 0.0f, 1.0f};
    VECTOR3 driveDirection{0.0f, 0.0f, 1.0f};
    VECTOR3 force;
    PHYSICLINK* link = nullptr; // owned by the physics manager
    // ---- perf
    // What the resource id last resolved to and its attachable form: the id's serial is never
    // reused, so the same object answers the same cast and each step skips it.
    const void* resolved = nullptr;
    ATTACHABLERESOURCE* attachable = nullptr;
};

// The vehicle's axes as the motion model last read them; refreshed whenever the rotation they
// were made from changed. The position and scale are read from the actor where they are used.
struct VEHICLEFRAME {
    QUATERNION rotation{0.0f, 0.0f, 0.0f, 0.0f}; // no rotation matches at first
    VECTOR3 right, up, forward;
    VECTOR3 ToWorld(const VECTOR3& local, const VECTOR3& position, const VECTOR3& scale) const
    {
        return position + right * (local.x * scale.x) + up * (local.y * scale.y) + forward * (local.z * scale.z);
    }
};

struct RECENTHIT {
    float remaining = 0.0f;
    SAFEID victim;
};

// a (0..360 degrees) of an aim direction around the forward, +x at 90; an aim between 135 and
// 225 is held at 135, one from 225 up to 270 at 270. Answers the direction kept.
VECTOR3 ClampChassisAim(const VECTOR3& aim, const VECTOR3& forward, float& angle);
// The angle between two directions, in degrees 0..180, from atan2(|a x b|, a . b).
float AngleBetween(const VECTOR3& a, const VECTOR3& b);

class VEHICLE : public SHOOTER {
public:
    static constexpr int32_t kSeats = VEHICLEMASTER::kSeats;
    static constexpr int32_t kWheels = VEHICLEMASTER::kWheels;
    static constexpr int32_t kLeaveFrames = 15;   // seated frames before use lets a crew member out
    static constexpr float kFixedStep = 1.0f / 60.0f;
    static constexpr int32_t kMaxFixedSteps = 120; // per frame: two seconds
    static constexpr float kMaxPush = 1000.0f;
    static constexpr float kMaxTilt = 45.0f;      // degrees from world up that a rotation may reach
    static constexpr float kGroundTimer = 0.1f;
    static constexpr float kPushCooldown = 0.3f;
    static constexpr float kRelativePushHeight = 0.3f;
    static constexpr float kFloorRange = 200.0f;

    VSK_GAME_RUNNER_TYPE(s_runner, SHOOTER)
    VSK_ACTOR_TYPE(SHOOTER)
    static RUNNERCLASS s_runner;
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];

    VEHICLE();
    // Lets the wheels' resources and physics links go.
    ~VEHICLE() override;

    // ---- ACTOR, DESTRUCTIBLE and SHOOTER operations.
    // CopyFrom: the shooter's values, then, from another vehicle, the vehicle's own attributes
    // through the setters; always true.
    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    void OnStep() override;
    void OnActivate() override;
    void OnDeactivate() override;
    void ReleasePhysics() override;
    void ReapplyTemplate() override;
    // Ejects the pilot, then every copilot.
    void Die() override;
    // The rotation is applied only while its up axis stays within 45 degrees of world up.
    void SetFacing(const QUATERNION& orientation) override;

    // ---- Attributes.
    // Empty only stores; an unknown name is reported and leaves no template.
    virtual void SetVehicleTemplate(const LITESTRING& name);
    virtual void SetAIControlled(bool on) { aiControlled = on; }
    virtual void SetCanMove(bool on) { canMove = on; }
    virtual void SetOverrideDeathType(int32_t v) { overrideDeathType = v; }
    virtual void SetMovementAI(int32_t v) { movementAI = v; }
    const LITESTRING& GetVehicleTemplate() const { return templateName; }
    bool GetAIControlled() const { return aiControlled; }
    bool GetCanMove() const { return canMove; }
    int32_t GetOverrideDeathType() const { return overrideDeathType; }
    int32_t GetMovementAI() const { return movementAI; }

    // ---- Script commands.
    // SetOrientation(angle) turns the vehicle to the given orientation at once.
    virtual void CmdSetOrientation(SRESULT& result, const CMDARGS& args);
    // The interaction's user boards as the pilot.
    virtual void CmdSetPilot(SRESULT& result, const CMDARGS& args);
    virtual void CmdSetCopilot(SRESULT& result, const CMDARGS& args);

    // ---- Crew.
    VEHICLEMASTER* GetVehicleMaster() const { return vehicleMaster; }
    bool HasFreeCopilotSeat() const;
    bool IsAboard(const SHOOTER* shooter) const;
    bool MeetsSeatOptions(int32_t options, const SHOOTER* user) const override;
    bool BoardAsPilot(SHOOTER* shooter);
    bool BoardAsCopilot(SHOOTER* shooter);
    void EjectPilot();
    void EjectCopilot(int32_t seat);
    SHOOTER* GetPilot() const;
    SHOOTER* GetCopilot(int32_t seat) const;
    int32_t HumanCopilots() const { return humanCopilots; }
    // No crew member holds two seats (pilot and copilots together). Checked after each boarding in
    // the test build; *why names a fault.
    bool ValidateSeats(const char** why = nullptr) const;

    // ---- Input, aiming and the AI.
    void DriverInput(int32_t player, float dt, CAMERA* camera);
    void CopilotInput(int32_t player, float dt, CAMERA* camera, int32_t seat);
    void AimChassisGunner(SHOOTER* gunner);
    void AimTurret(int32_t slot, float dt, const VECTOR3& aim);
    void ResetTurret(int32_t slot);
    bool TurretOnTarget(int32_t slot, const VECTOR3& direction) const;
    void DriveAI();
    void TurretAI(float dt);
    // The seat k turret a copilot of seat k drives with h human copilots aboard; -1: none.
    int32_t CopilotTurret(int32_t seat) const;

    // ---- Motion (VehiclePhysics.cpp).
    // Gravity, then as many fixed steps as the accumulated time holds.
    void RunFixedSteps(float dt);
    float FixedStepLength() const;
    void GroundStep(float h);
    void FlyerStep(float h);
    void StepChassis(float h);
    VECTOR3 WheelForce(int32_t wheel);
    void IntegrateChassis(float h);
    void ChassisReaction(float h);
    void StepWheel(int32_t wheel, float h);
    void SteerWheel(int32_t wheel, float h);
    void PlaceWheel(const VECTOR3& up, VEHICLEWHEELSTATE& wheel);
    void PushOutChassis();
    void SetUpWheel(int32_t wheel);
    void ReleaseWheel(int32_t wheel);
    void ResolveContacts(float dt, float maxPush);
    void HitVictim(DESTRUCTIBLE* victim, const COLLISIONCONTACT& contact);
    // Applies the rotation of that forward and up when the up stays within 45 degrees of world up.
    bool ApplyBasis(const VECTOR3& forward, const VECTOR3& up);

    // ---- State.
    LITESTRING templateName;
    VEHICLEMASTER* vehicleMaster = nullptr; // not owned
    int32_t overrideDeathType = -1;
    int32_t movementAI = MOVEMENTAI_PERSUIT;
    bool aiControlled = true;
    bool canMove = true;
    VEHICLESEATSTATE pilot;
    VEHICLESEATSTATE copilots[kSeats];
    int32_t humanCopilots = 0;
    VEHICLETURRETSTATE turrets[kShooterWeapons];
    SAFEID chassisGunner;
    VECTOR3 chassisAim{0.0f, 0.0f, 1.0f};
    VECTOR3 copilotAimInput;
    float throttle = 0.0f; // 0..1; the desired direction is the shooter's forward
    bool reverse = false;
    bool brake = false;

    // Physics.
    float chassisMass = 1000.0f;
    float inverseMass = 0.001f;
    VECTOR3 previousVelocity; // the chassis velocity is the actor's
    int32_t fixedStepCount = 0;
    std::vector<COLLISIONCONTACT> contacts; // scratch of the sphere queries
    VECTOR3 force;
    int32_t driveMode = DRIVE_FORWARD;
    float accumulator = 0.0f;
    VECTOR3 gravity{0.0f, -9.81f, 0.0f};
    SAFEID chassisModel;
    QUATERNION chassisBaseRotation;
    QUATERNION reactionRotation;
    float reactionPitch = 0.0f; // degrees
    float reactionRoll = 0.0f;
    float pitchVelocity = 0.0f; // degrees per second
    float rollVelocity = 0.0f;
    std::vector<RECENTHIT> recentHits;
    VEHICLEWHEELSTATE wheels[kWheels];
    SHADERHEALTHINDICATOR healthShader; // the template's HealthShader

private:
    const VEHICLEFRAME& Frame(); // the current rotation's axes; inline in VehiclePhysics.cpp
    void RefreshFrame();
    VEHICLEFRAME frame;
    // ---- perf: the ground step's pieces, and the work its wheels share (VehiclePhysics.cpp).
    // What the wheels of one ground step share: the chassis axes and the direction they steer
    // toward, with the inputs they came from. Wheels with the same limits and forward steer alike,
    // as do most of a vehicle's, so the last wheel's turn and placement are kept with the inputs
    // they came from and a wheel set like it takes them as they are; kept from step to step, a
    // vehicle that drives straight or stands redoes none of it.
    struct WHEELSTEP {
        bool shared = false;  // the fields down to target are set
        QUATERNION rotation;  // of the frame the axes were read from
        VECTOR3 desired;      // the desired direction, negated in reverse
        VECTOR3 right, up, forward;
        VECTOR3 target;       // the desired direction in the chassis plane: unit, or zero for none
        float turn = 0.0f;    // degrees a wheel may turn toward it this step
        // A wheel's own mass on its spring: its weight, the step over the mass (none when
        // massless) and what the damping leaves of its velocity.
        VECTOR3 weight;
        bool massive = false;
        float stepPerMass = 0.0f;
        float keep = 1.0f;
        // The last steered wheel: its forward before the turn and its limits, then what they gave.
        bool steered = false;
        VECTOR3 steerFrom;
        VECTOR2 steerLimits;
        VECTOR3 steerTo;
        float steering = 0.0f;
        // The last placed wheel: its forward, then its rotation (none when its axes were degenerate).
        bool placed = false;
        VECTOR3 placeFrom;
        bool placeValid = false;
        QUATERNION placeRotation;
    };
    // A rotation made from a basis, kept with the basis; not accepted: the basis is not applied.
    struct BASISMEMO {
        bool known = false;
        bool accepted = false;
        VECTOR3 forward, up;
        QUATERNION rotation;
    };
    // RotateDirSnapCosine(step) for the last step asked: the dot from which a turn by it lands on
    // its target with no arc cosine. The defaults agree with each other.
    struct SNAPMEMO {
        float step = 0.0f;
        float cosine = 1.0f;
    };
    // What earlier ground steps worked out, each with the inputs it came from.
    struct GROUNDMEMO {
        WHEELSTEP wheels;
        BASISMEMO steered;                  // the chassis turned toward the desired direction
        BASISMEMO plane;                    // the chassis laid on its wheels' plane
        bool driveKnown = false;            // the turn-around angle of these two forwards
        VECTOR3 driveDesired, driveForward;
        float driveAngle = 0.0f;
        SNAPMEMO wheelTurn, chassisTurn;    // the turns of the wheels and the chassis
        bool acrossKnown = false;           // the desired direction across this up axis
        VECTOR3 acrossUp, acrossDesired, across;
        bool attachKnown = false;           // every wheel's attach point at this placement
        VECTOR3 attachPosition, attachScale;
        QUATERNION attachRotation;
        // Side by side as the packed holds leave them, with the local positions they came from;
        // eight places for two packs of four.
        alignas(16) float attachX[8], attachY[8], attachZ[8];
        alignas(16) float localX[8], localY[8], localZ[8];
    };
    WHEELSTEP WheelStep(float h);
    void PrepareWheelMass(float h, WHEELSTEP& step);
    void PrepareWheelStep(float h, WHEELSTEP& step);
    void StepChassis(float h, IGAMEPLAY* game);
    VECTOR3 WheelForce(int32_t wheel, const VEHICLEFRAME& frame, const VECTOR3* attach, VECTOR3& sum,
                       float& driveFactor);
    void GroundForces(VEHICLEWHEELSTATE& wheel, const VECTOR3& ahead, VECTOR3& sum, float& driveFactor);
    float DriveFactor(const VECTOR3& ahead);
    void LayOnWheels(const VECTOR3& oldUp, const VECTOR3& oldForward);
    // upChecked: the caller found up free of NaN, not zero and within the tilt.
    bool ApplyBasis(const VECTOR3& forward, const VECTOR3& up, BASISMEMO& memo, bool upChecked = false);
    GROUNDMEMO memo;
    void TouchGround(int32_t wheel, float h, IGAMEPLAY* game, WHEELSTEP& step, int32_t& settled);
    void HoldOnAxis(int32_t from, int32_t to);
    // The wheels' sphere queries asked ahead, one at a time between the links of the chassis'
    // rotation, each dependent on the one before: the queries do not wait on that chain, so the
    // processor works on both at once. A query asks at the centre the wheel's own spring will
    // move it to, worked out for every wheel at the start of the step (ready) with the position
    // it came from and the velocity it gives; the wheel's step takes both while the wheel is still
    // where it was, and a wheel that comes to the centre otherwise (a wall or the chassis'
    // collider moved it) asks again where it is. from and velocity are held in four packed
    // places, the last one 0.
    struct QUERYAHEAD {
        alignas(16) float from[4] = {};
        alignas(16) float velocity[4] = {};
        VECTOR3 centre;
        float radius = 0.0f;
        int32_t found = 0;
        bool ready = false;
        bool asked = false;
        std::vector<COLLISIONCONTACT> contacts;
    };
    QUERYAHEAD ahead[kWheels];
    int32_t aheadNext = kWheels; // the next wheel to ask for; kWheels: no step is asking
    IGAMEPLAY* aheadGame = nullptr;
    void MoveAhead(float h, const WHEELSTEP& step);
    void AskAhead();
    void AskNextAhead();
    // What the holds of one call share.
    struct AXISHOLD {
        int32_t from = 0, to = 0;
        VECTOR3 position, scale;
        const VEHICLEFRAME* frame = nullptr;
        float axis = 0.0f;
        float upLength2 = 0.0f;
    };
    void HoldLanes(int32_t first, const AXISHOLD& hold);
    void SettleWheels(int32_t from, int32_t to, WHEELSTEP& step);
    void SteerWheel(int32_t wheel, float h, WHEELSTEP& step);
    void TurnWheel(VEHICLEWHEELSTATE& wheel, const VECTOR2& limits, WHEELSTEP& step);
    static void TurnTowards(const VECTOR3& target, VECTOR3& current, float step, SNAPMEMO& snap);
    void TurnPlacement(const VEHICLEWHEELSTATE& wheel, WHEELSTEP& step);
    void PlaceWheel(VEHICLEWHEELSTATE& wheel, WHEELSTEP& step);
    void PushOutChassis(IGAMEPLAY* game);
    void CarryCrew();
    // Puts a seated crew member at the seat pose, or carries an unseated one with the seat.
    void CarrySeat(VEHICLESEATSTATE& seat, SHOOTER& crew, const VECTOR3& seatPos, const QUATERNION& seatRot,
                   const char* idle);
    void DriveTurretsFrom(int32_t player, float dt, CAMERA* camera, int32_t onlySlot, bool& drove);
    void DriveChassisGun(int32_t player);
    void RunVehicleScript(const SCRIPTVALUE& script);
    SHOOTER* Resolve(const SAFEID& id) const;
};

} // namespace vossik
