// The vehicle's motion: fixed steps by frame rate and with stopped time, the mass guard, the
// turn-around rule of the drive force, a whole step's velocity against its wheels' forces asked
// one by one while the chassis turns in the step, wheels on floors and on walls, a whole step
// against its steps taken wheel by wheel (against a wall, and pushed out by its own collider),
// steps after a changed input against a fresh twin, the chassis axes each wheel spring reads after
// a new rotation, the 45 degree tilt limit, damping, the flyer's hover band, the chassis plane
// against NumPy, the chassis reaction's settled pitch; the contact pass: pushes through a
// recording physics link, ramming damage once per re-damage time, the speed threshold and other
// vehicles kept apart; templates without wheels or with massless wheels.
#include "../ShellCommand.h"
#include "VehicleWorld.h"
#include "collision/CPrimitive3Manager.h"
#include "collision/CPrimitive3Master.h"
#include "collision/CPrimitive3Resource.h"
#include "collision/physics/PhysicLink.h"
#include "core/kernel/KernelCommands.h"
#include "game/common/GameTemplates.h"
#include "math/Plane3.h"
#include "math/Primitive3.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <random>
#include <sstream>

using namespace vossik_test;

namespace {

// Records the forces the contact pass applies.
class RECORDINGLINK : public PHYSICLINK {
public:
    void ApplyForce(const VECTOR3& f) override { forces.push_back({f, VECTOR3(), false}); }
    void ApplyForceAt(const VECTOR3& f, const VECTOR3& p) override { forces.push_back({f, p, true}); }
    void SetWorldTransform(const MATRIX4& m) override { transforms.push_back(m); }
    struct FORCE {
        VECTOR3 force;
        VECTOR3 point;
        bool at;
    };
    std::vector<FORCE> forces;
    std::vector<MATRIX4> transforms;
};

struct VehiclePhysics : ::testing::Test, VEHICLEWORLD {
    VehiclePhysics()
    {
        colliders = new CPRIMITIVE3MANAGER();
        registry->AddManager(colliders, "CPRIMITIVE3", 0x02);
        box = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("box"));
        box->SetPrimitiveType(CPRIMITIVE3::kOOBox);
        box->SetCollisionGroup(1);
        box->SetCollisionMask(1);
        scene.Unlock();
        scene.Lock();
        kernelCommands = std::make_unique<KERNELCOMMANDS>();
        savedCommands = g_KernelCommands;
        g_KernelCommands = kernelCommands.get();
    }
    ~VehiclePhysics() override
    {
        for (auto& f : floors)
            game.RemoveFromQuadTree(f->quadEntry);
        g_KernelCommands = savedCommands;
    }
    // A floor slab of the game's quadtree: its top face through `top`, tilted by `tilt`.
    DESTRUCTIBLE* Floor(const VECTOR3& top, const QUATERNION& tilt = QUATERNION(), float size = 40.0f)
    {
        auto a = std::make_unique<DESTRUCTIBLE>();
        a->actorFlags = kActorFloor;
        const VECTOR3 centre = top - tilt.GetUp() * 0.5f;
        a->position = centre;
        a->boundingBox.SetMinMax(VECTOR3(-size, -size, -size), VECTOR3(size, size, size));
        a->boundingBox.Update();
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(box->AcquireCopy());
        c->SetPosition(centre);
        c->SetScale(VECTOR3(size, 1.0f, size));
        c->SetRotation(tilt);
        c->SetActive(true);
        a->AddResource(c->id);
        game.AddToQuadTree(a->quadEntry);
        floors.push_back(std::move(a));
        return floors.back().get();
    }
    VEHICLE* Car(const char* name, const VECTOR3& at = VECTOR3(0, 0.5f, 0))
    {
        VEHICLE* v = MakeVehicle(name, "car", at);
        v->SetActive(true);
        return v;
    }
    int Steps(VEHICLE* v, float dt)
    {
        const int before = v->fixedStepCount;
        v->RunFixedSteps(dt);
        return v->fixedStepCount - before;
    }

    CPRIMITIVE3MANAGER* colliders = nullptr; // owned by the registry
    CPRIMITIVE3MASTER* box = nullptr;
    std::vector<std::unique_ptr<DESTRUCTIBLE>> floors;
    std::unique_ptr<KERNELCOMMANDS> kernelCommands;
    KERNELCOMMANDS* savedCommands = nullptr;
};

TEST_F(VehiclePhysics, FixedStepsFollowTheFrameRateAndStopWithTime)
{
    VEHICLE* v = Car("v");
    // 30 frames per second: two steps a frame (a step exactly filling the accumulator waits for
    // the next frame, so rounding moves single steps between frames, never more).
    int total = 0;
    for (int i = 0; i < 30; ++i) {
        const int n = Steps(v, 1.0f / 30.0f);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 3);
        total += n;
    }
    EXPECT_GE(total, 59);
    EXPECT_LE(total, 60);
    // 120 frames per second: a step every other frame.
    VEHICLE* w = Car("w");
    total = 0;
    for (int i = 0; i < 40; ++i) {
        const int n = Steps(w, 1.0f / 120.0f);
        EXPECT_LE(n, 1);
        total += n;
    }
    EXPECT_GE(total, 19);
    EXPECT_LE(total, 20);

    // Either time factor at 0: no step, and the accumulator waits as it was.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        const float kept = v->accumulator;
        if (which == 0)
            kernelCommands->SetTimeFactor(0.0f);
        else
            kernel.timeFactor = 0.0f;
        for (int i = 0; i < 10; ++i)
            EXPECT_EQ(Steps(v, 1.0f / 30.0f), 0);
        EXPECT_EQ(v->accumulator, kept);
        kernelCommands->SetTimeFactor(1.0f);
        kernel.timeFactor = 1.0f;
        EXPECT_GE(Steps(v, 1.0f / 30.0f), 1);
    }
    // A stalled frame runs at most two seconds of steps and drops the rest; a time too large for
    // a step to lower the accumulator ends as well.
    for (float stall : {10.0f, 1e30f}) {
        SCOPED_TRACE(stall);
        EXPECT_EQ(Steps(v, stall), VEHICLE::kMaxFixedSteps);
        EXPECT_EQ(v->accumulator, 0.0f);
    }
    // A frame time that is no number runs nothing.
    for (float bad : {NAN, INFINITY}) {
        EXPECT_EQ(Steps(v, bad), 0);
        EXPECT_EQ(v->accumulator, 0.0f);
    }
    // Half speed: a step is 1/120 s of frame time.
    kernel.timeFactor = 0.5f;
    total = 0;
    for (int i = 0; i < 10; ++i)
        total += Steps(v, 1.0f / 30.0f);
    EXPECT_GE(total, 39);
    EXPECT_LE(total, 41);
    kernel.timeFactor = 1.0f;
}

