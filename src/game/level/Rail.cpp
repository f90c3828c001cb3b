// Rails: a track its child actors ride along, with point scripts, speeds and the commands that
// stop, resume and turn it.
#include "game/level/Rail.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/SResult.h"

#include <cmath>

namespace vossik {

namespace {

// Argument n as a number; 0 when the script gave fewer.
float NumberArg(const CMDARGS& args, uint32_t n)
{
    float v = 0.0f;
    if (args.count > n)
        args.GetFloatArg(n, v);
    return v;
}

} // namespace

#define VSK_RAIL_CMD(Name, Min, Max) CMDINFO{#Name, 0, (Min), (Max), &CmdThunk<RAIL, &RAIL::Cmd##Name>}

CMDINFO RAIL::s_commands[] = {
    VSK_RAIL_CMD(Stop, 0, 0),
    VSK_RAIL_CMD(Reset, 0, 0),
    VSK_RAIL_CMD(Resume, 0, 0),
    VSK_RAIL_CMD(Wait, 1, 1),
    VSK_RAIL_CMD(SetRailSpeed, 1, 1),
    VSK_RAIL_CMD(SetRailAcceleration, 1, 1),
    VSK_RAIL_CMD(SetDirection, 1, 1),
    VSK_RAIL_CMD(GetDirection, 0, 0),
    VSK_RAIL_CMD(GetDistance, 0, 0),
    VSK_RAIL_CMD(GetCursorPosition, 0, 0),
    CMDINFO{},
};

#undef VSK_RAIL_CMD

#define VSK_RAIL_ATT(Name, Code, ...) VSK_ATT(RAIL, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)

ATTINFO RAIL::s_attributes[] = {
    VSK_RAIL_ATT(ContinueSpeed, ATT_BOOL),
    VSK_RAIL_ATT(OnRight, ATT_SCRIPT),
    VSK_RAIL_ATT(OnLeft, ATT_SCRIPT),
    VSK_RAIL_ATT(StartPaused, ATT_BOOL),
    VSK_RAIL_ATT(InitialWaitTime, ATT_FLOAT),
    VSK_RAIL_ATT(InitialPos, ATT_FLOAT),
    VSK_RAIL_ATT(RightSpeed, ATT_FLOAT),
    VSK_RAIL_ATT(RightAceleration, ATT_FLOAT),
    VSK_RAIL_ATT(RightWaitTime, ATT_FLOAT),
    VSK_RAIL_ATT(UseLeftParams, ATT_BOOL),
    VSK_RAIL_ATT(LeftSpeed, ATT_FLOAT),
    VSK_RAIL_ATT(LeftAceleration, ATT_FLOAT),
    VSK_RAIL_ATT(LeftWaitTime, ATT_FLOAT),
    VSK_RAIL_ATT(PointPosition, ATT_FLOAT, RAIL::kMaxPoints),
    VSK_RAIL_ATT(PointScript, ATT_SCRIPT, RAIL::kMaxPoints),
    VSK_RAIL_ATT(PointSnap, ATT_BOOL, RAIL::kMaxPoints),
    ATTINFO{},
};

#undef VSK_RAIL_ATT

RUNNERCLASS RAIL::s_runner{"RAIL", "Rail", &runner::ACTOR, RAIL::s_commands, RAIL::s_attributes};

RAIL::RAIL() { actorTypeName = "RAIL"; }

// A speed or acceleration set while the rail runs in its direction takes effect at once.
void RAIL::SetRightSpeed(float v)
{
    rightSpeed = v;
    if (!MovingLeftWithLeftParams())
        currentSpeed = v;
}

void RAIL::SetRightAceleration(float v)
{
    rightAcceleration = v;
    if (!MovingLeftWithLeftParams())
        currentAcceleration = v;
}

void RAIL::SetLeftSpeed(float v)
{
    leftSpeed = v;
    if (MovingLeftWithLeftParams())
        currentSpeed = v;
}

void RAIL::SetLeftAceleration(float v)
{
    leftAcceleration = v;
    if (MovingLeftWithLeftParams())
        currentAcceleration = v;
}

RAIL::POINT* RAIL::WritablePoint(int32_t index)
{
    if (index < 0 || index >= kMaxPoints)
        return nullptr;
    // The list grows in fours, up to kMaxPoints.
    if (index >= pointCount) {
        const int32_t grown = (index + 1 + 3) / 4 * 4;
        pointCount = grown < kMaxPoints ? grown : kMaxPoints;
    }
    return &points[index];
}

void RAIL::SetPointPosition(int32_t index, float v)
{
    if (POINT* p = WritablePoint(index))
        p->position = v;
}

void RAIL::SetPointScript(int32_t index, const SCRIPTVALUE& s)
{
    if (POINT* p = WritablePoint(index))
        p->script.Assign(s);
}

void RAIL::SetPointSnap(int32_t index, bool on)
{
    if (POINT* p = WritablePoint(index))
        p->snap = on;
}

float RAIL::GetPointPosition(int32_t index) const
{
    return index >= 0 && index < pointCount ? points[index].position : -1.0f;
}

const SCRIPTVALUE& RAIL::GetPointScript(int32_t index) const
{
    return index >= 0 && index < pointCount ? points[index].script : EmptyScriptValue();
}

bool RAIL::GetPointSnap(int32_t index) const
{
    return index >= 0 && index < pointCount ? points[index].snap : true;
}

// Copies the rail's speeds, waits and points after the actor's attributes.
bool RAIL::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    auto* other = dynamic_cast<RAIL*>(source);
    if (!other || other == this)
        return copied;
    // The points are emptied first: the source may have fewer.
    for (POINT& p : points)
        p = POINT{};
    pointCount = 0;
    SetContinueSpeed(other->GetContinueSpeed());
    SetOnRight(other->GetOnRight());
    SetOnLeft(other->GetOnLeft());
    SetStartPaused(other->GetStartPaused());
    SetInitialWaitTime(other->GetInitialWaitTime());
    SetInitialPos(other->GetInitialPos());
    SetRightSpeed(other->GetRightSpeed());
    SetRightAceleration(other->GetRightAceleration());
    SetRightWaitTime(other->GetRightWaitTime());
    SetUseLeftParams(other->GetUseLeftParams());
    SetLeftSpeed(other->GetLeftSpeed());
    SetLeftAceleration(other->GetLeftAceleration());
    SetLeftWaitTime(other->GetLeftWaitTime());
    for (int32_t i = 0; i < other->PointCount(); ++i) {
        SetPointPosition(i, other->GetPointPosition(i));
        SetPointScript(i, other->GetPointScript(i));
        SetPointSnap(i, other->GetPointSnap(i));
    }
    return copied;
}

