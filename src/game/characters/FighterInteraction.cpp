// The fighter's side of destructibles: its focus (the nearest one that offers it an
// interaction), using it, pushing or pulling it, carrying, dropping and throwing it, and being
// placed in its frame.
#include "game/characters/Fighter.h"

#include "Scene/net/NetMan.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "collision/physics/PhysicLink.h"
#include "animation/McRagdoll.h"
#include "game/common/GameTemplates.h"
#include "game/common/SceneActor.h"
#include "game/destructibles/Destructible.h"
#include "game/destructibles/DestructibleMaster.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace vossik {

namespace {

ACTOR* Resolve(const SAFEID& id)
{
    return SceneActor(id);
}

// "%f" in the C locale: six decimals and a point.
void AppendFixed(std::string& out, float v)
{
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, double(v), std::chars_format::fixed, 6);
    out.append(buffer, r.ptr);
}

} // namespace

DESTRUCTIBLE* FIGHTER::GetFocus() const { return dynamic_cast<DESTRUCTIBLE*>(Resolve(focus)); }

// Focus -----------------------------------------------------------------------------------------

void FIGHTER::SetFocus(DESTRUCTIBLE* destructible, float distanceSq)
{
    // One focus at a time: the one before lets its user go.
    DESTRUCTIBLE* previous = GetFocus();
    if (previous && previous != destructible)
        previous->ReleaseInteractionUser();
    focus = destructible ? destructible->id : SAFEID();
    focusDistanceSq = distanceSq;
}

void FIGHTER::ReleaseFocus()
{
    if (DESTRUCTIBLE* d = GetFocus(); d && d->interactionUser == id)
        d->ReleaseInteractionUser();
    focus = SAFEID();
    focusDistanceSq = DESTRUCTIBLE::kNoFocus;
}

void FIGHTER::CheckFocus()
{
    DESTRUCTIBLE* d = GetFocus();
    float measure = 0.0f;
    // Each frame the focus must still hold: alive, in the area, and something on offer; the hint
    // follows a change of offer.
    if (!alive || !d || !d->IsInInteractionArea(this, measure)) {
        ReleaseFocus();
        return;
    }
    INTERACTIONMASTER* primary = d->GetInteractionFor(this);
    INTERACTIONMASTER* secondary = d->GetExtraInteractionFor(this);
    if (!primary && !secondary) {
        ReleaseFocus();
        return;
    }
    if (primary != d->primaryInteraction || secondary != d->secondaryInteraction)
        d->ShowInteractionHint(primary, secondary);
}

void FIGHTER::RunInteraction(DESTRUCTIBLE* target, INTERACTIONMASTER* interaction)
{
    if (!target || !interaction || !g_CmdMgr)
        return;
    // The template owns its scripts; running may store their compiled form.
    if (!interaction->GetUseScript().IsEmpty())
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(interaction->GetUseScript()), target->id);
    if (!interaction->GetUseScriptPlayer().IsEmpty())
        g_CmdMgr->RunScript(const_cast<SCRIPTVALUE&>(interaction->GetUseScriptPlayer()), id);
}

void FIGHTER::UseFocus(bool primary)
{
    DESTRUCTIBLE* d = GetFocus();
    if (!d)
        return;
    if (!primary) {
        RunInteraction(d, d->secondaryInteraction);
        return;
    }
    RunInteraction(d, d->primaryInteraction);
    // The script may have let the focus go.
    d = GetFocus();
    if (!d)
        return;
    if (DESTRUCTIBLEMASTER* templ = d->GetMaster()) {
        // Unless it must be held, using it picks it up.
        if (templ->GetActivationType() != ACTIVATIONTYPE_HOLD)
            carrying = true;
        // The set in use becomes the one to return to when the object is dropped.
        if (!templ->GetAnimationsTemplate().Empty())
            SetAnimationsTemplate(templ->GetAnimationsTemplate());
        else
            altAnimationMaster = animationMaster;
    }
    auto* mate = dynamic_cast<FIGHTER*>(d);
    if (!mate || !mate->ragdoll || movementBlockTimer > 0.0f)
        return;
    // A fallen mate: let go when already holding, else turn to it and start the grab.
    if (grabHolds || mate->ragdoll->Grabbing()) {
        SetFighterActionState(FS_ENDINGGRAB, false);
        return;
    }
    VECTOR3 toMate = mate->GetPos() - position;
    toMate.y = 0.0f;
    if (toMate.x != 0.0f || toMate.z != 0.0f)
        SetFacing(QUATERNION::FromDirection(toMate.GetNormalized(), VECTOR3(0.0f, 1.0f, 0.0f)));
    grabStartTarget = mate->id;
    SetFighterActionState(FS_STARTINGGRAB, false);
}

// Grab ------------------------------------------------------------------------------------------

void FIGHTER::ReleaseGrab() { grabTarget = SAFEID(); }

VECTOR3 FIGHTER::GrabPushForce(const VECTOR3& planned, float mass, float dt, float maximumPush)
{
    if (!(dt > 0.0f))
        return VECTOR3();
    // The force that would give the mass the planned velocity in one step, capped at maximumPush.
    VECTOR3 force = planned * (mass / dt);
    const float length = force.Length();
    if (length > maximumPush && length > 0.0f)
        force = force * (std::max(maximumPush, 0.0f) / length);
    return force;
}

