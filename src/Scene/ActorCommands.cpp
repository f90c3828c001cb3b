// The actor's script commands: one table of 74 rows, most of them bound to virtual operations so
// that derived actors can change them. Arguments count from 1; one beyond those given reads as
// unset. Instances of higher kinds in the resource slots (animated and skinned models, static
// meshes, sounds, keyframed effects) are reached through the small interfaces of
// Resources/system/SlotInstances.h and Resources/system/KeyFxPlayer.h.
#include "Scene/Actor.h"

#include "Resources/system/AttachableTag.h"
#include "Resources/system/KeyFxPlayer.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "Resources/system/SlotInstances.h"
#include "Scene/Camera.h"
#include "Scene/Scene.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/App.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vossik {

namespace {

const char* NameOf(const ACTOR* a) { return a && a->GetName() ? a->GetName() : ""; }

// Argument n's text, kept: ArgText shares one buffer between calls.
std::string TextArg(const CMDARGS& args, uint32_t n) { return args.ArgText(n); }

// Optional arguments: the fallback when the call has fewer arguments than n.
int32_t IntArg(const CMDARGS& args, uint32_t n, int32_t fallback = 0)
{
    int32_t v = fallback;
    if (args.count > n)
        args.GetIntArg(n, v);
    return v;
}

float FloatArg(const CMDARGS& args, uint32_t n, float fallback = 0.0f)
{
    float v = fallback;
    if (args.count > n)
        args.GetFloatArg(n, v);
    return v;
}

bool BoolArg(const CMDARGS& args, uint32_t n, bool fallback = false)
{
    bool v = fallback;
    if (args.count > n)
        args.GetBoolArg(n, v);
    return v;
}

// A vector argument that was given, of the kind, and finite.
bool VectorArg(const CMDARGS& args, uint32_t n, VECTOR3& out)
{
    const bool read = args.GetV3Arg(n, out);
    return read && std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z);
}

// A rotation argument that was given and finite.
bool AngleArg(const CMDARGS& args, uint32_t n, QUATERNION& out)
{
    const bool read = args.GetANGArg(n, out);
    return read && std::isfinite(out.x) && std::isfinite(out.y) && std::isfinite(out.z) && std::isfinite(out.w);
}

// The key-effect player, or null when no manager has its tag.
IKEYFXPLAYER* KeyFxPlayer()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<IKEYFXPLAYER*>(registry->FindManager("KYFX")) : nullptr;
}

// The path copy behind a handle, or null.
PATHRESOURCE* PathOf(const SAFEID& id)
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry && id.IsSet() ? dynamic_cast<PATHRESOURCE*>(registry->GetResourceById(id)) : nullptr;
}

// Whether a slot's copy is an animated model (or a kind derived from it).
bool IsAnimatedModel(const RESOURCE* instance)
{
    return instance && IsKindOf(instance->GetTypeId(), runner::ANIMATEDMODELRESOURCE.id);
}

// Counter of the names SpawnTag makes, shared by every actor.
int32_t g_spawnTagCounter = 0;

} // namespace

#define VSK_ACTOR_CMD(Name, Min, Max) ::vossik::CMDINFO{#Name, 0, (Min), (Max), &CmdThunk<ACTOR, &ACTOR::Cmd##Name>}

