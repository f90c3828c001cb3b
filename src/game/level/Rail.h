#pragma once
// A level actor that shuttles a cursor along its local x axis (length: its x scale, centred on
// its position) and carries the actors attached to it. Speed and acceleration per direction, a
// wait at each end, a script at each turn, and up to ten marked points with scripts that may
// snap the cursor onto them. Not replicated. Main thread.
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"
#include "core/objects/CmdInfo.h"
#include "core/objects/ScriptValue.h"
#include "game/common/GameClassType.h"

#include <cstdint>

namespace vossik {

class RAIL : public ACTOR {
public:
    VSK_GAME_RUNNER_TYPE(s_runner, ACTOR)
    VSK_ACTOR_TYPE(ACTOR)
    static RUNNERCLASS s_runner;
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];

    static constexpr int32_t kMaxPoints = 10;
    enum RAILFLAGS : uint32_t { RAIL_CONTINUESPEED = 1, RAIL_STARTPAUSED = 2, RAIL_USELEFTPARAMS = 4 };

    struct POINT {
        SCRIPTVALUE script;
        float position = -1.0f; // below 0: disabled
        bool snap = true;
    };

    RAIL();

    bool CopyFrom(CMDBASE* source) override;
    void OnCreate() override;
    void OnStep() override;
    // The attached actor is put on the cursor each step (its own position overwritten); its
    // rotation is left alone.
    void OnAttachedChildStep(ACTOR* child) override;

    // Cursor back to InitialPos, heading right with the right-hand speed, InitialWaitTime to wait.
    void Reset();

    // Attribute setters, in table order.
    virtual void SetContinueSpeed(bool on) { SetRailFlag(RAIL_CONTINUESPEED, on); }
    virtual void SetOnRight(const SCRIPTVALUE& s) { onRight.Assign(s); }
    virtual void SetOnLeft(const SCRIPTVALUE& s) { onLeft.Assign(s); }
    virtual void SetStartPaused(bool on) { SetRailFlag(RAIL_STARTPAUSED, on); }
    virtual void SetInitialWaitTime(float v) { initialWaitTime = v; }
    virtual void SetInitialPos(float v) { initialPos = v; }
    virtual void SetRightSpeed(float v);
    virtual void SetRightAceleration(float v);
    virtual void SetRightWaitTime(float v) { rightWaitTime = v; }
    virtual void SetUseLeftParams(bool on) { SetRailFlag(RAIL_USELEFTPARAMS, on); }
    virtual void SetLeftSpeed(float v);
    virtual void SetLeftAceleration(float v);
    virtual void SetLeftWaitTime(float v) { leftWaitTime = v; }
    // Grow the point list to hold the index; indexes outside 0..9 are ignored.
    virtual void SetPointPosition(int32_t index, float v);
    virtual void SetPointScript(int32_t index, const SCRIPTVALUE& s);
    virtual void SetPointSnap(int32_t index, bool on);

    bool GetContinueSpeed() const { return (railFlags & RAIL_CONTINUESPEED) != 0; }
    const SCRIPTVALUE& GetOnRight() const { return onRight; }
    const SCRIPTVALUE& GetOnLeft() const { return onLeft; }
    bool GetStartPaused() const { return (railFlags & RAIL_STARTPAUSED) != 0; }
    float GetInitialWaitTime() const { return initialWaitTime; }
    float GetInitialPos() const { return initialPos; }
    float GetRightSpeed() const { return rightSpeed; }
    float GetRightAceleration() const { return rightAcceleration; }
    float GetRightWaitTime() const { return rightWaitTime; }
    bool GetUseLeftParams() const { return (railFlags & RAIL_USELEFTPARAMS) != 0; }
    float GetLeftSpeed() const { return leftSpeed; }
    float GetLeftAceleration() const { return leftAcceleration; }
    float GetLeftWaitTime() const { return leftWaitTime; }
    // Past the list a point reads as unused: position -1, snap on, no script.
    float GetPointPosition(int32_t index) const;
    const SCRIPTVALUE& GetPointScript(int32_t index) const;
    bool GetPointSnap(int32_t index) const;
    int32_t PointCount() const { return pointCount; }

    // Commands. Stop() halts the cursor where it is (answers false); Reset() puts it back at its
    // start, as at creation; Resume() sets it moving again from where it stopped.
    void CmdStop(SRESULT& result, const CMDARGS& args);
    void CmdReset(SRESULT& result, const CMDARGS& args);
    void CmdResume(SRESULT& result, const CMDARGS& args);
    // Wait(seconds), SetRailSpeed(v), SetRailAcceleration(v): the sign is dropped and the value
    // set is the answer. A speed or acceleration holds until an end loads that direction's own.
    void CmdWait(SRESULT& result, const CMDARGS& args);
    void CmdSetRailSpeed(SRESULT& result, const CMDARGS& args);
    void CmdSetRailAcceleration(SRESULT& result, const CMDARGS& args);
    // SetDirection(n): right for a positive n, left for anything else (zero too).
    void CmdSetDirection(SRESULT& result, const CMDARGS& args);
    void CmdGetDirection(SRESULT& result, const CMDARGS& args);
    void CmdGetDistance(SRESULT& result, const CMDARGS& args);
    void CmdGetCursorPosition(SRESULT& result, const CMDARGS& args);

    // Run-time state.
    float distance = 0.0f;
    float previousDistance = 0.0f;
    float direction = 1.0f;
    float currentSpeed = 0.0f;
    float currentAcceleration = 0.0f;
    float waitTimer = 0.0f;
    bool running = false;
    VECTOR3 resetScale{1.0f, 1.0f, 1.0f};
    VECTOR3 cursorWorld;

private:
    void SetRailFlag(uint32_t bit, bool on) { railFlags = on ? (railFlags | bit) : (railFlags & ~bit); }
    // The record at index, the array grown to hold it; null outside 0..9.
    POINT* WritablePoint(int32_t index);
    VECTOR3 TrackToWorld(float x) const;
    void RunRailScript(SCRIPTVALUE& script);
    bool MovingLeftWithLeftParams() const { return direction < 0.0f && GetUseLeftParams(); }

    uint32_t railFlags = 0;
    SCRIPTVALUE onRight;
    SCRIPTVALUE onLeft;
    float initialWaitTime = 0.0f;
    float initialPos = 0.0f;
    float rightSpeed = 2.0f;
    float rightAcceleration = 0.0f;
    float rightWaitTime = 0.0f;
    float leftSpeed = 2.0f;
    float leftAcceleration = 0.0f;
    float leftWaitTime = 0.0f;
    POINT points[kMaxPoints];
    int32_t pointCount = 0;
};

} // namespace vossik
