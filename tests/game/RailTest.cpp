/*
 * Steps a RAIL through a test world and checks where its cursor stands, which scripts run, and how
 * commands, copies and an attached actor behave. The rail's scale x is the track's length, and
 * distance runs from 0 at the left end to that length at the right. Tests set attributes or the
 * running state directly, call Step, then read distance, direction, currentSpeed and waitTimer
 * back. Script runs land in the world's recorder, which only grows within a test, so its size
 * before and after a step tells which runs belong to that step.
 */
#include "LevelActorWorld.h"
#include "game/level/Rail.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vossik_test {
namespace {

constexpr float kDt = 1.0f / 60.0f;

struct RailTest : ::testing::Test {
    // Scale and speed are set before OnCreate, which puts the rail at its start with them. Tests
    // that need an initial position or wait build their rail by hand, because those have to be in
    // place by then as well.
    RAIL* Rail(float length, float rightSpeed = 2.0f)
    {
        RAIL* rail = world.Make<RAIL>("rail", false);
        rail->SetScale(VECTOR3(length, 1.0f, 1.0f));
        rail->SetRightSpeed(rightSpeed);
        rail->OnCreate();
        return rail;
    }
    // The indexes of the frames in which the recorder saw each run, "script@frame".
    std::vector<std::string> RunFrames(RAIL* rail, int frames, float dt = kDt)
    {
        // Frames count from 1 and start again with each call: a script "four" run by the first
        // step gives "four@rail#1".
        std::vector<std::string> out;
        for (int i = 1; i <= frames; ++i) {
            const size_t before = world.recorder->runs.size();
            world.Step({rail}, dt);
            for (size_t k = before; k < world.recorder->runs.size(); ++k)
                out.push_back(world.recorder->runs[k] + "#" + std::to_string(i));
        }
        return out;
    }
    // GoogleTest makes a new fixture for each test, so no rail or recorded run carries over from
    // one test to the next.
    LEVELACTORWORLD world;
};

// Triangle wave of period 2L / v: the closed form of a rail without waits or acceleration.
float Shuttle(float t, float length, float speed)
{
    // With length 10 and speed 2 the period is 10 s. At t = 7 the path covered is 14, past the
    // right end, so the position is 20 - 14 = 6 on the way back.
    const float period = 2.0f * length / speed;
    const float u = std::fmod(t, period);
    return u * speed <= length ? u * speed : 2.0f * length - u * speed;
}

// 1260 frames are 21 s, just past the fourth turn at 20 s, so exactly four script runs are due.
// The loop records runs itself instead of using RunFrames because the position is checked in every
// frame too.
TEST_F(RailTest, ShuttlesAtConstantSpeedAndRunsTheTurnScripts)
{
    RAIL* rail = Rail(10.0f);
    rail->SetOnLeft(LEVELACTORWORLD::Script("left"));
    rail->SetOnRight(LEVELACTORWORLD::Script("right"));
    std::vector<std::string> runs;
    for (int i = 1; i <= 1260; ++i) {
        const size_t before = world.recorder->runs.size();
        world.Step({rail}, kDt);
        for (size_t k = before; k < world.recorder->runs.size(); ++k)
            runs.push_back(world.recorder->runs[k] + "#" + std::to_string(i));
        // A turn may fall one frame off the closed form, so the tolerance is one frame's travel, 2
        // / 60, plus a little for rounding.
        ASSERT_NEAR(rail->distance, Shuttle(i * kDt, 10.0f, 2.0f), 2.0f * kDt + 1e-3f) << "frame " << i;
        ASSERT_GE(rail->distance, 0.0f);
        ASSERT_LE(rail->distance, 10.0f);
        // The running speed is kept on the way back.
        ASSERT_FLOAT_EQ(rail->currentSpeed, 2.0f);
    }
    // Turns after 5 s (frame 300 or 301, float sums), back at 10 s, again at 15 and 20 s.
    ASSERT_EQ(runs.size(), 4u);
    const int turnFrames[] = {300, 600, 900, 1200};
    for (size_t k = 0; k < runs.size(); ++k) {
        const std::string name = runs[k].substr(0, runs[k].find('#'));
        // OnLeft runs at the right end, where the rail turns to the left, and OnRight at the left
        // end. The first turn is therefore "left".
        EXPECT_EQ(name, k % 2 == 0 ? "left@rail" : "right@rail");
        const int frame = std::stoi(runs[k].substr(runs[k].find('#') + 1));
        EXPECT_NEAR(frame, turnFrames[k], 1) << runs[k];
    }
}

// Both passes overshoot the right end by 0.1. With a wait the excess is mirrored back to 9.9 and
// held there; without one the cursor is put on the end itself.
TEST_F(RailTest, RightWaitHoldsTheMirroredOvershootElseLandsOnTheEnd)
{
    for (float wait : {1.0f, 0.0f}) {
        SCOPED_TRACE(wait);
        RAIL* rail = Rail(10.0f, 3.0f);
        rail->SetRightWaitTime(wait);
        rail->distance = 9.8f;
        world.Step({rail}, 0.1f); // 9.8 + 0.3 = 10.1
        EXPECT_FLOAT_EQ(rail->direction, -1.0f);
        if (wait > 0.0f) {
            EXPECT_NEAR(rail->distance, 9.9f, 1e-5f);
            // Nine steps use 0.9 s of the 1 s wait. Two more follow the loop because rounding of
            // the summed steps may let the wait end in the tenth or the eleventh; after both the
            // rail must have moved.
            for (int i = 0; i < 9; ++i) {
                world.Step({rail}, 0.1f);
                EXPECT_NEAR(rail->distance, 9.9f, 1e-5f) << "held, step " << i;
            }
            world.Step({rail}, 0.1f);
            world.Step({rail}, 0.1f);
            EXPECT_LT(rail->distance, 9.9f);
        } else {
            EXPECT_FLOAT_EQ(rail->distance, 10.0f);
        }
        world.scene.RemoveActor(rail);
    }
}

// A change of direction from negative to positive marks the left end, where a new right trip
// begins. Without ContinueSpeed the speed is back at exactly 2 in that same step; with it the gain
// is carried on.
TEST_F(RailTest, AccelerationRestartsEachRightTripUnlessContinueSpeed)
{
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        RAIL* rail = Rail(4.0f);
        rail->SetRightAceleration(1.0f);
        rail->SetContinueSpeed(keep);
        std::vector<float> speedsAtRightTurn;
        float lastDirection = rail->direction;
        // The frame limit, 50 s, ends the loop if the rail stops turning; the size check below
        // then fails instead of the test hanging.
        for (int i = 0; i < 3000 && speedsAtRightTurn.size() < 3; ++i) {
            world.Step({rail}, kDt);
            if (lastDirection < 0.0f && rail->direction > 0.0f)
                speedsAtRightTurn.push_back(rail->currentSpeed);
            lastDirection = rail->direction;
        }
        ASSERT_EQ(speedsAtRightTurn.size(), 3u);
        if (!keep) {
            for (float s : speedsAtRightTurn)
                EXPECT_FLOAT_EQ(s, 2.0f);
        } else {
            // With acceleration 1 kept over both legs, the square of the speed grows by 2 x 1 x 8
            // = 16 a round: from 2 to about 4.47, 6 and 7.21. Each gain is above 1.
            EXPECT_GT(speedsAtRightTurn[0], 2.0f);
            EXPECT_GT(speedsAtRightTurn[1], speedsAtRightTurn[0] + 1.0f);
            EXPECT_GT(speedsAtRightTurn[2], speedsAtRightTurn[1] + 1.0f);
        }
        world.scene.RemoveActor(rail);
    }
}

