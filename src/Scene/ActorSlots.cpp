// The actor's 24 resource slots: values written copy-on-write over a shared template list,
// instances created from the slots' templates while the actor is active, bone attachment,
// keyframed-effect tracks and the names scripts resolve relative to the actor.
#include "Scene/Actor.h"

#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/KeyFxPlayer.h"
#include "Resources/system/Resource.h"
#include "Resources/system/ResourceManager.h"
#include "Resources/system/ResourceMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/Scene.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/objects/RunnerRegistry.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vossik {

namespace {

// Exact comparisons: a write of the value a slot already holds must not split a shared list.
bool SameValue(const LITESTRING& a, const LITESTRING& b) { return std::strcmp(a.CStr(), b.CStr()) == 0; }
bool SameValue(const VECTOR3& a, const VECTOR3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
bool SameValue(const QUATERNION& a, const QUATERNION& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
template <class T> bool SameValue(const T& a, const T& b) { return a == b; }

void Store(LITESTRING& to, const LITESTRING& from) { to.Assign(from.CStr()); }
template <class T> void Store(T& to, const T& from) { to = from; }

const char* NameOf(const ACTOR* actor) { return actor->GetName() ? actor->GetName() : ""; }

ATTACHABLERESOURCE* Attachable(RESOURCE* copy) { return dynamic_cast<ATTACHABLERESOURCE*>(copy); }

// The keyframed-effect player, registered as the "KYFX" manager.
IKEYFXPLAYER* KeyFxPlayer()
{
    RESOURCES* registry = RESOURCES::Instance();
    return registry ? dynamic_cast<IKEYFXPLAYER*>(registry->FindManager("KYFX")) : nullptr;
}

// "res%d" / "master%d": the number after the prefix, as sscanf reads it; false when none.
bool ReadIndexedName(const char* name, const char* prefix, long long& index)
{
    const size_t n = std::strlen(prefix);
    if (std::strncmp(name, prefix, n) != 0)
        return false;
    char* end = nullptr;
    const char* digits = name + n;
    if (!*digits || !(std::isdigit(static_cast<unsigned char>(*digits)) || *digits == '-' || *digits == '+'))
        return false;
    index = std::strtoll(digits, &end, 10);
    return end != digits;
}

} // namespace

// An unchanged value writes nothing, so a shared template list is only copied (WritableSlot) on a
// real change.
template <class T, class V> bool ACTOR::WriteSlotValue(int32_t slot, T RESOURCESLOT::*field, const V& value)
{
    const RESOURCESLOT* current = ReadSlot(slot);
    if (SameValue(current->*field, static_cast<const T&>(value)))
        return false;
    RESOURCESLOT* s = WritableSlot(slot);
    if (!s)
        return false;
    Store(s->*field, static_cast<const T&>(value));
    return true;
}

// Names the slot's resource (a master or a resource by name): the old instance goes, the id is
// resolved, the used count grows to include the slot, and an active actor creates the new
// instance at once. An unknown name leaves the slot empty.
void ACTOR::SetResources(int32_t slot, const LITESTRING& text)
{
    if (removed)
        return;
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range for actor:%s", "ACTOR::SetResources", slot, NameOf(this));
        return;
    }
    ReleaseSlotInstance(slot);
    WriteSlotValue(slot, &RESOURCESLOT::templateName, text);
    RESOURCES* registry = RESOURCES::Instance();
    slotMasters[slot] = registry ? registry->GetIdByName(text.CStr()) : SAFEID();
    if (!slotMasters[slot].IsSet())
        return;
    if (resourceCount < slot + 1)
        resourceCount = slot + 1;
    if (active)
        ActivateResource(slot);
}

// The offset setters store the value in the slot and pass it on to the live instance, if any.
void ACTOR::SetResourcesPos(int32_t slot, const VECTOR3& v)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range for actor:%s", "ACTOR::SetResourcesPos", slot, NameOf(this));
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::position, v);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->SetOffsetPosition(v);
}

void ACTOR::SetResourcesAng(int32_t slot, const QUATERNION& v)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("index %d out of range For actor:%s", slot, NameOf(this));
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::rotation, v);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->SetOffsetRotation(v);
}

void ACTOR::SetResourcesScale(int32_t slot, const VECTOR3& v)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("ACTOR::SetResourcesScale>Error: index %d out of range", slot);
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::scale, v);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->SetOffsetScale(v);
}

void ACTOR::SetResourcesOpacity(int32_t slot, float v)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("ACTOR::SetResourcesOpacity>Error: index %d out of range", slot);
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::opacity, v);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->offsetOpacity = v;
}

void ACTOR::SetResourcesZSort(int32_t slot, int32_t v)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range for actor %s", "ACTOR::SetResourcesZSort", slot, NameOf(this));
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::zSort, v);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->offsetZSort = v;
}

void ACTOR::SetResourcesSpecific(int32_t slot, int32_t v)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range for actor", "ACTOR::SetResourcesSpecific", slot);
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::specific, v);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->SetSpecific(v);
}

