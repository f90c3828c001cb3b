// The physics manager on the Bullet library: the dynamics world with a fixed 1/60 s sub-step (one
// at most per step), contacts handed to the actors, surface properties combined against triangle
// meshes, joints between links, and the bodies of the links.
#include "collision/physics/PhysicBulletManager.h"

#include <algorithm>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btBoxBoxCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCompoundCompoundCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConcaveCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexConvexAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btEmptyCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btConvexPlaneCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btSphereTriangleCollisionAlgorithm.h>
#include <LinearMath/btPoolAllocator.h>

#include "Resources/system/ResourceKinds.h"
#include "collision/physics/BulletConvert.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicBulletMaster.h"
#include "collision/physics/PhysicLinkBullet.h"
#include "core/base/CallbackList.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"

namespace vossik {

btPoolAllocator* PHYSICBULLETMANAGER::s_manifoldPool = nullptr;
btPoolAllocator* PHYSICBULLETMANAGER::s_algorithmPool = nullptr;
PHYSICBULLETMANAGER* PHYSICBULLETMANAGER::s_current = nullptr;

namespace {

// The largest pair algorithm the default configuration hands out; the pool's blocks must hold it.
constexpr size_t kAlgorithmBlock =
    std::max({sizeof(btConvexConvexAlgorithm), sizeof(btConvexConcaveCollisionAlgorithm),
              sizeof(btCompoundCollisionAlgorithm), sizeof(btCompoundCompoundCollisionAlgorithm),
              sizeof(btSphereSphereCollisionAlgorithm), sizeof(btSphereTriangleCollisionAlgorithm),
              sizeof(btBoxBoxCollisionAlgorithm), sizeof(btConvexPlaneCollisionAlgorithm),
              sizeof(btEmptyAlgorithm)});

// The link a collision object belongs to, kept in the object's user pointer.
PHYSICLINKBULLET* LinkOf(const btCollisionObject* object)
{
    return object ? static_cast<PHYSICLINKBULLET*>(static_cast<PHYSICLINK*>(object->getUserPointer())) : nullptr;
}

} // namespace

// The newest Bullet manager is the one the contact callback reports to.
PHYSICBULLETMANAGER::PHYSICBULLETMANAGER()
{
    s_current = this;
    Init();
}

PHYSICBULLETMANAGER::~PHYSICBULLETMANAGER()
{
    // The base tears physics down through virtual calls that must still reach this class.
    if (PhysicsEnabled()) {
        ERRORLOG::LogError("%s> Destroying physics on destruction of the manager", "PHYSICMANAGER::~PHYSICMANAGER");
        DestroyPhysics();
    }
    for (PHYSICCONSTRAINT* c : Constraints())
        DestroyConstraint(c);
    DestroyWorld();
    if (s_current == this)
        s_current = nullptr;
}

// The factory the "PHYSIC" kind uses once the Bullet layer is installed.
RESOURCEMANAGER* PHYSICBULLETMANAGER::Create(const RESOURCEKIND& kind)
{
    return MakeKindManager<PHYSICBULLETMANAGER>(kind);
}

PHYSICLINK* PHYSICBULLETMANAGER::CreateLink() { return new PHYSICLINKBULLET(); }

RESOURCEMASTER* PHYSICBULLETMANAGER::CreateMaster(const char* name) { return new PHYSICBULLETMASTER(name, this); }

// The physics template of that name, or null.
PHYSICMASTER* PHYSICBULLETMANAGER::GetMasterByName(const char* name)
{
    return dynamic_cast<PHYSICMASTER*>(GetMaster(name));
}

// At most one fixed sub-step per game step: a slow frame slows the simulation rather than
// stepping it several times.
void PHYSICBULLETMANAGER::Init()
{
    PHYSICMANAGER::Init();
    maxSubSteps = 1;
}

// The collision pools are shared by every world this process creates; freed at shutdown.
void PHYSICBULLETMANAGER::ReleaseSharedPools()
{
    delete s_manifoldPool;
    delete s_algorithmPool;
    s_manifoldPool = s_algorithmPool = nullptr;
}

// Builds the world: shared pools for manifolds and pair algorithms (made once), the dispatcher,
// an axis-sweep broadphase covering the space extents around the space centre, the sequential
// impulse solver and the dynamics world, with the material callback and the world limits applied.
void PHYSICBULLETMANAGER::CreateWorld()
{
    if (m_world)
        DestroyWorld();
    if (!s_manifoldPool || !s_algorithmPool) {
        ReleaseSharedPools();
        s_manifoldPool = new btPoolAllocator(int(sizeof(btPersistentManifold)), kPoolBlocks);
        s_algorithmPool = new btPoolAllocator(int(kAlgorithmBlock), kPoolBlocks);
    }
    btDefaultCollisionConstructionInfo info;
    info.m_persistentManifoldPool = s_manifoldPool;
    info.m_collisionAlgorithmPool = s_algorithmPool;
    info.m_defaultMaxPersistentManifoldPoolSize = kPoolBlocks;
    info.m_defaultMaxCollisionAlgorithmPoolSize = kPoolBlocks;
    info.m_customCollisionAlgorithmMaxElementSize = 0;
    info.m_useEpaPenetrationAlgorithm = true;
    m_configuration = new btDefaultCollisionConfiguration(info);
    m_dispatcher = new btCollisionDispatcher(m_configuration);
    const VECTOR3 half = VECTOR3::Scale(SpaceExtents(), 0.5f);
    m_broadphase = new btAxisSweep3(ToBullet(VECTOR3::Add(SpaceCenter(), VECTOR3::Scale(half, -1.0f))),
                                    ToBullet(VECTOR3::Add(SpaceCenter(), half)), kBroadphaseHandles);
    m_solver = new btSequentialImpulseConstraintSolver();
    m_world = new btDiscreteDynamicsWorld(m_dispatcher, m_broadphase, m_solver, m_configuration);
    // Otherwise the motion states report the transform one step behind.
    m_world->setLatencyMotionStateInterpolation(false);
    m_world->setGravity(ToBullet(Gravity()));
    s_current = this;
    gContactAddedCallback = &PHYSICBULLETMANAGER::CustomMaterialCombinerCallback;
    ApplyWorldCSL();
    ApplyWorldMaxVel();
}

// Deletes the world's parts in the reverse order of their creation.
void PHYSICBULLETMANAGER::DestroyWorld()
{
    delete m_world;
    delete m_solver;
    delete m_broadphase;
    delete m_dispatcher;
    delete m_configuration;
    m_world = nullptr;
    m_solver = nullptr;
    m_broadphase = nullptr;
    m_dispatcher = nullptr;
    m_configuration = nullptr;
}

// Steps:
//   1. the world steps (fixed sub-steps);
//   2. per contact manifold: both bodies' links and templates (reported when missing); pairs
//      whose templates want no contacts are passed over;
//   3. a pair without points is heard of once, from centre to centre;
//   4. otherwise each side hears of at most its template's count of the manifold's points.
void PHYSICBULLETMANAGER::InsidePhysicUpdate()
{
    if (!m_world)
        return;
    m_world->stepSimulation(StepTime(), maxSubSteps, kFixedSubStep);
    // 2. The manifolds.
    const int manifolds = m_dispatcher->getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        btPersistentManifold* manifold = m_dispatcher->getManifoldByIndexInternal(i);
        const btCollisionObject* body0 = manifold->getBody0();
        const btCollisionObject* body1 = manifold->getBody1();
        if (!body0 || !body1) {
            ERRORLOG::LogError("PHYSICMANAGER::InsidePhysicUpdate - null physic object!");
            continue;
        }
        PHYSICLINKBULLET* link0 = LinkOf(body0);
        PHYSICLINKBULLET* link1 = LinkOf(body1);
        if (!link0 || !link1) {
            ERRORLOG::LogError("PHYSICMANAGER::InsidePhysicUpdate - No link!");
            continue;
        }
        PHYSICMASTER* master0 = MasterOfLink(link0);
        PHYSICMASTER* master1 = MasterOfLink(link1);
        if (!master0 || !master1) {
            ERRORLOG::LogError("PHYSICMANAGER::InsidePhysicUpdate - null physic master");
            continue;
        }
        manifold->refreshContactPoints(body0->getWorldTransform(), body1->getWorldTransform());
        const int32_t c0 = master0->GetContactsForPair();
        const int32_t c1 = master1->GetContactsForPair();
        if (c0 == 0 && c1 == 0)
            continue;
        PHYSICACTOR* actor0 = ResolveActor(link0->ownerId);
        PHYSICACTOR* actor1 = ResolveActor(link1->ownerId);
        if (manifold->getNumContacts() == 0) {
            const VECTOR3 p0 = FromBullet(body0->getWorldTransform().getOrigin());
            const VECTOR3 p1 = FromBullet(body1->getWorldTransform().getOrigin());
            const float distance = VECTOR3::Distance(p0, p1);
            auto record = [distance](PHYSICACTOR* self, PHYSICACTOR* other, const VECTOR3& own,
                                     const VECTOR3& far, PHYSICMASTER* otherMaster) {
                PHYSICCONTACT& c = self->physicContacts.emplace_back();
                if (other)
                    c.other = other->GetPhysicId();
                c.ownPoint = own;
                c.otherPoint = far;
                c.normal = VECTOR3(own.x - far.x, own.y - far.y, own.z - far.z);
                c.normal.Normalize();
                c.otherMaster = otherMaster;
                c.distance = distance;
            };
            if (actor0 && c0 != 0)
                record(actor0, actor1, p0, p1, master1);
            if (actor1 && c1 != 0)
                record(actor1, actor0, p1, p0, master0);
            continue;
        }
        // Each side hears of at most its template's count of points; a negative count never runs out.
        auto pointRecord = [](PHYSICACTOR* self, PHYSICACTOR* other, int32_t& budget, const btVector3& own,
                              const btVector3& far, const btVector3& normal, PHYSICMASTER* otherMaster,
                              float distance) {
            if (!self || budget == 0)
                return;
            --budget;
            // Filled where it lies: a record built aside and copied in was read back in 16-byte
            // pieces straight after its smaller stores, which cannot be forwarded and wait.
            PHYSICCONTACT& c = self->physicContacts.emplace_back();
            if (other)
                c.other = other->GetPhysicId();
            c.ownPoint = FromBullet(own);
            c.otherPoint = FromBullet(far);
            c.normal = FromBullet(normal);
            c.otherMaster = otherMaster;
            c.distance = distance;
        };
        int32_t budget0 = c0, budget1 = c1;
        for (int k = 0; k < manifold->getNumContacts(); ++k) {
            const btManifoldPoint& pt = manifold->getContactPoint(k);
            pointRecord(actor0, actor1, budget0, pt.getPositionWorldOnA(), pt.getPositionWorldOnB(),
                        pt.m_normalWorldOnB, master1, pt.getDistance());
            pointRecord(actor1, actor0, budget1, pt.getPositionWorldOnB(), pt.getPositionWorldOnA(),
                        -pt.m_normalWorldOnB, master0, pt.getDistance());
        }
    }
}

