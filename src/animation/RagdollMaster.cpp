// A ragdoll template ("RAGD"): the physics template of its bodies, up to 32 bodies on named bones
// and up to 32 joints between them.
#include "animation/RagdollMaster.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

// Names of the body and joint kinds as the template files spell them; an empty name ends each list.
const char RAGDOLLMASTER::kBodyTypeNames[5][kEnumNameField] = {"NONE", "BOX", "SPHERE", "CAPSULE", ""};
const char RAGDOLLMASTER::kJointTypeNames[5][kEnumNameField] = {"NONE", "BALL", "HINGE", "CONE", ""};

namespace {
// Rows of the body keys, then of the joint keys, in s_attributes.
constexpr int kFirstBodyRow = 4;
constexpr int kFirstJointRow = 11;
constexpr int kRowCount = 19;
} // namespace

ATTINFO RAGDOLLMASTER::s_attributes[] = {
    VSK_ATT(RAGDOLLMASTER, "BonedModel", ATT_STRING, GetBonedModel, SetBonedModel),
    VSK_ATT(RAGDOLLMASTER, "Physic", ATT_STRING, GetPhysic, SetPhysic),
    VSK_ATT(RAGDOLLMASTER, "JointHelperSize", ATT_V3, GetJointHelperSize, SetJointHelperSize),
    VSK_ATT(RAGDOLLMASTER, "KeepJointsTogether", ATT_BOOL, GetKeepJointsTogether, SetKeepJointsTogether),
    VSK_ATT(RAGDOLLMASTER, "BodyType", ATT_ENUM, GetBodyType, SetBodyType, kMaxBodies, kBodyTypeNames[0]),
    VSK_ATT(RAGDOLLMASTER, "BodyBone", ATT_STRING, GetBodyBone, SetBodyBone, kMaxBodies),
    VSK_ATT(RAGDOLLMASTER, "BodyPos", ATT_V3, GetBodyPos, SetBodyPos, kMaxBodies),
    VSK_ATT(RAGDOLLMASTER, "BodySize", ATT_V3, GetBodySize, SetBodySize, kMaxBodies),
    VSK_ATT(RAGDOLLMASTER, "BodyAng", ATT_ANG, GetBodyAng, SetBodyAng, kMaxBodies),
    MakeAttRow<RAGDOLLMASTER, ATT_BOOL, &RAGDOLLMASTER::GetBodyFlag<RAGDOLLBODY::kCanBeGrabbed>,
               &RAGDOLLMASTER::SetBodyFlag<RAGDOLLBODY::kCanBeGrabbed>>("CanBeGrabbed", kMaxBodies),
    MakeAttRow<RAGDOLLMASTER, ATT_BOOL, &RAGDOLLMASTER::GetBodyFlag<RAGDOLLBODY::kIsCenterBone>,
               &RAGDOLLMASTER::SetBodyFlag<RAGDOLLBODY::kIsCenterBone>>("IsCenterBone", kMaxBodies),
    VSK_ATT(RAGDOLLMASTER, "JointType", ATT_ENUM, GetJointType, SetJointType, kMaxJoints, kJointTypeNames[0]),
    VSK_ATT(RAGDOLLMASTER, "JointBody1", ATT_INT, GetJointBody1, SetJointBody1, kMaxJoints),
    VSK_ATT(RAGDOLLMASTER, "JointBody2", ATT_INT, GetJointBody2, SetJointBody2, kMaxJoints),
    VSK_ATT(RAGDOLLMASTER, "JointPivot1", ATT_V3, GetJointPivot1, SetJointPivot1, kMaxJoints),
    VSK_ATT(RAGDOLLMASTER, "JointPivot2", ATT_V3, GetJointPivot2, SetJointPivot2, kMaxJoints),
    VSK_ATT(RAGDOLLMASTER, "JointOrient1", ATT_ANG, GetJointOrient1, SetJointOrient1, kMaxJoints),
    VSK_ATT(RAGDOLLMASTER, "JointOrient2", ATT_ANG, GetJointOrient2, SetJointOrient2, kMaxJoints),
    VSK_ATT(RAGDOLLMASTER, "JointLimits", ATT_V4, GetJointLimits, SetJointLimits, kMaxJoints),
    ATTINFO{},
};
static_assert(sizeof(RAGDOLLMASTER::s_attributes) / sizeof(ATTINFO) == kRowCount + 1);

// No script commands; the template is read through its attributes.
CMDINFO RAGDOLLMASTER::s_commands[] = {CMDINFO{}};
RUNNERCLASS RAGDOLLMASTER::s_runner{"RAGDOLLMASTER", "Ragdoll", &runner::RESOURCEMASTER, RAGDOLLMASTER::s_commands,
                                    RAGDOLLMASTER::s_attributes};

RAGDOLLMASTER::~RAGDOLLMASTER() = default;

// One setter per record field: an index outside the lists is ignored.
#define VSK_RECORD_SETTER(Name, Type, Record, Field)                                                                   \
    void RAGDOLLMASTER::Set##Name(int32_t i, Type value)                                                              \
    {                                                                                                                  \
        if (auto* r = Record(i))                                                                                       \
            r->Field = value;                                                                                          \
    }
VSK_RECORD_SETTER(BodyType, int32_t, Body, type)
VSK_RECORD_SETTER(BodyPos, const VECTOR3&, Body, pos)
VSK_RECORD_SETTER(BodySize, const VECTOR3&, Body, size)
VSK_RECORD_SETTER(BodyAng, const QUATERNION&, Body, ang)
VSK_RECORD_SETTER(JointType, int32_t, Joint, type)
VSK_RECORD_SETTER(JointBody1, int32_t, Joint, body1)
VSK_RECORD_SETTER(JointBody2, int32_t, Joint, body2)
VSK_RECORD_SETTER(JointPivot1, const VECTOR3&, Joint, pivot1)
VSK_RECORD_SETTER(JointPivot2, const VECTOR3&, Joint, pivot2)
VSK_RECORD_SETTER(JointOrient1, const QUATERNION&, Joint, orient1)
VSK_RECORD_SETTER(JointOrient2, const QUATERNION&, Joint, orient2)
VSK_RECORD_SETTER(JointLimits, const VECTOR4&, Joint, limits)
#undef VSK_RECORD_SETTER

// The bone a body follows, by name.
void RAGDOLLMASTER::SetBodyBone(int32_t i, const LITESTRING& name)
{
    if (RAGDOLLBODY* b = Body(i))
        b->bone.Assign(name.Data());
}

// Sets or clears one flag bit of a body.
void RAGDOLLMASTER::SetBodyFlagBit(int32_t i, uint32_t bit, bool on)
{
    if (RAGDOLLBODY* b = Body(i))
        b->flags = on ? b->flags | bit : b->flags & ~bit;
}

// A copy onto itself would empty the lists it reads from: it changes nothing instead.
bool RAGDOLLMASTER::CopyFrom(CMDBASE* other)
{
    auto* source = dynamic_cast<RAGDOLLMASTER*>(other);
    if (!source)
        return false;
    if (source == this)
        return true;
    // Single keys first, then the body rows and the joint rows over the source's counts.
    CopySingleRows(this, source, s_attributes);
    m_bodies.Clear();
    CopyElementRows(this, source, s_attributes + kFirstBodyRow, s_attributes + kFirstJointRow, source->BodyCount());
    m_joints.Clear();
    CopyElementRows(this, source, s_attributes + kFirstJointRow, s_attributes + kRowCount, source->JointCount());
    return true;
}

} // namespace vossik
