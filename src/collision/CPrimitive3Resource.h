#pragma once
#include "Resources/system/AttachableResource.h"
#include "math/Primitive3.h"

#include <cstdint>
#include <memory>

namespace vossik {

class CPRIMITIVE3MASTER;

// Copy flag bit of a collider taking part in the collision pass and the queries.
inline constexpr uint32_t kColliderRegistered = 0x2000;

// A collider on an actor: owns one primitive while active and re-places it at the copy's world
// transform on every step in which that transform changed.
class CPRIMITIVE3RESOURCE : public ATTACHABLERESOURCE {
public:
    explicit CPRIMITIVE3RESOURCE(CPRIMITIVE3MASTER* master);
    ~CPRIMITIVE3RESOURCE() override;

    void OnActivate() override;
    void Deactivate() override;
    void Step() override;

    CPRIMITIVE3MASTER* Master() const;
    CPRIMITIVE3* GetPrimitive() const { return m_primitive.get(); }
    bool Registered() const { return (flags & kColliderRegistered) != 0; }

    int32_t collisionMask = 0;
    int32_t collisionGroup = 0;
    int32_t staticCountdown = -1;

private:
    void MarkArrayDirty() const;

    std::unique_ptr<CPRIMITIVE3> m_primitive;
};

} // namespace vossik