TEST_F(VehiclePhysics, ANonPositiveMassIsReportedAndForcesMoveNothing)
{
    for (float mass : {0.0f, -5.0f}) {
        SCOPED_TRACE(mass);
        car->SetChasisMass(mass);
        errors.Take();
        VEHICLE* v = Car(mass == 0.0f ? "zero" : "negative");
        EXPECT_FALSE(errors.Take().empty());
        EXPECT_EQ(v->inverseMass, 0.0f);
        v->force = VECTOR3(1e6f, 1e6f, 0);
        for (int i = 0; i < 60; ++i)
            v->GroundStep(VEHICLE::kFixedStep);
        EXPECT_TRUE(std::isfinite(v->GetPos().x) && std::isfinite(v->GetPos().y));
        EXPECT_EQ(v->GetVel(), VECTOR3());
    }
    car->SetChasisMass(1000.0f);
    VEHICLE* v = Car("normal");
    EXPECT_FLOAT_EQ(v->inverseMass, 0.001f);
}

TEST_F(VehiclePhysics, TheTurnAroundRuleScalesTheDriveWhileStandingStill)
{
    car->SetFriction(0.0f);
    car->SetTurnAroundThresholdAngle(80.0f);
    car->SetEngineFoce(1000.0f);
    struct CASE {
        float desired; // degrees from the forward
        bool reverse;
        float drive;   // length of the drive force
    };
    const CASE cases[] = {{0, false, 1000}, {40, false, 500}, {90, false, 0}, {80, false, 0},
                          {90, true, 1000}, {170, true, 1000}};
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desired << " " << c.reverse);
        VEHICLE* v = Car(("v" + std::to_string(n++)).c_str());
        ASSERT_TRUE(v->wheels[0].active);
        v->SetVel(VECTOR3());
        v->forward = QUATERNION::FromAngles(c.desired, 0, 0).GetForward();
        v->throttle = 1.0f;
        v->driveMode = c.reverse ? DRIVE_REVERSE : DRIVE_FORWARD;
        v->wheels[0].groundTimer = 0.1f;
        v->wheels[0].contactNormal = VECTOR3(0, 1, 0);
        v->wheels[0].forward = VECTOR3(0, 0, 1);
        v->force = VECTOR3();
        v->WheelForce(0);
        EXPECT_NEAR(v->force.Length(), c.drive, 1e-2f);
    }
}

TEST_F(VehiclePhysics, AStepDrivesWithTheAxesItStartedFromThoughTheChassisTurnsInIt)
{
    // Standing nearly still, so the turn-around rule scales the drive by the angle between the
    // desired direction and the chassis' forward. The front left wheel is lifted, so the step lays
    // the chassis on a tilted plane and then turns it toward the desired direction; the forces are
    // those of the axes the step started from. The velocity the step leaves must be, to the bit,
    // the one its wheels' forces give when asked one by one before it, then integrated and damped.
    car->SetTurnAroundThresholdVel(5.0f);
    car->SetTurnAroundThresholdAngle(80.0f);
    car->SetChasisTurningSpeed(30.0f);
    struct CASE {
        float desired; // degrees from the forward
        int32_t mode;
    };
    const CASE cases[] = {{20, DRIVE_FORWARD}, {55, DRIVE_FORWARD}, {-35, DRIVE_FORWARD}, {30, DRIVE_REVERSE},
                          {40, DRIVE_BRAKE}};
    const float h = VEHICLE::kFixedStep;
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(testing::Message() << c.desired << " " << c.mode);
        VEHICLE* v = Car(("axes" + std::to_string(n++)).c_str());
        ASSERT_TRUE(v->wheels[0].active);
        v->wheels[0].position.y += 0.3f;
        for (VEHICLEWHEELSTATE& w : v->wheels)
            if (w.active) {
                w.groundTimer = 0.1f;
                w.contactNormal = VECTOR3(0.1f, 1, 0.05f).GetNormalized();
            }
        v->forward = QUATERNION::FromAngles(c.desired, 0, 0).GetForward();
        v->throttle = 1.0f;
        v->driveMode = c.mode;
        v->reverse = c.mode == DRIVE_REVERSE;
        v->brake = c.mode == DRIVE_BRAKE;
        v->SetVel(VECTOR3(0.3f, 0.0f, 0.2f));
        // The wheels' springs, drive and friction one by one, in the wheels' order.
        const VECTOR3 startVelocity = v->GetVel(), startForce = v->force;
        const QUATERNION startRotation = v->GetRotation();
        VECTOR3 sum = startForce;
        for (int32_t i = 0; i < VEHICLE::kWheels; ++i)
            if (v->wheels[i].active) {
                v->force = sum;
                const VECTOR3 spring = v->WheelForce(i);
                sum = v->force + spring;
            }
        v->force = startForce;
        const VEHICLEMASTER& t = *v->GetVehicleMaster();
        const VECTOR3 force = sum + v->gravity * t.GetChasisMass();
        VECTOR3 expected = startVelocity + force * (v->inverseMass * h);
        const VECTOR3 up = startRotation.GetUp();
        expected = expected * std::clamp(1.0f - t.GetChasisDamping() * h, 0.0f, 1.0f);
        const float g = VECTOR3::Dot(expected, up);
        expected = expected - up * g;
        expected = expected + up * (g * std::clamp(1.0f - h * t.GetSuspensionDamping(), 0.0f, 1.0f));

        v->GroundStep(h);
        const QUATERNION turned = v->GetRotation();
        EXPECT_NE(std::memcmp(&turned, &startRotation, sizeof turned), 0); // the chassis turned in the step
        const VECTOR3 got = v->GetVel();
        EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
            << got.x << " " << got.y << " " << got.z << " against " << expected.x << " " << expected.y << " "
            << expected.z;
    }
}