TEST_F(RailTest, CrossedPointRunsOnceAndSnapsADisabledOneNever)
{
    RAIL* rail = Rail(10.0f, 4.0f);
    rail->SetPointPosition(0, 4.0f);
    rail->SetPointScript(0, LEVELACTORWORLD::Script("four"));
    rail->SetPointScript(1, LEVELACTORWORLD::Script("never"));
    // A negative position disables the point, so its script must not run although one is set.
    rail->SetPointPosition(1, -1.0f);
    rail->distance = 3.9f;
    const std::vector<std::string> runs = RunFrames(rail, 3, 0.1f); // 3.9 -> 4.3
    EXPECT_EQ(runs, std::vector<std::string>{"four@rail#1"});
    // Snapped on the first step, then 4.4 and 4.8.
    EXPECT_NEAR(rail->distance, 4.8f, 1e-5f);

    // Back leftwards across it: runs again, moving left.
    rail->direction = -1.0f;
    // One step of 0.4 would lead to 3.8, across the point at 4, so the cursor snaps to it from
    // this side too.
    rail->distance = 4.2f;
    EXPECT_EQ(RunFrames(rail, 1, 0.1f), std::vector<std::string>{"four@rail#1"});
    EXPECT_FLOAT_EQ(rail->distance, 4.0f);
}

