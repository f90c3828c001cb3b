#pragma once
#include "Resources/system/ResourceMaster.h"
#include "animation/TemplateList.h"
#include "core/text/LiteString.h"
#include "math/Quaternion.h"
#include "math/Vector.h"

#include <cstdint>

namespace vossik {

// One rigid body of a ragdoll, placed on a named bone.
struct RAGDOLLBODY {
    enum TYPE : int32_t { kNone = 0, kBox = 1, kSphere = 2, kCapsule = 3 };
    // Bits of flags.
    enum : uint32_t {
        kCanBeGrabbed = 0x01,
        kIsCenterBone = 0x02,
    };

    bool CanBeGrabbed() const { return (flags & kCanBeGrabbed) != 0; }
    bool IsCenterBone() const { return (flags & kIsCenterBone) != 0; }

    QUATERNION ang;
    VECTOR3 pos;
    VECTOR3 size{1.0f, 1.0f, 1.0f};
    int32_t type = kNone;
    LITESTRING bone;
    uint32_t flags = 0;
};

// A joint between two bodies of the same ragdoll, given by their numbers (-1: none).
struct RAGDOLLJOINT {
    enum TYPE : int32_t { kNone = 0, kBall = 1, kHinge = 2, kCone = 3 };

    QUATERNION orient1;
    QUATERNION orient2;
    VECTOR4 limits;
    VECTOR3 pivot1;
    VECTOR3 pivot2;
    int32_t type = kNone;
    int32_t body1 = -1;
    int32_t body2 = -1;
};

// A ragdoll template ("RAGD"): the physics template of its bodies, up to 32 bodies on named
// bones and up to 32 joints between them. The ragdoll controller visits all 32 numbers of each
// list whatever the counts: numbers past a list read as new records, whose type is NONE.
// Main thread.
class RAGDOLLMASTER : public RESOURCEMASTER {
public:
    static constexpr int kMaxBodies = 32;
    static constexpr int kMaxJoints = 32;
    static constexpr const char* kTag = "RAGD";
    // Bits of the flags word.
    enum : uint32_t {
        kKeepJointsTogether = 0x01,
    };

    using RESOURCEMASTER::RESOURCEMASTER;
    ~RAGDOLLMASTER() override;

    VSK_RUNNER_TYPE(s_runner)
    // Sets the template-wide keys, then every key of every body, then of every joint of another
    // ragdoll template; false (nothing changed) for any other kind; true and nothing changed for
    // itself.
    bool CopyFrom(CMDBASE* other) override;

    const LITESTRING& GetBonedModel() const { return m_bonedModel; }
    void SetBonedModel(const LITESTRING& name) { m_bonedModel.Assign(name.Data()); }
    const LITESTRING& GetPhysic() const { return m_physic; }
    void SetPhysic(const LITESTRING& name) { m_physic.Assign(name.Data()); }
    const VECTOR3& GetJointHelperSize() const { return m_jointHelperSize; }
    void SetJointHelperSize(const VECTOR3& size) { m_jointHelperSize = size; }
    bool GetKeepJointsTogether() const { return (m_flags & kKeepJointsTogether) != 0; }
    void SetKeepJointsTogether(bool on)
    {
        m_flags = on ? m_flags | kKeepJointsTogether : m_flags & ~uint32_t(kKeepJointsTogether);
    }

    uint32_t BodyCount() const { return m_bodies.Count(); }
    uint32_t JointCount() const { return m_joints.Count(); }
    // A number at or past its list's count (or negative) reads as a new record.
    const RAGDOLLBODY& GetBody(int i) const { return m_bodies.At(i); }
    const RAGDOLLJOINT& GetJoint(int i) const { return m_joints.At(i); }
    // The body's bone name; "" past the end.
    const char* GetBoneName(int i) const { return GetBody(i).bone.CStr(); }

    int32_t GetBodyType(int32_t i) const { return GetBody(i).type; }
    void SetBodyType(int32_t i, int32_t type);
    const LITESTRING& GetBodyBone(int32_t i) const { return GetBody(i).bone; }
    void SetBodyBone(int32_t i, const LITESTRING& name);
    const VECTOR3& GetBodyPos(int32_t i) const { return GetBody(i).pos; }
    void SetBodyPos(int32_t i, const VECTOR3& v);
    const VECTOR3& GetBodySize(int32_t i) const { return GetBody(i).size; }
    void SetBodySize(int32_t i, const VECTOR3& v);
    const QUATERNION& GetBodyAng(int32_t i) const { return GetBody(i).ang; }
    void SetBodyAng(int32_t i, const QUATERNION& q);
    template <uint32_t kBit> bool GetBodyFlag(int32_t i) const { return (GetBody(i).flags & kBit) != 0; }
    template <uint32_t kBit> void SetBodyFlag(int32_t i, bool on) { SetBodyFlagBit(i, kBit, on); }

    int32_t GetJointType(int32_t i) const { return GetJoint(i).type; }
    void SetJointType(int32_t i, int32_t type);
    int32_t GetJointBody1(int32_t i) const { return GetJoint(i).body1; }
    void SetJointBody1(int32_t i, int32_t body);
    int32_t GetJointBody2(int32_t i) const { return GetJoint(i).body2; }
    void SetJointBody2(int32_t i, int32_t body);
    const VECTOR3& GetJointPivot1(int32_t i) const { return GetJoint(i).pivot1; }
    void SetJointPivot1(int32_t i, const VECTOR3& v);
    const VECTOR3& GetJointPivot2(int32_t i) const { return GetJoint(i).pivot2; }
    void SetJointPivot2(int32_t i, const VECTOR3& v);
    const QUATERNION& GetJointOrient1(int32_t i) const { return GetJoint(i).orient1; }
    void SetJointOrient1(int32_t i, const QUATERNION& q);
    const QUATERNION& GetJointOrient2(int32_t i) const { return GetJoint(i).orient2; }
    void SetJointOrient2(int32_t i, const QUATERNION& q);
    const VECTOR4& GetJointLimits(int32_t i) const { return GetJoint(i).limits; }
    void SetJointLimits(int32_t i, const VECTOR4& v);

    const RAGDOLLBODY* BodyData() const { return m_bodies.Data(); }
    const RAGDOLLJOINT* JointData() const { return m_joints.Data(); }

    static const char kBodyTypeNames[5][kEnumNameField];
    static const char kJointTypeNames[5][kEnumNameField];
    static ATTINFO s_attributes[];
    static CMDINFO s_commands[];
    static RUNNERCLASS s_runner;

private:
    RAGDOLLBODY* Body(int32_t i) { return m_bodies.Grow(i, "RAGDOLLMASTER::SetBody"); }
    RAGDOLLJOINT* Joint(int32_t i) { return m_joints.Grow(i, "RAGDOLLMASTER::SetJoint"); }
    void SetBodyFlagBit(int32_t i, uint32_t bit, bool on);

    VECTOR3 m_jointHelperSize{0.3f, 0.3f, 0.3f};
    LITESTRING m_bonedModel;
    LITESTRING m_physic;
    uint32_t m_flags = 0;
    TEMPLATELIST<RAGDOLLBODY, kMaxBodies> m_bodies;
    TEMPLATELIST<RAGDOLLJOINT, kMaxJoints> m_joints;
};

} // namespace vossik