void FIGHTER::PushGrabbed(float maximumPush, float dt)
{
    auto* target = dynamic_cast<DESTRUCTIBLE*>(Resolve(grabTarget));
    if (!target || !target->IsAlive()) {
        ReleaseGrab();
        return;
    }
    // Standing still while holding: the fighter moves with what it holds. A template with a push limit
    // holds the fighter to the object's pace as well.
    if (plannedVelocity.x == 0.0f && plannedVelocity.y == 0.0f && plannedVelocity.z == 0.0f) {
        plannedVelocity = target->GetVel();
        plannedVelocity.y = 0.0f;
        return;
    }
    const VECTOR3 force = GrabPushForce(plannedVelocity, target->GetMass(), dt, maximumPush);
    if (DESTRUCTIBLEMASTER* templ = target->GetMaster(); templ && templ->GetMaxShooterPush() != 0.0f) {
        const VECTOR3 v = target->GetVel();
        plannedVelocity.x = v.x;
        plannedVelocity.z = v.z;
    }
    if (target->physicLink && target->HasDynamicPhysics())
        target->physicLink->ApplyForce(force);
}

// Carrying --------------------------------------------------------------------------------------

std::string FIGHTER::ThrowScript(const VECTOR3& force)
{
    // The throw waits a frame: the body must exist in the physics world before a force can act on it.
    std::string text = "WaitFrames(1) me.ApplyForce(CreateV3(";
    AppendFixed(text, force.x);
    text += ',';
    AppendFixed(text, force.y);
    text += ',';
    AppendFixed(text, force.z);
    text += "))";
    return text;
}

bool FIGHTER::PickupDestructible()
{
    if (carried.IsSet())
        DropCarried(false);
    DESTRUCTIBLE* d = GetFocus();
    if (!d)
        return false;
    // Out of the physics world and onto the fighter, at the template's place or in front at chest
    // height.
    d->SetPhysic(false);
    d->SetAttachPos(VECTOR3(0.0f, kCarryHeight, kCarryReach));
    if (DESTRUCTIBLEMASTER* templ = d->GetMaster()) {
        d->SetAttachPos(templ->GetAttachPos());
        d->SetAttachAng(templ->GetAttachAng());
        if (!templ->GetAttachBone().Empty())
            d->SetAttachBone(templ->GetAttachBone());
    }
    d->AttachTo(this);
    carried = d->id;
    d->carrier = id;
    return true;
}

void FIGHTER::DropCarried(bool throwIt)
{
    if (auto* d = dynamic_cast<DESTRUCTIBLE*>(Resolve(carried))) {
        d->SetBehavior(BEHAVIOR_LINEAL);
        if (d->carrier == id)
            d->carrier = SAFEID();
        DESTRUCTIBLEMASTER* templ = d->GetMaster();
        // Back into the physics world, thrown forward when asked.
        if (templ && !templ->GetPhysicMaster().Empty()) {
            d->SetPhysicMaster(templ->GetPhysicMaster());
            d->SetPhysic(true);
            if (throwIt && g_CmdMgr) {
                const std::string script = ThrowScript(GetForwardVector() * kThrowForce);
                g_CmdMgr->RunScriptString(kScriptTypeLua, script.c_str(), d->id);
            }
        }
    }
    carried = SAFEID();
    carrying = false;
}

// Placement -------------------------------------------------------------------------------------

void FIGHTER::PlaceRelativeTo(const ACTOR& other, const VECTOR3& localPosition, const QUATERNION& angle)
{
    SetPos(other.LocalToWorld(localPosition));
    MATRIX4 m;
    QUATERNION::Multiply(other.GetRotation(), angle).GetMatrix(m);
    SetRotationMatrix(m);
}

// Commands --------------------------------------------------------------------------------------

void FIGHTER::CmdGrab(SRESULT& result, const CMDARGS&)
{
    if (!GetFocus()) {
        ERRORLOG::LogError("%s > null Focus destructible!", "FIGHTER::Grab");
        result.SetBool(false);
        return;
    }
    grabTarget = focus;
    result.SetBool(true);
}

void FIGHTER::CmdPickupDestructible(SRESULT& result, const CMDARGS&) { result.SetBool(PickupDestructible()); }

void FIGHTER::CmdReleasePickup(SRESULT& result, const CMDARGS&)
{
    DropCarried(false);
    result.SetBool(true);
}

void FIGHTER::CmdAttachToDestructible(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 localPosition;
    QUATERNION angle;
    args.GetV3Arg(1, localPosition);
    args.GetANGArg(2, angle);
    DESTRUCTIBLE* d = GetFocus();
    if (d)
        PlaceRelativeTo(*d, localPosition, angle);
    result.SetBool(d != nullptr);
}

void FIGHTER::CmdSetRelativeToActor(SRESULT& result, const CMDARGS& args)
{
    const char* name = nullptr;
    VECTOR3 localPosition;
    QUATERNION angle;
    args.GetStringArg(1, name);
    args.GetV3Arg(2, localPosition);
    args.GetANGArg(3, angle);
    auto* other = name && *name && g_Scene ? dynamic_cast<ACTOR*>(g_Scene->FindActorByName(name)) : nullptr;
    if (!other) {
        ERRORLOG::LogError("%s> Actor '%s' not found", "FIGHTER::SetRelativeToActor", name ? name : "");
        result.SetBool(false);
        return;
    }
    PlaceRelativeTo(*other, localPosition, angle);
    result.SetBool(true);
}

} // namespace vossik
