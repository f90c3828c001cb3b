#pragma once
#include <cstdint>
#include <vector>

#include "Resources/system/ResourceManager.h"
#include "collision/physics/PhysicLink.h"
#include "core/interfaces/IPhysics.h"
#include "math/Matrix4.h"
#include "math/Vector.h"

namespace vossik {

class CPRIMITIVE3;
class PHYSICACTOR;
class PHYSICMASTER;
class PHYSICFIELDOBJECT;
class PHYSICFIELDSOURCE;

// The engine's only door to rigid-body physics ("PHYSIC", "PHYS"): templates, links from actors
// to bodies, deferred link deletion, joints, force fields and the world settings. The rigid-body
// layer derives from it; this class answers every world operation with a neutral default.
class PHYSICMANAGER : public RESOURCEMANAGER, public IPHYSICS {
public:
    // A queued link is deleted by the step that takes its age above this.
    static constexpr int32_t kDeletionSteps = 3;

    PHYSICMANAGER();
    ~PHYSICMANAGER() override;

    static PHYSICMANAGER* Instance() { return s_instance; }

    RESOURCEMASTER* CreateMaster(const char* name) override;
    const char* GetTypeCode() const override { return "PHYS"; }
    void Update() override {}
    int32_t GetTypeId() const override;
    void Init() override;

    virtual void CreateWorld() {}
    virtual void DestroyWorld() {}
    virtual void InsidePhysicUpdate() {}
    virtual bool SetUpLink(PHYSICLINK* link, PHYSICMASTER* master, int partCount, const PHYSICPART* parts,
                           const MATRIX4& start, PHYSICACTOR* actor)
    {
        return false;
    }
    virtual void DestroyLinkObjects(PHYSICLINK* link) {}
    virtual void DestroyConstraint(PHYSICCONSTRAINT* constraint) {}
    virtual void ApplyGravity() {}
    virtual void ApplyLinearAirDamping() {}
    virtual void ApplyJitterVelocityDampingFactor() {}
    virtual void ApplyWorldERP() {}
    virtual void ApplyWorldCFM() {}
    virtual void ApplyWorldCSL() {}
    virtual void ApplyWorldMaxVel() {}
    virtual bool OnCreateConstraint(PHYSICCONSTRAINT* constraint, int32_t type, PHYSICLINK* a, PHYSICLINK* b,
                                    const MATRIX4& frameA, const MATRIX4& frameB, const float* params, int count)
    {
        return false;
    }

    PHYSICLINK* GetNewLink(const char* masterName);
    PHYSICLINK* GetNewLink(const SAFEID& masterId);
    PHYSICLINK* CreateLinkFromMaster(PHYSICMASTER* master);
    // Builds the body for a link from its parts. Refuses (reported) an empty part list, a world
    // not running, a link without a template, and any non-finite or negative mass, size or
    // transform, before the back end sees them.
    bool SetUpLink(PHYSICLINK* link, int partCount, const PHYSICPART* parts, const MATRIX4& start,
                   PHYSICACTOR* actor);
    // One part per collider or collision mesh in the actor's resource slots.
    bool SetUpLinkForActor(PHYSICACTOR* actor, PHYSICLINK* link);
    // Drops the link's joints and body; the link itself goes a few steps later. A link this
    // manager does not list (already deleted, or foreign) is ignored.
    void DeleteLink(PHYSICLINK* link);
    PHYSICCONSTRAINT* CreateConstraint(int32_t type, PHYSICLINK* a, PHYSICLINK* b, const MATRIX4& frameA,
                                       const MATRIX4& frameB, const float* params, int count);
    // Frees a joint made by CreateConstraint: out of the world and off the list; an unknown one
    // is ignored.
    void DeleteConstraint(PHYSICCONSTRAINT* constraint);
    // "ball" 0, "hinge" 1, "cone" 2 (any case); anything else 3.
    static int32_t GetConstraintType(const char* name);

    void PrePhysicUpdate() override;
    void PhysicStep() override;
    int LinkCount() const override { return int(m_links.size()); }
    void DestroyPhysics();

    void RemovePhysicField(PHYSICFIELDSOURCE* field);
    void RemoveFieldObject(PHYSICFIELDOBJECT* object);
    PHYSICMASTER* MasterOfLink(const PHYSICLINK* link) const;

