#include "KernelWorld.h"

#include "core/base/CallbackList.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/DeferredNotifyQueue.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/base/ProgramClock.h"
#include "core/script/ScriptInterpreterLua.h"
#include "core/objects/ScriptValue.h"

#include <cmath>
#include <limits>

namespace vossik_test {

namespace {

RUNNERCLASS g_objectRunner{"KOBJECT", "KOBJECT", &runner::CMDBASE, KOBJECT::s_commands, KOBJECT::s_attributes};
// Shared by every world: the constructor sets it to 0, Frame advances it and the program clock
// reads it.
int64_t g_ticks = 0;

void RegisterWorldClasses() { RegisterRunner(g_objectRunner); }

} // namespace

// The empty entry ends the table, so new commands go before it.
CMDINFO KOBJECT::s_commands[] = {
    VSK_CMD(KOBJECT, Inc, 0, 0),
    VSK_CMD(KOBJECT, Seen, 0, 0),
    CMDINFO{},
};

// The 4 after the Labels accessors is the element count and must match the size of
// KOBJECT::labels, since GetLabel and SetLabel index the array unchecked.
ATTINFO KOBJECT::s_attributes[] = {
    VSK_ATT(KOBJECT, "Pos", ATT_V3, GetPos, SetPos),
    VSK_ATT(KOBJECT, "Count", ATT_INT, GetCount, SetCount),
    VSK_ATT(KOBJECT, "Speed", ATT_FLOAT, GetSpeed, SetSpeed),
    VSK_ATT(KOBJECT, "Text", ATT_WSTRING, GetText, SetText),
    VSK_ATT(KOBJECT, "Labels", ATT_WSTRING, GetLabel, SetLabel, 4),
    ATTINFO{},
};

int32_t KOBJECT::GetTypeId() const { return g_objectRunner.id; }

void KOBJECT::Inc(SRESULT& result, const CMDARGS& args)
{
    ++count;
    result.SetBool(true);
}

void KOBJECT::Seen(SRESULT& result, const CMDARGS& args)
{
    seen.push_back(args.context);
    result.SetBool(true);
}

// Building a u16string from a null pointer is undefined, so a text without a buffer is turned into
// an empty string here.
std::u16string Wide(const LITESTRINGW& text) { return text.CStr() ? std::u16string(text.CStr()) : std::u16string(); }

KERNELWORLD::KERNELWORLD(MAKEKERNEL make, void (*registerClasses)())
{
    // Read before the default is changed to Lua, so the destructor can put the earlier value back.
    savedScriptType = GetDefaultScriptType();
    SetDefaultScriptType(kScriptTypeLua);
    // Clears what an earlier test may have put in the table before the two entries below are set.
    ResetPluginFactoryTable();
    PLUGINFACTORYTABLE.CONTENTMANAGER = []() -> ICONTENTMANAGER* { return nullptr; };
    PLUGINFACTORYTABLE.GAME = []() -> IGAME* { return new rec::GAMER(); };
    g_ticks = 0;
    // The counter is zeroed and the source installed before Init, so the clock starts from the
    // test's ticks and not from real time.
    PROGRAMCLOCK::SetTickSource([] { return g_ticks; });
    PROGRAMCLOCK::Init();
    kernel = std::make_unique<KERNEL>();
    kernel->running = true;
    kernel->maxFrameTime = 0;
    g_Kernel = kernel.get();
    g_App = &app;

    // Drops callbacks left by others, so that only the classes appended below are registered.
    ClassRegistrationCallbacks.Clear();
    manager = new CMDMGR();
    g_CmdMgr = manager;
    ClassRegistrationCallbacks.Append(RegisterWorldClasses);
    if (registerClasses)
        ClassRegistrationCallbacks.Append(registerClasses);
    ClassRegistrationCallbacks.Append(RegisterLuaInterpreter);
    g_KernelCommands = make ? make() : new KERNELCOMMANDS();
    // Comes after the callbacks are appended and the global command object is made; a class
    // appended later would miss this start.
    manager->Init();

    g_Scene = &scene;
    g_Gui = &gui;
    g_Input = &input;
    g_Resources = &resources;
    g_RestartAllKeyFx = [] { rec::Log("FX::RestartAllKeyFx"); };
    g_TogglePauseAllKeyFx = [] { rec::Log("FX::TogglePauseAllKeyFx"); };
    // The type name is compared without regard to case; any type other than Dummy gives no actor.
    scene.makeActor = [](const char* type) -> CMDBASE* {
        return strcasecmp(type, "Dummy") == 0 ? new KOBJECT() : nullptr;
    };
    resources.sound.Add("shot", false);
    resources.sound.Add("loop", true);
    resources.sound.Add("lonely", false, false);
    // Done last, so log lines and errors caused by the setup itself do not show up in a test's
    // checks.
    rec::g_log.clear();
    errors.Take();
}

KERNELWORLD::~KERNELWORLD()
{
    g_RestartAllKeyFx = nullptr;
    g_TogglePauseAllKeyFx = nullptr;
    delete g_Game;
    g_Game = nullptr;
    g_Scene = nullptr;
    g_Gui = nullptr;
    g_Input = nullptr;
    g_Resources = nullptr;
    delete manager;
    g_CmdMgr = nullptr;
    delete g_KernelCommands;
    g_KernelCommands = nullptr;
    ClassRegistrationCallbacks.Clear();
    g_App = nullptr;
    g_Kernel = nullptr;
    kernel.reset();
    PROGRAMCLOCK::SetTickSource(nullptr);
    ResetPluginFactoryTable();
    SetDefaultScriptType(savedScriptType);
    rec::g_log.clear();
}

// The scene keeps the actor; the returned reference is good until RemoveActor or the end of the
// world.
KOBJECT& KERNELWORLD::AddActor(const char* name)
{
    auto* actor = new KOBJECT();
    actor->SetName(name);
    scene.AddActor(actor, "Dummy");
    return *actor;
}

// Compares addresses only, so a pointer the scene does not hold removes nothing.
void KERNELWORLD::RemoveActor(CMDBASE* actor)
{
    std::erase_if(scene.actors, [&](const rec::SCENER::ACTORENTRY& e) { return e.actor.get() == actor; });
}

SRESULT KERNELWORLD::OneLine(const char* text, const SAFEID& context)
{
    SRESULT r;
    manager->EvalScriptString(r, kScriptTypeVossik, text, context);
    return r;
}

SRESULT KERNELWORLD::Lua(const char* text, const SAFEID& context)
{
    SRESULT r;
    manager->EvalScriptString(r, kScriptTypeLua, text, context);
    return r;
}

bool KERNELWORLD::RunOneLine(const char* text, const SAFEID& context)
{
    return manager->RunScriptString(kScriptTypeVossik, text, context);
}

bool KERNELWORLD::RunLua(const char* text, const SAFEID& context)
{
    return manager->RunScriptString(kScriptTypeLua, text, context);
}

void KERNELWORLD::Frame(float seconds)
{
    // Long frames (the one-line fuzz target steps 1e6 s a frame) stop at the end of the tick
    // range instead of overflowing it; a negative or NaN length leaves the clock where it is.
    constexpr int64_t kLastTick = std::numeric_limits<int64_t>::max();
    const double wanted = std::round(double(seconds) / PROGRAMCLOCK::kSecondsPerTick);
    // Converting the remaining ticks to double can round up, from the full range to 2^63. Because
    // equality also takes this branch, the cast below only sees values that fit in int64_t and in
    // the remaining range.
    if (wanted >= double(kLastTick - g_ticks))
        g_ticks = kLastTick;
    else if (wanted > 0.0)
        g_ticks += int64_t(wanted);
    // Runs even if the clock did not move, so Frame(0) still goes through a whole kernel update.
    kernel->Update();
}

int64_t KERNELWORLD::Ticks() { return g_ticks; }

} // namespace vossik_test
