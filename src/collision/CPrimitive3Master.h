#pragma once
#include "Resources/system/AttachableMaster.h"
#include "core/base/Rgb.h"

#include <cstdint>

namespace vossik {

// Template flag bits.
inline constexpr int32_t kColliderRegisterInManager = 0x01;
inline constexpr int32_t kColliderStatic = 0x02;

// Collider template: which shape its copies carry, its collision group and mask, and whether
// the copies take part in the collision pass and the collider queries.
class CPRIMITIVE3MASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;

    VSK_RUNNER_TYPE(runner::CPRIMITIVE3MASTER)
    // The attachable part, then the seven values through their setters.
    bool CopyFrom(CMDBASE* other) override;
    RESOURCE* CreateNewCopy() override;

    // A new type rebuilds every copy (all end active). The box follows the type either way: a unit
    // cube for a sphere or box, a 100 x 100 plane, a capsule two units tall; an unknown type is
    // reported and leaves the box.
    virtual void SetPrimitiveType(int32_t type);
    virtual void SetCollisionGroup(int32_t group) { m_group = group; }
    virtual void SetCollisionMask(int32_t mask) { m_mask = mask; }
    virtual void SetRegisterInManager(bool on) { SetFlag(kColliderRegisterInManager, on); }
    virtual void SetStatic(bool on) { SetFlag(kColliderStatic, on); }
    virtual void SetBoxColor(RGB colour) { m_boxColor = colour; }
    virtual void SetCollisionTest(int32_t test) { m_collisionTest = test; }

    int32_t GetPrimitiveType() const { return m_type; }
    int32_t GetCollisionGroup() const { return m_group; }
    int32_t GetCollisionMask() const { return m_mask; }
    bool GetRegisterInManager() const { return (m_flags & kColliderRegisterInManager) != 0; }
    bool GetStatic() const { return (m_flags & kColliderStatic) != 0; }
    RGB GetBoxColor() const { return m_boxColor; }
    int32_t GetCollisionTest() const { return m_collisionTest; }

    static ATTINFO s_attributes[];

private:
    void SetFlag(int32_t bit, bool on) { m_flags = on ? (m_flags | bit) : (m_flags & ~bit); }
    void RebuildCopies();

    int32_t m_type = 2; // OOBox
    int32_t m_group = 0;
    int32_t m_mask = 0;
    int32_t m_collisionTest = 0;
    int32_t m_flags = kColliderRegisterInManager;
    RGB m_boxColor{255, 100, 255};
};

} // namespace vossik
