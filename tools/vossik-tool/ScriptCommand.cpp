// vossik-tool script: runs a Lua script or a one-line command script against a headless kernel.
#include "ToolCommand.h"

#include "core/CallbackList.h"
#include "core/CmdMgr.h"
#include "core/ErrorLog.h"
#include "core/Kernel.h"
#include "core/KernelCommands.h"
#include "core/PluginFactoryTable.h"
#include "core/ScriptInterpreterLua.h"
#include "core/ScriptValue.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using namespace vossik;

// The command manager with every registered class and both interpreters, and the global
// command object; no frame is ever stepped.
struct HEADLESSKERNEL {
    HEADLESSKERNEL()
    {
        ERRORLOG::SetTestHook([](const char* message) {
            std::fflush(stdout);
            std::fprintf(stderr, "%s\n", message);
        });
        SetDefaultScriptType(kScriptTypeLua);
        ResetEmptyScriptValues(kScriptTypeLua);
        manager = new CMDMGR();
        g_CmdMgr = manager;
        ClassRegistrationCallbacks.Append(&RegisterLuaInterpreter);
        g_KernelCommands = PLUGINFACTORYTABLE.KERNELCOMMANDS ? PLUGINFACTORYTABLE.KERNELCOMMANDS() : nullptr;
        manager->Init();
    }
    ~HEADLESSKERNEL()
    {
        std::fflush(stdout);
        delete manager;
        g_CmdMgr = nullptr;
        delete g_KernelCommands;
        g_KernelCommands = nullptr;
        ERRORLOG::SetTestHook(nullptr);
    }
    HEADLESSKERNEL(const HEADLESSKERNEL&) = delete;
    HEADLESSKERNEL& operator=(const HEADLESSKERNEL&) = delete;

    CMDMGR* manager = nullptr;
};

int RunLua(const std::string& text)
{
    HEADLESSKERNEL kernel;
    SCRIPTVALUE script = MakeScriptValue(text.c_str(), kScriptTypeLua);
    if (text.empty())
        return 0;
    return kernel.manager->RunScript(script, SAFEID()) ? 0 : 1;
}

int Script(const std::vector<std::string>& args)
{
    if (args.size() == 2 && args[0] == "-e")
        return RunLua(args[1]);
    if (args.size() == 2 && args[0] == "--oneline") {
        HEADLESSKERNEL kernel;
        return kernel.manager->RunScriptString(kScriptTypeVossik, args[1].c_str(), SAFEID()) ? 0 : 1;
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
