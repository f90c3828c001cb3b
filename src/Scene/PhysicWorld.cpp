// The level's physics settings: each setter writes the physics manager's copy of its setting (and
// pushes it into the world) and keeps its own.
#include "Scene/PhysicWorld.h"

#include "Scene/PhysicField.h"
#include "Scene/Scene.h"
#include "collision/physics/PhysicActor.h"
#include "collision/physics/PhysicManager.h"
#include "core/interfaces/IScene.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"

namespace vossik {

PHYSICWORLD* PHYSICWORLD::s_current = nullptr;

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
    if (s_current != this)
        return;
    s_current = nullptr;
    if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())
        m->DestroyPhysics();
}

// The first world actor of a scene creates the physics world (its settings already passed to the
// manager) and tells the actors so they build their bodies; any further world actor is ignored.
void PHYSICWORLD::OnCreate()
{
    if (flags & kCmdBaseCreated)
        return;
    ACTOR::OnCreate();
    if (s_current) {
        ERRORLOG::LogError("There is more than one physic world in the scene (%s) will be discarded",
                           GetName() ? GetName() : "");
        return;
    }
    s_current = this;
    PHYSICMANAGER* m = PHYSICMANAGER::Instance();
    if (m && !m->PhysicsEnabled()) {
        // The settings reached the manager through the setters as the attributes loaded.
        m->CreateWorld();
        if (scene)
            scene->NotifyActors();
        m->ClearRestartRequest();
        m->SetPhysicsEnabled(true);
    }
    if (scene)
        scene->NotifyActors();
}

// Copies the world settings through the setters, which also pass them to the manager.
bool PHYSICWORLD::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<PHYSICWORLD*>(source);
    if (!other || !ACTOR::CopyFrom(source))
        return false;
    SetGravity(other->gravity);
    SetSpaceExtents(other->spaceExtents);
    SetSpaceCenter(other->spaceCenter);
    SetLinearAirDamping(other->linearAirDamping);
    SetJitterVelocityDampingFactor(other->jitterVelocityDampingFactor);
    SetWorldERP(other->worldERP);
    SetWorldCFM(other->worldCFM);
    SetWorldCSL(other->worldCSL);
    SetWorldMaxVel(other->worldMaxVel);
    return true;
}

// Each setter: the manager's copy and its hook first, then the actor's own.
#define VSK_WORLD_SETTER(Name, Type, member)                                                                           \
    void PHYSICWORLD::Set##Name(Type v)                                                                                \
    {                                                                                                                  \
        if (PHYSICMANAGER* m = PHYSICMANAGER::Instance())                                                              \
            m->Set##Name(v);                                                                                           \
        member = v;                                                                                                    \
    }
VSK_WORLD_SETTER(Gravity, const VECTOR3&, gravity)
VSK_WORLD_SETTER(SpaceExtents, const VECTOR3&, spaceExtents)
VSK_WORLD_SETTER(SpaceCenter, const VECTOR3&, spaceCenter)
VSK_WORLD_SETTER(LinearAirDamping, float, linearAirDamping)
VSK_WORLD_SETTER(JitterVelocityDampingFactor, float, jitterVelocityDampingFactor)
VSK_WORLD_SETTER(WorldERP, float, worldERP)
VSK_WORLD_SETTER(WorldCFM, float, worldCFM)
VSK_WORLD_SETTER(WorldCSL, float, worldCSL)
VSK_WORLD_SETTER(WorldMaxVel, float, worldMaxVel)
#undef VSK_WORLD_SETTER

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
