// The vehicle's crew and aiming: boarding and the teammates it sends, copilot seats, leaving by
// the use command, the order of ejection at death, who drives the turrets, the copilots' turret
// choice, carrying an unseated crew member with the seat (NumPy as the oracle), the chassis
// gunner's aim, turret turning and the turret and driving AI.
#include "../ShellCommand.h"
#include "VehicleWorld.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"
#include "math/Matrix4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

using namespace vossik_test;

namespace {

// GoogleTest builds a new fixture for each test, so the constructor sets up the seats of `car`
// again before each body. Tests then adjust `car` further. Many of them rely on seat 0 being a
// chassis seat and seat 1 the turret seat, since boarding fills the lowest free seat first.
struct Vehicle : ::testing::Test, VEHICLEWORLD {
    Vehicle()
    {
        // Two chassis seats and a turret seat on weapon slot 1.
        car->SetCopilot(0, true);
        car->SetCopilot(1, true);
        car->SetCopilotAttach(1, COPILOT_WEAPON);
        car->SetWeaponIdx(1, 1);
        car->SetWeaponTemplate(1, LITESTRING("gun"));
        // No motion: these tests move the vehicle by hand.
        car->SetVehicleType(2);
    }
    // Answers false for any segment, whatever its end points. The turret AI test installs it as
    // the segment test so that nothing stands between the turret and its enemy.
    static bool Clear(const VECTOR3&, const VECTOR3&, uint32_t) { return false; }
};

TEST_F(Vehicle, BoardingAPilotSendsTheTeamWhileSeatsAreFree)
{
    VEHICLE* v = MakeVehicle("v");
    // With seat 2 off, seats 0 and 1 are the ones left, which is where `free = 2` below comes
    // from.
    car->SetCopilot(2, false);
    v->SetVehicleTemplate(LITESTRING("car"));
    CREWMEMBER* pilot = MakeCrew("pilot");
    // The third argument marks an AI crew member. The walker is AI and x, y and z are human, so
    // both seated mates count in `HumanCopilots` at the end.
    CREWMEMBER* mates[4] = {MakeCrew("walker", TEAM_PLAYER0, true), MakeCrew("x"), MakeCrew("y"), MakeCrew("z")};
    mates[0]->walker = true;
    // A starting mode other than 4 lets the test see the old mode saved in `previousAiMode` when
    // the walker is sent.
    mates[0]->aiMode = 2;
    MakeCrew("enemy", TEAM_AI0);
    // What each teammate should get, walking the team list as the vehicle does.
    int free = 2;
    std::vector<std::pair<CREWMEMBER*, int>> expected; // 0 not sent, 1 walks, 2 seated
    // The outcome depends on list order, so it is worked out from the list and not hard-coded. A
    // walker is sent while a seat is free but does not use one up. With the order walker, x, y, z
    // the results are 1, 2, 2, 0; with x, y, walker, z the walker comes too late and gets 0.
    for (SHOOTER* s = SHOOTER::TeamHead(TEAM_PLAYER0); s; s = s->NextInTeam()) {
        if (s == pilot)
            continue;
        // The cast needs everyone on this team's list to be a crew member. Putting another kind of
        // shooter on TEAM_PLAYER0 in this test would break it.
        auto* c = static_cast<CREWMEMBER*>(s);
        if (free == 0)
            expected.emplace_back(c, 0);
        else if (c->walker)
            expected.emplace_back(c, 1);
        else {
            expected.emplace_back(c, 2);
            --free;
        }
    }
    ASSERT_TRUE(v->BoardAsPilot(pilot));
    EXPECT_EQ(v->GetPilot(), pilot);
    EXPECT_EQ(pilot->vehicle, v->id);
    EXPECT_FALSE(v->BoardAsPilot(mates[1])); // the seat is taken
    int seated = 0;
    for (auto& [c, what] : expected) {
        SCOPED_TRACE(c->GetName());
        EXPECT_EQ(v->IsAboard(c), what == 2);
        // Both a seated mate and one still walking hold the vehicle, so `heldVehicle` alone does
        // not tell who is aboard; `IsAboard` makes that distinction.
        EXPECT_EQ(c->heldVehicle == v->id, what != 0);
        if (c->walker && what == 1) {
            EXPECT_EQ(c->aiMode, 4);
            EXPECT_EQ(c->previousAiMode, 2);
        }
        seated += what == 2;
    }
    EXPECT_EQ(seated, 2);
    EXPECT_FALSE(v->HasFreeCopilotSeat());
    EXPECT_EQ(v->HumanCopilots(), 2);
}

TEST_F(Vehicle, CopilotsTakeTheFirstFreeSeatThatIsOne)
{
    // Seat 0 is not a seat here, so boarding has to skip it. Seats 1 and 2 take a and b, and c
    // finds nothing left.
    car->SetCopilot(0, false);
    car->SetCopilot(2, true);
    car->SetCopilotAnimPos(2, VECTOR3(0, 1, -2));
    VEHICLE* v = MakeVehicle("v", "car", VECTOR3(10, 0, 0));
    CREWMEMBER* a = MakeCrew("a");
    CREWMEMBER* b = MakeCrew("b", TEAM_PLAYER0, true);
    CREWMEMBER* c = MakeCrew("c");
    ASSERT_TRUE(v->BoardAsCopilot(a));
    ASSERT_TRUE(v->BoardAsCopilot(b));
    EXPECT_FALSE(v->BoardAsCopilot(c));
    EXPECT_EQ(v->GetCopilot(0), nullptr);
    EXPECT_EQ(v->GetCopilot(1), a);
    EXPECT_EQ(v->GetCopilot(2), b);
    // The vehicle stands unturned at (10, 0, 0), so seat 2's offset (0, 1, -2) lands at (10, 1,
    // -2).
    EXPECT_EQ(b->GetPos(), VECTOR3(10, 1, -2));
    EXPECT_EQ(v->HumanCopilots(), 1);
    EXPECT_FALSE(v->BoardAsCopilot(nullptr));
    // An unknown template refuses everyone and says so.
    VEHICLE* bare = MakeVehicle("bare", "nothing");
    const std::vector<std::string> reports = errors.Take();
    // Exactly one report since the test began also shows that the refusals above, for a full
    // vehicle and for a null crew member, report nothing.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("COULD NOT SET VEHICLE TEMPLATE:nothing"), std::string::npos);
    EXPECT_FALSE(bare->BoardAsCopilot(c));
}

// Each case seats one crew member twice by hand, sees the seat check report it, and mends it.
TEST_F(Vehicle, ValidateSeatsFindsACrewMemberInTwoSeats)
{
    car->SetCopilot(2, true);
    VEHICLE* v = MakeVehicle("v", "car");
    CREWMEMBER* driver = MakeCrew("driver");
    // The gunner is on another team because `BoardAsPilot` seats the driver's teammates. On the
    // driver's team he would already be aboard before his own `BoardAsCopilot` call.
    CREWMEMBER* gunner = MakeCrew("gunner", TEAM_PLAYER1);
    ASSERT_TRUE(v->BoardAsPilot(driver));
    ASSERT_TRUE(v->BoardAsCopilot(gunner));
    ASSERT_EQ(v->GetCopilot(0), gunner);
    const char* why = nullptr;
    ASSERT_TRUE(v->ValidateSeats(&why)) << why;
    errors.Take();
    struct CASE {
        const char* what;
        // Points into the vehicle's own seat state, so writing through it bypasses the boarding
        // checks and creates a state that boarding itself refuses.
        VEHICLESEATSTATE* seat;
        SAFEID crew;
    };
    const CASE cases[] = {
        {"the pilot in a copilot seat too", &v->copilots[1], driver->id},
        {"a copilot in the last seat too", &v->copilots[2], gunner->id},
        {"the pilot's seat given to a copilot", &v->pilot, gunner->id},
    };
    for (const CASE& c : cases) {
        // All cases share one vehicle. The old occupant must go back after each case, or the next
        // one would start from seats that are already invalid.
        const SAFEID kept = c.seat->crew;
        c.seat->crew = c.crew;
        // Cleared so that a reason left by an earlier case cannot satisfy the non-null check
        // below.
        why = nullptr;
        EXPECT_FALSE(v->ValidateSeats(&why)) << c.what;
        EXPECT_NE(why, nullptr) << c.what;
        c.seat->crew = kept;
        EXPECT_TRUE(v->ValidateSeats(&why)) << c.what << ": " << why;
    }
    // Takes out the reports that the seat check was meant to make, so that the next line fails on
    // any other report.
    errors.Forget("VEHICLE::ValidateSeats>");
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(Vehicle, UseWithinFifteenSeatedFramesKeepsThePilotIn)
{
    // These values surround the limit of 15 seated frames. A press on frame 10 comes after 9
    // frames and one on 16 after 15, so both keep the pilot in; a press on 17 comes after 16 and
    // lets it out.
    for (int pressAt : {10, 16, 17}) {
        SCOPED_TRACE(pressAt);
        VEHICLE* v = MakeVehicle(("v" + std::to_string(pressAt)).c_str());
        CREWMEMBER* pilot = MakeCrew(("p" + std::to_string(pressAt)).c_str());
        pilot->playerSlot = 0;
        pilot->camera = MakeCamera()->id;
        ASSERT_TRUE(v->BoardAsPilot(pilot));
        for (int frame = 1; frame <= pressAt; ++frame) {
            // Clearing the input on each frame makes the press last for a single step, the one at
            // `pressAt`.
            input.pressed.clear();
            if (frame == pressAt)
                input.pressed[TESTINPUT::Key(0, "input/use")] = true;
            Step(v, 1.0f / 60.0f);
        }
        input.pressed.clear();
        // Seated frames before this frame's input: pressAt - 1; more than 15 lets it out.
        EXPECT_EQ(v->GetPilot() == nullptr, pressAt - 1 > VEHICLE::kLeaveFrames);
    }
}

TEST_F(Vehicle, DeathEjectsThePilotWithTheAICrewThenTheHumans)
{
    VEHICLE* v = MakeVehicle("v");
    // The human and the AI copilot fill seats 0 and 1. Seat 2 has to be open as well, because a
    // walker is sent only while a seat is free.
    car->SetCopilot(2, true);
    CREWMEMBER* pilot = MakeCrew("pilot");
    CREWMEMBER* human = MakeCrew("human");
    CREWMEMBER* ai = MakeCrew("ai", TEAM_PLAYER0, true);
    CREWMEMBER* walker = MakeCrew("walker", TEAM_PLAYER0, true);
    walker->walker = true;
    ASSERT_TRUE(v->BoardAsCopilot(human));
    ASSERT_TRUE(v->BoardAsCopilot(ai));
    ASSERT_TRUE(v->BoardAsPilot(pilot)); // sends the walker on its way
    ASSERT_EQ(walker->aiMode, 4);
    // A velocity that is not zero lets the later check show that releasing the walker also stops
    // it.
    walker->SetVel(VECTOR3(1, 0, 0));
    // Drops what boarding logged, so the comparison covers only the entries made by `Die`.
    CrewLog().clear();
    v->Die();
    // The human sits in seat 0 and the AI in seat 1, so this order cannot come from going through
    // the seats in turn: AI copilots leave first, then walkers are released, then humans leave.
    const std::vector<std::string> expected = {"pilot:pilot", "copilot:ai", "release:walker", "copilot:human"};
    EXPECT_EQ(CrewLog(), expected);
    EXPECT_EQ(walker->aiMode, 0);
    EXPECT_EQ(walker->previousAiMode, 4);
    EXPECT_EQ(walker->GetVel(), VECTOR3());
    EXPECT_EQ(walker->heldVehicle, SAFEID());
    EXPECT_EQ(v->HumanCopilots(), 0);
    for (int32_t k = 0; k < 3; ++k)
        EXPECT_EQ(v->GetCopilot(k), nullptr);

    // A pilot that refuses to leave stays, and so does its crew.
    VEHICLE* w = MakeVehicle("w");
    CREWMEMBER* stubborn = MakeCrew("stubborn");
    CREWMEMBER* mate = MakeCrew("mate", TEAM_AI0, true);
    stubborn->refuseExit = true;
    ASSERT_TRUE(w->BoardAsCopilot(mate));
    ASSERT_TRUE(w->BoardAsPilot(stubborn));
    // `EjectPilot` is called directly here. When the pilot refuses, the mate must not be put out
    // either, which is why `mate` is still aboard at the end.
    w->EjectPilot();
    EXPECT_EQ(w->GetPilot(), stubborn);
    EXPECT_TRUE(w->IsAboard(mate));
}

TEST_F(Vehicle, TheTurretsAnswerThePilotOnlyWithoutHumanCopilots)
{
    struct CASE {
        const char* name;
        bool humanGunner;
        bool pilotFires;
        bool gunnerFires;
        bool shot;
    };
    // With an AI gunner the pilot's fire key works the turret. Once a human sits as copilot the
    // pilot's key does nothing there, and the gunner's own key fires.
    const CASE cases[] = {
        {"AI gunner, pilot fires", false, true, false, true},
        {"AI gunner, nobody fires", false, false, false, false},
        {"human gunner, pilot fires", true, true, false, false},
        {"human gunner fires", true, false, true, true},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        VEHICLE* v = MakeVehicle(("v" + std::to_string(n)).c_str());
        CREWMEMBER* pilot = MakeCrew(("p" + std::to_string(n)).c_str());
        // This crew member takes seat 0 so that the gunner, boarding next, gets turret seat 1.
        // Both are on TEAM_AI0, which keeps the pilot's boarding from seating them early and
        // upsetting that order.
        CREWMEMBER* chassis = MakeCrew(("c" + std::to_string(n)).c_str(), TEAM_AI0, true);
        CREWMEMBER* gunner = MakeCrew(("g" + std::to_string(n++)).c_str(), TEAM_AI0, !c.humanGunner);
        pilot->playerSlot = 0;
        gunner->playerSlot = c.humanGunner ? 1 : -1;
        pilot->camera = MakeCamera()->id;
        ASSERT_TRUE(v->BoardAsPilot(pilot));
        ASSERT_TRUE(v->BoardAsCopilot(chassis));
        ASSERT_TRUE(v->BoardAsCopilot(gunner));
        ASSERT_NE(v->GetWeapon(1), nullptr);
        Step(v, 1.0f / 60.0f); // seats the gunner at its turret
        ASSERT_TRUE(v->turrets[1].manned);
        input.held.clear();
        if (c.pilotFires)
            input.held[TESTINPUT::Key(0, "input/fire")] = 1000.0f;
        if (c.gunnerFires)
            input.held[TESTINPUT::Key(1, "input/fire")] = 1000.0f;
        // Shots from earlier cases stay in the count, so each case compares against the number
        // just before its own step.
        const size_t before = ShotCount();
        Step(v, 1.0f / 60.0f);
        EXPECT_EQ(ShotCount() > before, c.shot);
        input.held.clear();
        pilot->LeaveTeamList(); // the next case's pilot takes nobody from this one
    }
}

TEST_F(Vehicle, ATurretSeatWithoutAWeaponSlotMovesNobody)
{
    // The negative index and those from 8 upward must all behave alike: the crew member keeps the
    // seat, but no turret is manned and nobody is moved.
    for (int32_t index : {-1, 8, 9, 1000}) {
        SCOPED_TRACE(index);
        car->SetWeaponIdx(1, index);
        // Turning seat 0 off sends the crew member to seat 1, the one with the bad weapon index.
        car->SetCopilot(0, false);
        VEHICLE* v = MakeVehicle(("v" + std::to_string(index)).c_str());
        CREWMEMBER* c = MakeCrew(("c" + std::to_string(index)).c_str(), TEAM_AI0, true);
        ASSERT_TRUE(v->BoardAsCopilot(c));
        ASSERT_EQ(v->GetCopilot(1), c);
        // The crew member is put far from the seat and the vehicle is moved, so any attempt to
        // place or carry it during the step would change (7, 7, 7).
        c->SetPos(VECTOR3(7, 7, 7));
        v->SetPos(VECTOR3(1, 0, 0));
        Step(v, 1.0f / 60.0f);
        EXPECT_EQ(c->GetPos(), VECTOR3(7, 7, 7));
        for (const VEHICLETURRETSTATE& t : v->turrets)
            EXPECT_FALSE(t.manned);
        // A seat with no usable weapon slot must still let its occupant out.
        v->EjectCopilot(1);
        EXPECT_EQ(v->GetCopilot(1), nullptr);
    }
}

TEST_F(Vehicle, CopilotTurretChoiceByHumanCount)
{
    struct CASE {
        bool ai0, ai1; // who sits in seats 0 and 1 (nobody when both flags are false and empty)
        bool empty0, empty1;
        int32_t humans;
        int32_t seat2Turret;
    };
    // With two humans, the one in seat 2 takes over the turret of the seat an AI holds: AI in seat
    // 1 gives 1, AI in seat 0 gives 0. If the other seat is empty instead, or the count is 1 or 3,
    // seat 2 keeps turret 2.
    const CASE cases[] = {
        {false, true, false, false, 2, 1},  {true, false, false, false, 2, 0},
        {false, false, false, true, 2, 2},  {false, false, false, false, 3, 2},
        {false, false, false, true, 1, 2},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(n);
        car->SetCopilot(2, true);
        VEHICLE* v = MakeVehicle(("v" + std::to_string(n)).c_str());
        const std::string tag = std::to_string(n++);
        if (!c.empty0)
            v->BoardAsCopilot(MakeCrew(("a" + tag).c_str(), TEAM_AI0, c.ai0));
        else
            v->copilots[0].crew = SAFEID();
        if (!c.empty1)
            v->BoardAsCopilot(MakeCrew(("b" + tag).c_str(), TEAM_AI0, c.ai1));
        // Written directly because boarding would pick the first free seat, which is seat 1 in the
        // cases that leave it empty.
        v->copilots[2].crew = MakeCrew(("c" + tag).c_str(), TEAM_AI0, false)->id;
        // Set after the boardings, since they change the count and the direct write to seat 2 does
        // not go through them.
        v->humanCopilots = c.humans;
        EXPECT_EQ(v->CopilotTurret(2), c.seat2Turret);
        EXPECT_EQ(v->CopilotTurret(1), 1);
    }
    // Any other count of humans is reported and drives nothing.
    VEHICLE* v = MakeVehicle("odd");
    // Both values lie just outside the counts 1 to 3 used above.
    for (int32_t h : {0, 4}) {
        v->humanCopilots = h;
        errors.Take();
        v->CopilotInput(1, 0.1f, nullptr, 0);
        const std::vector<std::string> reports = errors.Take();
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0], "incorrect number of player copilots: " + std::to_string(h));
    }
}