    // World settings, as the scene's physics-world actor writes them; each setter pushes the
    // value into the world.
    void SetGravity(const VECTOR3& g)
    {
        m_gravity = g;
        ApplyGravity();
    }
    // The broadphase is sized from these: a change restarts the world at the next step.
    void SetSpaceExtents(const VECTOR3& e)
    {
        m_spaceExtents = e;
        m_restartRequested = true;
    }
    void SetSpaceCenter(const VECTOR3& c)
    {
        m_spaceCenter = c;
        m_restartRequested = true;
    }
    void SetLinearAirDamping(float v) { m_linearAirDamping = v; ApplyLinearAirDamping(); }
    void SetJitterVelocityDampingFactor(float v) { m_jitterVelocityDampingFactor = v; ApplyJitterVelocityDampingFactor(); }
    void SetWorldERP(float v) { m_worldERP = v; ApplyWorldERP(); }
    void SetWorldCFM(float v) { m_worldCFM = v; ApplyWorldCFM(); }
    void SetWorldCSL(float v) { m_worldCSL = v; ApplyWorldCSL(); }
    void SetWorldMaxVel(float v) { m_worldMaxVel = v; ApplyWorldMaxVel(); }
    const VECTOR3& Gravity() const { return m_gravity; }
    const VECTOR3& SpaceExtents() const { return m_spaceExtents; }
    const VECTOR3& SpaceCenter() const { return m_spaceCenter; }
    float LinearAirDamping() const { return m_linearAirDamping; }
    float JitterVelocityDampingFactor() const { return m_jitterVelocityDampingFactor; }
    float WorldERP() const { return m_worldERP; }
    float WorldCFM() const { return m_worldCFM; }
    float WorldCSL() const { return m_worldCSL; }
    float WorldMaxVel() const { return m_worldMaxVel; }

    // The first physics world of a scene: builds the world once and runs the world-created
    // hooks; nothing when a world is already on.
    void StartWorld();
    bool PhysicsEnabled() const { return m_physicsEnabled; }
    void SetPhysicsEnabled(bool on) { m_physicsEnabled = on; }
    bool RestartRequested() const { return m_restartRequested; }
    void ClearRestartRequest() { m_restartRequested = false; }
    // The kernel's game step, taken by PrePhysicUpdate; the world steps by it.
    float StepTime() const { return m_stepTime; }
    void SetStepTime(float seconds) { m_stepTime = seconds; }

    // Run by DestroyPhysics before the links go (static meshes, skinned models, the scene's
    // actors release their links); a hook already there is not added again.
    void AddReleasePhysicsHook(void (*hook)());
    // Run after a world is built or rebuilt (the scene's actors rebuild their links).
    void AddWorldCreatedHook(void (*hook)()) { m_worldCreatedHooks.push_back(hook); }

    const std::vector<PHYSICLINK*>& Links() const { return m_links; }
    // Links waiting out kDeletionSteps steps before they are freed.
    const std::vector<PHYSICLINK*>& DeletionQueue() const { return m_deletionQueue; }
    const std::vector<PHYSICCONSTRAINT*>& Constraints() const { return m_constraints; }
    // Whether the lists agree: every link live or queued for deletion, never both nor twice, a
    // queued link no older than kDeletionSteps, and every joint's links live (a joint never
    // outlives its bodies; one released from the world has both cleared). O(n log n); asserted
    // after each step, teardown and joint change. A fault is reported; *why names it.
    bool Validate(const char** why = nullptr) const;
    // Force fields and the objects they push; each leaves the list through RemovePhysicField
    // or RemoveFieldObject.
    void AddPhysicField(PHYSICFIELDSOURCE* field) { m_fields.push_back(field); }
    const std::vector<PHYSICFIELDSOURCE*>& Fields() const { return m_fields; }
    void AddFieldObject(PHYSICFIELDOBJECT* object) { m_fieldObjects.push_back(object); }
    const std::vector<PHYSICFIELDOBJECT*>& FieldObjects() const { return m_fieldObjects; }

    // The actor behind a handle; the scene installs it. Null: no actor resolves.
    static PHYSICACTOR* (*s_resolveActor)(const SAFEID& id);
    static PHYSICACTOR* ResolveActor(const SAFEID& id);
    // Factories the rigid-body layer replaces.
    static PHYSICLINK* (*s_createLink)();
    static PHYSICCONSTRAINT* (*s_createConstraint)();
private:
    friend struct PHYSICMANAGERTESTLINKS; // breaks the lists by hand to show Validate sees it
    static PHYSICMANAGER* s_instance;
    PHYSICMANAGER* m_previous = nullptr;
    std::vector<void (*)()> m_releasePhysicsHooks;
    std::vector<void (*)()> m_worldCreatedHooks;
    std::vector<PHYSICLINK*> m_links;
    std::vector<PHYSICLINK*> m_deletionQueue;
    VECTOR3 m_gravity;
    VECTOR3 m_spaceExtents;
    VECTOR3 m_spaceCenter;
    float m_linearAirDamping = 0;
    float m_jitterVelocityDampingFactor = 0;
    float m_worldERP = 0;
    float m_worldCFM = 0;
    float m_worldCSL = 0;
    float m_worldMaxVel = 0;
    bool m_physicsEnabled = false;
    bool m_restartRequested = false;
    float m_stepTime = 0;
    std::vector<PHYSICCONSTRAINT*> m_constraints;
    std::vector<PHYSICFIELDSOURCE*> m_fields;
    std::vector<PHYSICFIELDOBJECT*> m_fieldObjects;
};

// The physics template's attribute table, and this class as the "PHYSIC" kind's factory
// (InstallPhysicsLayer then puts the rigid-body layer's in its place).
void InstallPhysicKind();

// The body part a collider gives (sphere, oriented box, capsule); false for other shapes.
bool PhysicPartFromCollider(const CPRIMITIVE3& primitive, PHYSICPART& part);

} // namespace vossik
