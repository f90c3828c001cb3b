// The key commands of keyframed effects: parsed from a track's command list, executed on a playing
// instance when its clock passes their key time.
#include "fx/keys/KeyCommand.h"

#include "Resources/system/Behavior2Object.h"
#include "Resources/system/Resources.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "fx/keys/KeyFxMaster.h"
#include "fx/keys/KeyFxResource.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace vossik {

namespace {

// Option names are compared without regard to case.
bool Is(const char* option, const char* name) { return option && strcasecmp(option, name) == 0; }

// Missing or unreadable numbers read as 0.
float ReadFloat(const char* value) { return value ? float(std::strtod(value, nullptr)) : 0.0f; }

int32_t ReadInt(const char* value) { return value ? int32_t(std::strtol(value, nullptr, 10)) : 0; }

// Three numbers, or (0, 0, 0) when the text does not hold three.
VECTOR3 ReadVector(const char* value)
{
    VECTOR3 v;
    if (!value || std::sscanf(value, "%f %f %f", &v.x, &v.y, &v.z) != 3)
        return VECTOR3();
    return v;
}

} // namespace

// ---- adds ----

// Reads one option of an add command: position, angles (yaw, pitch, roll), scale or opacity.
bool KEYADDCOMMAND::Parse(const char* option, const char* value)
{
    if (Is(option, "pos")) {
        position = ReadVector(value);
        hasPosition = true;
    } else if (Is(option, "ang")) {
        const VECTOR3 a = ReadVector(value);
        rotation = QUATERNION();
        rotation.SetYaw(a.x);
        rotation.SetPitch(a.y);
        rotation.SetRoll(a.z);
    } else if (Is(option, "scale")) {
        scale = ReadVector(value);
        hasScale = true;
    } else if (Is(option, "opacity")) {
        opacity = ReadFloat(value);
        hasOpacity = true;
    } else {
        return false;
    }
    return true;
}

void KEYADDCOMMAND::CaptureFrom(CMDBASE* object)
{
    if (auto* behavior = dynamic_cast<BEHAVIOR2OBJECT*>(object)) {
        position = behavior->GetBehaviorPosition();
        rotation = behavior->GetBehaviorRotation();
        scale = behavior->GetBehaviorScale();
        opacity = behavior->GetBehaviorOpacity();
    } else {
        position = VECTOR3();
        rotation = QUATERNION();
        scale = VECTOR3();
        opacity = 1.0f;
    }
    hasPosition = hasScale = hasOpacity = true;
}

// Binds the target to the command's track: a new track state starts from the given values (and
// writes them to the object), an existing one takes them over.
void KEYADDCOMMAND::Execute(KEYFXRESOURCE& instance, float)
{
    BEHAVIOR2OBJECT* behavior = nullptr;
    CMDBASE* object = m_lookup.Find(target, &behavior);
    if (!object)
        return;
    // Values the command did not set are read from the object.
    const VECTOR3 pos = hasPosition || !behavior ? position : behavior->GetBehaviorPosition();
    const VECTOR3 size = hasScale || !behavior ? scale : behavior->GetBehaviorScale();
    const float alpha = hasOpacity || !behavior ? opacity : behavior->GetBehaviorOpacity();
    KEYTRACKSTATE* state = instance.TrackState(track);
    if (!state) {
        auto made = std::make_unique<KEYTRACKSTATE>(object->id, pos, rotation, size, alpha);
        if (behavior) {
            behavior->SetBehaviorPosition(pos);
            behavior->SetBehaviorScale(size);
            behavior->SetBehaviorRotation(rotation);
            behavior->SetBehaviorOpacity(alpha);
        }
        instance.SetTrack(track, std::move(made));
        state = instance.TrackState(track);
        if (!state)
            return;
    }
    // A tween still running keeps running and overrides these at its next step.
    state->position = pos;
    state->rotation = rotation;
    state->scale = size;
    state->opacity = alpha;
}

CMDBASE* KEYADDCOMMAND::GetObjectA(KEYFXRESOURCE& instance)
{
    KEYFXMASTER* t = instance.Template();
    if (!t) {
        ERRORLOG::LogError("%s> could not get KEYFXMASTER", "KEYADDCOMMAND::GetObjectA");
        return nullptr;
    }
    if (track >= 0 && track < KEYFXMASTER::kMaxTracks)
        if (CMDBASE* object = GetObjectFromSafeId(t->trackObjects[track]))
            return object;
    RESOURCES* registry = RESOURCES::Instance();
    return registry && target.type == SAFEID_RESOURCE ? registry->GetCopyById(target) : nullptr;
}