bool PHYSICBULLETMANAGER::CustomMaterialCombinerCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* w0,
                                                         int part0, int index0, const btCollisionObjectWrapper* w1,
                                                         int part1, int index1)
{
    const btCollisionObject* object0 = w0 ? w0->getCollisionObject() : nullptr;
    const btCollisionObject* object1 = w1 ? w1->getCollisionObject() : nullptr;
    PHYSICBULLETMANAGER* self = s_current;
    if (!object0 || !object1 || (part0 < 0 && part1 < 0) || !self)
        return false;
    PHYSICLINKBULLET* link0 = LinkOf(object0);
    PHYSICLINKBULLET* link1 = LinkOf(object1);
    if (!link0 || !link1) {
        ERRORLOG::LogError("%s> No link!", "CustomMaterialCombinerCallback");
        return false;
    }
    PHYSICMASTER* master0 = self->MasterOfLink(link0);
    PHYSICMASTER* master1 = self->MasterOfLink(link1);
    if (!master0 || !master1) {
        ERRORLOG::LogError("%s> null physic master", "CustomMaterialCombinerCallback");
        return false;
    }
    PHYSICACTOR* actor0 = ResolveActor(link0->ownerId);
    PHYSICACTOR* actor1 = ResolveActor(link1->ownerId);
    if (!actor0 || !actor1)
        return false;
    const bool meshIs1 = part1 >= 0;
    PHYSICLINKBULLET* meshLink = meshIs1 ? link1 : link0;
    PHYSICACTOR* meshActor = meshIs1 ? actor1 : actor0;
    PHYSICACTOR* otherActor = meshIs1 ? actor0 : actor1;
    const int triangle = meshIs1 ? index1 : index0;
    if (meshLink->vertices && meshLink->materialCount > 0 && triangle >= 0 && triangle < meshLink->triangleCount) {
        for (int k = 0; k < 3; ++k) {
            const float* v = meshLink->vertices + 3 * meshLink->indices[3 * triangle + k];
            self->materialTriangle[k] = meshActor->LocalToWorld(VECTOR3(v[0], v[1], v[2]));
        }
        self->materialContactPoint = FromBullet(cp.getPositionWorldOnB());
        if (otherActor->OnMaterialContact(cp, meshActor, meshLink->TriangleMaterial(triangle)))
            return true;
    }
    cp.m_combinedFriction = std::clamp(master0->GetFriction() * master1->GetFriction(), -10.0f, 10.0f);
    cp.m_combinedRestitution = master0->GetRestitution() * master1->GetRestitution();
    return true;
}