TEST_F(Vehicle, AnUnseatedCrewMemberKeepsItsPoseOnTheMovingSeat)
{
    car->SetDriverPos(VECTOR3(0.5f, 1, 0.25f));
    car->SetDriverAng(QUATERNION::FromAngles(10, 0, 0));
    VEHICLE* v = MakeVehicle("v");
    CREWMEMBER* pilot = MakeCrew("pilot");
    ASSERT_TRUE(v->BoardAsPilot(pilot));
    // An unseated pilot is not snapped to the seat. It keeps its offset from the seat, and the
    // step has to carry that offset through the vehicle's move and turn.
    pilot->seated = false;
    pilot->SetPos(VECTOR3(2, 0.5f, -1));
    pilot->SetAng(QUATERNION::FromAngles(30, 5, 0));
    std::ostringstream in;
    std::vector<std::pair<VECTOR3, QUATERNION>> got;
    const VECTOR3 moves[] = {VECTOR3(1, 0, 2), VECTOR3(-3, 0.5f, 1)};
    const float turns[] = {40.0f, -75.0f};
    for (int i = 0; i < 2; ++i) {
        const VECTOR3 p = pilot->GetPos();
        const QUATERNION q = pilot->GetRotation();
        // Copied by value before the step, because the oracle needs the seat pose from before the
        // move. Each row holds 21 numbers: the crew pose, the old seat pose and the new seat pose,
        // with 7 numbers apiece.
        const VEHICLESEATSTATE old = v->pilot;
        // The moves add up while the turns are absolute headings. The second round starts from the
        // pose that the first one produced.
        v->SetPos(v->GetPos() + moves[i]);
        v->SetAng(QUATERNION::FromAngles(turns[i], 0, 0));
        Step(v, 1.0f / 60.0f);
        const VECTOR3 seatPos = v->LocalToWorld(car->GetDriverPos());
        const QUATERNION seatRot = QUATERNION::Multiply(v->GetRotation(), car->GetDriverAng());
        in << p.x << ' ' << p.y << ' ' << p.z << ' ' << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w << ' '
           << old.lastPosition.x << ' ' << old.lastPosition.y << ' ' << old.lastPosition.z << ' '
           << old.lastRotation.x << ' ' << old.lastRotation.y << ' ' << old.lastRotation.z << ' '
           << old.lastRotation.w << ' ' << seatPos.x << ' ' << seatPos.y << ' ' << seatPos.z << ' ' << seatRot.x
           << ' ' << seatRot.y << ' ' << seatRot.z << ' ' << seatRot.w << '\n';
        got.emplace_back(pilot->GetPos(), pilot->GetRotation());
    }
    in.flush();
    const std::string path = dir + "carry.txt";
    {
        std::ofstream f(path);
        f.precision(9);
        f << in.str();
    }
    const testshell::SHELLRESULT r =
        testshell::Run("/usr/bin/python3 " VOSSIK_SOURCE_DIR "/tests/game/vehicle_oracle.py carry " + path);
    ASSERT_EQ(r.code, 0) << r.out;
    std::istringstream out(r.out);
    for (const auto& [pos, rot] : got) {
        // The oracle prints 12 numbers per row: the position, then a 3 by 3 rotation matrix by
        // rows. Comparing matrices avoids a false mismatch, since q and -q are the same rotation.
        double e[12];
        for (double& x : e)
            ASSERT_TRUE(out >> x);
        EXPECT_NEAR(pos.x, e[0], 1e-5);
        EXPECT_NEAR(pos.y, e[1], 1e-5);
        EXPECT_NEAR(pos.z, e[2], 1e-5);
        MATRIX4 m;
        rot.GetMatrix(m);
        // `m` has rows of four and `e` has rows of three after the position. Row 1, column 2
        // therefore compares `m.m[6]` with `e[8]`.
        for (int r3 = 0; r3 < 3; ++r3)
            for (int c3 = 0; c3 < 3; ++c3)
                EXPECT_NEAR(m.m[4 * r3 + c3], e[3 + 3 * r3 + c3], 1e-5);
    }
    // Once seated it sits exactly at the seat.
    pilot->seated = true;
    Step(v, 1.0f / 60.0f);
    const VECTOR3 seat = v->LocalToWorld(car->GetDriverPos());
    EXPECT_NEAR(pilot->GetPos().x, seat.x, 1e-5f);
    EXPECT_NEAR(pilot->GetPos().z, seat.z, 1e-5f);
}