// A GUI track: only the bound object.
CMDBASE* ADDGUI::GetObjectA(KEYFXRESOURCE& instance)
{
    KEYFXMASTER* t = instance.Template();
    if (!t) {
        ERRORLOG::LogError("%s> could not get KEYFXMASTER", "ADDGUI::GetObjectA");
        return nullptr;
    }
    return track >= 0 && track < KEYFXMASTER::kMaxTracks ? GetObjectFromSafeId(t->trackObjects[track]) : nullptr;
}

// An actor track: the bound object, else the target actor.
CMDBASE* ADDACTOR::GetObjectA(KEYFXRESOURCE& instance)
{
    KEYFXMASTER* t = instance.Template();
    if (!t) {
        ERRORLOG::LogError("%s> could not get KEYFXMASTER", "ADDACTOR::GetObjectA");
        return nullptr;
    }
    if (track >= 0 && track < KEYFXMASTER::kMaxTracks)
        if (CMDBASE* object = GetObjectFromSafeId(t->trackObjects[track]))
            return object;
    return g_Scene && target.type == SAFEID_ACTOR ? g_Scene->GetActorBySafeId(target) : nullptr;
}

// ---- interpolations ----

// Every interpolation reads its duration in frames.
bool KEYINTERPOLATECMD::Parse(const char* option, const char* value)
{
    if (!Is(option, "time"))
        return false;
    duration = ReadFloat(value) / KEYFXMASTER::kFramesPerSecond;
    return true;
}

bool KEYOPACITYINTERPOLATE::Parse(const char* option, const char* value)
{
    if (Is(option, "target")) {
        target.x = ReadFloat(value);
        return true;
    }
    return KEYINTERPOLATECMD::Parse(option, value);
}

bool KEYSCALEINTERPOLATE::Parse(const char* option, const char* value)
{
    if (Is(option, "target"))
        target = ReadVector(value);
    else if (Is(option, "relative"))
        relative = ReadInt(value) != 0;
    else
        return KEYINTERPOLATECMD::Parse(option, value);
    return true;
}

bool KEYPOSINTERPOLATE::Parse(const char* option, const char* value)
{
    if (Is(option, "target"))
        target = ReadVector(value);
    else if (Is(option, "relative"))
        relative = ReadInt(value) != 0;
    else if (Is(option, "lineal"))
        lineal = ReadInt(value) != 0;
    else
        return KEYINTERPOLATECMD::Parse(option, value);
    return true;
}

bool KEYANGINTERPOLATE::Parse(const char* option, const char* value)
{
    if (Is(option, "target")) {
        target = ReadVector(value);
        return true;
    }
    return KEYINTERPOLATECMD::Parse(option, value);
}

// Each interpolation starts its tween on the track's state, if the track is bound.
void KEYOPACITYINTERPOLATE::Execute(KEYFXRESOURCE& instance, float elapsed)
{
    if (KEYTRACKSTATE* state = instance.TrackState(track))
        state->StartFade(duration, target.x, elapsed);
}

void KEYSCALEINTERPOLATE::Execute(KEYFXRESOURCE& instance, float elapsed)
{
    if (KEYTRACKSTATE* state = instance.TrackState(track))
        state->StartScale(target, duration, relative, elapsed);
}

void KEYPOSINTERPOLATE::Execute(KEYFXRESOURCE& instance, float elapsed)
{
    if (KEYTRACKSTATE* state = instance.TrackState(track))
        state->StartMove(target, duration, relative, lineal, elapsed);
}

void KEYANGINTERPOLATE::Execute(KEYFXRESOURCE& instance, float elapsed)
{
    if (KEYTRACKSTATE* state = instance.TrackState(track))
        state->StartRotate(duration, target, elapsed);
}

// ---- goto ----

// A jump to a key time, in frames.
bool KEYGOTOCMD::Parse(const char* option, const char* value)
{
    if (!Is(option, "time"))
        return false;
    targetTime = ReadFloat(value) / KEYFXMASTER::kFramesPerSecond;
    return true;
}

// Restarts the clock and advances to the target time; a jump made while jumping is ignored, and
// the instance limits the jumps per step.
void KEYGOTOCMD::Execute(KEYFXRESOURCE& instance, float elapsed)
{
    if (m_executing || !instance.TakeGoto())
        return;
    m_executing = true;
    instance.playTime = 0.0f;
    instance.Advance(targetTime + elapsed);
    m_executing = false;
}

} // namespace vossik
