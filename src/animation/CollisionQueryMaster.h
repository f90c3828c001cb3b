#pragma once
#include "Resources/system/ResourceMaster.h"
#include "animation/TemplateList.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// One shape of a collision query.
struct QUERYPRIMITIVE {
    enum TYPE : int32_t { kBox = 0, kSphere = 1, kNone = 2 };
    // Bits of flags.
    enum : uint32_t {
        kMustCollide = 0x01,
    };

    QUATERNION ang;
    VECTOR3 pos;
    VECTOR3 scale{1.0f, 1.0f, 1.0f};
    int32_t primitiveType = kNone;
    int32_t mask = -1; // every bit
    uint32_t flags = kMustCollide;
};

// A default mask and up to 8 boxes or spheres to query the world with ("CQRY"). Read only
// through the attribute interface. Main thread.
class COLLISIONQUERYMASTER : public RESOURCEMASTER {
public:
    static constexpr int32_t kMaxPrimitives = 8;
    static constexpr int32_t kNewDefaultMask = 192;
    static constexpr const char* kTag = "CQRY";

    using RESOURCEMASTER::RESOURCEMASTER;
    ~COLLISIONQUERYMASTER() override;

    VSK_RUNNER_TYPE(s_runner)
    // Sets DefaultMask, then every key of every primitive of another query in order; false
    // (nothing changed) for any other kind; true and nothing changed for itself.
    bool CopyFrom(CMDBASE* other) override;

    int32_t GetDefaultMask() const { return m_defaultMask; }
    void SetDefaultMask(int32_t mask) { m_defaultMask = mask; }

    uint32_t PrimitiveCount() const { return m_primitives.Count(); }
    // A primitive at or past the count reads as a new one.
    const QUERYPRIMITIVE& GetPrimitive(int32_t i) const { return m_primitives.At(i); }
    int32_t GetPrimitiveType(int32_t i) const { return m_primitives.At(i).primitiveType; }
    void SetPrimitiveType(int32_t i, int32_t type);
    const VECTOR3& GetPos(int32_t i) const { return m_primitives.At(i).pos; }
    void SetPos(int32_t i, const VECTOR3& v);
    const VECTOR3& GetScale(int32_t i) const { return m_primitives.At(i).scale; }
    void SetScale(int32_t i, const VECTOR3& v);
    const QUATERNION& GetAng(int32_t i) const { return m_primitives.At(i).ang; }
    void SetAng(int32_t i, const QUATERNION& q);
    bool GetMustCollide(int32_t i) const { return (m_primitives.At(i).flags & QUERYPRIMITIVE::kMustCollide) != 0; }
    void SetMustCollide(int32_t i, bool on);
    int32_t GetMask(int32_t i) const { return m_primitives.At(i).mask; }
    void SetMask(int32_t i, int32_t mask);
    const QUERYPRIMITIVE* PrimitiveData() const { return m_primitives.Data(); }

    static const char kPrimitiveTypeNames[4][kEnumNameField];
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    QUERYPRIMITIVE* Primitive(int32_t i) { return m_primitives.Grow(i, "COLLISIONQUERYMASTER::SetAttribute"); }

    int32_t m_defaultMask = kNewDefaultMask;
    TEMPLATELIST<QUERYPRIMITIVE, kMaxPrimitives> m_primitives;
};

} // namespace vossik
