#pragma once
#include "Scene/Actor.h"
#include "core/objects/AttInfo.h"

namespace vossik {

// The level's physics settings: each setter writes the physics manager's copy of its setting
// (and pushes it into the world) and keeps its own. The first one created switches physics on;
// a second one is reported and never becomes current. Main thread.
class PHYSICWORLD : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::PHYSICWORLD)
    VSK_ACTOR_TYPE(ACTOR)
    // The current world shuts physics down; any other leaves it running.
    ~PHYSICWORLD() override;

    void OnCreate() override;
    bool CopyFrom(CMDBASE* source) override;

    virtual void SetGravity(const VECTOR3& g);
    // Extents and centre size the broadphase: a change requests a world rebuild.
    virtual void SetSpaceExtents(const VECTOR3& e);
    virtual void SetSpaceCenter(const VECTOR3& c);
    virtual void SetLinearAirDamping(float v);
    virtual void SetJitterVelocityDampingFactor(float v);
    virtual void SetWorldERP(float v);
    virtual void SetWorldCFM(float v);
    virtual void SetWorldCSL(float v);
    virtual void SetWorldMaxVel(float v);
    const VECTOR3& GetGravity() const { return gravity; }
    const VECTOR3& GetSpaceExtents() const { return spaceExtents; }
    const VECTOR3& GetSpaceCenter() const { return spaceCenter; }
    float GetLinearAirDamping() const { return linearAirDamping; }
    float GetJitterVelocityDampingFactor() const { return jitterVelocityDampingFactor; }
    float GetWorldERP() const { return worldERP; }
    float GetWorldCFM() const { return worldCFM; }
    float GetWorldCSL() const { return worldCSL; }
    float GetWorldMaxVel() const { return worldMaxVel; }

    VECTOR3 gravity{0.0f, -9.81f, 0.0f};
    VECTOR3 spaceExtents{1000.0f, 1000.0f, 1000.0f};
    VECTOR3 spaceCenter;
    float linearAirDamping = 0.0f;
    float jitterVelocityDampingFactor = 0.0f;
    float worldERP = 0.2f;
    float worldCFM = 0.0001f;
    float worldCSL = 0.001f;
    float worldMaxVel = 100.0f;

    static ATTINFO s_attributes[];
    // The level's current physics world; null when none.
    static PHYSICWORLD* s_current;
};

// Installs the scene's actor resolver for the physics layer and gives the two physics actor
// classes their attribute tables.
void InstallPhysicsActors();

} // namespace vossik