TEST_F(VehiclePhysics, WheelsClimbFloorsButWallsPushTheVehicleBack)
{
    Floor(VECTOR3(0, 0, 0));
    VEHICLE* v = Car("v", VECTOR3(0, 0.3f, 0));
    VEHICLEWHEELSTATE& w = v->wheels[0];
    w.position = VECTOR3(-1, 0.3f, 1.5f); // half a radius into the floor
    w.velocity = VECTOR3(0, -1, 0);
    v->StepWheel(0, VEHICLE::kFixedStep);
    EXPECT_FLOAT_EQ(w.groundTimer, VEHICLE::kGroundTimer);
    EXPECT_NEAR(w.contactNormal.y, 1.0f, 1e-4f);
    EXPECT_GT(w.position.y, 0.3f - VEHICLE::kFixedStep);
    EXPECT_GE(w.velocity.y, 0.0f); // the bounce took the speed into the floor

    // A 60 degree slope in front: the vehicle goes back, the wheel does not climb.
    VEHICLE* u = Car("u", VECTOR3(50, 0.6f, 0));
    Floor(VECTOR3(51, 0.0f, 2.0f), QUATERNION::FromAngles(0, -60, 0), 3.0f);
    const VECTOR3 before = u->GetPos();
    VEHICLEWHEELSTATE& front = u->wheels[1];
    front.position = VECTOR3(51, 0.6f, 1.9f);
    front.groundTimer = 0.05f;
    u->StepWheel(1, VEHICLE::kFixedStep);
    EXPECT_LT(front.groundTimer, 0.05f);
    EXPECT_LT(u->GetPos().z, before.z);
}

TEST_F(VehiclePhysics, ItsOwnSphereCollidersPushTheChassisOutAndOnlyThey)
{
    // Twins on one floor, one carrying a sphere collider that reaches 0.7 into it: a step lifts
    // that one by the depth along the floor's normal, and not the other.
    auto* sphere = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("sphere"));
    sphere->SetPrimitiveType(CPRIMITIVE3::kSphere);
    sphere->SetCollisionGroup(1);
    sphere->SetCollisionMask(1);
    Floor(VECTOR3(0, 0, 0));
    VEHICLE* plain = Car("plain", VECTOR3(-10, 0.3f, 0));
    VEHICLE* carrying = Car("carrying", VECTOR3(10, 0.3f, 0));
    auto* c = static_cast<CPRIMITIVE3RESOURCE*>(sphere->AcquireCopy());
    c->SetPosition(VECTOR3(10, 0.3f, 0));
    c->SetScale(VECTOR3(2, 2, 2)); // radius 1
    c->SetActive(true);
    carrying->AddResource(c->id);
    ASSERT_EQ(plain->GetSlotResource(0), nullptr);
    const float h = VEHICLE::kFixedStep;
    plain->GroundStep(h);
    carrying->GroundStep(h);
    EXPECT_NEAR(carrying->GetPos().y - plain->GetPos().y, 0.7f, 0.01f);
    EXPECT_FLOAT_EQ(carrying->GetPos().x - plain->GetPos().x, 20.0f);
}

TEST_F(VehiclePhysics, AWholeStepEndsAsItsStepsTakenWheelByWheelAgainstAWall)
{
    // The whole step holds and places its wheels after all of them have met the ground, and
    // wheels set alike share one turn. A twin taking the steps one wheel after another must end
    // the same to the bit, also when a wall pushes the vehicle back between two wheels.
    Floor(VECTOR3(0, 0, 0));
    Floor(VECTOR3(0, 0, 3.0f), QUATERNION::FromAngles(0, -60, 0), 3.0f);
    // The front wheels steer well ahead of the chassis; the rear ones do not steer.
    car->SetWheelTurningSpeed(600.0f);
    car->SetChasisTurningSpeed(30.0f);
    car->SetWheelTurningLimits(2, VECTOR2(0, 0));
    car->SetWheelTurningLimits(3, VECTOR2(0, 0));
    VEHICLE* whole = Car("whole", VECTOR3(0, 0.3f, 0));
    VEHICLE* twin = Car("twin", VECTOR3(0, 0.3f, 0));
    RECORDINGLINK wholeLinks[4], twinLinks[4];
    for (int32_t i = 0; i < 4; ++i) {
        whole->wheels[i].link = &wholeLinks[i];
        twin->wheels[i].link = &twinLinks[i];
    }
    for (VEHICLE* v : {whole, twin}) {
        v->forward = VECTOR3(0.5f, 0, 1).GetNormalized();
        v->throttle = 1.0f;
    }
    const float h = VEHICLE::kFixedStep;
    int walls = 0;
    float steered = 0.0f;
    for (int s = 0; s < 90; ++s) {
        whole->GroundStep(h);
        steered = std::max(steered, std::fabs(whole->wheels[0].steering));
        twin->StepChassis(h);
        twin->driveMode = DRIVE_FORWARD;
        const VECTOR3 up = twin->GetRotation().GetUp();
        for (int32_t i = 0; i < VEHICLE::kWheels; ++i)
            if (twin->wheels[i].active) {
                const VECTOR3 before = twin->GetPos();
                twin->StepWheel(i, h);
                walls += twin->GetPos() != before; // only a wall moves the vehicle here
                twin->PlaceWheel(up, twin->wheels[i]);
            }
    }
    EXPECT_GT(walls, 0);
    EXPECT_GT(steered, 10.0f);
    EXPECT_EQ(whole->GetPos(), twin->GetPos());
    EXPECT_EQ(whole->GetRotation(), twin->GetRotation());
    EXPECT_EQ(whole->GetVel(), twin->GetVel());
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        whole->wheels[i].link = nullptr;
        twin->wheels[i].link = nullptr;
        const VEHICLEWHEELSTATE &a = whole->wheels[i], &b = twin->wheels[i];
        EXPECT_EQ(a.position, b.position);
        EXPECT_EQ(a.velocity, b.velocity);
        EXPECT_EQ(a.forward, b.forward);
        EXPECT_EQ(a.steering, b.steering);
        EXPECT_EQ(a.rotation, b.rotation);
        EXPECT_EQ(a.groundTimer, b.groundTimer);
        // Every placement handed to the physics link, in turn.
        const auto& x = wholeLinks[i].transforms;
        const auto& y = twinLinks[i].transforms;
        EXPECT_EQ(x.size(), 90u);
        const auto same = [](const MATRIX4& p, const MATRIX4& q) {
            return std::equal(std::begin(p.m), std::end(p.m), std::begin(q.m));
        };
        EXPECT_TRUE(x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), same));
    }
}

