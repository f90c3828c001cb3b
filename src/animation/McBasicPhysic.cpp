// Hands every bone of a model to the physics world ("MCBasicPhysic"): one body per bone, from the
// root bones' physics template or the others', each joined to its parent's body by a ball joint at
// the parent's position.
#include "animation/McBasicPhysic.h"

#include <algorithm>

#include "Resources/system/Resources.h"
#include "animation/BonedModelBones.h"
#include "collision/physics/PhysicManager.h"
#include "collision/physics/PhysicMaster.h"
#include "core/base/ErrorLog.h"

namespace vossik {

namespace {

// Every live controller, so all can drop their physics pointers when the physics world goes.
std::vector<MCBASICPHYSIC*>& LiveControllers()
{
    static std::vector<MCBASICPHYSIC*> s_live;
    return s_live;
}

} // namespace

MOTIONCONTROLLER* MCBASICPHYSIC::Create(RESOURCE* model)
{
    auto* bones = dynamic_cast<BONEDMODELBONES*>(model);
    if (!bones) {
        ERRORLOG::LogError("%s> the model has no bones to drive", "MCBasicPhysic::Create");
        return nullptr;
    }
    return new MCBASICPHYSIC(bones);
}

MCBASICPHYSIC::MCBASICPHYSIC(BONEDMODELBONES* owner_) : MOTIONCONTROLLER(owner_)
{
    LiveControllers().push_back(this);
}

// Joints go before the bodies they connect.
MCBASICPHYSIC::~MCBASICPHYSIC()
{
    auto& live = LiveControllers();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics)
        return;
    for (PHYSICCONSTRAINT* c : m_constraints)
        if (c)
            physics->DeleteConstraint(c);
    for (PHYSICLINK* link : m_links)
        if (link)
            physics->DeleteLink(link);
}

// The physics world is gone and took its bodies and joints along: only the pointers are cleared.
void MCBASICPHYSIC::ForgetPhysicsOfAll()
{
    for (MCBASICPHYSIC* controller : LiveControllers()) {
        controller->m_links.assign(controller->m_links.size(), nullptr);
        controller->m_constraints.assign(controller->m_constraints.size(), nullptr);
    }
}

bool MCBASICPHYSIC::Init(int count, const char* const* args)
{
    if (count != 2) {
        ERRORLOG::LogError("MCBasicPhysic::Init - Invalid count of arguments:%d", count);
        return false;
    }
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics || !physics->PhysicsEnabled()) {
        ERRORLOG::LogError("MCBasicPhysic::Init - Physics are not enabled");
        return false;
    }
    const char* rootName = args && args[0] ? args[0] : "";
    const char* otherName = args && args[1] ? args[1] : "";
    auto* root = dynamic_cast<PHYSICMASTER*>(physics->GetMaster(rootName));
    if (!root) {
        ERRORLOG::LogError("MCBasicPhysic::Init - physic master not found:%s", rootName);
        return false;
    }
    auto* other = dynamic_cast<PHYSICMASTER*>(physics->GetMaster(otherName));
    if (!other) {
        ERRORLOG::LogError("MCBasicPhysic::Init - physic master not found:%s", otherName);
        return false;
    }
    m_rootMaster = root->id;
    m_otherMaster = other->id;
    physics->AddReleasePhysicsHook(&MCBASICPHYSIC::ForgetPhysicsOfAll);
    return true;
}

// Takes the current pose of every bone, then makes one sphere body per bone and a ball joint from
// each bone to its parent.
void MCBASICPHYSIC::SetUp()
{
    m_setUpPending = false;
    const int n = owner ? std::max(owner->GetNumBones(), 0) : 0;
    SetBoneCount(n);
    m_positions.resize(size_t(n));
    m_rotations.resize(size_t(n));
    m_parent.assign(size_t(n), -1);
    m_links.assign(size_t(n), nullptr);
    m_constraints.assign(size_t(n), nullptr);
    for (int i = 0; i < n; ++i) {
        m_positions[size_t(i)] = owner->GetBoneAbsTranslation(i);
        m_rotations[size_t(i)] = owner->GetBoneAbsRotation(i);
        MATRIX4& m = boneMatrices[size_t(i)];
        m.FromQuaternion(m_rotations[size_t(i)]);
        m.At(3, 0) = m_positions[size_t(i)].x, m.At(3, 1) = m_positions[size_t(i)].y, m.At(3, 2) = m_positions[size_t(i)].z;
        const int parent = owner->GetBoneParentIndex(i);
        // Model data may name a bone outside the skeleton, or the bone itself: no parent then.
        if (parent >= 0 && parent < n && parent != i)
            m_parent[size_t(i)] = parent;
    }
    CreateLinks();
    CreateJoints();
}

void MCBASICPHYSIC::CreateLinks()
{
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics)
        return;
    PHYSICPART part;
    part.kind = kShapeSphere;
    part.size = VECTOR3(kBoneRadius, 0.0f, 0.0f);
    for (int i = 0; i < boneCount; ++i) {
        // The model's own parent answer picks the template, as it does for the joint below.
        PHYSICLINK* link = physics->GetNewLink(m_parent[size_t(i)] < 0 ? m_rootMaster : m_otherMaster);
        if (!link)
            continue;
        if (!physics->SetUpLink(link, 1, &part, boneMatrices[size_t(i)], nullptr)) {
            physics->DeleteLink(link);
            continue;
        }
        m_links[size_t(i)] = link;
    }
}

// The joint sits at the parent's position: in the bone's frame its offset from the bone, in the
// parent's frame the origin.
void MCBASICPHYSIC::CreateJoints()
{
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics)
        return;
    for (int i = 0; i < boneCount; ++i) {
        const int v = m_parent[size_t(i)];
        if (v < 0 || !m_links[size_t(i)] || !m_links[size_t(v)])
            continue;
        MATRIX4 inverseRotation;
        inverseRotation.FromQuaternion(m_rotations[size_t(i)]);
        inverseRotation.Transpose();
        VECTOR3 pivot;
        MATRIX4::TransformPoint(pivot, m_positions[size_t(v)] - m_positions[size_t(i)], inverseRotation);
        MATRIX4 boneFrame;
        boneFrame.At(3, 0) = pivot.x, boneFrame.At(3, 1) = pivot.y, boneFrame.At(3, 2) = pivot.z;
        m_constraints[size_t(i)] =
            physics->CreateConstraint(0, m_links[size_t(i)], m_links[size_t(v)], boneFrame, MATRIX4(), nullptr, 0);
    }
}

// Each bone follows its body; a bone whose body could not be made keeps its last matrix.
void MCBASICPHYSIC::Step(float)
{
    if (m_setUpPending)
        SetUp();
    for (int i = 0; i < boneCount; ++i) {
        MATRIX4 world;
        if (m_links[size_t(i)] && m_links[size_t(i)]->GetWorldTransform(world))
            boneMatrices[size_t(i)] = world;
    }
}

} // namespace vossik
