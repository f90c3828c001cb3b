// The physics-driven motion controller ("MCRAGDOLL"): one rigid body per template body on its bone,
// joints between them, bones without a body following a neighbour, and a grab by which a fighter
// drags the ragdoll.
#include "animation/McRagdoll.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>

#include "Resources/system/Resources.h"
#include "animation/BonedModelBones.h"
#include "animation/RagdollFighter.h"
#include "animation/RagdollMaster.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicBulletManager.h"
#include "collision/physics/PhysicLinkBullet.h"
#include "collision/physics/PhysicMaster.h"
#include "core/base/ErrorLog.h"

namespace vossik {

// The fighter class's type index, set by the game; -1 until then (no fighter integration).
int32_t MCRAGDOLL::s_fighterTypeIndex = -1;

namespace {

// The rigid transform of a rotation at a point (row vectors, translation in row 3).
MATRIX4 RotationAt(const QUATERNION& q, const VECTOR3& p)
{
    MATRIX4 m;
    q.GetMatrix(m);
    m.At(3, 0) = p.x, m.At(3, 1) = p.y, m.At(3, 2) = p.z;
    return m;
}

// The product a times b, as a value.
MATRIX4 Product(const MATRIX4& a, const MATRIX4& b)
{
    MATRIX4 out;
    MATRIX4::Multiply(a, b, out);
    return out;
}

// The translation row of a transform.
VECTOR3 Translation(const MATRIX4& m) { return VECTOR3(m.At(3, 0), m.At(3, 1), m.At(3, 2)); }

// The engine's physics is Bullet underneath; sleeping and grab settings go to the body directly.
btRigidBody* BodyOf(PHYSICLINK* link)
{
    auto* bullet = dynamic_cast<PHYSICLINKBULLET*>(link);
    return bullet ? bullet->body : nullptr;
}

} // namespace

MOTIONCONTROLLER* MCRAGDOLL::Create(RESOURCE* model)
{
    auto* bones = dynamic_cast<BONEDMODELBONES*>(model);
    return bones ? new MCRAGDOLL(bones) : nullptr;
}

namespace {
// Every live ragdoll, so all can drop their physics pointers when the physics world goes.
std::vector<MCRAGDOLL*>& LiveRagdolls()
{
    static std::vector<MCRAGDOLL*> s_live;
    return s_live;
}
} // namespace

// Each ragdoll joins the live list at once and leaves it in its destructor.
MCRAGDOLL::MCRAGDOLL(BONEDMODELBONES* owner) : MOTIONCONTROLLER(owner) { LiveRagdolls().push_back(this); }

void MCRAGDOLL::ForgetPhysicsOfAll()
{
    for (MCRAGDOLL* ragdoll : LiveRagdolls())
        ragdoll->ForgetPhysics();
}

// The physics world is gone: its bodies and constraints were freed with it, so only the pointers
// are dropped, nothing is deleted.
void MCRAGDOLL::ForgetPhysics()
{
    for (BODY& body : m_bodies)
        body.link = nullptr;
    m_linkOfBody.assign(m_linkOfBody.size(), nullptr);
    m_constraints.clear();
    m_grabConstraint = nullptr;
    m_grabLink = nullptr;
    m_grabActive = false;
    m_grabber = SAFEID();
}

// Deletes the joints, the grab and the bodies; a grab in progress is ended on both fighters first.
MCRAGDOLL::~MCRAGDOLL()
{
    // Joints first (the grab constraint is handled with the grab), then the grab, then the bodies.
    auto& live = LiveRagdolls();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (physics)
        for (PHYSICCONSTRAINT* c : m_constraints)
            if (c != m_grabConstraint)
                physics->DeleteConstraint(c);
    if (m_grabActive)
        ReleaseGrabOnDestroy();
    ReleaseGrab();
    if (physics) {
        if (m_grabConstraint)
            physics->DeleteConstraint(m_grabConstraint);
        for (BODY& body : m_bodies)
            physics->DeleteLink(body.link);
    }
}

bool MCRAGDOLL::Init(int count, const char* const* args)
{
    if (count != 1) {
        ERRORLOG::LogError("%s> Invalid count of arguments:%d", "MCRAGDOLL::Init", count);
        return false;
    }
    // The physics manager, the ragdoll template and its physics template, in that order.
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!physics || !physics->PhysicsEnabled()) {
        ERRORLOG::LogError("%s> Physics are not enabled!", "MCRAGDOLL::Init");
        return false;
    }
    const char* name = args && args[0] ? args[0] : "";
    RESOURCES* registry = RESOURCES::Instance();
    RESOURCEMANAGER* ragdolls = registry ? registry->FindManager("RAGDOLL") : nullptr;
    m_master = ragdolls ? dynamic_cast<RAGDOLLMASTER*>(ragdolls->FindMaster(name)) : nullptr;
    if (!m_master) {
        ERRORLOG::LogError("%s> Ragdoll master not found:%s", "MCRAGDOLL::Init", name);
        return false;
    }
    m_physic = dynamic_cast<PHYSICMASTER*>(physics->FindMaster(m_master->GetPhysic().CStr()));
    if (!m_physic) {
        ERRORLOG::LogError("%s> Physic master not found:%s", "MCRAGDOLL::Init", m_master->GetPhysic().CStr());
        return false;
    }
    physics->AddReleasePhysicsHook(&MCRAGDOLL::ForgetPhysicsOfAll);
    SetBoneCount(owner->GetNumBones());
    CreateRagdoll();
    Step(0.0f);
    return true;
}

