// Installs the factories of the effects' resource kinds.
#include "fx/FxKinds.h"

#include "core/kernel/KernelCommands.h"
#include "fx/emitters/EmitterMaster.h"
#include "fx/effects/FxManager.h"
#include "fx/keys/KeyFx.h"
#include "fx/meshes/MeshDecal.h"
#include "fx/particles/RvmParticleSource.h"
#include "render/meshes/RenderVertexModel.h"
#include "fx/particles/ParticleEmitterManager.h"
#include "fx/particles/ParticleEmitterMaster.h"
#include "fx/particles/ParticleEmitterResource.h"
#include "fx/meshes/PolyTrail.h"
#include "fx/meshes/Tesla.h"

namespace vossik {

// Wires the effect classes into the engine by plain assignments and calls, creating no effect
// itself. A kind's name string is paired with a function that makes its manager, while the static
// tables of the classes are hung on the objects of the same names in the runner namespace. Three
// global function pointers are pointed at effect functions, so code holding only the pointers can
// reach them.
void InstallFxKinds()
{
    // Each kind: its manager factory and the attribute or command tables of its classes, plus the
    // keyframed-effect and static-mesh emission hooks the kernel calls.
    SetEngineKindFactory("KEYFX", &KEYFXMANAGER::Create);
    // The template is instantiated per manager class, so its address serves as a factory without a
    // handwritten Create like the one KEYFX and FX supply.
    SetEngineKindFactory("KEYFXTRACK", &MakeKindManager<KEYFXTRACKMANAGER>);
    runner::KEYFXMASTER.attributes = KEYFXMASTER::s_attributes;
    runner::KEYFXTRACKMASTER.attributes = KEYFXTRACKMASTER::s_attributes;
    SetEngineKindFactory("FX", &FXMANAGER::Create);
    runner::FXMASTER.attributes = FXMASTER::s_attributes;
    g_RestartAllKeyFx = &RestartAllKeyFx;
    g_TogglePauseAllKeyFx = &TogglePauseAllKeyFx;
    // A single pointer, not a list: assigning another function later would replace this one.
    g_RvmEmitHook = &EmitFromStaticMesh;
    runner::PARTICLEEMITTERMASTER.attributes = PARTICLEEMITTERMASTER::s_attributes;
    // This class hands over a command table, where the others here hand over attributes.
    runner::PARTICLEEMITTERRESOURCE.commands = PARTICLEEMITTERRESOURCE::s_commands;
    SetEngineKindFactory("PARTICLEEMITTER", &MakeKindManager<PARTICLEEMITTERMANAGER>);
    runner::CURVEMASTER.attributes = CURVEMASTER::s_attributes;
    runner::TESLAMASTER.attributes = TESLAMASTER::s_attributes;
    runner::POLYTRAILMASTER.attributes = POLYTRAILMASTER::s_attributes;
    SetEngineKindFactory("TESLA", &MakeKindManager<TESLAMANAGER>);
    SetEngineKindFactory("POLYTRAIL", &MakeKindManager<POLYTRAILMANAGER>);
    runner::EMITTERMASTER.attributes = EMITTERMASTER::s_attributes;
    SetEngineKindFactory("EMITTER", &MakeKindManager<EMITTERMANAGER>);
    runner::MESHDECALMASTER.attributes = MESHDECALMASTER::s_attributes;
    SetEngineKindFactory("MESHDECAL", &MakeKindManager<MESHDECALMANAGER>);
}

} // namespace vossik