// The text is "slot,bone": the instance is attached to the named bone of the resource in the
// other slot (clamped to the slot range). An empty text detaches; a missing resource or bone
// name is logged and detaches.
void ACTOR::SetResourcesBoneAttach(int32_t slot, const LITESTRING& text)
{
    if (removed)
        return;
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range actor:%s", "ACTOR::SetResourcesBoneAttach", slot, NameOf(this));
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::boneName, text);
    ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot));
    if (!copy)
        return;
    const std::string bone(text.CStr());
    if (bone.empty()) {
        copy->AttachToTag(nullptr, nullptr);
        return;
    }
    const size_t comma = bone.find(',');
    long other = std::strtol(bone.substr(0, comma).c_str(), nullptr, 10);
    other = other < 0 ? 0 : (other > kMaxResourceSlots - 1 ? kMaxResourceSlots - 1 : other);
    const std::string boneName = comma == std::string::npos ? std::string() : bone.substr(comma + 1);
    RESOURCE* owner = GetResourceInSlot(int32_t(other));
    if (!owner) {
        ERRORLOG::LogError("%s> tried to attach to a bone of null resource (actor:%s index %d)!",
                           "ACTOR::SetResourcesBoneAttach", NameOf(this), int(other));
        copy->AttachToTag(nullptr, nullptr);
        return;
    }
    if (boneName.empty()) {
        ERRORLOG::LogError("tried to attach to a bone but not specified a name on actor:%s!", NameOf(this));
        copy->AttachToTag(nullptr, nullptr);
        return;
    }
    copy->AttachToTag(boneName.c_str(), owner);
}

// Tracks are played later, by BindTracks, once the instances exist.
void ACTOR::SetResourcesTrack(int32_t slot, const LITESTRING& text)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range for actor:%s", "ACTOR::SetResourcesTrack", slot, NameOf(this));
        return;
    }
    WriteSlotValue(slot, &RESOURCESLOT::trackName, text);
    resourceTracksPending = true;
}

void ACTOR::SetTrack(const LITESTRING& text)
{
    track.Assign(text.CStr());
    trackPending = true;
}

RESOURCE* ACTOR::GetResourceInSlot(int32_t slot) const
{
    RESOURCES* registry = RESOURCES::Instance();
    if (slot < 0 || slot >= kMaxResourceSlots || !registry || resources[slot].type != SAFEID_RESOURCE)
        return nullptr;
    return registry->GetResourceById(resources[slot]);
}

void ACTOR::ReleaseSlotInstance(int32_t slot)
{
    // A slot without an instance (most of the 24 an actor gives back when it goes) only forgets
    // its handle: GetResourceInSlot answers null for it.
    if (resources[slot].type != SAFEID_RESOURCE) {
        resources[slot].Reset();
        return;
    }
    // Effects played on the instance go with it, or their copies would stay taken for ever.
    if (RESOURCE* instance = GetResourceInSlot(slot))
        if (IKEYFXPLAYER* player = KeyFxPlayer())
            player->StopKeyFx(instance->id);
    if (ATTACHABLERESOURCE* copy = Attachable(GetResourceInSlot(slot)))
        copy->DetachAndRelease();
    else if (RESOURCE* plain = GetResourceInSlot(slot))
        plain->Release();
    resources[slot].Reset();
}

void ACTOR::ActivateResource(int32_t slot)
{
    if (slot < 0 || slot >= kMaxResourceSlots) {
        ERRORLOG::LogError("%s> index %d out of range for actor:%s", "ACTOR::ActivateResource", slot, NameOf(this));
        return;
    }
    if (resources[slot].IsSet())
        ReleaseSlotInstance(slot);
    // Steps 1-2: the slot's copy, new from a template or the named resource itself.
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCE* copy = nullptr;
    if (registry && slotMasters[slot].type == SAFEID_RESOURCE) {
        copy = registry->GetResourceById(slotMasters[slot]);
    } else if (registry && slotMasters[slot].type == SAFEID_RESOURCEMASTER) {
        if (RESOURCEMASTER* master = registry->GetMasterById(slotMasters[slot]))
            copy = master->AcquireCopy();
    }
    if (!copy) {
        resources[slot].Reset();
        return;
    }
    resources[slot] = copy->id;
    // Steps 3-6: the slot's values, its bone, then the actor as owner and one step.
    const RESOURCESLOT* values = ReadSlot(slot);
    if (ATTACHABLERESOURCE* placed = Attachable(copy)) {
        placed->SetOffsetPosition(values->position);
        placed->SetOffsetRotation(values->rotation);
        placed->SetOffsetScale(values->scale);
        placed->offsetZSort = values->zSort;
        placed->offsetOpacity = values->opacity;
        placed->SetSpecific(values->specific);
        LITESTRING bone(values->boneName);
        SetResourcesBoneAttach(slot, bone);
        // AttachToActor takes it off a previous owner first.
        placed->AttachToActor(id);
        placed->Step();
    }
    // Step 7: active and listed once.
    if (!copy->Active())
        copy->SetActive(true);
}