// Lets a resting body fall asleep after kDeactivationTime below the sleep speeds.
void MCRAGDOLL::SetSleeping(PHYSICLINK* link)
{
    if (btRigidBody* body = BodyOf(link)) {
        body->setDeactivationTime(kDeactivationTime);
        body->setSleepingThresholds(kLinearSleep, kAngularSleep);
    }
}

// Builds the ragdoll at the current pose: one body per template body that names a bone of the
// model (placed at the bone with the template's offset), the joints between them, and for every
// bone without a body a follower that rides on the nearest bone with one.
void MCRAGDOLL::CreateRagdoll()
{
    // The model scale as a matrix, the rest pose of every bone, and empty body and follower tables.
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    const int n = boneCount;
    const VECTOR3 scale = owner->GetModelScale();
    m_modelScale.SetIdentity();
    m_modelScale.At(0, 0) = scale.x, m_modelScale.At(1, 1) = scale.y, m_modelScale.At(2, 2) = scale.z;
    m_rest.resize(size_t(n));
    m_world.resize(size_t(n));
    m_bodyOfBone.assign(size_t(n), -1);
    m_pending.assign(size_t(n), 0);
    m_linkOfBody.assign(RAGDOLLMASTER::kMaxBodies, nullptr);
    for (int i = 0; i < n; ++i)
        m_rest[size_t(i)] = RotationAt(owner->GetBoneAbsRotation(i), owner->GetBoneAbsTranslation(i));
    PHYSICACTOR* actor = owner->GetOwnerPhysicActor();
    if (actor)
        m_centre = actor->GetPhysicPosition();

    // One body per template body that names a bone of the model.
    for (int b = 0; b < RAGDOLLMASTER::kMaxBodies; ++b) {
        const RAGDOLLBODY& t = m_master->GetBody(b);
        const int j = t.type == RAGDOLLBODY::kNone ? -1 : owner->FindBoneIndex(t.bone.CStr());
        if (j < 0 || j >= n)
            continue;
        PHYSICLINK* link = physics->GetNewLink(m_master->GetPhysic().CStr());
        if (!link)
            continue;
        m_bodyOfBone[size_t(j)] = int32_t(m_bodies.size());
        PHYSICPART part;
        part.size = t.size;
        // The template's body kind as a physics shape.
        part.kind = t.type == RAGDOLLBODY::kBox       ? kShapeBox
                    : t.type == RAGDOLLBODY::kSphere  ? kShapeSphere
                    : t.type == RAGDOLLBODY::kCapsule ? kShapeCapsule
                                                      : kShapeUnset;
        // The start transform: the template's angle after the bone's, at the bone plus the turned offset.
        const QUATERNION boneRotation = owner->GetBoneAbsRotation(j);
        MATRIX4 boneMatrix;
        boneRotation.GetMatrix(boneMatrix);
        VECTOR3 offset;
        MATRIX4::TransformPoint(offset, t.pos, boneMatrix);
        const MATRIX4 start = RotationAt(QUATERNION::Multiply(t.ang, boneRotation),
                                         VECTOR3::Add(owner->GetBoneAbsTranslation(j), offset));
        physics->SetUpLink(link, 1, &part, start, nullptr);
        if (link->HasBody())
            SetSleeping(link);
        // The offset from the body back to its bone, used each step to place the bone from the body.
        MATRIX4 inverse = RotationAt(t.ang, t.pos);
        inverse.Invert();
        m_bodies.push_back({b, j, link, inverse});
        m_linkOfBody[size_t(b)] = link;
    }
    CreateJoints();

    // Every bone without a body looks for an anchor; a bone that finds none stays where it is.
    for (int i = 0; i < n; ++i)
        m_pending[size_t(i)] = m_bodyOfBone[size_t(i)] < 0 ? 1 : 0;
    for (int i = 0; i < n; ++i)
        if (m_pending[size_t(i)] && AnchorFreeBone(i, -1, 0) < 0)
            m_pending[size_t(i)] = 0;

    // A fighter owner hands its physics to the ragdoll.
    if (RAGDOLLFIGHTER* fighter = OwnerFighter()) {
        fighter->ReleasePhysics();
        fighter->SetRagdoll(this);
    }
    m_grabActive = false;
}