TEST_F(Vehicle, ChassisGunnerAimIsHeldOutOfTheRearArc)
{
    struct CASE {
        float aim; // degrees around the forward, +x at 90
        float held;
    };
    // The arc from 135 to 270 degrees is closed. An aim inside it goes to one of the two edges,
    // and the switch lies between 224 and 226, not at the middle of the arc (202.5). Aims outside
    // it, such as 271, pass unchanged.
    const CASE cases[] = {{180, 135}, {250, 270}, {300, 300}, {90, 90}, {30, 30}, {140, 135}, {224, 135},
                          {226, 270}, {271, 271}};
    // The second heading shows that the arc is measured from the vehicle's forward and not from a
    // world axis.
    for (float yaw : {0.0f, 70.0f}) {
        const VECTOR3 fwd = QUATERNION::FromAngles(yaw, 0, 0).GetForward();
        for (const CASE& c : cases) {
            SCOPED_TRACE(testing::Message() << yaw << " " << c.aim);
            // An aim at angle a: the forward turned about -y.
            const VECTOR3 aim = QUATERNION::FromAngles(yaw + c.aim, 0, 0).GetForward();
            float a = -1.0f;
            const VECTOR3 kept = ClampChassisAim(aim, fwd, a);
            EXPECT_NEAR(a, c.held, 1e-3f);
            const VECTOR3 expect = QUATERNION::FromAngles(yaw + c.held, 0, 0).GetForward();
            EXPECT_NEAR(kept.x, expect.x, 1e-4f);
            EXPECT_NEAR(kept.z, expect.z, 1e-4f);
        }
    }
    // The vehicle's local +x is 90 degrees.
    VEHICLE* v = MakeVehicle("v");
    v->SetAng(QUATERNION::FromAngles(-35, 0, 0));
    float a = 0.0f;
    ClampChassisAim(v->GetRotation().GetRight(), v->GetForwardVector(), a);
    EXPECT_NEAR(a, 90.0f, 1e-3f);
}