TEST_F(RailTest, PointArrayGrowsByFourUpToTen)
{
    RAIL* rail = Rail(10.0f);
    struct ROW {
        int index;
        int count;
    };
    // Index 5 needs a second block of four; index 9 would need twelve entries and is cut to ten.
    // Indexes outside 0 to 9 change nothing.
    for (const ROW& row : {ROW{0, 4}, ROW{5, 8}, ROW{9, 10}, ROW{10, 10}, ROW{-1, 10}, ROW{1000, 10}}) {
        rail->SetPointPosition(row.index, 2.0f);
        EXPECT_EQ(rail->PointCount(), row.count) << row.index;
    }
    // Point 3 came with the first block but was never set, so it reads as disabled and snapping.
    // Indexes past the array give the same defaults.
    EXPECT_FLOAT_EQ(rail->GetPointPosition(3), -1.0f);
    EXPECT_TRUE(rail->GetPointSnap(3));
    EXPECT_FLOAT_EQ(rail->GetPointPosition(10), -1.0f);
    EXPECT_TRUE(rail->GetPointSnap(42));
}

// Only the scale's y changes, so the track keeps its length, yet the rail starts over: position,
// direction, speed and initial wait.
TEST_F(RailTest, ScaleChangeResets)
{
    RAIL* rail = world.Make<RAIL>("rail", false);
    rail->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
    rail->SetInitialPos(-3.0f);
    rail->SetInitialWaitTime(0.5f);
    rail->OnCreate();
    EXPECT_FLOAT_EQ(rail->distance, 3.0f);
    // One second: half of it is waited, the rest moves the rail about 1 unit, from 3 to 4.
    for (int i = 0; i < 60; ++i)
        world.Step({rail}, kDt);
    EXPECT_GT(rail->distance, 3.5f);
    rail->direction = -1.0f;
    rail->currentSpeed = 9.0f;
    rail->SetScale(VECTOR3(10.0f, 2.0f, 1.0f));
    world.Step({rail}, 0.1f);
    EXPECT_FLOAT_EQ(rail->distance, 3.0f); // waiting InitialWaitTime again
    EXPECT_FLOAT_EQ(rail->direction, 1.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 2.0f);
    EXPECT_NEAR(rail->waitTimer, 0.4f, 1e-6f);
}