// Joints: ball (0), hinge (1) with its limits, softness, bias and relaxation, and cone-twist (2)
// with three limits. Pivots and orientations are in each body's frame.
void MCRAGDOLL::CreateJoints()
{
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    for (int k = 0; k < RAGDOLLMASTER::kMaxJoints; ++k) {
        const RAGDOLLJOINT& joint = m_master->GetJoint(k);
        if (joint.type == RAGDOLLJOINT::kNone)
            continue;
        // Indices outside the template's bodies name nothing.
        if (joint.body1 < 0 || joint.body2 < 0 || joint.body1 >= RAGDOLLMASTER::kMaxBodies ||
            joint.body2 >= RAGDOLLMASTER::kMaxBodies) {
            ERRORLOG::LogError("%s> %d invalid body parts (%d %d)", "MCRAGDOLL::CreateRagdoll", k, joint.body1,
                               joint.body2);
            continue;
        }
        PHYSICLINK* a = m_linkOfBody[size_t(joint.body1)];
        PHYSICLINK* b = m_linkOfBody[size_t(joint.body2)];
        if (!a || !b) {
            ERRORLOG::LogError("%s> %d Null links", "MCRAGDOLL::CreateRagdoll", k);
            continue;
        }
        // Each joint's frame in its body: orientation at the pivot.
        const MATRIX4 frame1 = RotationAt(joint.orient1, joint.pivot1);
        const MATRIX4 frame2 = RotationAt(joint.orient2, joint.pivot2);
        PHYSICCONSTRAINT* record = nullptr;
        switch (joint.type) {
        case RAGDOLLJOINT::kBall: record = physics->CreateConstraint(0, a, b, frame1, frame2, nullptr, 0); break;
        case RAGDOLLJOINT::kHinge: {
            // Hinge: the two limits, then softness, bias and relaxation.
            const float p[] = {joint.limits.x, joint.limits.y, 0.9f, 0.3f, 1.0f};
            record = physics->CreateConstraint(1, a, b, frame1, frame2, p, 5);
            break;
        }
        case RAGDOLLJOINT::kCone: {
            const float p[] = {joint.limits.x, joint.limits.y, joint.limits.z};
            record = physics->CreateConstraint(2, a, b, frame1, frame2, p, 3);
            break;
        }
        default: break;
        }
        if (record)
            m_constraints.push_back(record);
    }
}

