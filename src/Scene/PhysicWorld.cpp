#include "Scene/PhysicWorld.h"

#include "Scene/PhysicField.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicManager.h"
#include "core/IScene.h"
#include "core/Kernel.h"
#include "core/EngineRunners.h"
#include "core/ErrorLog.h"

namespace vossik {

PHYSICWORLD* PHYSICWORLD::s_registered = nullptr;

ATTINFO PHYSICWORLD::s_attributes[] = {
    VSK_ATT(PHYSICWORLD, "Gravity", ATT_V3, GetGravity, SetGravity),
    VSK_ATT(PHYSICWORLD, "SpaceExtents", ATT_V3, GetSpaceExtents, SetSpaceExtents),
    VSK_ATT(PHYSICWORLD, "SpaceCenter", ATT_V3, GetSpaceCenter, SetSpaceCenter),
    VSK_ATT(PHYSICWORLD, "LinearAirDamping", ATT_FLOAT, GetLinearAirDamping, SetLinearAirDamping),
    VSK_ATT(PHYSICWORLD, "JitterVelocityDampingFactor", ATT_FLOAT, GetJitterVelocityDampingFactor,
            SetJitterVelocityDampingFactor),
    VSK_ATT(PHYSICWORLD, "WorldERP", ATT_FLOAT, GetWorldERP, SetWorldERP),
    VSK_ATT(PHYSICWORLD, "WorldCFM", ATT_FLOAT, GetWorldCFM, SetWorldCFM),
    VSK_ATT(PHYSICWORLD, "WorldCSL", ATT_FLOAT, GetWorldCSL, SetWorldCSL),
    VSK_ATT(PHYSICWORLD, "WorldMaxVel", ATT_FLOAT, GetWorldMaxVel, SetWorldMaxVel),
    ATTINFO{},
};

PHYSICWORLD::~PHYSICWORLD()
{
    if (s_registered != this)
        return;
    s_registered = nullptr;
    if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
        m->DestroyPhysics();
}

void PHYSICWORLD::SetActive(bool on)
{
    ACTOR::SetActive(on);
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    if (!on || !m)
        return;
    if (s_registered && s_registered != this) {
        ERRORLOG::LogError("There is more than one physic world in the scene (%s) will be discarded", GetName());
        return;
    }
    if (s_registered == this)
        return;
    s_registered = this;
    m->StartWorld();
}

#define VSK_WORLD_FLOAT(Name)                                                                                          \
    void PHYSICWORLD::Set##Name(float v)                                                                               \
    {                                                                                                                  \
        if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())                                                              \
            m->Set##Name(v);                                                                                           \
    }                                                                                                                  \
    float PHYSICWORLD::Get##Name() const                                                                               \
    {                                                                                                                  \
        PHYSICMANAGER* m = PHYSICMANAGER::Instance();                                                                  \
        return m ? m->Name() : 0.0f;                                                                                   \
    }
VSK_WORLD_FLOAT(LinearAirDamping)
VSK_WORLD_FLOAT(JitterVelocityDampingFactor)
VSK_WORLD_FLOAT(WorldERP)
VSK_WORLD_FLOAT(WorldCFM)
VSK_WORLD_FLOAT(WorldCSL)
VSK_WORLD_FLOAT(WorldMaxVel)
#undef VSK_WORLD_FLOAT

namespace {
const VECTOR3& Zero()
{
    static const VECTOR3 s_zero;
    return s_zero;
}
} // namespace

void PHYSICWORLD::SetGravity(const VECTOR3& g)
{
    if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
        m->SetGravity(g);
}
void PHYSICWORLD::SetSpaceExtents(const VECTOR3& e)
{
    if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
        m->SetSpaceExtents(e);
}
void PHYSICWORLD::SetSpaceCenter(const VECTOR3& c)
{
    if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
        m->SetSpaceCenter(c);
}
const VECTOR3& PHYSICWORLD::GetGravity() const
{
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    return m ? m->Gravity() : Zero();
}
const VECTOR3& PHYSICWORLD::GetSpaceExtents() const
{
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    return m ? m->SpaceExtents() : Zero();
}
const VECTOR3& PHYSICWORLD::GetSpaceCenter() const
{
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    return m ? m->SpaceCenter() : Zero();
}

void InstallPhysicsActors()
{
    // Links, contacts and ragdoll grabbers name actors by handle; the scene answers for them.
    PHYSICMANAGER::s_resolveActor = [](const SAFEID& id) -> PHYSICACTOR* {
        return g_Scene ? dynamic_cast<PHYSICACTOR*>(g_Scene->GetActorBySafeId(id)) : nullptr;
    };
    runner::PHYSICWORLD.attributes = PHYSICWORLD::s_attributes;
    runner::PHYSICFIELD.attributes = PHYSICFIELD::s_attributes;
}

} // namespace vossik