CMDINFO ACTOR::s_commands[] = {
    VSK_ACTOR_CMD(Remove, 0, 0),
    VSK_ACTOR_CMD(IsRemoved, 0, 0),
    VSK_ACTOR_CMD(SetAnimationTime, 3, 3),
    VSK_ACTOR_CMD(PlayAnimation, 3, 6),
    VSK_ACTOR_CMD(StopAnimation, 1, 2),
    VSK_ACTOR_CMD(BlendAnimation, 4, 4),
    VSK_ACTOR_CMD(GetAnimationLength, 2, 2),
    VSK_ACTOR_CMD(AddAnimation, 3, 3),
    VSK_ACTOR_CMD(PauseAnimation, 1, 2),
    VSK_ACTOR_CMD(AttachFx, 4, 4),
    VSK_ACTOR_CMD(CreateFx, 1, 2),
    VSK_ACTOR_CMD(CreateTagFx, 3, 5),
    VSK_ACTOR_CMD(SpawnTag, 4, 6),
    VSK_ACTOR_CMD(Fade, 3, 3),
    VSK_ACTOR_CMD(FadeAnimSpeed, 3, 3),
    VSK_ACTOR_CMD(ResetResources, 0, 0),
    VSK_ACTOR_CMD(Activate, 0, 0),
    VSK_ACTOR_CMD(IsActive, 0, 0),
    VSK_ACTOR_CMD(Deactivate, 0, 0),
    VSK_ACTOR_CMD(SetLight, 1, 1),
    VSK_ACTOR_CMD(SetSpeed, 1, 1),
    VSK_ACTOR_CMD(ActivateResource, 1, 1),
    VSK_ACTOR_CMD(DeactivateResource, 1, 1),
    VSK_ACTOR_CMD(Move, 1, 1),
    VSK_ACTOR_CMD(GetScreenPos, 0, 0),
    VSK_ACTOR_CMD(Create, 1, 1),
    VSK_ACTOR_CMD(GetPathPointPos, 1, 1),
    VSK_ACTOR_CMD(SetPathPointPos, 2, 2),
    VSK_ACTOR_CMD(ResetPath, 0, 0),
    VSK_ACTOR_CMD(DistanceTo, 1, 1),
    VSK_BEHAVIOR2_ROWS(ACTOR),
    VSK_ACTOR_CMD(ChangeResourceMaterial, 3, 3),
    VSK_ACTOR_CMD(ResetResourceMaterials, 1, 1),
    VSK_ACTOR_CMD(ResetAllMaterials, 0, 0),
    VSK_ACTOR_CMD(ChangeAllMaterials, 1, 1),
    VSK_ACTOR_CMD(SetMaterialEnabled, 3, 3),
    VSK_ACTOR_CMD(UseShaderVariation, 2, 2),
    VSK_CMD(ACTOR, ApplyForce, 1, 1),
    VSK_CMD(ACTOR, ApplyForceAt, 2, 2),
    VSK_CMD(ACTOR, SetConstraint, 2, 12),
    VSK_ACTOR_CMD(GetActorType, 0, 0),
    VSK_ACTOR_CMD(AddSoundFx, 1, 1),
    VSK_ACTOR_CMD(RemoveSoundFx, 0, 0),
    VSK_ACTOR_CMD(PauseKeyFx, 0, 0),
    VSK_ACTOR_CMD(PlayKeyFx, 0, 0),
    CMDINFO{},
};

#undef VSK_ACTOR_CMD

// Life and state ---------------------------------------------------------------------------------

void ACTOR::CmdRemove(SRESULT& result, const CMDARGS&)
{
    result.SetBool(true);
    // Outside a scene lock the actor is deleted here: nothing of it may be touched after.
    if (scene)
        scene->RemoveActor(this);
}

void ACTOR::CmdIsRemoved(SRESULT& result, const CMDARGS&) { result.SetBool(removed); }

// Gives back the actor's resource copies and takes new ones from its templates.
void ACTOR::CmdResetResources(SRESULT& result, const CMDARGS&)
{
    ResetResources();
    result.SetBool(true);
}

void ACTOR::CmdActivate(SRESULT& result, const CMDARGS&)
{
    SetActive(true);
    result.SetBool(true);
}

void ACTOR::CmdIsActive(SRESULT& result, const CMDARGS&) { result.SetBool(active); }

void ACTOR::CmdDeactivate(SRESULT& result, const CMDARGS&)
{
    SetActive(false);
    result.SetBool(true);
}

// Switches one resource slot of the actor on or off.
void ACTOR::CmdActivateResource(SRESULT& result, const CMDARGS& args)
{
    ActivateResource(IntArg(args, 1));
    result.SetBool(true);
}

void ACTOR::CmdDeactivateResource(SRESULT& result, const CMDARGS& args)
{
    DeactivateResource(IntArg(args, 1));
    result.SetBool(true);
}

// The name of the actor's type, from the type table.
void ACTOR::CmdGetActorType(SRESULT& result, const CMDARGS&)
{
    char name[kActorTypeNameSize + 1];
    result.SetString(g_ActorTypes.Name(GetActorTypeIndex(), name));
}

// Animation --------------------------------------------------------------------------------------

namespace {

// The animated model in a slot, or null when the slot holds another kind or nothing.
IANIMATEDMODEL* AnimatedModelIn(const ACTOR* actor, int32_t slot)
{
    return dynamic_cast<IANIMATEDMODEL*>(actor->GetResourceInSlot(slot));
}

} // namespace

