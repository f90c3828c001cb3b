#pragma once
#include "Resources/AttachableResource.h"
#include "core/SafeId.h"
#include "math/Primitive3.h"

#include <cstdint>
#include <memory>

namespace vossik {

class CPRIMITIVE3MASTER;

// Copy flag bits of a collider.
inline constexpr uint32_t kColliderRegistered = 0x2000;
// The attachable copy's "bounding box up to date" bit.
inline constexpr uint32_t kAttachBoxValid = 0x200;

// Dirty bits of a placed copy's world values.
inline constexpr uint8_t kDirtyPosition = 0x01;
inline constexpr uint8_t kDirtyZSort = 0x02;
inline constexpr uint8_t kDirtyScale = 0x04;
inline constexpr uint8_t kDirtyOpacity = 0x08;
inline constexpr uint8_t kDirtyRotation = 0x10 | 0x80;

// A collider on an actor: owns one primitive while active and re-places it at the copy's world
// transform on every step in which that transform changed.
class CPRIMITIVE3RESOURCE : public ATTACHABLERESOURCE {
public:
    explicit CPRIMITIVE3RESOURCE(CPRIMITIVE3MASTER* master);
    ~CPRIMITIVE3RESOURCE() override;

    void OnActivate() override;
    void Deactivate() override;
    void Step() override;

    // The dirty bit of a value is raised when it changes (or was raised already).
    void SetPosition(const VECTOR3& p) override;
    void SetScale(const VECTOR3& s) override;
    void SetRotation(const QUATERNION& r) override;
    void SetOpacity(float o) override;
    void SetZSort(int32_t z) override;

    CPRIMITIVE3MASTER* Master() const;
    CPRIMITIVE3* GetPrimitive() const { return m_primitive.get(); }
    bool Registered() const { return (flags & kColliderRegistered) != 0; }

    int32_t collisionMask = 0;
    int32_t collisionGroup = 0;
    int32_t staticCountdown = -1;
    // Owner actor and dirty bits: the attachment layer's, kept here until it carries them.
    SAFEID ownerActor;
    uint8_t dirty = 255;

private:
    void MarkArrayDirty() const;

    std::unique_ptr<CPRIMITIVE3> m_primitive;
};

} // namespace vossik