// Sets the world gravity and lets each link add its own extra gravity.
void PHYSICBULLETMANAGER::ApplyGravity()
{
    if (!m_world)
        return;
    m_world->setGravity(ToBullet(Gravity()));
    for (PHYSICLINK* link : Links())
        if (link)
            link->UpdateGravity();
}

// Builds the Bullet joint: type 0 a ball joint (with one parameter and no second body, a ball
// joint pinned in space whose first parameter is the tau setting), type 1 a hinge with limits
// in degrees (low, high, then softness, bias and relaxation), type 2 a cone twist with three
// angles in degrees and the same optional factors.
bool PHYSICBULLETMANAGER::OnCreateConstraint(PHYSICCONSTRAINT* record, int32_t type, PHYSICLINK* a, PHYSICLINK* b,
                                             const MATRIX4& frameA, const MATRIX4& frameB, const float* p, int n)
{
    auto* rec = dynamic_cast<PHYSICCONSTRAINTBULLET*>(record);
    auto* la = dynamic_cast<PHYSICLINKBULLET*>(a);
    auto* lb = dynamic_cast<PHYSICLINKBULLET*>(b);
    const bool alone = type == 0 && n >= 1;
    if (!m_world || !rec || !la || !la->body || (!alone && (!lb || !lb->body))) {
        ERRORLOG::LogError("PHYSICBULLETMANAGER::OnCreateConstraint - no world or a link without a body");
        return false;
    }
    const btTransform ta = ToBullet(frameA);
    const btTransform tb = ToBullet(frameB);
    auto param = [p, n](int i, float fallback) { return i < n ? p[i] : fallback; };
    btTypedConstraint* built = nullptr;
    switch (type) {
    case 0:
        if (alone) {
            auto* c = new btPoint2PointConstraint(*la->body, ta.getOrigin());
            c->m_setting.m_tau = p[0];
            built = c;
        } else {
            built = new btPoint2PointConstraint(*la->body, *lb->body, ta.getOrigin(), tb.getOrigin());
        }
        break;
    case 1: {
        if (n < 2) {
            ERRORLOG::LogError("PHYSICBULLETMANAGER::OnCreateConstraint - Hinge constraint requires at least two float parameters");
            return false;
        }
        auto* c = new btHingeConstraint(*la->body, *lb->body, ta, tb, false);
        c->setLimit(p[0] * kDegrees, p[1] * kDegrees, param(2, 0.9f), param(3, 0.3f), param(4, 1.0f));
        built = c;
        break;
    }
    case 2: {
        if (n < 3) {
            ERRORLOG::LogError("PHYSICBULLETMANAGER::OnCreateConstraint - Cone twist constraint requires at least three float parameters");
            return false;
        }
        auto* c = new btConeTwistConstraint(*la->body, *lb->body, ta, tb);
        c->setLimit(p[0] * kDegrees, p[1] * kDegrees, p[2] * kDegrees, param(3, 0.8f), param(4, 0.3f),
                    param(5, 1.0f));
        built = c;
        break;
    }
    default:
        ERRORLOG::LogError("PHYSICBULLETMANAGER::OnCreateConstraint - Invalid constraint type");
        return false;
    }
    rec->constraint = built;
    m_world->addConstraint(built, true);
    return true;
}

// Removes the joint from the world and frees it.
void PHYSICBULLETMANAGER::DestroyConstraint(PHYSICCONSTRAINT* record)
{
    auto* rec = dynamic_cast<PHYSICCONSTRAINTBULLET*>(record);
    if (!rec || !rec->constraint)
        return;
    if (m_world)
        m_world->removeConstraint(rec->constraint);
    delete rec->constraint;
    rec->constraint = nullptr;
}

void InstallPhysicsLayer()
{
    InstallPhysicKind();
    ClassRegistrationCallbacks.Append(&RegisterPhysicBulletMaster);
    SetEngineKindFactory("PHYSIC", &PHYSICBULLETMANAGER::Create);
    PHYSICMANAGER::s_createLink = &PHYSICBULLETMANAGER::CreateLink;
    PHYSICMANAGER::s_createConstraint = &PHYSICBULLETMANAGER::CreatePhysicConstraintRecord;
}

} // namespace vossik