int32_t ACTOR::PlayAnimation(int32_t slot, const char* name, bool loop, float speed, float time, int32_t layer)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, slot);
    return model ? model->PlayAnimation(name, loop, speed, time, layer, "") : -1;
}

int32_t ACTOR::BlendAnimation(int32_t slot, const char* name, float blend, bool loop)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, slot);
    return model ? model->BlendAnimation(name, blend, loop, 1.0f, 0.0f, 0, "") : -1;
}

int32_t ACTOR::AddAnimation(int32_t slot, const char* name, bool loop)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, slot);
    return model ? model->AddAnimation(name, 0.0f, loop, 1.0f, 0.0f, 0, 1.0f, 0.0f, "") : -1;
}

void ACTOR::CmdSetAnimationTime(SRESULT& result, const CMDARGS& args)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, IntArg(args, 1));
    const std::string name = TextArg(args, 2);
    result.SetBool(model ? model->SetAnimationTime(name.c_str(), FloatArg(args, 3)) : false);
}

// PlayAnimation(slot, name [, loop [, speed [, time [, layer]]]]).
void ACTOR::CmdPlayAnimation(SRESULT& result, const CMDARGS& args)
{
    const std::string name = TextArg(args, 2);
    result.SetInt(PlayAnimation(IntArg(args, 1), name.c_str(), BoolArg(args, 3), FloatArg(args, 4, 1.0f),
                                FloatArg(args, 5), IntArg(args, 6)));
}

void ACTOR::CmdStopAnimation(SRESULT& result, const CMDARGS& args)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, IntArg(args, 1));
    if (model)
        model->StopAnimation(IntArg(args, 2));
    result.SetBool(model != nullptr);
}

void ACTOR::CmdBlendAnimation(SRESULT& result, const CMDARGS& args)
{
    const std::string name = TextArg(args, 2);
    result.SetInt(BlendAnimation(IntArg(args, 1), name.c_str(), FloatArg(args, 3), BoolArg(args, 4)));
}

void ACTOR::CmdGetAnimationLength(SRESULT& result, const CMDARGS& args)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, IntArg(args, 1));
    const std::string name = TextArg(args, 2);
    result.SetFloat(model ? model->GetAnimationDuration(name.c_str()) : 0.0f);
}

void ACTOR::CmdAddAnimation(SRESULT& result, const CMDARGS& args)
{
    const std::string name = TextArg(args, 2);
    result.SetInt(AddAnimation(IntArg(args, 1), name.c_str(), BoolArg(args, 3)));
}

void ACTOR::CmdPauseAnimation(SRESULT& result, const CMDARGS& args)
{
    IANIMATEDMODEL* model = AnimatedModelIn(this, IntArg(args, 1));
    if (model)
        model->SetPaused(BoolArg(args, 2, true));
    result.SetBool(model != nullptr);
}

void ACTOR::CmdFadeAnimSpeed(SRESULT& result, const CMDARGS& args)
{
    FadeAnimSpeed(FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3));
    result.SetBool(true);
}

// Effects and tag spawns -------------------------------------------------------------------------

SAFEID ACTOR::CreateFXAttached(const char* name, const VECTOR3& offset, const QUATERNION& rotation, const char* bone)
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* effects = registry ? registry->FindManager("FX") : nullptr;
    if (!name || !name[0] || !id.IsSet() || !effects)
        return SAFEID();
    RESOURCE* acquired = effects->GetResource(name);
    if (!acquired)
        return SAFEID();
    auto* copy = dynamic_cast<ATTACHABLERESOURCE*>(acquired);
    if (!copy) {
        acquired->Release();
        return SAFEID();
    }
    copy->SetOffsetPosition(offset);
    copy->SetOffsetRotation(rotation);
    copy->SetOpacity(1.0f);
    copy->SetOffsetScale(VECTOR3(1.0f, 1.0f, 1.0f));
    copy->SetSpecific(0);
    copy->SetZSort(scene && scene->GetActor(id) == this ? zSort + 5 : 0);
    copy->AttachToActor(id);
    if (bone && bone[0]) {
        const char* comma = std::strchr(bone, ',');
        int32_t slot = std::atoi(bone);
        slot = slot < 0 ? 0 : (slot >= kMaxResourceSlots ? kMaxResourceSlots - 1 : slot);
        const char* boneName = comma ? comma + 1 : "";
        RESOURCE* holder = GetResourceInSlot(slot);
        if (!holder || !boneName[0]) {
            if (!holder)
                ERRORLOG::LogError("%s> tried to attach to a bone of a not defined resource (index %d actor:%s)!",
                                   "ACTOR::CreateFXAttached", int(slot), NameOf(this));
            else
                ERRORLOG::LogError("%s> tried to attach to a bone but not specified a name for actor:%s!",
                                   "ACTOR::CreateFXAttached", NameOf(this));
            // Given back: a copy hanging on nothing would stay taken for ever.
            copy->DetachAndRelease();
            return SAFEID();
        }
        copy->AttachToTag(boneName, holder);
    }
    if (!copy->Active())
        copy->SetActive(true);
    return copy->id;
}

