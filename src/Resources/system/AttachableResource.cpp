// The base of copies placed in the world (models, decals, effects, lights, colliders, sounds): they
// hang on an actor or on a named tag of another copy and follow it with offsets, keeping world
// position, rotation, scale, opacity and z-sort with dirty bits for the kinds that draw them, and a
// bounding box made from their template's box.
#include "Resources/system/AttachableResource.h"
#include "core/base/FastCast.h"

#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableTag.h"
#include "Resources/system/IActor.h"
#include "Resources/system/Resources.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IScene.h"

#include <vector>

namespace vossik {

namespace {
// The scene's actor table size: handles past it name no actor.
constexpr int kSceneActorSlots = 6000;

VECTOR3 Mul(const VECTOR3& a, const VECTOR3& b) { return VECTOR3(a.x * b.x, a.y * b.y, a.z * b.z); }

template <class T>
// Writes a value and raises its dirty bit only when it changed, so an unchanged value costs the
// drawing kinds nothing.
void Store(T& field, const T& value, uint8_t& dirty, uint8_t bit)
{
    if (field != value)
        dirty |= bit;
    field = value;
}

// The template whose local box the copy's box comes from, when it has one.
ATTACHABLEMASTER* BoxTemplate(RESOURCEMASTER* master) { return dynamic_cast<ATTACHABLEMASTER*>(master); }

// Scale first, then rotation, then the position in the translation row.
MATRIX4 Placement(const VECTOR3& scale, const QUATERNION& rotation, const VECTOR3& position)
{
    MATRIX4 scaling;
    scaling.At(0, 0) = scale.x;
    scaling.At(1, 1) = scale.y;
    scaling.At(2, 2) = scale.z;
    MATRIX4 rotate;
    rotation.GetMatrix(rotate);
    MATRIX4 placed;
    MatrixMultiplyUnaligned(scaling.m, rotate.m, placed.m);
    placed.At(3, 0) = position.x;
    placed.At(3, 1) = position.y;
    placed.At(3, 2) = position.z;
    return placed;
}
} // namespace

ATTACHABLERESOURCE::ATTACHABLERESOURCE(RESOURCEMASTER* master_) : RESOURCE(master_), m_box(std::make_unique<BOUNDSBOX>())
{
    flags |= FLAGS_ON_ACQUIRE;
}

// A copy must be detached before it is deleted; one still attached is logged and released first.
ATTACHABLERESOURCE::~ATTACHABLERESOURCE()
{
    if (AttachedToActor()) {
        ERRORLOG::LogError("ERROR!! deleting an attached resource!!! - must have been detached first!");
        Release();
    }
    tagLink.reset();
    ClearBehaviors();
}

IACTOR* ATTACHABLERESOURCE::ResolveActor(const SAFEID& id)
{
    if (!g_Scene || !id.IsSet() || id.index < 0 || id.index >= kSceneActorSlots)
        return nullptr;
    return FastCast<IACTOR>(g_Scene->GetActorBySafeId(id));
}

CMDBASE* ATTACHABLERESOURCE::GetMyContext()
{
    if (IACTOR* actor = ResolveActor(ownerActor))
        if (auto* object = dynamic_cast<CMDBASE*>(actor))
            return object;
    return RESOURCE::GetMyContext();
}

// A copy taken from the pool starts unrotated, everything dirty, lit by group 1, and attached to
// nothing.
void ATTACHABLERESOURCE::OnAcquire()
{
    RESOURCE::OnAcquire();
    rotation = QUATERNION();
    flags |= FLAGS_ON_ACQUIRE;
    dirty = 255;
    lightMask = 1;
    attachmentValue = 0.0f;
    attachmentIndex = -1;
    tagLink.reset();
    // A copy given back while on a tag must not lead a new holder to the old tag's owner.
    tagOwner = SAFEID();
    tagName.Clear();
}

void ATTACHABLERESOURCE::Release()
{
    if (flags & FLAG_RELEASING)
        return;
    flags |= FLAG_RELEASING;
    if (AttachedToActor())
        DetachAndRelease();
    RESOURCE::Release();
    tagLink.reset();
    flags &= ~FLAG_RELEASING;
}

void ATTACHABLERESOURCE::DetachAndRelease()
{
    if (flags & FLAG_DETACHING)
        return;
    flags |= FLAG_DETACHING;
    Remove();
    attachmentIndex = -1;
    ownerActor = SAFEID();
    tagOwner = SAFEID();
    tagLink.reset();
    flags &= ~FLAG_DETACHING;
}

void ATTACHABLERESOURCE::AttachToActor(const SAFEID& actor)
{
    if (AttachedToActor())
        DetachAndRelease();
    ownerActor = actor;
    OnAttached();
}

void ATTACHABLERESOURCE::AttachToTag(const char* name, RESOURCE* owner)
{
    tagOwner = SAFEID();
    tagLink.reset();
    if (!owner)
        return;
    if (!owner->IsReady()) {
        ERRORLOG::LogError("ERROR! trying to attach to a tag %s of a resource that is not loaded yet!", name ? name : "");
        return;
    }
    auto* attachable = dynamic_cast<ATTACHABLERESOURCE*>(owner);
    ATTACHABLETAG* tag = attachable ? attachable->GetTag(name) : nullptr;
    if (!tag) {
        ERRORLOG::LogError("ERROR! trying to attach to not existing tag %s", name ? name : "");
        return;
    }
    tagLink.reset(tag);
    tagOwner = owner->id;
    tagName.Assign(name);
}

void ATTACHABLERESOURCE::Step()
{
    if (m_stepping) {
        // A tag chain that comes back to this copy: it is stepped once per frame, not for ever.
        if (!m_loopReported) {
            ERRORLOG::LogError("%s> %s hangs on a chain of tags that leads back to it", "ATTACHABLERESOURCE::Step",
                               master ? master->FullName() : "");
            m_loopReported = true;
        }
        return;
    }
    m_stepping = true;
    if (AttachedToActor()) {
        IACTOR* actor = ResolveActor(ownerActor);
        if (actor && actor->IsActive()) {
            UpdateFromActor(actor);
            ATTACHABLEMASTER* box = BoxTemplate(master);
            if (box && box->BoxRevision() != boxRevisionSeen) {
                flags &= ~FLAG_BOX_VALID;
                boxRevisionSeen = box->BoxRevision();
                actor->MarkBoundingBoxDirty();
            }
        } else {
            DetachAndRelease();
            if (!InUse()) {
                m_stepping = false;
                return;
            }
        }
    }
    if (AttachedToTag())
        FollowTag();
    m_stepping = false;
}

// Places the copy at its tag: the tag's owner steps first so the tag is current; the offsets are
// applied in the tag's frame, each part as the follow flags allow.
void ATTACHABLERESOURCE::FollowTag()
{
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCE* owner = registry ? registry->GetCopyById(tagOwner) : nullptr;
    if (!owner || !tagLink)
        return;
    owner->Step();
    if (!tagLink)
        return;
    const QUATERNION tagRotation = tagLink->GetWorldRotation();
    const VECTOR3 tagScale = tagLink->GetWorldScale();
    if (flags & FLAG_FOLLOW_POSITION)
        SetPosition(RotatePoint(Mul(offsetPosition, tagScale), tagRotation) + tagLink->GetWorldPosition());
    if (flags & FLAG_FOLLOW_SCALE)
        SetScale(Mul(tagScale, offsetScale));
    if (flags & FLAG_FOLLOW_ROTATION) {
        if (offsetRotation.w == 1.0f)
            SetRotation(tagRotation);
        else if (!(flags & FLAG_INHERIT_ROTATION))
            SetRotation(offsetRotation);
        else
            SetRotation(QUATERNION::Multiply(offsetRotation, tagRotation));
    }
}

// Places the copy on its actor: position through the actor's frame, rotation inherited or fixed,
// scale times the offset; opacity, z-sort (added or fixed) and light groups always follow.
void ATTACHABLERESOURCE::UpdateFromActor(IACTOR* actor)
{
    if (!AttachedToTag()) {
        if (flags & FLAG_FOLLOW_POSITION) {
            const bool noOffset = offsetPosition.x == 0.0f && offsetPosition.y == 0.0f && offsetPosition.z == 0.0f;
            SetPosition(noOffset ? actor->GetPos() : actor->LocalToWorld(offsetPosition));
        }
        if (flags & FLAG_FOLLOW_ROTATION) {
            const bool inherit = (flags & FLAG_INHERIT_ROTATION) != 0;
            if (offsetRotation.w == 1.0f) {
                if (inherit)
                    SetRotation(actor->GetRotation());
                else
                    SetAngles(0.0f, 0.0f, 0.0f);
            } else {
                SetRotation(inherit ? QUATERNION::Multiply(offsetRotation, actor->GetRotation()) : offsetRotation);
            }
        }
        if (flags & FLAG_FOLLOW_SCALE)
            SetScale(Mul(actor->GetScale(), offsetScale));
    }
    SetOpacity(actor->GetOpacity() * offsetOpacity);
    // Wraps like the 32-bit sum it is instead of overflowing on extreme values.
    SetZSort((flags & FLAG_ADD_ZSORT) ? int32_t(uint32_t(actor->GetZSort()) + uint32_t(offsetZSort)) : offsetZSort);
    lightMask = actor->GetLightMask();
}

// The offsets change the copy's box within its actor, so each marks the box stale.
void ATTACHABLERESOURCE::SetInheritRotation(bool on)
{
    const uint32_t before = flags;
    flags = on ? (flags | FLAG_INHERIT_ROTATION) : (flags & ~FLAG_INHERIT_ROTATION);
    if (flags != before)
        flags &= ~FLAG_BOX_VALID;
}

void ATTACHABLERESOURCE::SetOffsetPosition(const VECTOR3& offset)
{
    offsetPosition = offset;
    flags &= ~FLAG_BOX_VALID;
}

void ATTACHABLERESOURCE::SetOffsetScale(const VECTOR3& offset)
{
    offsetScale = offset;
    flags &= ~FLAG_BOX_VALID;
}

void ATTACHABLERESOURCE::SetOffsetAngles(float yaw, float pitch, float roll)
{
    SetOffsetRotation(QUATERNION::FromAngles(yaw, pitch, roll));
}

void ATTACHABLERESOURCE::SetOffsetRotation(const QUATERNION& offset)
{
    offsetRotation = offset;
    flags &= ~FLAG_BOX_VALID;
}

void ATTACHABLERESOURCE::SetPosition(const VECTOR3& p) { Store(position, p, dirty, DIRTY_POSITION); }
void ATTACHABLERESOURCE::SetScale(const VECTOR3& s) { Store(scale, s, dirty, DIRTY_SCALE); }
void ATTACHABLERESOURCE::SetRotation(const QUATERNION& r) { Store(rotation, r, dirty, DIRTY_ROTATION); }
void ATTACHABLERESOURCE::SetZSort(int32_t z) { Store(zSort, z, dirty, DIRTY_ZSORT); }
void ATTACHABLERESOURCE::SetOpacity(float o) { Store(opacity, o, dirty, DIRTY_OPACITY); }

void ATTACHABLERESOURCE::SetAngles(float yaw, float pitch, float roll)
{
    SetRotation(QUATERNION::FromAngles(yaw, pitch, roll));
}

// The copy's box in its actor's frame: the template's local box placed by the offsets, made again
// only when stale.
const BOUNDSBOX& ATTACHABLERESOURCE::GetBoundingBox()
{
    if (flags & FLAG_BOX_VALID)
        return *m_box;
    ATTACHABLEMASTER* box = BoxTemplate(master);
    if (box) {
        *m_box = box->LocalBox();
        m_box->Transform(Placement(offsetScale, offsetRotation, offsetPosition));
        m_box->Update();
        boxRevisionSeen = box->BoxRevision();
    }
    flags |= FLAG_BOX_VALID;
    return *m_box;
}

IACTOR* ATTACHABLERESOURCE::GetOwnerActor()
{
    RESOURCES* registry = RESOURCES::Instance();
    std::vector<const ATTACHABLERESOURCE*> seen;
    for (ATTACHABLERESOURCE* copy = this; copy;) {
        for (const ATTACHABLERESOURCE* s : seen)
            if (s == copy)
                return nullptr; // the chain of tags loops
        seen.push_back(copy);
        if (copy->AttachedToActor())
            return ResolveActor(copy->ownerActor);
        if (!copy->AttachedToTag() || !registry)
            return nullptr;
        copy = dynamic_cast<ATTACHABLERESOURCE*>(registry->GetCopyById(copy->tagOwner));
    }
    return nullptr;
}

// A point of the copy's frame in its parent's (scaled, turned, moved), and back.
VECTOR3 ATTACHABLERESOURCE::LocalToParent(const VECTOR3& point) const
{
    return RotatePoint(Mul(point, scale), rotation) + position;
}

VECTOR3 ATTACHABLERESOURCE::ParentToLocal(const VECTOR3& point) const
{
    const QUATERNION inverse(-rotation.x, -rotation.y, -rotation.z, rotation.w);
    const VECTOR3 local = RotatePoint(point - position, inverse);
    return VECTOR3(local.x / scale.x, local.y / scale.y, local.z / scale.z);
}

// The copy's placement as a matrix (row vectors, translation in the last row).
MATRIX4 ATTACHABLERESOURCE::GetLocalMatrix() const
{
    return Placement(scale, rotation, position);
}

} // namespace vossik
