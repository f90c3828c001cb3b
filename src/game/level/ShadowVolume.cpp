// Shadow volumes: boxes that frame the shadow maps' volume for game, contact or cinematic use.
#include "game/level/ShadowVolume.h"

#include "core/objects/EngineRunners.h"
#include "core/kernel/FrameClock.h"
#include "core/base/ErrorLog.h"
#include "core/base/ListCheck.h"
#include "platform/Assert.h"

#include <algorithm>

namespace vossik {

const char SHADOWVOLUME::kTypeNames[4][kEnumNameField] = {"GAME", "GAMECONTACT", "CINEMATIC", ""};

ATTINFO SHADOWVOLUME::s_attributes[] = {
    VSK_ATT(SHADOWVOLUME, "ShadowVolumeType", ATT_ENUM, GetShadowVolumeType, SetShadowVolumeType, 1,
            SHADOWVOLUME::kTypeNames[0]),
    ATTINFO{},
};

namespace {
CMDINFO g_volumeCommands[] = {CMDINFO{}};
} // namespace

RUNNERCLASS SHADOWVOLUME::s_runner{"SHADOWVOLUME", "Shadow Volume", &runner::ACTOR, g_volumeCommands,
                                   SHADOWVOLUME::s_attributes};

SHADOWVOLUME::SHADOWVOLUME() { actorTypeName = "SHADOWVOLUME"; }

SHADOWVOLUME::~SHADOWVOLUME() { Unlink(); }

// Copies the volume's type after the actor's attributes.
bool SHADOWVOLUME::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* other = dynamic_cast<SHADOWVOLUME*>(source); other && other != this)
        SetShadowVolumeType(other->GetShadowVolumeType());
    return copied;
}

// Takes the volume out of the list of active volumes; a volume not listed is left alone.
void SHADOWVOLUME::Unlink()
{
    if (!listed)
        return;
    // The active volumes form one process-wide list, newest first.
    (previous ? previous->next : s_first) = next;
    if (next)
        next->previous = previous;
    next = previous = nullptr;
    listed = false;
    VSK_ASSERT(ValidateList(), "the active shadow volumes are broken");
}

bool SHADOWVOLUME::ValidateList(const char** why)
{
    static constexpr const char* kFaults[] = {nullptr, "an active volume's links disagree",
                                              "a volume on the active list is not marked listed",
                                              "the active volumes run in a circle"};
    const char* fault =
        kFaults[int(CheckLinkedList(s_first, &SHADOWVOLUME::next, &SHADOWVOLUME::previous, &SHADOWVOLUME::listed))];
    if (fault)
        ERRORLOG::LogError("SHADOWVOLUME::ValidateList> %s", fault);
    if (why)
        *why = fault;
    return !fault;
}

void SHADOWVOLUME::SetUpCollider()
{
    // Only a contact volume needs a collider, an invisible one in slot 0, to learn it is touched.
    SetResources(0, LITESTRING(volumeType == GAMECONTACT ? kContactCollider : ""));
    SetResourcesPos(0, VECTOR3());
    SetResourcesAng(0, QUATERNION());
    SetResourcesScale(0, VECTOR3(1.0f, 1.0f, 1.0f));
    SetResourcesOpacity(0, 0.0f);
}

void SHADOWVOLUME::OnActivate()
{
    if (!listed) {
        next = s_first;
        if (s_first)
            s_first->previous = this;
        s_first = this;
        listed = true;
        VSK_ASSERT(ValidateList(), "the active shadow volumes are broken");
    }
    SetUpCollider();
    ACTOR::OnActivate();
}

void SHADOWVOLUME::OnDeactivate()
{
    Unlink();
    ACTOR::OnDeactivate();
}

void SHADOWVOLUME::OnCollision(COLLISIONPAIR*) { lastContactFrame = KernelClock().gameFrameCount; }

void SHADOWVOLUME::SetShadowVolumeType(int32_t v)
{
    const bool changed = v != volumeType;
    volumeType = v;
    if (changed && IsActive())
        SetUpCollider();
}

bool SHADOWVOLUME::Counts(bool cameraAttached, int32_t frame) const
{
    // Under a cinematic camera only cinematic volumes count; in play game volumes always, contact
    // volumes while touched.
    if (cameraAttached)
        return volumeType == CINEMATIC;
    if (volumeType == GAME)
        return true;
    // Touched this frame or the one before.
    return volumeType == GAMECONTACT && lastContactFrame != INT_MIN && int64_t(frame) - lastContactFrame <= 1 &&
           int64_t(frame) >= lastContactFrame;
}

bool SHADOWVOLUME::FrameVolume(bool cameraAttached, int32_t frame, BOUNDSBOX& out)
{
    // The box around every volume that counts; each volume is its scale, centred on its position.
    bool any = false;
    VECTOR3 lo, hi;
    for (SHADOWVOLUME* v = s_first; v; v = v->next) {
        if (!v->Counts(cameraAttached, frame))
            continue;
        const VECTOR3 half = v->GetScale() * 0.5f;
        // A negative scale swaps the corners, hence the per-axis min and max.
        const VECTOR3 a = v->GetPos() - half, b = v->GetPos() + half;
        const VECTOR3 mn(std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z));
        const VECTOR3 mx(std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z));
        if (!any) {
            lo = mn;
            hi = mx;
            any = true;
        } else {
            lo = VECTOR3(std::min(lo.x, mn.x), std::min(lo.y, mn.y), std::min(lo.z, mn.z));
            hi = VECTOR3(std::max(hi.x, mx.x), std::max(hi.y, mx.y), std::max(hi.z, mx.z));
        }
    }
    if (any) {
        out.SetFromMinMax(lo, hi);
        out.Update();
    }
    return any;
}

} // namespace vossik