// AttachFx(effect, offset, rotation, bone); refused when the offset or rotation is not finite.
void ACTOR::CmdAttachFx(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 offset;
    QUATERNION rotation;
    if (!VectorArg(args, 2, offset) || !AngleArg(args, 3, rotation)) {
        ERRORLOG::LogError("%s> Invalid parameters for actor:%s", "ACTOR::AttachFx", NameOf(this));
        result.SetBool(false);
        return;
    }
    const std::string name = TextArg(args, 1);
    const std::string bone = TextArg(args, 4);
    CreateFXAttached(name.c_str(), offset, rotation, bone.c_str());
    result.SetBool(true);
}

// CreateFx(effect [, facing]): an effect left at the actor's position, turned like the actor
// when facing is true.
void ACTOR::CmdCreateFx(SRESULT& result, const CMDARGS& args)
{
    const std::string name = TextArg(args, 1);
    const QUATERNION facing = BoolArg(args, 2) ? rotation : QUATERNION();
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->CreateFXResource(name.c_str(), position, zSort + 5, facing);
    result.SetBool(true);
}

namespace {

// The tag of an animated model in the actor's slot (owned by the caller), reported as `op` when
// the slot holds none or the model lacks it; tagMissing is the report of a missing tag.
ATTACHABLETAG* FindSlotTag(ACTOR* actor, int32_t slot, const char* tagName, const char* op, bool withTagName)
{
    RESOURCE* instance = actor->GetResourceInSlot(slot);
    auto* model = dynamic_cast<ATTACHABLERESOURCE*>(instance);
    if (!model || !IsAnimatedModel(instance)) {
        ERRORLOG::LogError("%s> Actor:%s Resource[%d]:%s does not support tags", op, NameOf(actor), int(slot),
                           actor->GetResources(slot).CStr() ? actor->GetResources(slot).CStr() : "");
        return nullptr;
    }
    ATTACHABLETAG* tag = model->GetTag(tagName);
    if (!tag) {
        if (withTagName)
            ERRORLOG::LogError("%s> Actor:%s Tag:%s not found", op, NameOf(actor), tagName);
        else
            ERRORLOG::LogError("%s> Tag not found for actor:%s", op, NameOf(actor));
    }
    return tag;
}

} // namespace

// CreateTagFx(effect, tag, slot [, zOffset [, offset]]): an effect left at a tag of a slot's
// model; the tag is read once, so the effect does not follow it.
void ACTOR::CmdCreateTagFx(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(false);
    const std::string name = TextArg(args, 1);
    const std::string tagName = TextArg(args, 2);
    const int32_t slot = IntArg(args, 3);
    ATTACHABLETAG* tag = FindSlotTag(this, slot, tagName.c_str(), "ACTOR::CreateTagFx", true);
    if (!tag)
        return;
    const int32_t zOffset = IntArg(args, 4);
    VECTOR3 offset;
    if (args.count > 5)
        args.GetV3Arg(5, offset);
    if (RESOURCES* registry = RESOURCES::Instance())
        registry->CreateFXResource(name.c_str(), tag->GetWorldPosition() + offset, zSort + zOffset, QUATERNION());
    delete tag;
    result.SetBool(true);
}

