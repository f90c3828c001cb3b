// The rigid-body layer's physics template: the base values and the body's damping.
#include "collision/physics/PhysicBulletMaster.h"

#include "core/objects/EngineRunners.h"

namespace vossik {

namespace {
// Holds just an empty entry: this class adds no commands of its own.
CMDINFO g_noBulletCommands[] = {CMDINFO{}};
} // namespace

// SetUpLink reads both values once, while building a link's body, and passes them to setDamping.
ATTINFO PHYSICBULLETMASTER::s_attributes[] = {
    VSK_ATT(PHYSICBULLETMASTER, "LinearDampling", ATT_FLOAT, GetLinearDampling, SetLinearDampling),
    VSK_ATT(PHYSICBULLETMASTER, "AngularDampling", ATT_FLOAT, GetAngularDampling, SetAngularDampling),
    ATTINFO{},
};

RUNNERCLASS PHYSICBULLETMASTER::s_runner{"PHYSICBULLETMASTER", "PHYSICBULLETMASTER", &runner::PHYSICMASTER,
                                         g_noBulletCommands, PHYSICBULLETMASTER::s_attributes};

bool PHYSICBULLETMASTER::CopyFrom(CMDBASE* other)
{
    if (!PHYSICMASTER::CopyFrom(other))
        return false;
    // A template of another class yields null here, after the base values were already copied, so
    // a false result can still leave this object changed.
    auto* o = dynamic_cast<PHYSICBULLETMASTER*>(other);
    if (!o)
        return false;
    // The setters are virtual, so a subclass that overrides them also handles copied values.
    SetLinearDampling(o->GetLinearDampling());
    SetAngularDampling(o->GetAngularDampling());
    return true;
}

void RegisterPhysicBulletMaster()
{
    RegisterRunner(PHYSICBULLETMASTER::s_runner);
    CheckRunnerCount();
}

} // namespace vossik