// FNV-1a over the bits of what a ground step leaves: the chassis, every wheel and the chassis
// model's lean.
uint32_t StateBits(const VEHICLE& v)
{
    uint32_t hash = 2166136261u;
    const auto add = [&hash](std::initializer_list<float> values) {
        for (const float f : values) {
            uint32_t bits;
            std::memcpy(&bits, &f, sizeof bits);
            for (int b = 0; b < 4; ++b)
                hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 16777619u;
        }
    };
    const auto v3 = [&add](const VECTOR3& x) { add({x.x, x.y, x.z}); };
    v3(v.GetPos());
    v3(v.GetVel());
    const QUATERNION& q = v.GetRotation();
    add({q.x, q.y, q.z, q.w, v.reactionPitch, v.reactionRoll, v.pitchVelocity, v.rollVelocity});
    for (const VEHICLEWHEELSTATE& w : v.wheels) {
        v3(w.position);
        v3(w.velocity);
        v3(w.forward);
        v3(w.driveDirection);
        v3(w.contactNormal);
        add({w.rotation.x, w.rotation.y, w.rotation.z, w.rotation.w, w.steering, w.groundTimer});
    }
    return hash;
}

TEST_F(VehiclePhysics, ALongDriveKeepsItsRecordedBits)
{
    // A six-wheel car drives 720 ground steps over ramps and into a wall, turning, reversing
    // and braking, its chassis model leaning. Its state every 60 steps was recorded from the
    // motion model as it stood when the test was written: a change meant to keep every result
    // (a faster form of the same arithmetic) must leave every bit of it, so the hashes must not
    // move. A change meant to alter the motion records them again, on purpose.
    Floor(VECTOR3(0, 0, 0), QUATERNION(), 60.0f);
    Floor(VECTOR3(3, 0.1f, 6), QUATERNION::FromAngles(0, -12, 0), 2.5f);
    Floor(VECTOR3(-2, 0.2f, 12), QUATERNION::FromAngles(30, 0, 10), 2.0f);
    Floor(VECTOR3(6, 0.0f, 16), QUATERNION::FromAngles(0, -60, 0), 4.0f); // a wall
    car->SetUseChassisReaction(true);
    car->SetWheelTurningSpeed(90.0f);
    car->SetChasisTurningSpeed(40.0f);
    car->SetWheelTurningLimits(2, VECTOR2(0, 0));
    car->SetWheelTurningLimits(3, VECTOR2(0, 0));
    for (int32_t i = 4; i < VEHICLE::kWheels; ++i) {
        car->SetWheelResource(i, LITESTRING("PART:wheel"));
        car->SetWheelPos(i, VECTOR3(i == 4 ? -1.0f : 1.0f, 0, 0));
        car->SetWheelRadius(i, 0.45f);
    }
    VEHICLE* v = Car("driver", VECTOR3(0, 0.4f, 0));
    auto* body = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceByName("PART:body"));
    ASSERT_NE(body, nullptr);
    v->chassisModel = body->id;
    ASSERT_TRUE(v->wheels[5].active);
    RECORDINGLINK links[VEHICLE::kWheels];
    for (int32_t i = 0; i < VEHICLE::kWheels; ++i)
        v->wheels[i].link = &links[i];
    const uint32_t recorded[12] = {3432702945u, 3020097824u, 870005382u, 38418711u, 1338100590u, 3477441257u,
                                   3338260773u, 1708858029u, 3185109416u, 3565139183u, 3249794548u, 2239054880u};
    const float h = VEHICLE::kFixedStep;
    float travelled = 0.0f, steered = 0.0f;
    int walls = 0;
    for (int s = 0; s < 720; ++s) {
        // The desired direction sweeps from ahead to the right and back; reverse and brake in turn.
        v->forward = QUATERNION::FromAngles(50.0f * std::sin(float(s) * 0.01f), 0, 0).GetForward();
        v->throttle = s < 400 ? 0.8f : 0.4f;
        v->reverse = s >= 400 && s < 520;
        v->brake = s >= 620 && s < 660;
        const VECTOR3 before = v->GetPos();
        v->GroundStep(h);
        walls += v->GetPos() != before + v->GetVel() * h; // pushed back, not carried by its speed
        travelled += VECTOR3::Distance(v->GetPos(), before);
        steered = std::max(steered, std::fabs(v->wheels[0].steering));
        if (s % 60 == 59) {
            EXPECT_EQ(StateBits(*v), recorded[s / 60]) << "after step " << s + 1;
        }
    }
    // The drive went where the hashes can tell a fault: it moved, steered and met the wall.
    EXPECT_GT(travelled, 10.0f);
    EXPECT_GT(steered, 5.0f);
    EXPECT_GT(walls, 0);
    for (int32_t i = 0; i < VEHICLE::kWheels; ++i) {
        EXPECT_EQ(links[i].transforms.size(), 720u);
        v->wheels[i].link = nullptr;
    }
}

TEST_F(VehiclePhysics, AWholeStepEndsAsItsStepsInPiecesWhenItsOwnColliderMovesIt)
{
    // A whole step asks the wheels' queries before the chassis has moved, where each wheel's
    // spring will take it. A chassis collider reaching 0.7 into the floor pushes the vehicle and
    // its wheels out after that, so the wheels meet the ground elsewhere. A twin taking the steps
    // in pieces asks nothing ahead: both must end every step the same to the bit.
    auto* sphere = static_cast<CPRIMITIVE3MASTER*>(colliders->CreateAndAddMaster("sphere"));
    sphere->SetPrimitiveType(CPRIMITIVE3::kSphere);
    sphere->SetCollisionGroup(1);
    sphere->SetCollisionMask(1);
    Floor(VECTOR3(0, 0, 0));
    VEHICLE* whole = Car("whole", VECTOR3(0, 0.3f, 0));
    VEHICLE* twin = Car("twin", VECTOR3(0, 0.3f, 0));
    for (VEHICLE* v : {whole, twin}) {
        auto* c = static_cast<CPRIMITIVE3RESOURCE*>(sphere->AcquireCopy());
        c->SetPosition(v->GetPos());
        c->SetScale(VECTOR3(2, 2, 2)); // radius 1
        c->SetActive(true);
        v->AddResource(c->id);
        v->forward = VECTOR3(0.3f, 0, 1).GetNormalized();
        v->throttle = 1.0f;
    }
    const float h = VEHICLE::kFixedStep;
    int pushed = 0;
    for (int s = 0; s < 30; ++s) {
        const VECTOR3 before = whole->GetPos();
        whole->GroundStep(h);
        pushed += whole->GetPos().y > before.y + whole->GetVel().y * h; // out, not carried by its speed
        twin->StepChassis(h);
        twin->driveMode = DRIVE_FORWARD;
        const VECTOR3 up = twin->GetRotation().GetUp();
        for (int32_t i = 0; i < VEHICLE::kWheels; ++i)
            if (twin->wheels[i].active) {
                twin->StepWheel(i, h);
                twin->PlaceWheel(up, twin->wheels[i]);
            }
        ASSERT_EQ(StateBits(*whole), StateBits(*twin)) << "step " << s;
    }
    EXPECT_GT(pushed, 0);
}