// SpawnTag(actor, tag, slot [, zOffset [, offset [, name]]]): a copy of a named actor of the
// scene at a tag of a slot's model; without a name it gets a new unique one.
void ACTOR::CmdSpawnTag(SRESULT& result, const CMDARGS& args)
{
    static const char* const kOp = "ACTOR::CreateTagActor";
    result.SetBool(false);
    const std::string sourceName = TextArg(args, 1);
    const std::string tagName = TextArg(args, 2);
    ATTACHABLETAG* tag = FindSlotTag(this, IntArg(args, 3), tagName.c_str(), kOp, false);
    if (!tag)
        return;
    ACTOR* source = scene ? scene->FindActor(sourceName.c_str()) : nullptr;
    if (!source) {
        ERRORLOG::LogError("%s> Actor:%s Source actor template: %s not found", kOp, NameOf(this), sourceName.c_str());
        delete tag;
        return;
    }
    const int32_t zOffset = IntArg(args, 4);
    VECTOR3 offset;
    if (args.count > 5)
        args.GetV3Arg(5, offset);
    char name[512];
    if (args.count > 6) {
        std::snprintf(name, sizeof name, "%s", args.ArgText(6));
        if (!name[0]) {
            ERRORLOG::LogError("%s> Actor:%s No name given for the tag actor", kOp, NameOf(this));
            delete tag;
            return;
        }
    } else {
        std::snprintf(name, sizeof name, "%s_spwtag_%d", NameOf(source), int(g_spawnTagCounter++));
    }
    const VECTOR3 at = tag->GetWorldPosition() + offset;
    delete tag;
    if (auto* made = dynamic_cast<ACTOR*>(scene->DuplicateActor(source, name))) {
        made->SetPos(at);
        made->SetZSort(zSort + zOffset);
    }
    result.SetBool(true);
}

// Placement, fades and lights --------------------------------------------------------------------

// Fade(from, to, seconds) of the actor's opacity.
void ACTOR::CmdFade(SRESULT& result, const CMDARGS& args)
{
    Fade(FloatArg(args, 1), FloatArg(args, 2), FloatArg(args, 3));
    result.SetBool(true);
}

// SetLight("groupA+groupB"): the light groups that light the actor, by name; unknown names add
// nothing.
void ACTOR::CmdSetLight(SRESULT& result, const CMDARGS& args)
{
    const std::string text = TextArg(args, 1);
    RESOURCES* registry = RESOURCES::Instance();
    uint32_t mask = 0;
    size_t start = 0;
    while (registry && start <= text.size()) {
        const size_t plus = text.find('+', start);
        const std::string part = text.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        if (!part.empty())
            mask |= registry->LightGroupBit(part.c_str());
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    SetLightMask(int32_t(mask));
    result.SetBool(true);
}

// SetSpeed(speed): a velocity along the actor's facing.
void ACTOR::CmdSetSpeed(SRESULT& result, const CMDARGS& args)
{
    const float speed = FloatArg(args, 1);
    const VECTOR3 forward = GetForwardVector();
    SetVel(VECTOR3(forward.x * speed, forward.y * speed, forward.z * speed));
    result.SetBool(true);
}

// Move(offset): moves the actor by a finite offset.
void ACTOR::CmdMove(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 offset;
    if (!VectorArg(args, 1, offset)) {
        ERRORLOG::LogError("ACTOR::Move - Invalid parameters:%f, %f, %f", double(offset.x), double(offset.y),
                           double(offset.z));
        result.SetBool(false);
        return;
    }
    SetPos(position + offset);
    result.SetBool(true);
}

// The actor's position on the screen through the active camera, or (0, 0) without one.
void ACTOR::CmdGetScreenPos(SRESULT& result, const CMDARGS&)
{
    auto* camera = g_Renderer ? dynamic_cast<CAMERA*>(g_Renderer->GetActiveCamera()) : nullptr;
    result.SetV2(camera ? camera->WorldToScreen(position) : VECTOR2());
}

// Create(template): a new plain actor where this one stands, with its placement, z-sort, scale
// and activation ranges, and the named resources template.
void ACTOR::CmdCreate(SRESULT& result, const CMDARGS& args)
{
    auto* made = scene ? dynamic_cast<ACTOR*>(scene->CreateActor(ACTOR::s_actorTypeIndex)) : nullptr;
    if (!made) {
        result.SetBool(false);
        return;
    }
    made->SetPos(position);
    made->SetAng(rotation);
    made->SetZSort(zSort);
    made->SetScale(scale);
    made->SetActorResourcesTemplateName(LITESTRING(args.ArgText(1)));
    made->SetActivation(activation);
    made->SetDeactivation(deactivation);
    made->OnCreate();
    made->SetActive(active);
    result.SetBool(true);
}

// DistanceTo(actor): the distance to a named actor in world units; 0 when it is missing.
void ACTOR::CmdDistanceTo(SRESULT& result, const CMDARGS& args)
{
    const ACTOR* other = scene ? scene->FindActor(args.ArgText(1)) : nullptr;
    if (!other) {
        result.SetInt(0);
        return;
    }
    const VECTOR3 d = other->position - position;
    result.SetFloat(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z));
}

