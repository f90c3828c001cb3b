#pragma once
#include "Resources/system/Behavior2Object.h"
#include "Resources/system/Resource.h"
#include "core/text/LiteString.h"
#include "core/objects/SafeId.h"
#include "math/BoundsBox.h"
#include "math/Matrix4.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>
#include <memory>

namespace vossik {

class ATTACHABLETAG;
class IACTOR;

// The base of copies placed in the world (models, decals, effects, lights, colliders, sounds):
// they hang on an actor or on a named tag of another copy and follow it with offsets, keeping
// world position, rotation, scale, opacity and z-sort with dirty bits for the kinds that draw
// them, and a bounding box made from their template's box.
class ATTACHABLERESOURCE : public RESOURCE, public BEHAVIOR2OBJECT {
public:
    // Dirty bits: set by a setter whose value changed, cleared by the kind that applied them.
    static constexpr uint8_t DIRTY_POSITION = 0x01;
    static constexpr uint8_t DIRTY_ZSORT = 0x02;
    static constexpr uint8_t DIRTY_SCALE = 0x04;
    static constexpr uint8_t DIRTY_OPACITY = 0x08;
    static constexpr uint8_t DIRTY_ROTATION = 0x10 | 0x80;
    // Flag-word bits besides those of RESOURCE.
    static constexpr uint32_t FLAG_RELEASING = 0x20;
    static constexpr uint32_t FLAG_DETACHING = 0x40;
    static constexpr uint32_t FLAG_INHERIT_ROTATION = 0x80;
    static constexpr uint32_t FLAG_ADD_ZSORT = 0x100;
    static constexpr uint32_t FLAG_BOX_VALID = 0x200;
    static constexpr uint32_t FLAG_FOLLOW_POSITION = 0x400;
    static constexpr uint32_t FLAG_FOLLOW_ROTATION = 0x800;
    static constexpr uint32_t FLAG_FOLLOW_SCALE = 0x1000;
    static constexpr uint32_t FLAGS_ON_ACQUIRE = 0x1d80;

    explicit ATTACHABLERESOURCE(RESOURCEMASTER* master);
    ~ATTACHABLERESOURCE() override;

    // The owner actor when its handle resolves in the scene, else the registry.
    CMDBASE* GetMyContext() override;
    void OnAcquire() override;
    // Detaches first when on an actor; guarded against re-entry.
    void Release() override;
    // Follows the owner actor (detached and released when it is gone or inactive), then the tag.
    // A template box that changed marks the actor's bounding box for a new measure.
    void Step() override;
    void Validate() override {}

    virtual void SetInheritRotation(bool on);
    virtual void OnAttached() {}
    virtual void Remove() { Release(); }
    virtual void UpdateFromActor(IACTOR* actor);
    virtual void OnBeforeFollow() {}
    virtual void OnAfterFollow() {}
    virtual void SetOffsetPosition(float x, float y, float z) { SetOffsetPosition(VECTOR3(x, y, z)); }
    virtual void SetOffsetPosition(const VECTOR3& offset);
    virtual void SetOffsetScale(float x, float y, float z) { SetOffsetScale(VECTOR3(x, y, z)); }
    virtual void SetOffsetScale(const VECTOR3& offset);
    virtual void SetOffsetAngles(float yaw, float pitch, float roll);
    virtual void SetOffsetRotation(const QUATERNION& offset);
    virtual void SetPosition(float x, float y, float z) { SetPosition(VECTOR3(x, y, z)); }
    virtual void SetPosition(const VECTOR3& p);
    virtual const VECTOR3& GetPosition() const { return position; }
    virtual void SetScale(float x, float y, float z) { SetScale(VECTOR3(x, y, z)); }
    virtual void SetScale(const VECTOR3& s);
    virtual const VECTOR3& GetScale() const { return scale; }
    virtual void SetAngles(float yaw, float pitch, float roll);
    virtual void SetRotation(const QUATERNION& r);
    virtual const QUATERNION& GetRotation() const { return rotation; }
    virtual void SetZSort(int32_t z);
    virtual void SetSpecific(int32_t value) { specific = value; }
    // 0: steps on the game clock, 1: on the real clock (a user-interface control's choice).
    virtual void SetTimeSpace(int32_t space) { timeSpace = space; }
    virtual const BOUNDSBOX& GetBoundingBox();
    // The named attachment point of this copy (owned by the caller), or null.
    virtual ATTACHABLETAG* GetTag(const char* name) { return nullptr; }
    virtual bool QueryTag(const char* name, int32_t a, int32_t b) { return false; }
    virtual void OnTagHook(int32_t value) {}

    // Detaches from any actor first.
    // The copy follows the actor from the next step.
    void AttachToActor(const SAFEID& actor);
    // Calls Remove, then forgets the owner actor, the tag owner and the tag.
    void DetachAndRelease();
    // Hangs on the tag of another copy (which must be ready and know the tag).
    // A missing tag is reported and the copy hangs on nothing.
    void AttachToTag(const char* tagName, RESOURCE* owner);
    // The actor at the end of the chain of owners; null when it ends without one or loops.
    IACTOR* GetOwnerActor();
    VECTOR3 LocalToParent(const VECTOR3& point) const;
    VECTOR3 ParentToLocal(const VECTOR3& point) const;
    MATRIX4 GetLocalMatrix() const;
    virtual void SetOpacity(float o);
    void SetScaleXY(float x, float y) { SetScale(x, y, 1.0f); }

    bool AttachedToActor() const { return ownerActor.IsSet(); }
    bool AttachedToTag() const { return tagOwner.IsSet(); }
    ATTACHABLETAG* TagLink() const { return tagLink.get(); }
    const char* TagName() const { return tagName.CStr(); }

    // Behaviour accessors: the copy's own world values.
    VECTOR3 GetBehaviorPosition() const override { return position; }
    void SetBehaviorPosition(const VECTOR3& p) override { SetPosition(p); }
    QUATERNION GetBehaviorRotation() const override { return rotation; }
    void SetBehaviorRotation(const QUATERNION& r) override { SetRotation(r); }
    VECTOR3 GetBehaviorScale() const override { return scale; }
    void SetBehaviorScale(const VECTOR3& s) override { SetScale(s); }
    float GetBehaviorOpacity() const override { return opacity; }
    void SetBehaviorOpacity(float o) override { SetOpacity(o); }
    int32_t GetBehaviorZSort() const override { return zSort; }
    void SetBehaviorZSort(int32_t z) override { SetZSort(z); }

    SAFEID ownerActor;
    VECTOR3 offsetPosition;
    VECTOR3 offsetScale{1.0f, 1.0f, 1.0f};
    QUATERNION offsetRotation;
    float offsetOpacity = 1.0f;
    int32_t offsetZSort = 0;
    int32_t attachmentIndex = -1;
    float attachmentValue = 0.0f;
    uint8_t dirty = 255;
    VECTOR3 position;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    QUATERNION rotation;
    int32_t zSort = 0;
    float opacity = 1.0f;
    int32_t lightMask = 1;
    int32_t boxRevisionSeen = -1;
    float kindValue = -1.0f;
    int32_t specific = 0;
    int32_t timeSpace = 0;
    std::unique_ptr<ATTACHABLETAG> tagLink;
    LITESTRING tagName;
    SAFEID tagOwner;

protected:
    // The owner actor of a live handle that is active; null otherwise.
    static IACTOR* ResolveActor(const SAFEID& id);
    void FollowTag();

private:
    std::unique_ptr<BOUNDSBOX> m_box;
    bool m_stepping = false;
    bool m_loopReported = false;
};

} // namespace vossik