TEST_F(VehiclePhysics, AfterAChangedInputStepsEndAsAFreshTwinsDo)
{
    // A ground step reuses what earlier steps worked out while the inputs it came from are
    // unchanged. After each change below, a vehicle that has driven and a fresh twin given its
    // state must step alike to the bit.
    Floor(VECTOR3(0, 0, 0));
    // The chassis keeps its heading and the turn-around rule always holds, so that what the
    // wheels steer toward and the drive they give follow the desired direction alone.
    car->SetChasisTurningSpeed(0.0f);
    car->SetTurnAroundThresholdVel(100.0f);
    car->SetTurnAroundThresholdAngle(80.0f);
    struct CASE {
        const char* name;
        std::function<void(VEHICLE&)> change;
    };
    const CASE cases[] = {
        {"nothing", [](VEHICLE&) {}},
        {"desired direction", [](VEHICLE& v) { v.forward = QUATERNION::FromAngles(-40, 0, 0).GetForward(); }},
        {"reverse", [](VEHICLE& v) { v.reverse = true; }},
        {"moved", [](VEHICLE& v) { v.SetPos(v.GetPos() + VECTOR3(0.25f, 0.01f, 0)); }},
        {"turned", [](VEHICLE& v) { v.SetAng(QUATERNION::Multiply(v.GetRotation(), QUATERNION::FromAngles(15, 0, 0))); }},
        {"scaled", [](VEHICLE& v) { v.SetScale(VECTOR3(1.25f, 1.25f, 1.25f)); }},
        {"wheel moved on the chassis", [](VEHICLE& v) { v.wheels[2].localPosition = VECTOR3(-1, 0.1f, -1.2f); }},
        {"turning limits", [this](VEHICLE&) { car->SetWheelTurningLimits(0, VECTOR2(-3, 3)); }},
        {"turning speed", [this](VEHICLE&) { car->SetWheelTurningSpeed(-60.0f); }},
    };
    const float h = VEHICLE::kFixedStep;
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        for (int32_t i = 0; i < 4; ++i)
            car->SetWheelTurningLimits(i, VECTOR2(-30, 30));
        car->SetWheelTurningSpeed(60.0f);
        VEHICLE* driven = Car(("driven" + std::to_string(n)).c_str());
        driven->forward = QUATERNION::FromAngles(45, 0, 0).GetForward(); // beyond the wheels' limits
        driven->throttle = 0.5f;
        for (int s = 0; s < 40; ++s)
            driven->GroundStep(h);
        c.change(*driven);
        VEHICLE* twin = Car(("twin" + std::to_string(n++)).c_str());
        twin->SetPos(driven->GetPos());
        twin->SetAng(driven->GetRotation());
        twin->SetScale(driven->GetScale());
        twin->SetVel(driven->GetVel());
        twin->force = driven->force;
        twin->previousVelocity = driven->previousVelocity;
        twin->forward = driven->forward;
        twin->throttle = driven->throttle;
        twin->reverse = driven->reverse;
        twin->brake = driven->brake;
        twin->driveMode = driven->driveMode;
        twin->gravity = driven->gravity;
        for (int32_t i = 0; i < VEHICLE::kWheels; ++i) {
            VEHICLEWHEELSTATE w = driven->wheels[i];
            const VEHICLEWHEELSTATE& own = twin->wheels[i];
            w.resource = own.resource;
            w.resolved = own.resolved;
            w.attachable = own.attachable;
            w.link = own.link;
            twin->wheels[i] = w;
        }
        for (int s = 0; s < 5; ++s) {
            driven->GroundStep(h);
            twin->GroundStep(h);
        }
        EXPECT_EQ(driven->GetPos(), twin->GetPos());
        EXPECT_EQ(driven->GetRotation(), twin->GetRotation());
        EXPECT_EQ(driven->GetVel(), twin->GetVel());
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const VEHICLEWHEELSTATE &a = driven->wheels[i], &b = twin->wheels[i];
            EXPECT_EQ(a.position, b.position);
            EXPECT_EQ(a.velocity, b.velocity);
            EXPECT_EQ(a.forward, b.forward);
            EXPECT_EQ(a.steering, b.steering);
            EXPECT_EQ(a.rotation, b.rotation);
            EXPECT_EQ(a.driveDirection, b.driveDirection);
        }
    }
}