void ACTOR::DeactivateResource(int32_t slot)
{
    if (slot < 0 || slot >= kMaxResourceSlots)
        return;
    ReleaseSlotInstance(slot);
}

void ACTOR::ResetResources()
{
    const LITESTRING empty;
    for (int32_t i = 0; i < kMaxResourceSlots; ++i) {
        ReleaseSlotInstance(i);
        SetResources(i, empty);
        SetResourcesZSort(i, 0);
        SetResourcesPos(i, VECTOR3());
        SetResourcesAng(i, QUATERNION());
        SetResourcesScale(i, VECTOR3(1.0f, 1.0f, 1.0f));
        SetResourcesSpecific(i, 0);
        SetResourcesBoneAttach(i, empty);
    }
    resourceCount = 0;
}

// Looks the list up among the actor-resources masters ("ACRS"); an unknown or empty name removes
// the template.
void ACTOR::SetActorResourcesTemplateName(const LITESTRING& text)
{
    actorResourcesTemplateName.Assign(text.CStr());
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* manager = registry ? registry->FindManager("ACRS") : nullptr;
    auto* list = manager && !text.Empty() ? dynamic_cast<ACTORRESOURCESMASTER*>(manager->FindMaster(text.CStr()))
                                          : nullptr;
    SetActorResourcesTemplate(list);
}

void ACTOR::SetActorResourcesTemplate(ACTORRESOURCESMASTER* list)
{
    if (!list) {
        // Keeps its slots: a shared list becomes its own.
        if (resourceSlots && resourceSlots != &ownSlots) {
            ownSlots = *resourceSlots;
            resourceSlots = &ownSlots;
        }
        resourcesTemplate = nullptr;
        return;
    }
    if (resourceSlots == &ownSlots)
        ownSlots.Free();
    resourceSlots = &list->Slots();
    // Equal values write nothing: the setters resolve the masters, raise the used count and
    // create the instances of an active actor.
    WriteSlotsThroughSetters(*this, list->Slots());
    resourcesTemplate = list;
    if (list->GetBoundingBoxMode() == kBoxManually) {
        SetBoundingBoxMin(list->GetBoundingBoxMin());
        SetBoundingBoxMax(list->GetBoundingBoxMax());
    }
}

void ACTOR::StopOwnTrack()
{
    if (IKEYFXPLAYER* player = KeyFxPlayer())
        player->StopKeyFx(id);
    trackFx = SAFEID();
}

void ACTOR::BindTracks()
{
    IKEYFXPLAYER* player = nullptr;
    if (trackPending && !trackFx.IsSet()) {
        trackPending = false;
        if (!track.Empty() && (player = KeyFxPlayer())) {
            const SAFEID fx = player->PlayKeyFx(track.CStr(), id, 0);
            if (fx.IsSet())
                trackFx = fx;
        }
    }
    if (!resourceTracksPending)
        return;
    resourceTracksPending = false;
    if (!player && !(player = KeyFxPlayer()))
        return;
    int32_t named = 0; // slots below with a track name
    for (int32_t i = 0; i < kMaxResourceSlots; ++i) {
        const RESOURCESLOT* s = ReadSlot(i);
        const bool hasTrack = !s->trackName.Empty();
        RESOURCE* copy = GetResourceInSlot(i);
        if (hasTrack && !s->templateName.Empty() && copy && player->HasKeyFx(s->trackName.CStr())) {
            const SAFEID fx = player->PlayMemberKeyFx(s->trackName.CStr(), copy->id, named);
            if (fx.IsSet())
                resourceTrackFx = fx;
        }
        if (hasTrack)
            ++named;
    }
}

CMDBASE* ACTOR::FindObjectInMyContext(const char* name)
{
    if (!name)
        return nullptr;
    if ((behavior == BEHAVIOR_ATTACHED || behavior == BEHAVIOR_BONEATTACHED) && std::strcmp(name, "father") == 0)
        return scene ? scene->GetActor(attachTarget) : nullptr;
    long long index = 0;
    if (ReadIndexedName(name, "res", index)) {
        if (index >= 0 && index < kMaxResourceSlots)
            return GetResourceInSlot(int32_t(index));
        ERRORLOG::LogError("ACTOR::FindObjectInMyContext - Invalid resource index");
    } else if (std::strcmp(name, "spawner") == 0) {
        return scene ? scene->GetActor(spawner) : nullptr;
    } else if (ReadIndexedName(name, "master", index)) {
        if (index >= 0 && index < kMaxResourceSlots) {
            if (RESOURCE* copy = GetResourceInSlot(int32_t(index)))
                return copy->master;
        } else {
            ERRORLOG::LogError("ACTOR::FindObjectInMyContext - Invalid resource index");
        }
    }
    ERRORLOG::LogError("ACTOR::FindObjectInMyContext, %s Could not find:%s", NameOf(this), name);
    return nullptr;
}

} // namespace vossik
