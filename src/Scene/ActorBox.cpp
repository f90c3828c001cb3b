// The actor's bounding box (by hand or from its slots' templates), its collision list and its
// physics link: a dynamic body moves the actor, a "user" body is moved by the actor or a bone.
#include "Scene/Actor.h"

#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/system/Resources.h"
#include "Scene/ActivationSet.h"
#include "Scene/Scene.h"
#include "collision/CollisionMeshManager.h"
#include "collision/physics/PhysicLink.h"
#include "collision/physics/PhysicManager.h"
#include "collision/physics/PhysicMaster.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "math/Matrix4.h"

#include <algorithm>

namespace vossik {

namespace {

// A box's corners carried by scale, then rotation, then position; min and max refreshed.
BOUNDSBOX TransformBoundingBox(const BOUNDSBOX& box, const VECTOR3& scale, const QUATERNION& rotation,
                               const VECTOR3& position)
{
    BOUNDSBOX out = box;
    for (VECTOR3& c : out.corners)
        c = RotatePoint(VECTOR3(c.x * scale.x, c.y * scale.y, c.z * scale.z), rotation) + position;
    out.axisAligned = 0;
    out.Update();
    return out;
}

// Grows into so that it also covers box (axis-aligned union).
void Unite(BOUNDSBOX& into, const BOUNDSBOX& box)
{
    const VECTOR3 mn(std::min(into.min.x, box.min.x), std::min(into.min.y, box.min.y), std::min(into.min.z, box.min.z));
    const VECTOR3 mx(std::max(into.max.x, box.max.x), std::max(into.max.y, box.max.y), std::max(into.max.z, box.max.z));
    into.SetMinMax(mn, mx);
    into.Update();
}

// A world matrix from a rotation and a translation (row-vector layout: translation in row 3).
MATRIX4 TransformOf(const QUATERNION& rotation, const VECTOR3& position)
{
    MATRIX4 m;
    m.FromQuaternion(rotation);
    m.At(3, 0) = position.x;
    m.At(3, 1) = position.y;
    m.At(3, 2) = position.z;
    m.At(3, 3) = 1.0f;
    return m;
}

// The physics template behind an id, or null.
PHYSICMASTER* PhysicTemplate(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.IsSet() ? dynamic_cast<PHYSICMASTER*>(registry->GetMasterById(id)) : nullptr;
}

} // namespace

// Box ------------------------------------------------------------------------------------------------

void ACTOR::SetBoundingBoxMode(int32_t mode)
{
    if (mode == BOXMODE_DETECTINEDITOR)
        mode = BOXMODE_DETECTINGAME;
    if (mode != boundingBoxMode) {
        boundingBoxMode = mode;
        // The new mode's settings start from their defaults.
        boxMin = VECTOR3(-0.5f, -0.5f, -0.5f);
        boxMax = VECTOR3(0.5f, 0.5f, 0.5f);
        includeAxis = true;
    }
    if (boundingBoxMode == BOXMODE_DETECTINGAME)
        ComputeBoundingBox();
}

void ACTOR::SetIncludeAxis(bool on)
{
    if (boundingBoxMode == BOXMODE_MANUALLY)
        return;
    includeAxis = on;
    ComputeBoundingBox();
}

// The manual box's corners; ignored in the detecting modes. The world box is recomputed on
// demand and the activation tree is told the actor's box moved.
void ACTOR::SetBoundingBoxMin(const VECTOR3& v)
{
    if (boundingBoxMode != BOXMODE_MANUALLY)
        return;
    boxMin = v;
    boundingBox.SetMinMax(boxMin, boxMax);
    boundingBox.Update();
    worldBoxValid = false;
    if (registeredForActivation && scene)
        scene->Activation().Tree().MarkDirty(id);
}

void ACTOR::SetBoundingBoxMax(const VECTOR3& v)
{
    if (boundingBoxMode != BOXMODE_MANUALLY)
        return;
    boxMax = v;
    boundingBox.SetMinMax(boxMin, boxMax);
    boundingBox.Update();
    worldBoxValid = false;
    if (registeredForActivation && scene)
        scene->Activation().Tree().MarkDirty(id);
}

void ACTOR::ComputeBoundingBox()
{
    RESOURCES* registry = RESOURCES::Instance();
    BOUNDSBOX accumulator;
    accumulator.SetMinMax(VECTOR3(), VECTOR3());
    accumulator.Update();
    bool taken = false;
    for (int32_t i = 0; i < resourceCount && registry; ++i) {
        if (slotMasters[i].type != SAFEID_RESOURCEMASTER)
            continue;
        auto* master = dynamic_cast<ATTACHABLEMASTER*>(registry->GetMasterById(slotMasters[i]));
        if (!master)
            continue;
        BOUNDSBOX local;
        local.SetMinMax(master->GetBoundingBoxMin(), master->GetBoundingBoxMax());
        const RESOURCESLOT* s = ReadSlot(i);
        const BOUNDSBOX placed = TransformBoundingBox(local, s->scale, s->rotation, s->position);
        if (!includeAxis && !taken) {
            accumulator.SetMinMax(placed.min, placed.max);
            accumulator.Update();
        } else {
            Unite(accumulator, placed);
        }
        taken = true;
    }
    SetBoundingBox(accumulator);
}

// The box in the actor's own frame; a manual box also takes its min and max from it.
void ACTOR::SetBoundingBox(const BOUNDSBOX& box)
{
    boundingBox = box;
    if (!boundingBox.valid)
        boundingBox.Update();
    if (boundingBoxMode == BOXMODE_MANUALLY) {
        boxMin = boundingBox.min;
        boxMax = boundingBox.max;
    }
    worldBoxValid = false;
}

// The local box carried to the world by scale, rotation and position; cached until moved.
const BOUNDSBOX& ACTOR::GetWorldBoundingBox()
{
    if (!worldBoxValid) {
        worldBoundingBox = TransformBoundingBox(boundingBox, scale, rotation, position);
        worldBoxValid = true;
    }
    return worldBoundingBox;
}

// Physics ------------------------------------------------------------------------------------------

// Drops the current physics link; a non-empty name resolves the template it will be built from
// (an unknown name keeps the previous template id).
void ACTOR::SetPhysicMaster(const LITESTRING& text)
{
    if (physicLink) {
        if (PHYSICMANAGER* manager = PHYSICMANAGER::Instance())
            manager->DeleteLink(physicLink);
        physicLink = nullptr;
    }
    if (!text.Empty()) {
        PHYSICMANAGER* manager = PHYSICMANAGER::Instance();
        RESOURCEMASTER* master = manager ? manager->GetMaster(text.CStr()) : nullptr;
        physicMasterId = master ? master->id : SAFEID();
    }
    physicMaster.Assign(text.CStr());
}

// Switching physics off drops the link; switching on builds it at the next step.
void ACTOR::SetPhysic(bool on)
{
    SetFlag(ACTORFLAG_PHYSIC, on);
    if (on || !physicLink)
        return;
    if (PHYSICMANAGER* manager = PHYSICMANAGER::Instance())
        manager->DeleteLink(physicLink);
    physicLink = nullptr;
}

// Bodies driven by the simulation (dynamic or particle) move the actor.
bool ACTOR::HasDynamicPhysics() const
{
    if (!physicLink)
        return false;
    const PHYSICMASTER* master = PhysicTemplate(physicLink->masterId);
    return master && (master->GetType() == kPhysicDynamic || master->GetType() == kPhysicParticle);
}

RESOURCE* ACTOR::GetCollisionMesh() const
{
    RESOURCE* copy = GetResourceInSlot(0);
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* meshes = registry ? registry->FindManager(COLLISIONMESHMANAGER::kTypeCode) : nullptr;
    if (!copy || !copy->manager || !meshes)
        return nullptr;
    return copy->manager->GetTypeId() == meshes->GetTypeId() ? copy : nullptr;
}

// Runs each step while physics is on: builds the link and its body first (switching physics off
// when that fails), then either copies the simulated transform and velocity to the actor or,
// for a "user" body, moves the body to the actor or to the bone its link names.
void ACTOR::SyncPhysics()
{
    PHYSICMANAGER* manager = PHYSICMANAGER::Instance();
    PHYSICMASTER* master = PhysicTemplate(physicMasterId);
    if (!GetPhysic() || !master || !manager || !manager->PhysicsEnabled())
        return;
    if (!physicLink) {
        physicLink = manager->GetNewLink(physicMasterId);
        if (physicLink && !manager->SetUpLinkForActor(this, physicLink))
            SetPhysic(false);
        return;
    }
    if (!physicLink->HasBody()) {
        if (!manager->SetUpLinkForActor(this, physicLink))
            SetPhysic(false);
        return;
    }
    if (master->GetType() != kPhysicUser) {
        MATRIX4 world;
        if (physicLink->GetWorldTransform(world)) {
            SetPos(VECTOR3(world.At(3, 0), world.At(3, 1), world.At(3, 2)));
            SetAng(QUATERNION::FromMatrix(world));
        }
        VECTOR3 v;
        if ((master->GetType() == kPhysicDynamic || master->GetType() == kPhysicParticle) &&
            physicLink->GetLinearVelocity(v))
            SetVel(v);
        return;
    }
    // A user body follows the actor, or the tag of its bone.
    if (physicLink->boneIndex == -1) {
        physicLink->SetWorldTransform(TransformOf(rotation, position));
        return;
    }
    auto* model = dynamic_cast<ATTACHABLERESOURCE*>(GetResourceInSlot(physicLink->boneIndex));
    if (!model || !IsKindOf(model->GetTypeId(), runner::ANIMATEDMODELRESOURCE.id))
        return;
    if (ATTACHABLETAG* tag = model->GetTag(physicLink->boneName.c_str())) {
        physicLink->SetWorldTransform(TransformOf(tag->GetWorldRotation(), tag->GetWorldPosition()));
        delete tag;
    }
}

void ACTOR::ApplyForce(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 force;
    if (!args.GetV3Arg(1, force)) {
        result.SetBool(false);
        return;
    }
    if ((force.x != 0.0f || force.y != 0.0f || force.z != 0.0f) && physicLink)
        physicLink->ApplyForce(force);
    result.SetBool(true);
}

void ACTOR::ApplyForceAt(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 force, point;
    if (!args.GetV3Arg(1, force) || !args.GetV3Arg(2, point)) {
        result.SetBool(false);
        return;
    }
    if ((force.x != 0.0f || force.y != 0.0f || force.z != 0.0f) && physicLink)
        physicLink->ApplyForceAt(force, point);
    result.SetBool(true);
}

void ACTOR::SetConstraint(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(false);
    if (!physicLink) {
        ERRORLOG::LogError("ACTOR::SetConstraint - Actor must be physic to set a constraint");
        return;
    }
    const char* otherName = args.ArgText(1);
    ACTOR* other = scene ? scene->FindActor(otherName) : nullptr;
    if (!other || !other->physicLink)
        return;
    const char* typeName = args.ArgText(2);
    const int32_t type = PHYSICMANAGER::GetConstraintType(typeName);
    if (type > 2) {
        ERRORLOG::LogError("Invalid constraint type:%s", typeName);
        return;
    }
    // Frames: rotation then translation, A from arguments 3 and 4, B from 5 and 6.
    MATRIX4 frames[2];
    for (int f = 0; f < 2; ++f) {
        frames[f].SetIdentity();
        QUATERNION r;
        VECTOR3 t;
        if (args.count > uint32_t(3 + 2 * f) && args.GetANGArg(uint32_t(3 + 2 * f), r))
            frames[f] = TransformOf(r, VECTOR3());
        if (args.count > uint32_t(4 + 2 * f) && args.GetV3Arg(uint32_t(4 + 2 * f), t)) {
            frames[f].At(3, 0) = t.x;
            frames[f].At(3, 1) = t.y;
            frames[f].At(3, 2) = t.z;
        }
    }
    float params[6] = {};
    int count = 0;
    for (uint32_t n = 7; n < args.count && count < 6; ++n)
        args.GetFloatArg(n, params[count++]);
    if (PHYSICMANAGER* manager = PHYSICMANAGER::Instance())
        manager->CreateConstraint(type, physicLink, other->physicLink, frames[0], frames[1], params, count);
    result.SetBool(true);
}

} // namespace vossik