// Paths --------------------------------------------------------------------------------------------

namespace {

// The path copy and template of an actor that follows a path; null (reported as op) otherwise.
PATHRESOURCE* CommandPath(const ACTOR* actor, const char* op, const char* resourceOp, PATHMASTER*& master)
{
    master = nullptr;
    if (actor->GetBehavior() != BEHAVIOR_PATH) {
        ERRORLOG::LogError("%s> behavior must be set to PATH", op);
        return nullptr;
    }
    PATHRESOURCE* path = PathOf(actor->pathResource);
    master = path ? dynamic_cast<PATHMASTER*>(path->master) : nullptr;
    if (!master) {
        ERRORLOG::LogError("%s> could not get PATH resource", resourceOp);
        return nullptr;
    }
    return path;
}

// The script's point index, checked against the path's points.
bool PointInRange(const char* op, int32_t index, PATHMASTER* master)
{
    if (index >= 0 && index < master->PointCount())
        return true;
    ERRORLOG::LogError("%s> point index %d out of range for path %s", op, int(index),
                       master->GetName() ? master->GetName() : "");
    return false;
}

} // namespace

// A path point in world coordinates (points are stored in the path's own frame).
void ACTOR::CmdGetPathPointPos(SRESULT& result, const CMDARGS& args)
{
    static const char* const kOp = "ACTOR::GetPathPointPos";
    PATHMASTER* master = nullptr;
    PATHRESOURCE* path = CommandPath(this, kOp, kOp, master);
    const int32_t index = IntArg(args, 1);
    if (!path || !PointInRange(kOp, index, master)) {
        result.SetBool(false);
        return;
    }
    result.SetV3(path->LocalToParent(master->GetPointPos(index)));
}

// Moves a path point to a world position; the template's point changes, so every copy of the
// path sees it.
void ACTOR::CmdSetPathPointPos(SRESULT& result, const CMDARGS& args)
{
    static const char* const kOp = "ACTOR::SetPathPointPos";
    PATHMASTER* master = nullptr;
    PATHRESOURCE* path = CommandPath(this, kOp, "ACTOR::GetPathPointPos", master);
    const int32_t index = IntArg(args, 1);
    if (!path || !PointInRange(kOp, index, master)) {
        result.SetBool(false);
        return;
    }
    VECTOR3 world;
    args.GetV3Arg(2, world);
    master->SetPointPos(index, path->ParentToLocal(world));
    result.SetBool(true);
}

// Puts the path's points back where its template file had them.
void ACTOR::CmdResetPath(SRESULT& result, const CMDARGS&)
{
    PATHMASTER* master = nullptr;
    if (!CommandPath(this, "ACTOR::ResetPath", "ACTOR::ResetPath", master)) {
        result.SetBool(false);
        return;
    }
    master->ResetPoints();
    result.SetBool(true);
}

// Materials ----------------------------------------------------------------------------------------

namespace {

void ReportUnsupported(const ACTOR* actor, int32_t slot, const char* op, const char* what)
{
    const char* templateName = actor->GetResources(slot).CStr();
    ERRORLOG::LogError("%s> Actor:%s Resource[%d]:%s does not support %s", op, NameOf(actor), int(slot),
                       templateName ? templateName : "", what);
}

// The slot's instance when it takes material swaps; otherwise reported (a slot outside the
// actor's, or an instance that does not support them) and null.
IMATERIALSWAP* MaterialSwapInSlot(const ACTOR* actor, int32_t slot, const char* op)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> Actor:%s Invalid resource ID:%d", op, NameOf(actor), int(slot));
        return nullptr;
    }
    RESOURCE* instance = actor->GetResourceInSlot(slot);
    auto* models = instance && instance->master ? dynamic_cast<IMATERIALSWAP*>(instance) : nullptr;
    if (!models)
        ReportUnsupported(actor, slot, op, "shader changes");
    return models;
}

} // namespace