TEST_F(Vehicle, TurretsTurnByTheirSpeedWithinTheirConeAndReset)
{
    car->SetWeaponYawSpeed(1, 90.0f);
    car->SetWeaponYawLimit(1, 30.0f);
    VEHICLE* v = MakeVehicle("v");
    v->SetActive(true);
    WEAPON* w = v->GetWeapon(1);
    ASSERT_NE(w, nullptr);
    Step(w, 0.0f);
    const VECTOR3 rest = v->GetForwardVector();
    // Aim behind: each call turns at most 9 degrees from where the weapon points, and the aim
    // never leaves 30 degrees around the rest direction.
    for (int i = 0; i < 10; ++i) {
        const VECTOR3 before = w->GetForwardVector();
        // The target direction is 135 degrees from the rest direction, far outside the cone. At 90
        // degrees per second a call of 0.1 s turns 9 degrees, so ten calls are more than enough to
        // reach the 30 degree limit.
        v->AimTurret(1, 0.1f, VECTOR3(1, 0, -1));
        const VECTOR3 aim = w->GetAimDirection();
        EXPECT_LE(AngleBetween(before, aim), 9.0f + 1e-3f);
        EXPECT_LE(AngleBetween(rest, aim), 30.0f + 1e-3f);
        // Stepping the weapon makes it follow its new aim. The next call turns on from there, so
        // the steps add up.
        Step(w, 0.1f);
    }
    EXPECT_NEAR(AngleBetween(rest, w->GetAimDirection()), 30.0f, 1e-2f);
    EXPECT_FALSE(v->TurretOnTarget(1, VECTOR3(0, 0, -1)));
    EXPECT_TRUE(v->TurretOnTarget(1, w->GetForwardVector()));

    // With the default limit of 180 the reset goes back to the stored rest.
    car->SetWeaponYawLimit(1, 180.0f);
    v->SetVehicleTemplate(LITESTRING("car"));
    // A rest along +x differs from the vehicle's forward, +z, so the check can tell the stored
    // rest from the forward direction.
    v->turrets[1].rest = VECTOR3(1, 0, 0);
    v->ResetTurret(1);
    const VECTOR3 f = w->attachAng.GetForward();
    EXPECT_NEAR(f.x, 1.0f, 1e-5f);
    EXPECT_NEAR(f.z, 0.0f, 1e-5f);
}

