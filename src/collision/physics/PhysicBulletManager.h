#pragma once
#include "collision/physics/PhysicManager.h"

class btDiscreteDynamicsWorld;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btSequentialImpulseConstraintSolver;
class btBroadphaseInterface;
class btCollisionShape;
class btManifoldPoint;
class btCollisionObjectWrapper;
class btTypedConstraint;
class btPoolAllocator;

namespace vossik {

class PHYSICLINKBULLET;

// A joint record with the library constraint built for it.
struct PHYSICCONSTRAINTBULLET : PHYSICCONSTRAINT {
    btTypedConstraint* constraint = nullptr;
};

// The physics manager on the Bullet library: the dynamics world with a fixed 1/60 s sub-step
// (one at most per step), contacts handed to the actors, surface properties combined against
// triangle meshes, joints between links, and the bodies of the links.
class PHYSICBULLETMANAGER : public PHYSICMANAGER {
public:
    static constexpr int kPoolBlocks = 8191;
    static constexpr unsigned short kBroadphaseHandles = 8192;
    static constexpr float kFixedSubStep = 1.0f / 60.0f;
    static constexpr float kDegrees = 0.017453292f;

    PHYSICBULLETMANAGER();
    ~PHYSICBULLETMANAGER() override;

    RESOURCEMASTER* CreateMaster(const char* name) override;
    void Init() override;
    void CreateWorld() override;
    void DestroyWorld() override;
    void InsidePhysicUpdate() override;
    using PHYSICMANAGER::SetUpLink;
    bool SetUpLink(PHYSICLINK* link, PHYSICMASTER* master, int partCount, const PHYSICPART* parts,
                   const MATRIX4& start, PHYSICACTOR* actor) override;
    void DestroyLinkObjects(PHYSICLINK* link) override;
    void DestroyConstraint(PHYSICCONSTRAINT* constraint) override;
    void ApplyGravity() override;
    bool OnCreateConstraint(PHYSICCONSTRAINT* constraint, int32_t type, PHYSICLINK* a, PHYSICLINK* b,
                            const MATRIX4& frameA, const MATRIX4& frameB, const float* params, int count) override;
    virtual PHYSICMASTER* GetMasterByName(const char* name);

    btCollisionShape* CreateSingleShape(PHYSICLINKBULLET* link, const PHYSICPART& part, PHYSICACTOR* actor,
                                        bool& customMaterial);
    btCollisionShape* CreateCompoundShape(PHYSICLINKBULLET* link, int partCount, const PHYSICPART* parts,
                                          PHYSICACTOR* actor, bool& customMaterial);
    btCollisionShape* CreateMergedTrimesh(PHYSICLINKBULLET* link, int partCount, const PHYSICPART* parts,
                                          PHYSICACTOR* actor, bool& customMaterial);

    // The library's contact-added callback, for each new contact point on a triangle mesh. When the
    // triangle has materials, the other actor may take the contact by material name (the
    // triangle's world corners and the point are left on the manager for it); otherwise the
    // friction (clamped to ±10) and restitution are the products of the two templates' values.
    static bool CustomMaterialCombinerCallback(btManifoldPoint& point, const btCollisionObjectWrapper* object0,
                                               int part0, int index0, const btCollisionObjectWrapper* object1,
                                               int part1, int index1);

    static PHYSICLINK* CreateLink();
    static PHYSICCONSTRAINT* CreatePhysicConstraintRecord() { return new PHYSICCONSTRAINTBULLET(); }
    static RESOURCEMANAGER* Create(const struct RESOURCEKIND& kind);

    btDiscreteDynamicsWorld* World() const { return m_world; }
    btCollisionDispatcher* Dispatcher() const { return m_dispatcher; }

    int maxSubSteps = 1;
    // The triangle of the last material contact, in world space, and the contact's point on body 1.
    VECTOR3 materialTriangle[3];
    VECTOR3 materialContactPoint;

    // The library's shared pools, made with the first world and kept for the next ones.
    static btPoolAllocator* s_manifoldPool;
    static btPoolAllocator* s_algorithmPool;
    static void ReleaseSharedPools();

private:
    static PHYSICBULLETMANAGER* s_current;
    btDefaultCollisionConfiguration* m_configuration = nullptr;
    btCollisionDispatcher* m_dispatcher = nullptr;
    btBroadphaseInterface* m_broadphase = nullptr;
    btSequentialImpulseConstraintSolver* m_solver = nullptr;
    btDiscreteDynamicsWorld* m_world = nullptr;
};

// Registers the rigid-body layer: its template class, manager, link and joint factories.
void InstallPhysicsLayer();

} // namespace vossik