TEST_F(VehiclePhysics, WheelSpringsReadTheAxesOfTheRotationLastSet)
{
    // The chassis axes are kept with the rotation they came from and made again when it changes.
    // After each rotation below, a wheel's spring must be worked out from that rotation's
    // GetRight, GetUp and GetForward to the bit: unit and non-unit rotations, parts at the bounds
    // of the clamp, tiny and huge ones (infinite and NaN parts), NaN itself and w exactly 1.
    car->SetSuspension(1.0f);
    VEHICLE* v = Car("axes");
    v->SetPos(VECTOR3());
    v->SetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<QUATERNION> rotations = {
        QUATERNION(0.0f, 0.70710677f, 0.0f, 0.70710677f), QUATERNION(0.0f, 0.0f, 0.0f, 3.0f),
        QUATERNION(3.0f, -2.0f, 0.5f, 1.5f),              QUATERNION(0.1f, 0.2f, 0.3f, 1.0f),
        QUATERNION(1e-25f, 2e-25f, -1e-25f, 1e-25f),      QUATERNION(1e20f, -3e19f, 2e19f, 1e19f),
        QUATERNION(nan, 0.5f, 0.5f, 0.5f),                QUATERNION(0.5f, 0.5f, 0.5f, -0.5f),
        QUATERNION(0.0f, 0.0f, 1.0f, 0.0f),               QUATERNION(0.5f, 0.5f, 0.5f, -0.5f),
        QUATERNION(0.3f, 0.2f, 0.1f, 1.0f), // w exactly 1: the identity's axes
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> part(-3.0f, 3.0f);
    for (int k = 0; k < 300; ++k)
        rotations.push_back(QUATERNION(part(random), part(random), part(random), part(random)));
    const auto same = [](float a, float b) { return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, 4) == 0; };
    int bounds = 0;
    for (size_t r = 0; r < rotations.size(); ++r) {
        const QUATERNION& q = rotations[r];
        v->SetAng(q);
        const VECTOR3 right = q.GetRight(), up = q.GetUp(), forward = q.GetForward();
        for (const VECTOR3& axis : {right, up, forward})
            bounds += std::fabs(axis.x) == 1.0f || std::fabs(axis.y) == 1.0f || std::fabs(axis.z) == 1.0f;
        for (const VECTOR3& local : {VECTOR3(1, 0, 0), VECTOR3(0, 1, 0), VECTOR3(0, 0, 1), VECTOR3(0.5f, -2, 3)}) {
            VEHICLEWHEELSTATE& w = v->wheels[0];
            w.localPosition = local;
            w.position = VECTOR3(0.25f, -0.5f, 1.0f);
            w.groundTimer = 0.0f;
            // The attach point as the vehicle's frame places it, then the spring toward it.
            const VECTOR3 attach =
                v->GetPos() + right * (local.x * 1.0f) + up * (local.y * 1.0f) + forward * (local.z * 1.0f);
            const VECTOR3 expected = (w.position - attach) * 1.0f;
            const VECTOR3 spring = v->WheelForce(0);
            ASSERT_TRUE(same(spring.x, expected.x) && same(spring.y, expected.y) && same(spring.z, expected.z))
                << "rotation " << r << " (" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
        }
    }
    EXPECT_GT(bounds, 0); // the table reaches the bounds of the clamp
}

TEST_F(VehiclePhysics, TiltsBeyondFortyFiveDegreesAreNotApplied)
{
    VEHICLE* v = Car("v");
    const QUATERNION start = v->GetRotation();
    struct CASE {
        float roll;
        bool applied;
    };
    for (const CASE& c : {CASE{30, true}, CASE{44, true}, CASE{46, false}, CASE{120, false}}) {
        SCOPED_TRACE(c.roll);
        v->SetAng(start);
        const QUATERNION tilt = QUATERNION::FromAngles(0, 0, c.roll);
        EXPECT_EQ(v->ApplyBasis(tilt.GetForward(), tilt.GetUp()), c.applied);
        EXPECT_EQ(v->GetRotation() == start, !c.applied);
    }
    // The chassis plane of steep wheel positions keeps the last acceptable rotation.
    v->SetAng(start);
    v->wheels[0].position = VECTOR3(-1, 3, 1.5f);
    v->wheels[1].position = VECTOR3(1, 0, 1.5f);
    v->wheels[2].position = VECTOR3(-1, 3, -1.5f);
    v->wheels[3].position = VECTOR3(1, 0, -1.5f);
    v->IntegrateChassis(VEHICLE::kFixedStep);
    EXPECT_EQ(v->GetRotation(), start);
    // The facing setter obeys the same rule.
    v->SetFacing(QUATERNION::FromAngles(20, 0, 60));
    EXPECT_EQ(v->GetRotation(), start);
}

// The chassis takes the tilt of its wheels whichever front wheel the template lists first: the
// test world lists the front-left one as wheel 0, a mirrored template the front-right one.
TEST_F(VehiclePhysics, TheChassisTakesTheWheelsTiltInEitherWheelOrder)
{
    const QUATERNION slope = QUATERNION::FromAngles(0, 12, 20);
    const VECTOR3 slopeUp = slope.GetUp();
    for (const bool leftFirst : {true, false}) {
        SCOPED_TRACE(leftFirst ? "front-left wheel first" : "front-right wheel first");
        VEHICLE* v = Car(leftFirst ? "left" : "right");
        const float side = leftFirst ? -1.0f : 1.0f;
        const VECTOR3 local[4] = {{side, 0, 1.5f}, {-side, 0, 1.5f}, {side, 0, -1.5f}, {-side, 0, -1.5f}};
        for (int i = 0; i < 4; ++i) {
            VECTOR3 p;
            MATRIX4 m;
            m.FromQuaternion(slope);
            MATRIX4::TransformPoint(p, local[i], m);
            v->wheels[i].position = p + VECTOR3(0, 0.5f, 0);
        }
        v->IntegrateChassis(VEHICLE::kFixedStep);
        EXPECT_LT(AngleBetween(v->GetRotation().GetUp(), slopeUp), 0.01f);
    }

    // Driven onto a tilted floor, the test world's car settles with the floor's tilt.
    const QUATERNION floorTilt = QUATERNION::FromAngles(0, 0, 15);
    Floor(VECTOR3(0, 0, 0), floorTilt, 60.0f);
    VEHICLE* v = Car("settles", VECTOR3(0, 1.5f, 0));
    v->throttle = 0.0f;
    for (int i = 0; i < 180; ++i)
        v->RunFixedSteps(VEHICLE::kFixedStep * 1.001f);
    EXPECT_LT(AngleBetween(v->GetRotation().GetUp(), floorTilt.GetUp()), 2.0f);
}

TEST_F(VehiclePhysics, DampingTimesTheStepOfOneRemovesTheWholeVelocity)
{
    for (float damping : {60.0f, 2000.0f}) {
        SCOPED_TRACE(damping);
        car->SetChasisDamping(damping);
        VEHICLE* v = Car(damping < 100 ? "a" : "b");
        v->SetVel(VECTOR3(5, 2, 3));
        v->StepChassis(VEHICLE::kFixedStep);
        EXPECT_EQ(v->GetVel(), VECTOR3());
    }
    // Light damping keeps most of it.
    car->SetChasisDamping(0.5f);
    VEHICLE* v = Car("c");
    for (int i = 0; i < 4; ++i)
        v->wheels[i].active = false;
    car->SetGravityFactor(0.0f);
    v->RunFixedSteps(0.0f);
    v->SetVel(VECTOR3(6, 0, 0));
    v->StepChassis(VEHICLE::kFixedStep);
    EXPECT_NEAR(v->GetVel().x, 6.0f * (1.0f - 0.5f / 60.0f), 1e-4f);
}