TEST_F(Vehicle, TurretAIAcquiresThenFiresWhenOnTargetAndReady)
{
    // The segment test is static and outlives this test, so the last line puts it back. Keep to
    // EXPECT checks in this body: a failing ASSERT would return before that line.
    SHOOTER::SEGMENTTEST saved = SHOOTER::s_segmentTest;
    SHOOTER::s_segmentTest = &Clear;
    car->SetWeaponYawSpeed(1, 90.0f);
    car->SetWeaponYawLimit(1, 10.0f);
    VEHICLE* v = MakeVehicle("v");
    v->SetTeam(TEAM_PLAYER0);
    v->SetActive(true);
    v->SetAIControlled(false); // the test runs the turret AI itself
    WEAPON* w = v->GetWeapon(1);
    // The enemy stands at 50 degrees to the right: outside the 10 degree yaw limit of the rest.
    CREWMEMBER* enemy = MakeCrew("enemy", TEAM_AI0, true);
    enemy->SetPos(QUATERNION::FromAngles(50, 0, 0).GetForward() * 6.0f);
    v->TurretAI(0.1f);
    EXPECT_EQ(v->turrets[1].target, enemy->id);
    EXPECT_EQ(ShotCount(), 0u);
    // Six calls at 9 degrees each would cover 54 degrees, enough to reach an enemy at 50. That no
    // shot has been fired is therefore due to the 10 degree limit and not to lack of time.
    for (int i = 0; i < 5; ++i) {
        Step(w, 0.1f);
        v->TurretAI(0.1f);
    }
    EXPECT_EQ(ShotCount(), 0u); // held by its cone
    // Within the cone it fires once on target, then waits for the reload.
    enemy->SetPos(QUATERNION::FromAngles(8, 0, 0).GetForward() * 6.0f);
    size_t shots = 0;
    for (int i = 0; i < 3; ++i) {
        Step(w, 0.05f);
        v->TurretAI(0.05f);
        shots = ShotCount();
    }
    EXPECT_EQ(shots, 1u);
    // Twelve more steps of 0.05 s give 0.6 s, in which exactly one further shot is expected.
    for (int i = 0; i < 12; ++i) {
        Step(w, 0.05f);
        v->TurretAI(0.05f);
    }
    EXPECT_EQ(ShotCount(), 2u);
    SHOOTER::s_segmentTest = saved;
}

