// vossik-tool script: runs a Lua script or a one-line command script against a headless kernel.
#include "ToolCommand.h"

#include "core/interfaces/IResources.h"
#include "Scene/Scene.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/script/ScriptInterpreterLua.h"
#include "core/objects/ScriptValue.h"
#include "Resources/system/Resources.h"
#include "game/play/GameClasses.h"
#include "game/front/KernelCommandsXA.h"
#include "game/play/ResourcesXA.h"
#include "render/dx9/RendererDX9.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace vossik;

// The kernel initialised with the factories this tool has (the command manager with every
// registered class, the game's among them, and both interpreters, the game's global command
// object); no frame is ever stepped. A registry of the game's template kinds stands in when the
// kernel makes none. Kinds without a factory here are left out quietly; script reports go to stderr.
struct HEADLESSKERNEL {
    HEADLESSKERNEL()
    {
        SetDefaultScriptType(kScriptTypeLua);
        ResetEmptyScriptValues(kScriptTypeLua);
        ClassRegistrationCallbacks.Append(&RegisterLuaInterpreter);
        ClassRegistrationCallbacks.Append([] {
            RegisterDirect3D9Runners();
            RegisterGameClasses();
        });
        savedCommands = PLUGINFACTORYTABLE.KERNELCOMMANDS;
        PLUGINFACTORYTABLE.KERNELCOMMANDS = []() -> KERNELCOMMANDS* { return new KERNELCOMMANDSXA(); };
        InstallSceneDefaults();
        ERRORLOG::SetTestHook([](const char*) {});
        g_Kernel = &kernel;
        kernel.Init();
        ERRORLOG::SetTestHook([](const char* message) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", message);
        });
        manager = g_CmdMgr;
        // The kernel's shutdown deletes it.
        if (!g_Resources) {
            g_Resources = new RESOURCES();
            RESOURCESXA::CreateGameKinds();
        }
    }
    ~HEADLESSKERNEL()
    {
        std::fflush(stdout);
        ERRORLOG::SetTestHook([](const char*) {});
        kernel.Shutdown();
        g_Kernel = nullptr;
        PLUGINFACTORYTABLE.KERNELCOMMANDS = savedCommands;
        ClassRegistrationCallbacks.Clear();
        ERRORLOG::SetTestHook(nullptr);
    }
    HEADLESSKERNEL(const HEADLESSKERNEL&) = delete;
    HEADLESSKERNEL& operator=(const HEADLESSKERNEL&) = delete;

    KERNEL kernel;
    CMDMGR* manager = nullptr;
    KERNELCOMMANDS* (*savedCommands)() = nullptr;
};

int RunLua(const std::string& text)
{
    HEADLESSKERNEL kernel;
    if (!kernel.manager)
        return 1;
    SCRIPTVALUE script = MakeScriptValue(text.c_str(), kScriptTypeLua);
    return kernel.manager->RunScript(script, SAFEID()) ? 0 : 1;
}

int Script(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "-e")
        return RunLua(args[1]);
    if (args.size() == 2 && args[0] == "--oneline") {
        HEADLESSKERNEL kernel;
        return kernel.manager && kernel.manager->RunScriptString(kScriptTypeVossik, args[1].c_str(), SAFEID()) ? 0 : 1;
    }
    if (args.size() == 1 && !args[0].empty() && args[0][0] != '-') {
        std::ifstream in(args[0], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "vossik-tool script: cannot open '%s'\n", args[0].c_str());
            return 1;
        }
        std::ostringstream text;
        text << in.rdbuf();
        return RunLua(text.str());
    }
    std::fprintf(stderr, "usage: vossik-tool script FILE.lua | -e 'LUA CODE' | --oneline 'COMMAND LINE'\n");
    return 1;
}

TOOLCOMMAND g_scriptCommand("script", "script FILE.lua | -e 'LUA CODE' | --oneline 'COMMAND LINE'", &Script);

} // namespace