VECTOR3 RAIL::TrackToWorld(float x) const
{
    // The length is in world units already: the scale is not applied.
    return RotatePoint(VECTOR3(x, 0.0f, 0.0f), rotation) + position;
}

void RAIL::Reset()
{
    // The track is the actor's x axis, scale.x long and centred on it; the cursor starts at its left
    // end moving right, initialPos along.
    cursorWorld = TrackToWorld(-scale.x * 0.5f);
    direction = 1.0f;
    distance = std::fabs(initialPos);
    previousDistance = distance;
    resetScale = scale;
    currentSpeed = rightSpeed;
    currentAcceleration = rightAcceleration;
    running = !GetStartPaused();
    waitTimer = initialWaitTime;
}

// The cursor is placed as soon as the rail exists, before its first step.
void RAIL::OnCreate()
{
    ACTOR::OnCreate();
    Reset();
}

// Runs a rail script (an end's or a point's) with the rail as its context.
void RAIL::RunRailScript(SCRIPTVALUE& script)
{
    if (g_CmdMgr)
        g_CmdMgr->RunScript(script, id);
}

// Units: distance runs 0..scale.x from the track's left end, in world units; speeds are units per
// second, accelerations units per second squared.
void RAIL::OnStep()
{
    ACTOR::OnStep();
    const float dt = lastStep;
    // 1. A changed scale (the track's length) starts the rail again.
    // NaN compares unequal: a NaN scale resets each frame, which is harmless.
    if (scale.x != resetScale.x || scale.y != resetScale.y || scale.z != resetScale.z)
        Reset();
    const float length = scale.x;
    previousDistance = distance;
    // 2. Running and not held at an end: the cursor moves, turns at the ends, passes points.
    if (waitTimer <= 0.0f && running) {
        currentSpeed += currentAcceleration * dt;
        distance += currentSpeed * dt * direction;
        // At an end the cursor turns round: onto the end itself when the end has no wait, else back
        // by what it overshot and held for the wait. It takes that direction's speed unless the
        // speed carries over, and runs the end's script.
        // Reaching the right end starts the leftward run, so its script is OnLeft (and the left
        // end's is OnRight).
        if (direction > 0.0f && distance > length) {
            direction = -1.0f;
            distance = 2.0f * length - distance;
            if (!GetContinueSpeed() && GetUseLeftParams()) {
                currentSpeed = leftSpeed;
                currentAcceleration = leftAcceleration;
            }
            if (rightWaitTime > 0.0f)
                waitTimer = rightWaitTime;
            else
                distance = length;
            if (!onLeft.IsEmpty())
                RunRailScript(onLeft);
        } else if (direction < 0.0f && distance < 0.0f) {
            distance = -distance;
            direction = 1.0f;
            if (!GetContinueSpeed()) {
                currentSpeed = rightSpeed;
                currentAcceleration = rightAcceleration;
            }
            if (leftWaitTime > 0.0f)
                waitTimer = leftWaitTime;
            else
                distance = 0.0f;
            if (!onRight.IsEmpty())
                RunRailScript(onRight);
        }
        // Each point passed this step runs its script; a snapping point holds the cursor on it. A point
        // with a negative (or NaN) position is unused.
        if (distance != previousDistance) {
            for (int32_t i = 0; i < pointCount; ++i) {
                const float p = points[i].position;
                if (!(p >= 0.0f))
                    continue;
                const bool crossed = direction > 0.0f ? (previousDistance < p && p <= distance)
                                                      : (distance <= p && p < previousDistance);
                if (!crossed)
                    continue;
                RunRailScript(points[i].script);
                if (points[i].snap)
                    distance = p;
            }
        }
    }
    // 3. The wait runs down while stopped too: a wait shorter than a stop is over by the resume.
    // The cursor's world position follows the distance.
    waitTimer -= dt;
    cursorWorld = TrackToWorld(distance - length * 0.5f);
}