TEST_F(Vehicle, DriveAIByPursuitDistances)
{
    struct CASE {
        float distance;
        int32_t mode;
        float throttle;
        VECTOR3 direction; // with the target along +x
    };
    // Plain pursuit drives at a target 20 away, backs off from one at 5, and at 10 stops with its
    // direction unchanged. The tangent mode circles at 10 and drives at the target from 13.
    const CASE cases[] = {
        {20, MOVEMENTAI_PERSUIT, 1, VECTOR3(1, 0, 0)},   {5, MOVEMENTAI_PERSUIT, 1, VECTOR3(-1, 0, 0)},
        {10, MOVEMENTAI_PERSUIT, 0, VECTOR3(0, 0, 1)},   {10, MOVEMENTAI_PERSUITTANGET, 1, VECTOR3(0, 0, 1)},
        {13, MOVEMENTAI_PERSUITTANGET, 1, VECTOR3(1, 0, 0)},
    };
    int n = 0;
    for (const CASE& c : cases) {
        SCOPED_TRACE(n);
        VEHICLE* v = MakeVehicle(("v" + std::to_string(n)).c_str());
        CREWMEMBER* target = MakeCrew(("t" + std::to_string(n++)).c_str(), TEAM_AI0, true);
        target->SetPos(VECTOR3(c.distance, 0, 0));
        v->lockedTarget = target->id;
        v->SetMovementAI(c.mode);
        v->forward = VECTOR3(0, 0, 1);
        // Half throttle is neither of the expected results, so a 0 or a 1 shows that `DriveAI` set
        // it.
        v->throttle = 0.5f;
        v->DriveAI();
        EXPECT_EQ(v->throttle, c.throttle);
        // (1, 0, 0) x (0, 1, 0) = (0, 0, 1): circling the target.
        EXPECT_NEAR(v->forward.x, c.direction.x, 1e-6f);
        EXPECT_NEAR(v->forward.z, c.direction.z, 1e-6f);
    }
}