// Finds a bone for a bone without a body to follow: its parent if anchored, else a child; the
// walk spreads through free bones until it reaches one with a body. -1 when none can be found.
int MCRAGDOLL::AnchorFreeBone(int a, int excluded, int depth)
{
    const int n = boneCount;
    // A corrupt hierarchy could loop: no chain is longer than the bone count.
    if (depth > n)
        return -1;
    // A candidate is anchored if it has a body or can itself find an anchor (not back through a).
    auto anchored = [&](int candidate) {
        return m_bodyOfBone[size_t(candidate)] >= 0 || AnchorFreeBone(candidate, a, depth + 1) >= 0;
    };
    int anchor = -1;
    const int parent = owner->GetBoneParentIndex(a);
    if (parent >= 0 && parent < n && parent != excluded && parent != a && anchored(parent))
        anchor = parent;
    for (int c = 0; anchor < 0 && c < n; ++c)
        if (c != a && c != excluded && owner->GetBoneParentIndex(c) == a && anchored(c))
            anchor = c;
    // The first anchor found makes the bone a follower, once.
    if (anchor >= 0 && m_pending[size_t(a)]) {
        m_pending[size_t(a)] = 0;
        AddFollowerBone(a, anchor);
    }
    return anchor;
}

// The follower keeps its rest offset from the anchor.
void MCRAGDOLL::AddFollowerBone(int bone, int anchor)
{
    MATRIX4 inverse = m_rest[size_t(anchor)];
    inverse.Invert();
    m_followers.push_back({bone, anchor, Product(m_rest[size_t(bone)], inverse)});
}

void MCRAGDOLL::Step(float)
{
    const int n = boneCount;
    // Bones with a body: the body's transform (or the rest pose without one), in bone space and scale.
    for (const BODY& body : m_bodies) {
        if (body.bone < 0 || body.bone >= n)
            continue;
        MATRIX4 linkWorld;
        MATRIX4& world = m_world[size_t(body.bone)];
        world = body.link && body.link->GetWorldTransform(linkWorld) ? Product(body.offset, linkWorld)
                                                                      : m_rest[size_t(body.bone)];
        MATRIX4 boneSpace;
        owner->GetBoneSpaceMatrix(body.bone, boneSpace);
        boneMatrices[size_t(body.bone)] = Product(Product(boneSpace, m_modelScale), world);
    }
    m_firstStep = false;
    // Followers after, since their anchors are placed by now.
    for (const FOLLOWER& f : m_followers) {
        m_world[size_t(f.bone)] = Product(f.offset, m_world[size_t(f.anchor)]);
        MATRIX4 boneSpace;
        owner->GetBoneSpaceMatrix(f.bone, boneSpace);
        boneMatrices[size_t(f.bone)] = Product(Product(boneSpace, m_modelScale), m_world[size_t(f.bone)]);
    }
    UpdateGrab();
    UpdateCentrePosition();
    if (PHYSICACTOR* actor = owner->GetOwnerPhysicActor())
        actor->SetPos(m_centre);
}

// The centre body (marked in the template) places the actor.
void MCRAGDOLL::UpdateCentrePosition()
{
    for (const BODY& body : m_bodies) {
        if (!m_master->GetBody(body.templateBody).IsCenterBone())
            continue;
        MATRIX4 world;
        if (body.link && body.link->GetWorldTransform(world))
            m_centre = Translation(world);
        return;
    }
}

// The owner actor as a fighter, when the game has set the fighter type and the actor is one.
RAGDOLLFIGHTER* MCRAGDOLL::OwnerFighter() const
{
    PHYSICACTOR* actor = owner->GetOwnerPhysicActor();
    if (!actor || s_fighterTypeIndex < 0 || actor->GetActorTypeIndex() != s_fighterTypeIndex)
        return nullptr;
    return dynamic_cast<RAGDOLLFIGHTER*>(actor);
}

