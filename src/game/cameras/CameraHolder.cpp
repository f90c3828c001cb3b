// The camera holder: a level-wide view that takes over the players' cameras while active.
#include "game/cameras/CameraHolder.h"

#include "core/objects/EngineRunners.h"
#include "core/interfaces/IScene.h"
#include "core/objects/RunnerRegistry.h"

#include <cstring>

namespace vossik {

namespace {
CMDINFO g_noCommands[] = {CMDINFO{}};
// The editor's camera model: shown in the editor, never in the game.
constexpr const char* kEditorCameraModel = "QTMD:camera";
} // namespace

// The holder in force, by handle, and whether the cameras blend back when it lets go.
SAFEID CAMERAHOLDER::s_global;
bool CAMERAHOLDER::s_globalBlendBack = false;

// The holder's attributes: whether it takes over the cameras, its view and its rail.
ATTINFO CAMERAHOLDER::s_attributes[] = {
    VSK_ATT(CAMERAHOLDER, "OverrideGameCamera", ATT_BOOL, GetOverrideGameCamera, SetOverrideGameCamera),
    VSK_ATT(CAMERAHOLDER, "BlendBackFromOverride", ATT_BOOL, GetBlendBackFromOverride, SetBlendBackFromOverride),
    VSK_ATT(CAMERAHOLDER, "LookAtDistance", ATT_FLOAT, GetLookAtDistance, SetLookAtDistance),
    VSK_ATT(CAMERAHOLDER, "FreeTargetCam", ATT_BOOL, GetFreeTargetCam, SetFreeTargetCam),
    VSK_ATT(CAMERAHOLDER, "PosOffset", ATT_FLOAT, GetPosOffset, SetPosOffset),
    VSK_ATT(CAMERAHOLDER, "AngOffset", ATT_V2, GetAngOffset, SetAngOffset),
    VSK_ATT(CAMERAHOLDER, "UseRail", ATT_BOOL, GetUseRail, SetUseRail),
    VSK_ATT(CAMERAHOLDER, "StartPos", ATT_V3, GetStartPos, SetStartPos),
    VSK_ATT(CAMERAHOLDER, "StartAng", ATT_ANG, GetStartAng, SetStartAng),
    VSK_ATT(CAMERAHOLDER, "EndPos", ATT_V3, GetEndPos, SetEndPos),
    VSK_ATT(CAMERAHOLDER, "EndAng", ATT_ANG, GetEndAng, SetEndAng),
    ATTINFO{},
};

RUNNERCLASS CAMERAHOLDER::s_runner{"CAMERAHOLDER", "Camera Holder", &runner::ACTOR, g_noCommands,
                                   CAMERAHOLDER::s_attributes};

// Copies the holder's own attributes after the actor's.
CAMERAHOLDER::CAMERAHOLDER() { actorTypeName = "CAMERAHOLDER"; }

CAMERAHOLDER::~CAMERAHOLDER() { ReleaseGlobal(); }

bool CAMERAHOLDER::CopyFrom(CMDBASE* source)
{
    const bool copied = ACTOR::CopyFrom(source);
    if (auto* o = dynamic_cast<CAMERAHOLDER*>(source); o && o != this) {
        SetOverrideGameCamera(o->overrideGameCamera);
        SetBlendBackFromOverride(o->blendBackFromOverride);
        SetLookAtDistance(o->lookAtDistance);
        SetFreeTargetCam(o->freeTargetCam);
        SetPosOffset(o->posOffset);
        SetAngOffset(o->angOffset);
        SetUseRail(o->useRail);
        SetStartPos(o->startPos);
        SetStartAng(o->startAng);
        SetEndPos(o->endPos);
        SetEndAng(o->endAng);
    }
    return copied;
}

void CAMERAHOLDER::OnActivate()
{
    ACTOR::OnActivate();
    // The camera model the editor shows is not drawn in play.
    const char* model = GetResources(0).CStr();
    if (model && std::strcmp(model, kEditorCameraModel) == 0)
        SetResources(0, LITESTRING(""));
}

// An inactive holder gives up the cameras.
void CAMERAHOLDER::OnDeactivate()
{
    ReleaseGlobal();
    ACTOR::OnDeactivate();
}

void CAMERAHOLDER::OnStep()
{
    ACTOR::OnStep();
    // One holder at a time overrides the players' cameras: the first that asks while none does.
    if (overrideGameCamera && !Global()) {
        s_global = id;
        s_globalBlendBack = blendBackFromOverride;
    } else if (!overrideGameCamera) {
        ReleaseGlobal();
    }
}

void CAMERAHOLDER::ReleaseGlobal()
{
    // Only the holder in force gives the slot up; the cameras blend back as it says.
    if (!s_global.IsSet() || s_global != id)
        return;
    s_global.Reset();
    s_globalBlendBack = blendBackFromOverride;
}

CAMERASTATE CAMERAHOLDER::GetView() const
{
    CAMERASTATE view;
    view.eye = position;
    view.up = GetUpVector();
    view.target = position + GetForwardVector() * lookAtDistance;
    return view;
}

CAMERAHOLDER* CAMERAHOLDER::Global()
{
    if (!s_global.IsSet() || !g_Scene)
        return nullptr;
    auto* holder = dynamic_cast<CAMERAHOLDER*>(g_Scene->GetActorBySafeId(s_global));
    if (!holder)
        s_global.Reset(); // its actor is gone: the slot is free again
    return holder;
}

// Frees the slot without asking its holder, as at the level's end.
void CAMERAHOLDER::ClearGlobal()
{
    s_global.Reset();
    s_globalBlendBack = false;
}

} // namespace vossik
