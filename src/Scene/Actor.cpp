// The base of every scene object: transform, movement, attachment, activation rules, resource
// slots, bounding box and queued tweens, published as 64 attributes.
#include "Scene/Actor.h"

#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/Resource.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/system/Resources.h"
#include "Scene/ActivationSet.h"
#include "Scene/Scene.h"
#include "Scene/SceneTypes.h"
#include "collision/physics/PhysicManager.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IResources.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "math/Matrix4.h"
#include "platform/Assert.h"

#include <string_view>
#include <vector>

namespace vossik {


namespace {

// Enum names of the actor's attributes, each list closed by an empty name.
const char kActivationNames[5][kEnumNameField] = {"OnStart", "AlwaysActive", "UseOccludingBox", "Manually", ""};
const char kDeactivationNames[3][kEnumNameField] = {"UseOccludingBox", "Manually", ""};
const char kBehaviorNames[7][kEnumNameField] = {"LINEAL", "STATIC", "ATTACHED", "BONEATTACHED", "CAMERAATTACHED",
                                                "PATH", ""};
const char kPathBehaviorNames[5][kEnumNameField] = {"Follow", "Relaxed follow", "Flow", "Pathfinder", ""};
const char kBoxModeNames[4][kEnumNameField] = {"Manually", "DetectInGame", "DetectInEditor", ""};

// Read beyond a slot list: the column's default.
const RESOURCESLOT kDefaultSlot{};
const LITESTRING kEmptyText;

} // namespace

#define VSK_ACTOR_ATT(Name, Code, ...) VSK_ATT(ACTOR, #Name, Code, Get##Name, Set##Name __VA_OPT__(, ) __VA_ARGS__)

// In this order entity files and CopyFrom apply them.
ATTINFO ACTOR::s_attributes[] = {
    VSK_ATT(ACTOR, "Pos", ATT_V3, GetPos, SetPos),
    VSK_ATT(ACTOR, "Ang", ATT_ANG, GetAng, SetAng),
    VSK_ATT(ACTOR, "Scale", ATT_V3, GetScale, SetScale),
    VSK_ACTOR_ATT(IsTemplate, ATT_BOOL),
    VSK_ACTOR_ATT(ActorGroupName, ATT_STRING),
    VSK_ACTOR_ATT(ColliderColor, ATT_RGB),
    VSK_ACTOR_ATT(ColliderColorOverride, ATT_BOOL),
    VSK_ACTOR_ATT(ShowCollider, ATT_BOOL),
    VSK_ACTOR_ATT(AttachOptions, ATT_INT),
    VSK_ACTOR_ATT(AttachTo, ATT_STRING),
    VSK_ACTOR_ATT(AttachBone, ATT_STRING),
    VSK_ACTOR_ATT(AttachBoneResId, ATT_INT),
    VSK_ACTOR_ATT(AttachPos, ATT_V3),
    VSK_ACTOR_ATT(AttachAng, ATT_ANG),
    VSK_ACTOR_ATT(AttachScale, ATT_V3),
    VSK_ACTOR_ATT(AttachOpacity, ATT_FLOAT),
    VSK_ACTOR_ATT(AttachZSort, ATT_INT),
    VSK_ACTOR_ATT(Activation, ATT_ENUM, 1, kActivationNames[0]),
    VSK_ACTOR_ATT(Deactivation, ATT_ENUM, 1, kDeactivationNames[0]),
    VSK_ACTOR_ATT(OnActivate, ATT_SCRIPT),
    VSK_ACTOR_ATT(OnDeactivate, ATT_SCRIPT),
    VSK_ACTOR_ATT(OcclusionDeactivationTimer, ATT_FLOAT),
    VSK_ACTOR_ATT(Behavior, ATT_ENUM, 1, kBehaviorNames[0]),
    VSK_ACTOR_ATT(Vel, ATT_V3),
    VSK_ACTOR_ATT(AngVel, ATT_V3),
    VSK_ACTOR_ATT(AngAceleration, ATT_V3),
    VSK_ACTOR_ATT(Aceleration, ATT_V3),
    VSK_ACTOR_ATT(ForcedCamDist, ATT_FLOAT),
    VSK_ACTOR_ATT(RotateToMove, ATT_BOOL),
    VSK_ACTOR_ATT(VelRelative, ATT_BOOL),
    VSK_ACTOR_ATT(PhysicMaster, ATT_STRING),
    VSK_ACTOR_ATT(Physic, ATT_BOOL),
    VSK_ACTOR_ATT(PathName, ATT_STRING),
    VSK_ACTOR_ATT(PathBehavior, ATT_ENUM, 1, kPathBehaviorNames[0]),
    VSK_ACTOR_ATT(VectorUp, ATT_V3),
    VSK_ACTOR_ATT(VectorForward, ATT_V3),
    VSK_ACTOR_ATT(Loop, ATT_BOOL),
    VSK_ACTOR_ATT(FlowAngle, ATT_FLOAT),
    VSK_ACTOR_ATT(FlowRadius, ATT_FLOAT),
    VSK_ACTOR_ATT(PathPos, ATT_FLOAT),
    VSK_ACTOR_ATT(PathRelativePos, ATT_BOOL),
    VSK_ACTOR_ATT(AlsoLineal, ATT_BOOL),
    VSK_ACTOR_ATT(Opacity, ATT_FLOAT),
    VSK_ACTOR_ATT(ZSort, ATT_INT),
    VSK_ACTOR_ATT(AnimSpeed, ATT_FLOAT),
    VSK_ACTOR_ATT(LightMask, ATT_INT),
    VSK_ACTOR_ATT(DetectBoundingBox, ATT_BOOL),
    VSK_ACTOR_ATT(StartFirstAnim, ATT_BOOL),
    VSK_ACTOR_ATT(CheckRenderFrustrum, ATT_BOOL),
    VSK_ACTOR_ATT(Track, ATT_STRING),
    VSK_ATT(ACTOR, "ActorResourcesTemplate", ATT_STRING, GetActorResourcesTemplateName,
            SetActorResourcesTemplateName),
    VSK_ATT(ACTOR, "Resources", ATT_STRING, GetResources, SetResources, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesPos", ATT_V3, GetResourcesPosAt, SetResourcesPos, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesAng", ATT_ANG, GetResourcesAngAt, SetResourcesAng, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesScale", ATT_V3, GetResourcesScaleAt, SetResourcesScale, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesOpacity", ATT_FLOAT, GetResourcesOpacity, SetResourcesOpacity, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesZSort", ATT_INT, GetResourcesZSort, SetResourcesZSort, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesSpecific", ATT_INT, GetResourcesSpecific, SetResourcesSpecific, kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesBoneAttach", ATT_STRING, GetResourcesBoneAttachAt, SetResourcesBoneAttach,
            kMaxResourceSlots),
    VSK_ATT(ACTOR, "ResourcesTrack", ATT_STRING, GetResourcesTrack, SetResourcesTrack, kMaxResourceSlots),
    VSK_ACTOR_ATT(BoundingBoxMode, ATT_ENUM, 1, kBoxModeNames[0]),
    VSK_ACTOR_ATT(IncludeAxis, ATT_BOOL),
    VSK_ACTOR_ATT(BoundingBoxMin, ATT_V3),
    VSK_ACTOR_ATT(BoundingBoxMax, ATT_V3),
    ATTINFO{},
};

#undef VSK_ACTOR_ATT

// The box starts as the actor's default extents until a resource or the editor sets it.
ACTOR::ACTOR()
{
    boundingBox.SetMinMax(boxMin, boxMax);
    boundingBox.Update();
}

ACTOR::~ACTOR()
{
    if (scene) {
        if (active) {
            ERRORLOG::LogError("%s> Deleting an active object: %s!! must have called activate(false) before!",
                               "ACTOR::~ACTOR", GetName() ? GetName() : "");
            SetActive(false);
        }
        LeaveGroup();
        scene->Activation().Tree().RemoveMember(this);
        NotifySpawner();
    }
    for (int32_t i = 0; i < kMaxResourceSlots; ++i)
        ReleaseSlotInstance(i);
    StopOwnTrack();
    delete boneTag;
    if (RESOURCES* registry = RESOURCES::Instance())
        if (RESOURCE* path = registry->GetResourceById(pathResource))
            path->Release();
    if (resourceSlots == &ownSlots)
        ownSlots.Free();
}

// Whether an editor may place the actor's type in a level.
bool ACTOR::IsPlaceableType() const
{
    const int32_t type = GetActorTypeIndex();
    return type >= 0 && type < g_ActorTypes.count && g_ActorTypes.placeable[type] != 0;
}

// Lifecycle --------------------------------------------------------------------------------------

void ACTOR::Tick(float dt, float stamp)
{
    // One scene step: the previous transform is kept for interpolation and followers, then the step
    // runs once per time stamp (an actor reached twice in a frame steps once). While the game is
    // paused the paused step runs instead. Templates never step.
    if (GetIsTemplate())
        return;
    previousPos = position;
    previousRotation = rotation;
    previousVel = velocity;
    lastStep = dt;
    currentStamp = stamp;
    if (stamp != lastStamp) {
        lastStamp = stamp;
        timeSinceActivation += dt;
        OnStep();
    } else if (g_Game && g_Game->paused) {
        OnStepPaused();
    }
    // This frame's contact records (the physics step appends them) are spent either way.
    physicContacts.clear();
}

// Switching on: a new actor is created first, the first activation runs once, the actor joins the
// scene's active layer and its resources come alive. Switching off: it leaves the layer and its
// physics link goes, then its resources are given back.
void ACTOR::SetActive(bool on)
{
    // Marks the rotation as never seen, whatever the state, so followers refresh.
    previousRotation = QUATERNION::FromAngles(-1.0f, -1.0f, -1.0f);
    if (on == active)
        return;
    if (on) {
        if (!(flags & kCmdBaseCreated)) {
            OnCreate();
            // A creation step that activates the actor itself (the graph actor's) has done it all.
            if (active)
                return;
        }
        if (!firstActivationDone) {
            OnFirstActivation();
            firstActivationDone = true;
        }
        ++activationCount;
        active = true;
        timeSinceActivation = 0.0f;
        if (scene) {
            scene->PutActorOnActiveLayer(this);
            SetSceneFlag(SCENEFLAG_ACTIVE, true);
        }
        OnActivate();
        return;
    }
    active = false;
    if (scene) {
        scene->RemoveFromActiveLayer(this);
        SetSceneFlag(SCENEFLAG_ACTIVE, false);
    }
    if (physicLink) {
        if (PHYSICMANAGER* manager = PHYSICMANAGER::Instance())
            manager->DeleteLink(physicLink);
        physicLink = nullptr;
    }
    OnDeactivate();
}

// Runs once: the scene flags take the stored values, and the box is measured now when the actor
// measures it in game.
void ACTOR::OnCreate()
{
    if (flags & kCmdBaseCreated)
        return;
    flags |= kCmdBaseCreated;
    SetSceneFlag(SCENEFLAG_INVOLUME, false);
    SetSceneFlag(SCENEFLAG_ACTIVE, false);
    SetIsTemplate(GetIsTemplate());
    SetActivation(activation);
    SetDeactivation(deactivation);
    if (boundingBoxMode == BOXMODE_DETECTINGAME)
        ComputeBoundingBox();
}

namespace {

// Runs an actor script in the actor's context; an empty one does nothing.
void RunActorScript(SCRIPTVALUE& script, const SAFEID& context)
{
    if (script.IsEmpty())
        return;
    if (!g_CmdMgr) {
        ERRORLOG::LogError("missing interpreter for type %d", int(script.scriptType));
        return;
    }
    g_CmdMgr->RunScript(script, context);
}

} // namespace

void ACTOR::OnActivate()
{
    // Re-applied so that the bone tag is looked up again in the next step.
    SetAttachBone(attachBone);
    for (int32_t i = 0; i < resourceCount; ++i)
        if (slotMasters[i].IsSet())
            ActivateResource(i);
    RunActorScript(onActivateScript, id);
}

// Gives back the bone tag and every slot's copy, then runs the deactivation script.
void ACTOR::OnDeactivate()
{
    delete boneTag;
    boneTag = nullptr;
    for (int32_t i = 0; i < kMaxResourceSlots; ++i)
        ReleaseSlotInstance(i);
    RunActorScript(onDeactivateScript, id);
}

void ACTOR::OnFirstActivation()
{
    firstActivationDone = true;
    // The names may refer to actors loaded after this one.
    LITESTRING target(attachToName);
    SetAttachTo(target);
    LITESTRING group(actorGroupName);
    SetActorGroupName(group);
}

// The scene keeps a byte of flags per actor slot for its fast passes.
void ACTOR::SetSceneFlag(uint8_t bit, bool on)
{
    if (!scene || id.index < 0 || id.index >= kSceneActorCapacity || scene->GetActor(id) != this)
        return;
    uint8_t& f = scene->ActorFlags(id.index);
    f = on ? uint8_t(f | bit) : uint8_t(f & ~bit);
}

void ACTOR::SetName(const char* text)
{
    if (!text || !text[0])
        return;
    if (!scene || scene->GetActor(id) != this) {
        // Not in a table yet: the key is taken as given when the actor is inserted.
        keyName.Assign(text);
        name.Assign(text);
        return;
    }
    // The old name is free again: what the scene knew of taken numbered names may not hold.
    const bool hadName = keyName.CStr() && keyName.CStr()[0];
    if (scene->Actors().ChangeName(id, text)) {
        name.Assign(keyName.CStr());
        if (hadName)
            scene->ForgetNumbering();
    }
}

// Tells the spawner that made this actor that it is gone.
void ACTOR::NotifySpawner()
{
    if (!spawner.IsSet() || !scene)
        return;
    if (auto* s = dynamic_cast<SPAWNERBASE*>(scene->GetActor(spawner))) {
        s->OnSpawnRemoved(id);
        spawner.Reset();
        return;
    }
    ERRORLOG::LogError("Calling my spawner but it does not exist %s", GetName() ? GetName() : "");
}

// Follows another actor: attached, or bone-attached when a bone is named; a path follower keeps
// its path and takes the target as the path's frame. Attaching to a template makes this a
// template too.
void ACTOR::AttachTo(ACTOR* target)
{
    if (!target)
        return;
    if (target->GetIsTemplate())
        SetIsTemplate(true);
    attachTarget = target->id;
    if (behavior == BEHAVIOR_PATH) {
        if (GetPathRelativePos())
            SetPathRelativePos(true);
        return;
    }
    if (behavior != BEHAVIOR_BONEATTACHED)
        behavior = BEHAVIOR_ATTACHED;
}

namespace {

// The rows CopyFrom leaves to its end: the box rows go by the box mode just set, the resources
// template last of all, as it replaces the slots.
bool CopiedLast(const ATTINFO& row)
{
    const std::string_view n(row.name);
    return n == "IncludeAxis" || n == "BoundingBoxMin" || n == "BoundingBoxMax" || n == "ActorResourcesTemplate";
}

// One element of a row from one actor to another, getter to setter. The value is taken into a
// local first, as a result value would hold it (strings and scripts as copies, so the setter never
// reads the source's own storage), and passed on as the result's conversion to the row's type
// would give it: for these types the same value. Other types, and an index the row refuses, go
// through the result value as before.
void CopyElement(CMDBASE* to, CMDBASE* from, const ATTINFO& row, int32_t index)
{
    if (row.count > 1 && uint32_t(index) >= uint32_t(row.count)) {
        SRESULT value;
        from->GetAttribute(value, row, index);
        to->SetAttribute(row, value, index);
        return;
    }
    const ATTGETTER& g = row.getter;
    const ATTSETTER& s = row.setter;
    switch (row.type) {
    case ATT_INT:
    case ATT_ENUM: s.i(to, index, g.i(from, index)); break;
    case ATT_BOOL: s.b(to, index, g.b(from, index)); break;
    case ATT_FLOAT: s.f(to, index, g.f(from, index)); break;
    case ATT_STRING: {
        const LITESTRING text(g.s(from, index).CStr());
        s.s(to, index, text);
        break;
    }
    case ATT_V3: {
        const VECTOR3 v = g.v3(from, index);
        s.v3(to, index, v);
        break;
    }
    case ATT_ANG: {
        const QUATERNION q = g.ang(from, index);
        s.ang(to, index, q);
        break;
    }
    case ATT_RGB: s.rgb(to, index, g.rgb(from, index)); break;
    case ATT_SCRIPT: {
        const SCRIPTVALUE script(g.script(from, index));
        s.script(to, index, script);
        break;
    }
    default: {
        SRESULT value;
        from->GetAttribute(value, row, index);
        to->SetAttribute(row, value, index);
        break;
    }
    }
}

} // namespace

// Copies every attribute row through its setter, array rows for each of the source's slots. The
// box rows depend on the box mode, so they are copied last by the mode just set; the resources
// template last of all, as it replaces the slots. Each element goes from getter to setter
// directly (CopyElement), with the values a round trip through a result value would give.
bool ACTOR::CopyFrom(CMDBASE* source)
{
    auto* from = dynamic_cast<ACTOR*>(source);
    if (!from)
        return false;
    // Every row through its setter, in table order; the box rows by the mode now set.
    static const std::vector<const ATTINFO*> rows = [] {
        std::vector<const ATTINFO*> list;
        for (const ATTINFO* row = s_attributes; row->type != ATT_END; ++row)
            if (!CopiedLast(*row))
                list.push_back(row);
        return list;
    }();
    for (const ATTINFO* row : rows) {
        if (row->count > 1) {
            const int32_t slots = from->resourceSlots ? from->resourceSlots->Count() : 0;
            for (int32_t i = 0; i < slots; ++i)
                CopyElement(this, from, *row, i);
            continue;
        }
        CopyElement(this, from, *row, 0);
    }
    if (boundingBoxMode == BOXMODE_MANUALLY) {
        SetBoundingBoxMin(from->boxMin);
        SetBoundingBoxMax(from->boxMax);
    } else if (boundingBoxMode == BOXMODE_DETECTINGAME) {
        SetIncludeAxis(from->includeAxis);
    }
    SetActorResourcesTemplateName(from->actorResourcesTemplateName);
    return true;
}

// Frames -----------------------------------------------------------------------------------------

VECTOR3 ACTOR::LocalToWorld(const VECTOR3& point) const { return IACTOR::LocalToWorld(point); }

// The inverse of LocalToWorld: translate, turn back by the conjugate, divide by the scale.
VECTOR3 ACTOR::WorldToLocal(const VECTOR3& point) const
{
    const QUATERNION inverse(-rotation.x, -rotation.y, -rotation.z, rotation.w);
    const VECTOR3 local = RotatePoint(VECTOR3(point.x - position.x, point.y - position.y, point.z - position.z),
                                      inverse);
    return VECTOR3(local.x / scale.x, local.y / scale.y, local.z / scale.z);
}

// Faces a direction with an up vector.
void ACTOR::LookAt(const VECTOR3& forward, const VECTOR3& up)
{
    MATRIX4 m;
    m.FromForwardUp(up, forward);
    SetRotationMatrix(m);
}

void ACTOR::SetRotationMatrix(const MATRIX4& m) { SetAng(QUATERNION::FromMatrix(m)); }

// Setters ----------------------------------------------------------------------------------------

void ACTOR::SetPos(const VECTOR3& p)
{
    // A moved, turned or scaled actor marks its box stale and tells the activation tree, which checks
    // the actor against the volumes again.
    if (p.x == position.x && p.y == position.y && p.z == position.z)
        return;
    position = p;
    boxDirty = 1;
    worldBoxValid = false;
    if (registeredForActivation && scene)
        scene->Activation().Tree().MarkDirty(id);
}

void ACTOR::SetAng(const QUATERNION& r)
{
    if (r == rotation)
        return;
    rotation = r;
    boxDirty = 1;
    worldBoxValid = false;
    if (registeredForActivation && scene)
        scene->Activation().Tree().MarkDirty(id);
}

void ACTOR::SetScale(const VECTOR3& s)
{
    if (s.x == scale.x && s.y == scale.y && s.z == scale.z)
        return;
    scale = s;
    boxDirty = 1;
    worldBoxValid = false;
    if (registeredForActivation && scene)
        scene->Activation().Tree().MarkDirty(id);
}

// A template is never active.
void ACTOR::SetIsTemplate(bool on)
{
    SetFlag(ACTORFLAG_ISTEMPLATE, on);
    SetSceneFlag(SCENEFLAG_TEMPLATE, on);
    if (on && active)
        SetActive(false);
}

// Leaves the actor's group, telling the group before and after.
void ACTOR::LeaveGroup()
{
    if (!actorGroup.IsSet())
        return;
    if (auto* group = scene ? dynamic_cast<ACTORGROUP*>(scene->GetActor(actorGroup)) : nullptr) {
        group->OnRemovingMember(this);
        for (auto it = group->Members.begin(); it != group->Members.end(); ++it)
            if (*it == id) {
                group->Members.erase(it);
                break;
            }
        group->OnMemberRemoved(this);
        VSK_ASSERT(group->Validate(), "a group's member list is broken after a leave");
    }
    actorGroup.Reset();
}

// Joins the named group actor (leaving any old one). The name is resolved now; before the actors
// are all loaded the first activation resolves it again.
void ACTOR::SetActorGroupName(const LITESTRING& text)
{
    actorGroupName.Assign(text.CStr());
    if (!scene)
        return;
    ACTOR* named = text.CStr() && text.CStr()[0] ? scene->FindActor(text.CStr()) : nullptr;
    LeaveGroup();
    auto* group = dynamic_cast<ACTORGROUP*>(named);
    if (!group)
        return;
    actorGroup = group->id;
    actorGroupName.Assign(group->GetName());
    if (group == this)
        return;
    group->OnAddingMember(this);
    group->Members.push_back(id);
    group->OnMemberAdded(this);
    VSK_ASSERT(group->Validate(), "a group's member list is broken after a join");
}

// The target is found only once the actor is created; the first activation resolves it again for
// targets loaded later.
void ACTOR::SetAttachTo(const LITESTRING& text)
{
    attachToName.Assign(text.CStr());
    if (!text.CStr() || !text.CStr()[0] || !(flags & kCmdBaseCreated) || !scene)
        return;
    if (ACTOR* target = scene->FindActor(text.CStr()))
        AttachTo(target);
    else
        ERRORLOG::LogError("ACTOR::SetAttachTo> can't attach to %s, my name: %s", text.CStr(),
                           GetName() ? GetName() : "");
}

// The tag is found again at the next step; naming a bone makes the actor bone-attached.
void ACTOR::SetAttachBone(const LITESTRING& text)
{
    attachBone.Assign(text.CStr());
    delete boneTag;
    boneTag = nullptr;
    if (text.CStr() && text.CStr()[0] && (flags & kCmdBaseCreated))
        behavior = BEHAVIOR_BONEATTACHED;
}

// The activation rule goes into the scene's flags; the tree registration follows the rules.
void ACTOR::SetActivation(int32_t kind)
{
    activation = kind;
    SetSceneFlag(SCENEFLAG_OCCLUDINGBOX, kind == ACTIVATION_OCCLUDINGBOX);
    SetSceneFlag(SCENEFLAG_ALWAYSACTIVE, kind == ACTIVATION_ALWAYSACTIVE);
    SetSceneFlag(SCENEFLAG_ONSTART, kind == ACTIVATION_ONSTART);
    if (flags & kCmdBaseCreated)
        UpdateActivationRegistration();
}

void ACTOR::SetDeactivation(int32_t kind)
{
    deactivation = kind;
    SetSceneFlag(SCENEFLAG_DEACTIVATEBYBOX, kind == DEACTIVATION_OCCLUDINGBOX);
    if (flags & kCmdBaseCreated)
        UpdateActivationRegistration();
}

// An actor is in the activation tree only while one of its rules uses the occluding boxes.
void ACTOR::UpdateActivationRegistration()
{
    const bool belongs = activation == ACTIVATION_OCCLUDINGBOX || deactivation == DEACTIVATION_OCCLUDINGBOX;
    if (belongs == registeredForActivation || !scene)
        return;
    registeredForActivation = belongs;
    if (belongs)
        scene->Activation().Tree().AddMember(this);
    else
        scene->Activation().Tree().RemoveMember(this);
}


// Resource slots: stored values, written copy-on-write into the actor's own list ---------------

// Slots are shared with the actor's resources template until one is written; the first write
// copies the template's list into the actor's own. Null for a slot past the limit.
RESOURCESLOT* ACTOR::WritableSlot(int32_t slot)
{
    if (slot < 0 || slot >= kMaxResourceSlots)
        return nullptr;
    if (resourceSlots && resourceSlots != &ownSlots) {
        ownSlots = *resourceSlots;
        resourceSlots = &ownSlots;
    }
    if (!ownSlots.GrowInFours(slot))
        return nullptr;
    resourceSlots = &ownSlots;
    return ownSlots.Slot(slot);
}

// A slot past the list reads as the default slot.
const RESOURCESLOT* ACTOR::ReadSlot(int32_t slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s : &kDefaultSlot;
}

const LITESTRING& ACTOR::GetResources(int32_t slot) const { return ReadSlot(slot)->templateName; }
const VECTOR3& ACTOR::GetResourcesPosAt(int32_t slot) const { return ReadSlot(slot)->position; }
const QUATERNION& ACTOR::GetResourcesAngAt(int32_t slot) const { return ReadSlot(slot)->rotation; }
const VECTOR3& ACTOR::GetResourcesScaleAt(int32_t slot) const { return ReadSlot(slot)->scale; }
float ACTOR::GetResourcesOpacity(int32_t slot) const { return ReadSlot(slot)->opacity; }
int32_t ACTOR::GetResourcesZSort(int32_t slot) const { return ReadSlot(slot)->zSort; }
int32_t ACTOR::GetResourcesSpecific(int32_t slot) const { return ReadSlot(slot)->specific; }
const LITESTRING& ACTOR::GetResourcesBoneAttachAt(int32_t slot) const { return ReadSlot(slot)->boneName; }
const LITESTRING& ACTOR::GetResourcesTrack(int32_t slot) const { return ReadSlot(slot)->trackName; }

// What the collision and resource layers read -------------------------------------------------

const BOUNDSBOX& ACTOR::GetQuadWorldBoundingBox()
{
    worldBoundingBox = boundingBox;
    for (VECTOR3& corner : worldBoundingBox.corners)
        corner = LocalToWorld(corner);
    worldBoundingBox.axisAligned = 0;
    worldBoundingBox.Update();
    return worldBoundingBox;
}

bool ACTOR::AddResource(const SAFEID& handle)
{
    if (resourceCount >= kMaxResourceSlots)
        return false;
    // A template fills the slot as its master; anything else is the slot's instance.
    if (handle.type == SAFEID_RESOURCEMASTER)
        slotMasters[resourceCount++] = handle;
    else
        resources[resourceCount++] = handle;
    return true;
}

QUATERNION ACTOR::GetResourcesAng(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s->rotation : QUATERNION();
}

VECTOR3 ACTOR::GetResourcesPos(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s->position : VECTOR3();
}

VECTOR3 ACTOR::GetResourcesScale(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s ? s->scale : VECTOR3(1.0f, 1.0f, 1.0f);
}

const char* ACTOR::GetResourcesBoneAttach(int slot) const
{
    const RESOURCESLOT* s = resourceSlots ? resourceSlots->Slot(slot) : nullptr;
    return s && s->boneName.CStr() ? s->boneName.CStr() : "";
}

RESOURCE* ACTOR::GetSlotResource(int slot) const
{
    const SAFEID handle = GetResourceSlot(slot);
    if (!g_Resources || !handle.IsSet())
        return nullptr;
    if (handle.type == SAFEID_RESOURCEMASTER) {
        auto* master = dynamic_cast<RESOURCEMASTER*>(g_Resources->GetMasterById(handle));
        return master ? master->firstInUse : nullptr;
    }
    return dynamic_cast<RESOURCE*>(g_Resources->GetResourceById(handle));
}

void ACTOR::OnCollision(COLLISIONPAIR* pair)
{
    if (!collectsCollisions || !pair)
        return;
    if (collisions.size() > kMaxCollisions) {
        ERRORLOG::LogError("ERROR!!! MAX COLLISIONS DETECTED!!! ARE YOU CLEANING THE LIST!!??");
        return;
    }
    collisions.push_back(*pair);
}

} // namespace vossik
