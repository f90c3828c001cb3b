#pragma once
#include "Scene/Actor.h"
#include "core/AttInfo.h"

namespace vossik {

// The scene's physics settings: writes the physics manager's nine world settings and, as the
// first such actor to activate, creates the world. One per scene.
class PHYSICWORLD : public ACTOR {
public:
    VSK_RUNNER_TYPE(runner::PHYSICWORLD)
    VSK_ACTOR_TYPE(ACTOR)
    ~PHYSICWORLD() override;

    void SetActive(bool on) override;

    void SetGravity(const VECTOR3& g);
    void SetSpaceExtents(const VECTOR3& e);
    void SetSpaceCenter(const VECTOR3& c);
    void SetLinearAirDamping(float v);
    void SetJitterVelocityDampingFactor(float v);
    void SetWorldERP(float v);
    void SetWorldCFM(float v);
    void SetWorldCSL(float v);
    void SetWorldMaxVel(float v);
    const VECTOR3& GetGravity() const;
    const VECTOR3& GetSpaceExtents() const;
    const VECTOR3& GetSpaceCenter() const;
    float GetLinearAirDamping() const;
    float GetJitterVelocityDampingFactor() const;
    float GetWorldERP() const;
    float GetWorldCFM() const;
    float GetWorldCSL() const;
    float GetWorldMaxVel() const;

    static ATTINFO s_attributes[];
    // The registered physics-world actor; null when none.
    static PHYSICWORLD* s_registered;
};

// Gives the two physics actor classes their attribute tables.
void InstallPhysicsActors();

} // namespace vossik