// A fighter grabs the grabbable body nearest to its grab bone on the ground plane, within
// kGrabRangeSquared, through a point-to-point constraint; the body is kept awake meanwhile.
bool MCRAGDOLL::CheckForGrab(RAGDOLLFIGHTER* fighter)
{
    if (m_grabActive)
        return true;
    PHYSICMANAGER* physics = PHYSICMANAGER::Instance();
    if (!fighter || !physics || !m_master)
        return false;
    VECTOR3 grabPoint;
    BONEDMODELBONES* model = fighter->GetFighterModel();
    if (!model || !model->FindTagPosition(fighter->GetRagdollGrabBone(), grabPoint))
        grabPoint = VECTOR3();
    // The nearest grabbable body, measured across the ground plane (x and z only).
    const BODY* best = nullptr;
    float bestDistance = kGrabRangeSquared;
    for (const BODY& body : m_bodies) {
        MATRIX4 world;
        if (!m_master->GetBody(body.templateBody).CanBeGrabbed() || !body.link || !body.link->GetWorldTransform(world))
            continue;
        const float dx = world.At(3, 0) - grabPoint.x;
        const float dz = world.At(3, 2) - grabPoint.z;
        const float d = dx * dx + dz * dz;
        if (d < bestDistance) {
            bestDistance = d;
            best = &body;
        }
    }
    if (!best)
        return false;
    // A point-to-point constraint from the body to the world, with the grab's tau.
    const float tau = kGrabTau;
    PHYSICCONSTRAINT* record = physics->CreateConstraint(0, best->link, nullptr, MATRIX4(), MATRIX4(), &tau, 1);
    if (!record)
        return false;
    m_grabLink = best->link;
    m_grabActive = true;
    auto* actor = dynamic_cast<PHYSICACTOR*>(fighter);
    m_grabber = actor ? actor->GetPhysicId() : SAFEID();
    if (btRigidBody* body = BodyOf(m_grabLink))
        body->setActivationState(DISABLE_DEACTIVATION);
    m_constraints.push_back(record);
    m_grabConstraint = record;
    return true;
}

// The grab's pivot follows the grabber's hand each step.
void MCRAGDOLL::UpdateGrab()
{
    if (!m_grabActive || !m_grabConstraint)
        return;
    auto* fighter = dynamic_cast<RAGDOLLFIGHTER*>(PHYSICMANAGER::ResolveActor(m_grabber));
    BONEDMODELBONES* model = fighter ? fighter->GetFighterModel() : nullptr;
    VECTOR3 tag;
    if (!model || !model->FindTagPosition(fighter->GetRagdollGrabBone(), tag))
        return;
    auto* record = dynamic_cast<PHYSICCONSTRAINTBULLET*>(m_grabConstraint);
    if (auto* pin = record ? dynamic_cast<btPoint2PointConstraint*>(record->constraint) : nullptr)
        pin->setPivotB(btVector3(tag.x, tag.y, tag.z));
}

// Ends a grab: the constraint goes, the body may sleep again.
void MCRAGDOLL::ReleaseGrab()
{
    m_grabActive = false;
    m_grabber = SAFEID();
    if (m_grabConstraint) {
        if (PHYSICMANAGER* physics = PHYSICMANAGER::Instance())
            physics->DestroyConstraint(m_grabConstraint);
        m_grabConstraint->linkA = m_grabConstraint->linkB = nullptr;
    }
    if (m_grabLink)
        SetSleeping(m_grabLink);
    m_grabLink = nullptr;
}

// On destruction during a grab, the owner forgets the ragdoll and the grabber ends its grab.
void MCRAGDOLL::ReleaseGrabOnDestroy()
{
    if (RAGDOLLFIGHTER* own = OwnerFighter())
        own->SetRagdoll(nullptr);
    if (auto* grabber = dynamic_cast<RAGDOLLFIGHTER*>(PHYSICMANAGER::ResolveActor(m_grabber)))
        grabber->SetFighterActionState(RAGDOLLFIGHTER::kEndingGrab, 0);
}

} // namespace vossik