TEST_F(RailTest, CommandsAnswerAndStopKeepsTheWaitCounting)
{
    RAIL* rail = Rail(10.0f);
    // The commands take the size of a negative number and answer with the value in force.
    EXPECT_FLOAT_EQ(world.Run(rail, "Wait", {LEVELACTORWORLD::Number(-2.0f)}).GetFloat(), 2.0f);
    SRESULT stop = world.Run(rail, "Stop");
    EXPECT_FALSE(stop.GetBool());
    for (int i = 0; i < 10; ++i)
        world.Step({rail}, 0.1f);
    // The ten steps use 1 s of the 2 s wait although the rail is stopped.
    EXPECT_NEAR(rail->waitTimer, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(rail->distance, 0.0f);
    EXPECT_TRUE(world.Run(rail, "Resume").GetBool());
    EXPECT_FLOAT_EQ(world.Run(rail, "SetRailSpeed", {LEVELACTORWORLD::Number(-5.0f)}).GetFloat(), 5.0f);
    EXPECT_FLOAT_EQ(world.Run(rail, "SetRailAcceleration", {LEVELACTORWORLD::Number(-0.5f)}).GetFloat(), 0.5f);
    // Zero counts as left; only a positive number turns the rail right.
    EXPECT_FLOAT_EQ(world.Run(rail, "SetDirection", {LEVELACTORWORLD::Number(0.0f)}).GetFloat(), -1.0f);
    EXPECT_FLOAT_EQ(world.Run(rail, "GetDirection").GetFloat(), -1.0f);
    EXPECT_FLOAT_EQ(world.Run(rail, "SetDirection", {LEVELACTORWORLD::Number(0.1f)}).GetFloat(), 1.0f);
    for (int i = 0; i < 11; ++i)
        world.Step({rail}, 0.1f); // 1 s of wait left, then one step
    // Acceleration is applied before the move: the speed becomes 5.05, and 0.1 s of it covers
    // 0.505.
    EXPECT_NEAR(world.Run(rail, "GetDistance").GetFloat(), (5.0f + 0.5f * 0.1f) * 0.1f, 1e-5f);
    EXPECT_TRUE(world.Run(rail, "Reset").GetBool());
    EXPECT_FLOAT_EQ(rail->distance, 0.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 2.0f);
}

TEST_F(RailTest, AttachedActorFollowsTheCursor)
{
    RAIL* rail = world.Make<RAIL>("rail", false);
    rail->SetScale(VECTOR3(10.0f, 1.0f, 1.0f));
    rail->SetPos(VECTOR3(1.0f, 2.0f, 3.0f));
    rail->SetAng(QUATERNION::FromAxisAngle(180.0f, VECTOR3(0.0f, 1.0f, 0.0f))); // track runs along -x
    rail->OnCreate();
    rail->SetActive(true);
    auto* rider = static_cast<ACTOR*>(world.scene.CreateActor(0));
    rider->SetName("rider");
    rider->attachTarget = rail->id;
    rider->behavior = BEHAVIOR_ATTACHED;
    rider->attachOptions = 0x20;
    rider->SetActive(true);
    for (int i = 1; i <= 120; ++i) {
        world.Step({rider}, kDt);
        // The rail's position is the middle of the track, and the half turn about y sends its
        // local +x to the world's -x. Distance 0 is thus at x = 6 and distance 4 at x = 2.
        const float x = 1.0f - (rail->distance - 5.0f);
        ASSERT_NEAR(rider->GetPos().x, x, 1e-4f) << i;
        ASSERT_NEAR(rider->GetPos().y, 2.0f, 1e-5f);
        ASSERT_NEAR(rider->GetPos().z, 3.0f, 1e-4f);
    }
    // Step is given the rider alone, yet the rail must cover 4 units in 120 frames at its default
    // speed of 2: one update a frame, neither none nor two.
    EXPECT_NEAR(rail->distance, 4.0f, 2.0f * kDt);
}

// With left parameters off, the right speed rules both directions, which is why the last call
// takes effect while the rail still moves left.
TEST_F(RailTest, LeftSpeedChangesTheCurrentSpeedOnlyWhileMovingLeftWithLeftParams)
{
    RAIL* rail = Rail(10.0f);
    rail->SetUseLeftParams(true);
    rail->SetLeftSpeed(7.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 2.0f); // moving right
    rail->direction = -1.0f;
    rail->SetLeftSpeed(5.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 5.0f);
    rail->SetRightSpeed(3.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 5.0f);
    rail->SetUseLeftParams(false);
    rail->SetLeftSpeed(6.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 5.0f);
    rail->SetRightSpeed(4.0f);
    EXPECT_FLOAT_EQ(rail->currentSpeed, 4.0f);
}

TEST_F(RailTest, CopyTakesAttributesAndPoints)
{
    RAIL* source = Rail(10.0f, 3.0f);
    source->SetPointPosition(6, 2.5f);
    source->SetPointSnap(6, false);
    source->SetStartPaused(true);
    RAIL* copy = Rail(10.0f);
    // The target starts with ten points and must end with the source's eight, so the copy replaces
    // the array instead of merging into it.
    copy->SetPointPosition(9, 1.0f);
    ASSERT_TRUE(copy->CopyFrom(source));
    EXPECT_EQ(copy->PointCount(), 8);
    EXPECT_FLOAT_EQ(copy->GetPointPosition(6), 2.5f);
    EXPECT_FALSE(copy->GetPointSnap(6));
    EXPECT_FLOAT_EQ(copy->GetPointPosition(9), -1.0f);
    EXPECT_FLOAT_EQ(copy->GetRightSpeed(), 3.0f);
    EXPECT_FLOAT_EQ(copy->currentSpeed, 3.0f);
    EXPECT_TRUE(copy->GetStartPaused());
}

// No value is compared: a scale passes if its 120 steps return. On a track of zero length the
// point at 0 lies on both ends at once.
TEST_F(RailTest, DegenerateScalesNeitherCrashNorStall)
{
    for (float length : {0.0f, -4.0f, NAN, INFINITY}) {
        SCOPED_TRACE(length);
        RAIL* rail = Rail(length);
        rail->SetPointPosition(0, 0.0f);
        for (int i = 0; i < 120; ++i)
            world.Step({rail}, kDt);
        world.scene.RemoveActor(rail);
    }
}

} // namespace
} // namespace vossik_test