// ChangeResourceMaterial(slot, material, replacement): a material by name, or by number when
// the text starts with a digit.
void ACTOR::CmdChangeResourceMaterial(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(false);
    IMATERIALSWAP* models = MaterialSwapInSlot(this, IntArg(args, 1), "ACTOR::ChangeResourceMaterial");
    if (!models)
        return;
    const std::string material = TextArg(args, 2);
    const std::string replacement = TextArg(args, 3);
    // A material text starting with a digit names the part by number.
    if (!material.empty() && std::isdigit(static_cast<unsigned char>(material[0])))
        result.SetBool(models->ChangeMaterialByNumber(std::atoi(material.c_str()), replacement.c_str()));
    else
        result.SetBool(models->ChangeMaterialByName(material.c_str(), replacement.c_str()));
}

void ACTOR::CmdResetResourceMaterials(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(false);
    IMATERIALSWAP* models = MaterialSwapInSlot(this, IntArg(args, 1), "ACTOR::ResetResourceMaterials");
    if (!models)
        return;
    models->ResetMaterials();
    result.SetBool(true);
}

// The material commands over all slots skip the slots whose copies do not take material swaps.
void ACTOR::CmdResetAllMaterials(SRESULT& result, const CMDARGS&)
{
    for (int32_t i = 0; i < resourceCount; ++i)
        if (auto* models = dynamic_cast<IMATERIALSWAP*>(GetResourceInSlot(i)))
            models->ResetMaterials();
    result.SetBool(true);
}

void ACTOR::CmdChangeAllMaterials(SRESULT& result, const CMDARGS& args)
{
    const std::string material = TextArg(args, 1);
    for (int32_t i = 0; i < resourceCount; ++i)
        if (auto* models = dynamic_cast<IMATERIALSWAP*>(GetResourceInSlot(i)))
            models->ChangeAllMaterials(material.c_str());
    result.SetBool(true);
}

// SetMaterialEnabled(slot, material, on): only skinned models can switch materials.
void ACTOR::CmdSetMaterialEnabled(SRESULT& result, const CMDARGS& args)
{
    const int32_t slot = IntArg(args, 1);
    auto* skinned = dynamic_cast<ISKINNEDMATERIALS*>(GetResourceInSlot(slot));
    if (!skinned) {
        ReportUnsupported(this, slot, "ACTOR::SetMaterialEnabled", "shader variations");
        result.SetBool(false);
        return;
    }
    const std::string material = TextArg(args, 2);
    result.SetBool(skinned->SetMaterialEnabled(material.c_str(), BoolArg(args, 3)));
}

void ACTOR::CmdUseShaderVariation(SRESULT& result, const CMDARGS& args)
{
    if (auto* skinned = dynamic_cast<ISKINNEDMATERIALS*>(GetResourceInSlot(IntArg(args, 1))))
        skinned->UseShaderVariation(IntArg(args, 2));
    result.SetBool(true);
}

// Sounds and keyframed effects ---------------------------------------------------------------------

// The sound effect commands apply to every slot holding a sound.
void ACTOR::CmdAddSoundFx(SRESULT& result, const CMDARGS& args)
{
    const std::string effect = TextArg(args, 1);
    for (int32_t i = 0; i < resourceCount; ++i)
        if (auto* sound = dynamic_cast<ISOUNDFX*>(GetResourceInSlot(i)))
            sound->AttachSoundFx(effect.c_str());
    result.SetBool(true);
}

void ACTOR::CmdRemoveSoundFx(SRESULT& result, const CMDARGS&)
{
    for (int32_t i = 0; i < resourceCount; ++i)
        if (auto* sound = dynamic_cast<ISOUNDFX*>(GetResourceInSlot(i)))
            sound->DetachSoundFx();
    result.SetBool(true);
}

// The key-effect commands act on the actor's track and its resources' track.
void ACTOR::CmdPauseKeyFx(SRESULT& result, const CMDARGS&)
{
    if (IKEYFXPLAYER* player = KeyFxPlayer()) {
        player->PauseEffect(trackFx);
        player->PauseEffect(resourceTrackFx);
    }
    result.SetBool(true);
}

void ACTOR::CmdPlayKeyFx(SRESULT& result, const CMDARGS&)
{
    if (IKEYFXPLAYER* player = KeyFxPlayer()) {
        player->RestartEffect(trackFx);
        player->RestartEffect(resourceTrackFx);
    }
    result.SetBool(true);
}

} // namespace vossik