TEST_F(VehiclePhysics, TheFlyerSettlesInsideItsHoverBand)
{
    Floor(VECTOR3(0, 2, 0), QUATERNION(), 200.0f);
    car->SetVehicleType(VEHICLE_FLYER);
    car->SetGroundDistance(10.0f);
    car->SetGroundDistanceError(0.5f);
    for (float start : {30.0f, 4.0f}) {
        SCOPED_TRACE(start);
        VEHICLE* v = Car(start > 10 ? "high" : "low", VECTOR3(0, start, 0));
        v->throttle = 0.0f;
        for (int i = 0; i < 900; ++i)
            v->RunFixedSteps(VEHICLE::kFixedStep * 1.001f);
        EXPECT_GE(v->GetPos().y, 12.0f - 0.5f);
        EXPECT_LE(v->GetPos().y, 12.0f + 0.5f);
    }
    // Thrust moves it along the desired direction and turns it there.
    VEHICLE* v = Car("mover", VECTOR3(0, 12, 0));
    car->SetFlyerOrientation(FLYER_MOVEMENT_XZ);
    v->forward = VECTOR3(1, 0, 0);
    v->throttle = 1.0f;
    for (int i = 0; i < 120; ++i)
        v->FlyerStep(VEHICLE::kFixedStep);
    EXPECT_GT(v->GetPos().x, 1.0f);
    EXPECT_GT(v->GetForwardVector().x, 0.99f);
}

TEST_F(VehiclePhysics, ChassisPlaneAgainstNumPy)
{
    const VECTOR3 cases[][3] = {
        {VECTOR3(0, 0, -1.5f), VECTOR3(1, 0.2f, 1.5f), VECTOR3(-1, 0, 1.5f)},
        {VECTOR3(3, 1, 2), VECTOR3(-2, 0.5f, 7), VECTOR3(0.25f, -1, -4)},
        {VECTOR3(10, 10, 10), VECTOR3(11, 10.5f, 10), VECTOR3(10, 10.1f, 12)},
    };
    std::ostringstream in;
    in.precision(9);
    std::vector<PLANE3> got;
    for (const auto& c : cases) {
        PLANE3 p;
        p.FromPoints(c[0], c[1], c[2]);
        got.push_back(p);
        for (const VECTOR3& v : c)
            in << v.x << ' ' << v.y << ' ' << v.z << ' ';
        in << '\n';
    }
    const std::string path = dir + "plane.txt";
    std::ofstream(path) << in.str();
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/vehicle_oracle.py plane " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    for (const PLANE3& p : got) {
        double nx, ny, nz, d;
        ASSERT_TRUE(out >> nx >> ny >> nz >> d);
        EXPECT_NEAR(p.n.x, nx, 1e-6);
        EXPECT_NEAR(p.n.y, ny, 1e-6);
        EXPECT_NEAR(p.n.z, nz, 1e-6);
        EXPECT_NEAR(p.d, d, 1e-5 * std::fmax(1.0, std::fabs(d)));
    }
}

TEST_F(VehiclePhysics, AtConstantSpeedTheChassisPitchSettlesWithinItsLimit)
{
    car->SetUseChassisReaction(true);
    VEHICLE* v = Car("v");
    auto* body = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetResourceByName("PART:body"));
    ASSERT_NE(body, nullptr);
    v->chassisModel = body->id;
    struct CASE {
        float speed;
        float pitch;
    };
    // f v.z / k with f 8 and k 20; the limit is 15.
    for (const CASE& c : {CASE{5, 2}, CASE{-10, -4}, CASE{100, 15}}) {
        SCOPED_TRACE(c.speed);
        v->reactionPitch = v->pitchVelocity = 0.0f;
        v->SetVel(VECTOR3(0, 0, c.speed));
        v->previousVelocity = v->GetVel();
        for (int i = 0; i < 1200; ++i)
            v->ChassisReaction(VEHICLE::kFixedStep);
        EXPECT_NEAR(v->reactionPitch, c.pitch, 1e-3f);
    }
    EXPECT_NE(body->offsetRotation, QUATERNION());
}

