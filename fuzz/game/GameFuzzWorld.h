#pragma once
// What every game fuzz target's world starts with: reports swallowed, the engine's and the game's
// classes and actor types registered, and a kernel and a renderer of the plain kinds.
#include "Resources/BgLoaders.h"
#include "Scene/Scene.h"
#include "core/App.h"
#include "core/CallbackList.h"
#include "core/ErrorLog.h"
#include "core/IRenderer.h"
#include "core/Kernel.h"
#include "core/RunnerRegistry.h"
#include "game/Game.h"

inline void InstallGameFuzzWorld()
{
    using namespace vossik;
    ERRORLOG::SetTestHook([](const char*) {});
    // No loader threads: nothing loads in the background here, and one still starting when the
    // process exits reads freed statics while the leak checker waits on it (a hang at exit).
    BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
    ClassRegistrationCallbacks.Clear();
    ActorTypeCallbacks.Clear();
    InstallSceneDefaults();
    InstallGameRegistration();
    LoadRunnersInformation();
    ClassRegistrationCallbacks.Run();
    g_Kernel = new KERNEL();
    g_Renderer = new IRENDERER();
}
