#pragma once
// What every game fuzz target's world starts with: reports swallowed, the engine's and the game's
// classes and actor types registered, and a kernel and a renderer of the plain kinds.
#include "Resources/system/BgLoaders.h"
#include "Scene/Scene.h"
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IRenderer.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "game/play/Game.h"

inline void InstallGameFuzzWorld()
{
    using namespace vossik;
    ERRORLOG::SetTestHook([](const char*) {});
    // No loader threads: nothing loads in the background here, and one still starting while the
    // process exits hit a sanitizer report that deadlocked with the exit's leak check.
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