void RAIL::OnAttachedChildStep(ACTOR* child)
{
    if (child)
        child->SetPos(cursorWorld);
}

void RAIL::CmdStop(SRESULT& result, const CMDARGS&)
{
    running = false;
    result.SetBool(false);
}

void RAIL::CmdReset(SRESULT& result, const CMDARGS&)
{
    Reset();
    result.SetBool(true);
}

void RAIL::CmdResume(SRESULT& result, const CMDARGS&)
{
    running = true;
    result.SetBool(true);
}

void RAIL::CmdWait(SRESULT& result, const CMDARGS& args)
{
    waitTimer = std::fabs(NumberArg(args, 1));
    result.SetFloat(waitTimer);
}

void RAIL::CmdSetRailSpeed(SRESULT& result, const CMDARGS& args)
{
    currentSpeed = std::fabs(NumberArg(args, 1));
    result.SetFloat(currentSpeed);
}

void RAIL::CmdSetRailAcceleration(SRESULT& result, const CMDARGS& args)
{
    currentAcceleration = std::fabs(NumberArg(args, 1));
    result.SetFloat(currentAcceleration);
}

void RAIL::CmdSetDirection(SRESULT& result, const CMDARGS& args)
{
    direction = NumberArg(args, 1) > 0.0f ? 1.0f : -1.0f;
    result.SetFloat(direction);
}

void RAIL::CmdGetDirection(SRESULT& result, const CMDARGS&) { result.SetFloat(direction); }

void RAIL::CmdGetDistance(SRESULT& result, const CMDARGS&) { result.SetFloat(distance); }

void RAIL::CmdGetCursorPosition(SRESULT& result, const CMDARGS&) { result.SetV3(cursorWorld); }

} // namespace vossik
