#pragma once
#include <cstdint>
#include <vector>

#include "Resources/ResourceManager.h"
#include "collision/physics/PhysicLink.h"
#include "core/IPhysics.h"
#include "math/Matrix4.h"
#include "math/Vector.h"

namespace vossik {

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
    // Checks the parts and the world, then builds the body.
    bool SetUpLink(PHYSICLINK* link, int partCount, const PHYSICPART* parts, const MATRIX4& start,
                   PHYSICACTOR* actor);
    // One part per collider or collision mesh in the actor's resource slots.
    bool SetUpLinkForActor(PHYSICACTOR* actor, PHYSICLINK* link);
    // Drops the link's joints and body; the link itself goes a few steps later.
    void DeleteLink(PHYSICLINK* link);
    PHYSICCONSTRAINT* CreateConstraint(int32_t type, PHYSICLINK* a, PHYSICLINK* b, const MATRIX4& frameA,
                                       const MATRIX4& frameB, const float* params, int count);
    // Frees a joint made by CreateConstraint: out of the world and off the list.
    void DeleteConstraint(PHYSICCONSTRAINT* constraint);
    // "ball" 0, "hinge" 1, "cone" 2 (any case); anything else 3.
    static int32_t GetConstraintType(const char* name);

    void PrePhysicUpdate() override;
    void PhysicStep() override;
    int LinkCount() const override { return int(links.size()); }
    void DestroyPhysics();

    void RemovePhysicField(PHYSICFIELDSOURCE* field);
    void RemoveFieldObject(PHYSICFIELDOBJECT* object);
    PHYSICMASTER* MasterOfLink(const PHYSICLINK* link) const;

    // World settings, as the scene's physics-world actor writes them.
    void SetGravity(const VECTOR3& g)
    {
        gravity = g;
        ApplyGravity();
    }
    void SetSpaceExtents(const VECTOR3& e)
    {
        spaceExtents = e;
        restartRequested = true;
    }
    void SetSpaceCenter(const VECTOR3& c)
    {
        spaceCenter = c;
        restartRequested = true;
    }

    // The actor behind a handle; the scene installs it. Null: no actor resolves.
    static PHYSICACTOR* (*s_resolveActor)(const SAFEID& id);
    static PHYSICACTOR* ResolveActor(const SAFEID& id);
    // Factories the rigid-body layer replaces.
    static PHYSICLINK* (*s_createLink)();
    static PHYSICCONSTRAINT* (*s_createConstraint)();
    // Run by DestroyPhysics before the links go (static meshes, skinned models, the scene's
    // actors release their links), and after a restart built a new world (the scene's actors
    // rebuild theirs).
    std::vector<void (*)()> releasePhysicsHooks;
    std::vector<void (*)()> worldCreatedHooks;

    std::vector<PHYSICLINK*> links;
    std::vector<PHYSICLINK*> deletionQueue;
    VECTOR3 gravity;
    VECTOR3 spaceExtents;
    VECTOR3 spaceCenter;
    float linearAirDamping = 0;
    float jitterVelocityDampingFactor = 0;
    float worldERP = 0;
    float worldCFM = 0;
    float worldCSL = 0;
    float worldMaxVel = 0;
    bool physicsEnabled = false;
    bool restartRequested = false;
    float stepTime = 0;
    std::vector<PHYSICCONSTRAINT*> constraints;
    std::vector<PHYSICFIELDSOURCE*> fields;
    std::vector<PHYSICFIELDOBJECT*> fieldObjects;

private:
    static PHYSICMANAGER* s_instance;
    PHYSICMANAGER* m_previous = nullptr;
};

// The physics kind's factory in the registry, with this class or the rigid-body layer's.
void InstallPhysicKind();

} // namespace vossik