TEST_F(VehiclePhysics, ContactsPushBodiesAndRamOncePerReDamageTime)
{
    car->SetTimeForReDamage(0.5f);
    car->SetChasisDamageVelRange(VECTOR2(2.0f, 20.0f));
    car->SetPhysicForce(123.0f);
    auto* damage = dynamic_cast<DAMAGEMASTER*>(registry->FindManager("DAMAGE")->CreateAndAddMaster("ram"));
    damage->SetDamage(0, 7.0f);
    car->SetDamageTemplate(LITESTRING("ram"));
    registry->FindManager("DESTRUCTIBLE")->CreateAndAddMaster("heavy");
    auto* heavy = dynamic_cast<DESTRUCTIBLEMASTER*>(registry->FindManager("DESTRUCTIBLE")->FindMaster("heavy"));
    heavy->SetRelativePush(true);

    VEHICLE* v = Car("v");
    v->SetTeam(TEAM_PLAYER0);
    CREWMEMBER* pilot = MakeCrew("pilot");
    pilot->playerSlot = 2;
    v->BoardAsPilot(pilot);
    DESTRUCTIBLE* crate = MakeActor("crate", "");
    DESTRUCTIBLE* barrel = MakeActor("barrel", "heavy");
    for (DESTRUCTIBLE* d : {crate, barrel}) {
        d->maxLife = 1000.0f;
        d->SetLifeValue(1000.0f);
        d->SetMass(20.0f);
    }
    RECORDINGLINK crateLink, barrelLink;
    crate->physicLink = &crateLink;
    barrel->physicLink = &barrelLink;
    const float dt = 0.1f;
    auto Contact = [](DESTRUCTIBLE* d) {
        COLLISIONCONTACT c;
        c.other = d->id;
        c.normal = VECTOR3(0.6f, 0.3f, -0.8f);
        c.depth = 0.05f;
        c.point = VECTOR3(0, 1, 2);
        return c;
    };
    // Too slow: nothing is pushed or hit.
    v->SetVel(VECTOR3(0, 0, 1.5f));
    v->destructibleContacts = {Contact(crate)};
    v->ResolveContacts(dt, VEHICLE::kMaxPush);
    EXPECT_TRUE(crateLink.forces.empty());
    EXPECT_EQ(crate->life, 1000.0f);

    // Fast enough: the push is -flat(normal) x depth / dt x mass / dt, clamped to 1000.
    v->SetVel(VECTOR3(0, 0, 8));
    v->destructibleContacts = {Contact(crate), Contact(barrel)};
    v->ResolveContacts(dt, VEHICLE::kMaxPush);
    ASSERT_EQ(crateLink.forces.size(), 1u);
    const VECTOR3 expected = VECTOR3(-0.6f, 0, 0.8f) * (0.05f / dt * 20.0f / dt);
    EXPECT_NEAR(crateLink.forces[0].force.x, expected.x, 1e-3f);
    EXPECT_NEAR(crateLink.forces[0].force.z, expected.z, 1e-3f);
    EXPECT_FALSE(crateLink.forces[0].at);
    ASSERT_EQ(barrelLink.forces.size(), 1u);
    EXPECT_TRUE(barrelLink.forces[0].at);
    EXPECT_EQ(barrelLink.forces[0].point, v->GetPos() + VECTOR3(0, 0.3f, 0));
    EXPECT_FLOAT_EQ(v->pushCooldown, VEHICLE::kPushCooldown);
    EXPECT_FLOAT_EQ(1000.0f - crate->life, 7.0f);
    // Heavier: the push stops at 1000.
    crate->SetMass(10000.0f);
    // Within the re-damage time the crate is pushed again but not hit.
    v->destructibleContacts = {Contact(crate)};
    v->ResolveContacts(0.2f, VEHICLE::kMaxPush);
    EXPECT_NEAR(crateLink.forces.back().force.Length(), VEHICLE::kMaxPush, 1e-2f);
    EXPECT_FLOAT_EQ(1000.0f - crate->life, 7.0f);
    v->destructibleContacts = {Contact(crate)};
    v->ResolveContacts(0.35f, VEHICLE::kMaxPush);
    EXPECT_FLOAT_EQ(1000.0f - crate->life, 14.0f);
    EXPECT_TRUE(v->destructibleContacts.empty());
    crate->physicLink = nullptr;
    barrel->physicLink = nullptr;

    // Enemies are hit with the template's damage and the pilot's slot; teammates are not.
    CREWMEMBER* enemy = MakeCrew("enemy", TEAM_AI0, true);
    CREWMEMBER* friendly = MakeCrew("friend", TEAM_PLAYER0, true);
    for (CREWMEMBER* s : {enemy, friendly}) {
        s->maxLife = 100.0f;
        s->SetLifeValue(100.0f);
    }
    COLLISIONCONTACT ce = Contact(crate), cf = Contact(crate);
    ce.other = enemy->id;
    cf.other = friendly->id;
    v->characterContacts = {ce, cf};
    v->ResolveContacts(dt, VEHICLE::kMaxPush);
    EXPECT_FLOAT_EQ(100.0f - enemy->life, 7.0f);
    EXPECT_EQ(friendly->life, 100.0f);
    EXPECT_TRUE(enemy->hitByPlayer[2]);
}

TEST_F(VehiclePhysics, OtherVehiclesAreSeparated)
{
    car->SetChasisDamageVelRange(VECTOR2(1.0f, 20.0f));
    VEHICLE* v = Car("v");
    VEHICLE* other = Car("other", VECTOR3(3, 0.5f, 0));
    other->SetTeam(v->GetTeam());
    other->SetLifeValue(other->maxLife);
    struct CASE {
        VECTOR3 normal;
        float depth;
        VECTOR3 before, after;
    };
    // The part of the velocity along the normal goes, then depth / dt along it is added; the
    // vertical part of the normal does not count.
    const CASE cases[] = {
        {VECTOR3(-1, 0, 0), 0.2f, VECTOR3(4, 0, 1), VECTOR3(2, 0, 1)},
        {VECTOR3(-1, 0, 0), 0.2f, VECTOR3(-3, 0, 1), VECTOR3(-2, 0, 1)},
        {VECTOR3(-0.6f, 0.8f, 0), 0.1f, VECTOR3(0, 0, 5), VECTOR3(-0.6f, 0, 5)},
        {VECTOR3(-1, 0, 0), 0.0f, VECTOR3(4, 0, 1), VECTOR3(4, 0, 1)},
    };
    for (const CASE& c : cases) {
        COLLISIONCONTACT contact;
        contact.other = other->id;
        contact.normal = c.normal;
        contact.depth = c.depth;
        v->SetVel(c.before);
        v->characterContacts = {contact};
        v->ResolveContacts(0.1f, VEHICLE::kMaxPush);
        EXPECT_NEAR(v->GetVel().x, c.after.x, 1e-4f);
        EXPECT_NEAR(v->GetVel().z, c.after.z, 1e-4f);
    }
}

TEST_F(VehiclePhysics, TemplatesWithoutWheelsOrMassesRunWithoutFaults)
{
    VEHICLEMASTER* bare = dynamic_cast<VEHICLEMASTER*>(registry->FindManager("VEHICLE")->CreateAndAddMaster("bare"));
    bare->SetWheelMass(0.0f);
    bare->SetWheelResource(4, LITESTRING("PART:wheel"));
    bare->SetWheelPos(4, VECTOR3(0, 0, 0));
    bare->SetWheelAxisSize(0.0f);
    bare->SetTurnAroundThresholdAngle(0.0f);
    Floor(VECTOR3(0, 0, 0));
    for (const char* templ : {"bare", "car"}) {
        SCOPED_TRACE(templ);
        car->SetWheelMass(0.0f);
        VEHICLE* v = MakeVehicle(templ, templ, VECTOR3(0, 0.4f, 0));
        v->SetActive(true);
        v->throttle = 1.0f;
        v->forward = VECTOR3(1, 0, 0);
        for (int i = 0; i < 120; ++i)
            Step(v, 1.0f / 30.0f);
        EXPECT_TRUE(std::isfinite(v->GetPos().x) && std::isfinite(v->GetPos().y) && std::isfinite(v->GetPos().z));
        for (const VEHICLEWHEELSTATE& w : v->wheels)
            if (w.active) {
                EXPECT_TRUE(std::isfinite(w.position.y));
            }
    }
    // Physics links only mirror the wheels.
    VEHICLE* v = Car("mirror");
    RECORDINGLINK link;
    v->wheels[0].link = &link;
    v->GroundStep(VEHICLE::kFixedStep);
    ASSERT_EQ(link.transforms.size(), 1u);
    EXPECT_NEAR(link.transforms[0].m[13], v->wheels[0].position.y, 1e-5f);
    v->wheels[0].link = nullptr;
}

} // namespace