TEST_F(Vehicle, ScriptCommandsAndAttributes)
{
    VEHICLE* v = MakeVehicle("v");
    CREWMEMBER* user = MakeCrew("user");
    // The seat commands take no crew argument here; the one they seat is the vehicle's current
    // interaction user.
    v->interactionUser = user->id;
    SRESULT result;
    SRESULT none[1];
    v->CmdSetPilot(result, CMDARGS(none, 1, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    EXPECT_EQ(v->GetPilot(), user);
    v->CmdSetCopilot(result, CMDARGS(none, 1, 1, SAFEID()));
    EXPECT_FALSE(result.GetBool()); // one crew member takes one seat
    SRESULT args[2];
    args[1].SetANG(QUATERNION::FromAngles(90, 0, 0));
    v->CmdSetOrientation(result, CMDARGS(args, 2, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    // A yaw of 90 degrees turns the forward direction from +z to +x.
    EXPECT_NEAR(v->GetForwardVector().x, 1.0f, 1e-5f);

    VEHICLE* copy = MakeVehicle("copy", "");
    v->SetMovementAI(MOVEMENTAI_PERSUITTANGET);
    v->SetCanMove(false);
    v->SetAIControlled(false);
    v->SetOverrideDeathType(3);
    // The copy has to take over the vehicle template along with the plain settings, as the last
    // check shows.
    ASSERT_TRUE(copy->CopyFrom(v));
    EXPECT_EQ(copy->GetMovementAI(), MOVEMENTAI_PERSUITTANGET);
    EXPECT_FALSE(copy->GetCanMove());
    EXPECT_FALSE(copy->GetAIControlled());
    EXPECT_EQ(copy->GetOverrideDeathType(), 3);
    EXPECT_EQ(copy->GetVehicleMaster(), car);
}

} // namespace
