// The global command object: the commands every script can call without naming an object (Lua sees
// them as globals, the one-line language at the root of every lookup) and the TimeFactor attribute.
#include "core/kernel/KernelCommands.h"

#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/text/GenString.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommandsArgs.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <strings.h>

namespace vossik {

namespace {

// Rows whose name differs from the handler's.
template <auto Method>
CMDINFO Alias(const char* name, int32_t minArgs, int32_t maxArgs)
{
    // The handler is a template argument, so a second script name reaches the same method through
    // the thunk made for it, with no method of its own. The name is free of the handler's, as with
    // ToUnistring and ToUniString.
    return CMDINFO{name, 0, minArgs, maxArgs, &CmdThunk<KERNELCOMMANDS, Method>};
}

// Commands marked kAny take any number of arguments past their minimum.
constexpr int32_t kAny = kUnlimitedArgs;
// Numbers the copies SpawnPos makes, so their names stay unique for the program's life.
int32_t g_spawnCounter = 0;

} // namespace

// The global commands with their argument counts (minimum, maximum) after the command's name.
CMDINFO KERNELCOMMANDS::s_commands[] = {
    VSK_CMD(KERNELCOMMANDS, CreateActor, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Create, 2, 2),
    VSK_CMD(KERNELCOMMANDS, CreateAttached, 2, 2),
    VSK_CMD(KERNELCOMMANDS, SpawnPos, 1, 1),
    VSK_CMD(KERNELCOMMANDS, Delay, 2, 2),
    VSK_CMD(KERNELCOMMANDS, DelayFrames, 2, 2),
    VSK_CMD(KERNELCOMMANDS, RandInt, 2, 2),
    VSK_CMD(KERNELCOMMANDS, RandFloat, 2, 2),
    VSK_CMD(KERNELCOMMANDS, RandomDelay, 3, 3),
    VSK_CMD(KERNELCOMMANDS, If, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, While, 2, 2),
    VSK_CMD(KERNELCOMMANDS, LoadScene, 1, 1),
    VSK_CMD(KERNELCOMMANDS, DetectGamepads, 0, 0),
    VSK_CMD(KERNELCOMMANDS, Quit, 0, 0),
    VSK_CMD(KERNELCOMMANDS, StartGame, 0, 1),
    VSK_CMD(KERNELCOMMANDS, RestartLevel, 0, 0),
    VSK_CMD(KERNELCOMMANDS, QuitGame, 0, 1),
    VSK_CMD(KERNELCOMMANDS, OrthoProject, 1, 1),
    VSK_CMD(KERNELCOMMANDS, CreateFX, 3, 4),
    VSK_CMD(KERNELCOMMANDS, StartLevel, 0, 0),
    VSK_CMD(KERNELCOMMANDS, Eq, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Ne, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Lt, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Le, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Gt, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Ge, 2, 2),
    VSK_CMD(KERNELCOMMANDS, Not, 1, 1),
    VSK_CMD(KERNELCOMMANDS, And, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Add, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Sub, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Mult, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Div, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Or, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Max, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, Min, 2, kAny),
    VSK_CMD(KERNELCOMMANDS, StrLen, 1, 1),
    VSK_CMD(KERNELCOMMANDS, Log, 1, 1),
    VSK_CMD(KERNELCOMMANDS, LogVal, 1, 1),
    VSK_CMD(KERNELCOMMANDS, InEditor, 0, 0),
    VSK_CMD(KERNELCOMMANDS, CleanDelayedIngameCommands, 0, 0),
    VSK_CMD(KERNELCOMMANDS, CleanAllDelayedCommands, 0, 0),
    VSK_CMD(KERNELCOMMANDS, GetX, 1, 1),
    VSK_CMD(KERNELCOMMANDS, GetY, 1, 1),
    VSK_CMD(KERNELCOMMANDS, GetZ, 1, 1),
    VSK_CMD(KERNELCOMMANDS, GetW, 1, 1),
    VSK_CMD(KERNELCOMMANDS, CreateV2, 2, 2),
    VSK_CMD(KERNELCOMMANDS, CreateV3, 3, 3),
    VSK_CMD(KERNELCOMMANDS, CreateV4, 4, 4),
    VSK_CMD(KERNELCOMMANDS, CreateAng3, 3, 3),
    VSK_CMD(KERNELCOMMANDS, CreateRgb, 3, 3),
    VSK_CMD(KERNELCOMMANDS, CreateTextureDesc, 2, 2),
    VSK_CMD(KERNELCOMMANDS, CreateInterpolation, 3, 4),
    VSK_CMD(KERNELCOMMANDS, Interpolate, 5, 6),
    VSK_CMD(KERNELCOMMANDS, RemoveInterpolation, 2, 2),
    VSK_CMD(KERNELCOMMANDS, IncTimer, 1, 1),
    VSK_CMD(KERNELCOMMANDS, IsDev, 0, 0),
    VSK_CMD(KERNELCOMMANDS, IsDebug, 0, 0),
    VSK_CMD(KERNELCOMMANDS, IsXenon, 0, 0),
    VSK_CMD(KERNELCOMMANDS, IsWii, 0, 0),
    VSK_CMD(KERNELCOMMANDS, IsPs3, 0, 0),
    VSK_CMD(KERNELCOMMANDS, IsWindows, 0, 0),
    VSK_CMD(KERNELCOMMANDS, GetTimeElapsed, 0, 0),
    VSK_CMD(KERNELCOMMANDS, GetGameTimeElapsed, 0, 0),
    VSK_CMD(KERNELCOMMANDS, GetGameTotalTime, 0, 0),
    VSK_CMD(KERNELCOMMANDS, GetRealTotalTime, 0, 0),
    VSK_CMD(KERNELCOMMANDS, Wait, 1, 1),
    VSK_CMD(KERNELCOMMANDS, WaitFrames, 1, 1),
    VSK_CMD(KERNELCOMMANDS, ToString, 1, 1),
    VSK_CMD(KERNELCOMMANDS, ToUniString, 1, 1),
    Alias<&KERNELCOMMANDS::ToUniString>("ToUnistring", 1, 1),
    VSK_CMD(KERNELCOMMANDS, ToFormattedUniString, 2, 2),
    VSK_CMD(KERNELCOMMANDS, ToBinary, 1, 2),
    VSK_CMD(KERNELCOMMANDS, ToUniBinary, 1, 2),
    VSK_CMD(KERNELCOMMANDS, GetUnistring, 1, 1),
    VSK_CMD(KERNELCOMMANDS, UniStringCat, 2, 2),
    Alias<&KERNELCOMMANDS::UniStringCat>("UnistringCat", 2, 2),
    VSK_CMD(KERNELCOMMANDS, VerifyString, 3, 3),
    VSK_CMD(KERNELCOMMANDS, PlaySound, 1, 1),
    VSK_CMD(KERNELCOMMANDS, PlayMusic, 1, 2),
    VSK_CMD(KERNELCOMMANDS, StopMusic, 0, 1),
    VSK_CMD(KERNELCOMMANDS, LogSwitch, 2, 2),
    VSK_CMD(KERNELCOMMANDS, SetLogConfig, 1, 1),
    VSK_CMD(KERNELCOMMANDS, SetLogLevel, 1, 1),
    VSK_CMD(KERNELCOMMANDS, SetDefaultInterpreter, 1, 1),
    VSK_CMD(KERNELCOMMANDS, KeyFxPlayAll, 0, 0),
    VSK_CMD(KERNELCOMMANDS, KeyFxPauseAll, 0, 0),
    VSK_CMD(KERNELCOMMANDS, GetRenderPassMask, 1, 1),
    VSK_CMD(KERNELCOMMANDS, SupportsMRT, 0, 0),
    CMDINFO{},
};

// Reads and writes of TimeFactor go through the getter and setter, and CopyFrom uses the same
// setter, so whatever the setter does holds on both routes.
ATTINFO KERNELCOMMANDS::s_attributes[] = {
    VSK_ATT(KERNELCOMMANDS, "TimeFactor", ATT_FLOAT, GetTimeFactor, SetTimeFactor),
    ATTINFO{},
};

namespace kcmd {

// The result is never null: an argument that gives no text reads as "". Callers lean on this, as
// StartGame does when it looks at level[0] without a null test.
const char* Text(const CMDARGS& args, uint32_t n)
{
    const char* text = "";
    args.GetStringArg(n, text);
    return text ? text : "";
}

// The text runs in the caller's language and context. The result is cleared first, so without a
// command manager the caller gets a cleared value and not one left from earlier use.
void Eval(SRESULT& result, const CMDARGS& args, const char* text)
{
    result.Clear();
    if (g_CmdMgr)
        g_CmdMgr->EvalScriptString(result, args.scriptType, text, args.context);
}

void EvalArg(SRESULT& result, const CMDARGS& args, uint32_t n) { Eval(result, args, Text(args, n)); }

// False stands both for a script that did not run and for no command manager; callers cannot tell
// the two apart.
bool Run(const CMDARGS& args, const char* text)
{
    return g_CmdMgr && g_CmdMgr->RunScriptString(args.scriptType, text, args.context);
}

// The handle's type is tested before the scene is asked, because a caller may also be a GUI
// control or the global command object. Null means there is no actor to act on, and callers must
// check for it.
CMDBASE* CallerActor(const CMDARGS& args)
{
    if (args.context.type != SAFEID_ACTOR || !g_Scene)
        return nullptr;
    return g_Scene->GetActorBySafeId(args.context);
}

// Only a GUI control can be on real time; every other caller gets the game clock. The index is
// held to 0 to 1023 before the lookup, and the serial must match, so a handle whose index now
// belongs to another control does not pick up that control's clock.
bool CallerOnRealTime(const CMDARGS& args)
{
    const SAFEID& c = args.context;
    if (c.type != SAFEID_GUICONTROL || c.index < 0 || c.index > 1023 || !g_Gui)
        return false;
    CMDBASE* control = g_Gui->GetControlById(c);
    return control && control->id.serial == c.serial && g_Gui->RunsOnRealTime(control);
}

// A due time is this reading plus a delay, so the flag handed to the command manager with it must
// be the one used here; a time from one clock means nothing on the other. Without a kernel the
// clock reads 0.
float ClockTime(bool realTime)
{
    if (!g_Kernel)
        return 0.0f;
    return realTime ? g_Kernel->realTime : g_Kernel->gameTime;
}

// The frame-count twin of ClockTime, with the same rule: the count and the flag passed along with
// it must name the same clock.
int32_t ClockFrames(bool realTime)
{
    if (!g_Kernel)
        return 0;
    return realTime ? g_Kernel->realFrameCount : g_Kernel->gameFrameCount;
}

// Slot 0 holds the command's name, so argument n is there only when n is below count: a count of 3
// means arguments 1 and 2. The fallback stands when the argument was left out.
float OptionalFloat(const CMDARGS& args, uint32_t n, float fallback)
{
    float value = fallback;
    if (n < args.count)
        args.GetFloatArg(n, value);
    return value;
}

// Splits an attribute text into its name and an element number. One token or none leaves the whole
// text as the name and element 0. With two or more, the first is the name and the second is
// evaluated as a script in the caller's language, so the element may be an expression; further
// tokens are ignored.
void SplitAttribute(const CMDARGS& args, const char* text, std::string& name, int32_t& element)
{
    name = text;
    element = 0;
    GENSTRING tokens;
    if (!tokens.Tokenize(text) || tokens.TokenCount() <= 1)
        return;
    name = tokens.GetToken(0);
    SRESULT value;
    Eval(value, args, tokens.GetToken(1));
    element = value.GetInt();
}

} // namespace kcmd

using namespace kcmd;

// The one object of its kind: its handle is fixed.
KERNELCOMMANDS::KERNELCOMMANDS() { id = SAFEID(0, 0, SAFEID_KERNELCOMMANDS); }

KERNELCOMMANDS::~KERNELCOMMANDS() = default;

// The script is looked up by the name in argument 1 and runs in the caller's context. The result
// is false when it did not run or when there is no command manager.
void KERNELCOMMANDS::RunScript(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(g_CmdMgr && g_CmdMgr->RunScriptMasterByName(args.ArgText(1), args.context));
}

// The cast gives null for a null source as well as for an object of another kind; both return
// false and leave this object as it was.
bool KERNELCOMMANDS::CopyFrom(CMDBASE* source)
{
    auto* other = dynamic_cast<KERNELCOMMANDS*>(source);
    if (!other)
        return false;
    SetTimeFactor(other->timeFactor);
    return true;
}

// Root namespace objects win over actors: an actor that shares a name with one of them cannot be
// reached by that bare name here.
CMDBASE* KERNELCOMMANDS::FindObjectInMyContext(const char* name)
{
    if (CMDBASE* object = FindRootNamespaceObject(name))
        return object;
    return g_Scene ? g_Scene->FindActorByName(name) : nullptr;
}

// The pointer looks into the shell's own string, so it holds only until that string is changed;
// copy it to keep it longer.
const char* KERNELCOMMANDS::GetGameFolder() { return g_Shell.gameFolder.c_str(); }

// Actors and effects.

namespace {

// A new actor of the named type, its script (if any) evaluated in its context, then created.
CMDBASE* NewActor(const CMDARGS& args, const char* typeName, const char* script)
{
    // OnCreate is left to the callers, which first finish what it should find in place, such as
    // the name. An actor returned here also proves that g_Scene is set, which is why callers then
    // use g_Scene without testing it.
    CMDBASE* actor = g_Scene ? g_Scene->CreateActorByTypeName(typeName) : nullptr;
    if (!actor) {
        ERRORLOG::LogError("ERROR! could not create an actor of type %s", typeName);
        return nullptr;
    }
    // The script runs with the new actor as its context, not the caller, so the names in it
    // resolve from the actor. Its result is dropped: a script that fails still leaves a created
    // actor.
    if (script && g_CmdMgr) {
        SRESULT discarded;
        g_CmdMgr->EvalScriptString(discarded, args.scriptType, script, actor->id);
    }
    return actor;
}

} // namespace

void KERNELCOMMANDS::CreateActor(SRESULT& result, const CMDARGS& args)
{
    CMDBASE* actor = NewActor(args, Text(args, 1), nullptr);
    if (actor) {
        // The name goes in before OnCreate, so creation code already sees it.
        actor->SetName(Text(args, 2));
        actor->OnCreate();
        // With no game object the actor is activated on the spot; while one exists this command
        // leaves activation alone.
        if (!g_Game)
            g_Scene->SetActorActive(actor, true);
    }
    result.SetBool(actor != nullptr);
}

// Differs from CreateActor in its second argument, which is a script run on the new actor and not
// a name. The script has run by the time OnCreate is called.
void KERNELCOMMANDS::Create(SRESULT& result, const CMDARGS& args)
{
    CMDBASE* actor = NewActor(args, Text(args, 1), Text(args, 2));
    if (actor) {
        actor->OnCreate();
        if (!g_Game)
            g_Scene->SetActorActive(actor, true);
    }
    result.SetBool(actor != nullptr);
}

void KERNELCOMMANDS::CreateAttached(SRESULT& result, const CMDARGS& args)
{
    // The caller is looked up before anything is created, so a call from something other than a
    // live actor fails without leaving a stray actor behind.
    CMDBASE* caller = CallerActor(args);
    if (!caller) {
        result.SetBool(false);
        return;
    }
    CMDBASE* actor = NewActor(args, Text(args, 1), Text(args, 2));
    if (actor) {
        actor->OnCreate();
        // The new actor is attached only after its OnCreate, so creation code cannot count on the
        // link to the caller. Unlike Create, this command does not activate the actor, game or no
        // game.
        g_Scene->AttachActor(actor, caller);
    }
    result.SetBool(actor != nullptr);
}

void KERNELCOMMANDS::SpawnPos(SRESULT& result, const CMDARGS& args)
{
    // The result is false from the start and turns true only at the end, so each early return
    // reports failure by itself.
    result.SetBool(false);
    if (args.context.type != SAFEID_ACTOR || !g_Scene)
        return;
    CMDBASE* source = g_Scene->FindActorByName(Text(args, 1));
    CMDBASE* caller = g_Scene->GetActorBySafeId(args.context);
    if (!source || !caller)
        return;
    char name[512];
    // A source named Crate with the counter at 4 gives Crate_spwmypos_4, and the next copy gets 5
    // whatever its source. The counter moves on even if the duplication then fails, so numbers can
    // be skipped.
    std::snprintf(name, sizeof name, "%s_spwmypos_%d", source->GetName(), g_spawnCounter++);
    CMDBASE* copy = g_Scene->DuplicateActor(source, name);
    if (!copy)
        return;
    // The copy is moved to the caller's position before OnCreate, so creation code sees the place
    // where it will stand and not that of the source.
    g_Scene->SetActorPos(copy, g_Scene->GetActorPos(caller));
    copy->OnCreate();
    result.SetBool(true);
}

void KERNELCOMMANDS::CreateFX(SRESULT& result, const CMDARGS& args)
{
    char name[512];
    // The name is cut to 511 characters to fit the buffer.
    std::snprintf(name, sizeof name, "%s", Text(args, 1));
    VECTOR3 position;
    args.GetV3Arg(2, position);
    int32_t zSort = 0;
    // The z-sort argument must be passed but may be an unset value, which keeps 0. The rotation
    // may be left out altogether, and a default QUATERNION is then used.
    if (!args.Arg(3).Is(SRKIND::NOTSET))
        args.GetIntArg(3, zSort);
    QUATERNION rotation;
    if (args.count > 4)
        args.GetANGArg(4, rotation);
    if (g_Resources)
        g_Resources->CreateFXResource(name, position, zSort, rotation);
    // True says only that the command was carried through, not that an effect was made.
    result.SetBool(true);
}

// Delays, waits and conditions.

namespace {

// Runs the script argument now (delay <= 0) or queues it on the caller's clock.
// A script given as text is made a script value of the caller's language; a delayed one is owned
// by the command manager's list, which runs it when the caller's clock reaches the due time.
void RunOrQueue(SRESULT& result, const CMDARGS& args, uint32_t scriptArg, float delay, bool frames)
{
    const SRESULT& script = args.Arg(scriptArg);
    // A zero or negative delay runs the script inside this call, so the result tells whether it
    // ran. The queued path below returns before the script has run, so its result says nothing of
    // how the script fares.
    if (delay <= 0) {
        if (script.Is(SRKIND::STRING)) {
            result.SetBool(Run(args, script.GetString()));
            return;
        }
        SCRIPTVALUE value = script.GetScript();
        result.SetBool(g_CmdMgr && g_CmdMgr->RunScript(value, args.context));
        return;
    }
    // The clock is chosen once and used for both the due time and the flag, so the two cannot
    // disagree.
    const bool realClock = CallerOnRealTime(args);
    SCRIPTVALUE value = script.Is(SRKIND::STRING) ? MakeScriptValue(script.GetString(), args.scriptType)
                                                   : SCRIPTVALUE(script.GetScript());
    if (g_CmdMgr) {
        // The due point is absolute. At frame count 200 a delay of 3 is due at 203; at 12.5
        // seconds a delay of 0.5 is due at 13.0.
        if (frames)
            g_CmdMgr->AddDelayedScriptFrames(args.context, value, ClockFrames(realClock) + int32_t(delay), realClock);
        else
            g_CmdMgr->AddDelayedScript(args.context, value, ClockTime(realClock) + delay, realClock);
    }
    result.SetBool(true);
}

// The script runner's result of If and While, reported when the script does not run.
bool RunReported(const CMDARGS& args, const char* text, const char* format)
{
    // The format must hold exactly one %s, since the script text is the only argument passed with
    // it.
    if (Run(args, text))
        return true;
    ERRORLOG::LogError(format, text);
    return false;
}

const char kUnableToRun[] = "KERNELCOMMANDS::IfControl>Error: Unable to run \"%s\" command";
const char kUnableToRunElse[] = "KERNELCOMMANDS::IfControl>Error: Unable to run else \"%s\" command";

} // namespace

void KERNELCOMMANDS::Delay(SRESULT& result, const CMDARGS& args)
{
    // Starts at 0, so unless a positive number is read the script runs at once and is not queued.
    float seconds = 0;
    args.GetFloatArg(1, seconds);
    RunOrQueue(result, args, 2, seconds, false);
}

void KERNELCOMMANDS::DelayFrames(SRESULT& result, const CMDARGS& args)
{
    int32_t frames = 0;
    args.GetIntArg(1, frames);
    // The count travels as a float to share RunOrQueue and is turned back into an integer there;
    // this is exact up to 16777216 frames.
    RunOrQueue(result, args, 2, float(frames), true);
}

void KERNELCOMMANDS::RandomDelay(SRESULT& result, const CMDARGS& args)
{
    float low = 0, high = 0;
    args.GetFloatArg(1, low);
    args.GetFloatArg(2, high);
    // A draw of 0 gives low and 32767 gives high. With 2 and 4, a draw of 16384 gives about 3.0
    // seconds. When high is not above low, the range is empty and low is used as it is.
    const float delay = high > low ? low + float(Random15()) / 32767.0f * (high - low) : low;
    RunOrQueue(result, args, 3, delay, false);
}

void KERNELCOMMANDS::Wait(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0;
    args.GetFloatArg(1, seconds);
    // Unlike Delay, which runs its script at once for such a value, a wait of zero or less is an
    // error: nothing is suspended and the script goes on with false.
    if (seconds <= 0) {
        ERRORLOG::LogError("Cannot wait %f seconds!", double(seconds));
        result.SetBool(false);
        return;
    }
    const bool realClock = CallerOnRealTime(args);
    // It is the calling script itself that is suspended, so the request goes to the interpreter of
    // its language and can be refused there. Refusal and a missing command manager are reported
    // alike.
    if (!g_CmdMgr ||
        !g_CmdMgr->YieldDelayed(args.scriptType, ClockTime(realClock) + seconds, realClock, args.context)) {
        ERRORLOG::LogError("Failed to wait %f seconds! -- unsupported for this scripting language?", double(seconds));
        result.SetBool(false);
        return;
    }
    result.SetBool(true);
}

void KERNELCOMMANDS::WaitFrames(SRESULT& result, const CMDARGS& args)
{
    int32_t frames = 0;
    args.GetIntArg(1, frames);
    // The same rules as Wait, counted in frames: called at frame count 100, a wait of 2 is due at
    // 102.
    if (frames <= 0) {
        ERRORLOG::LogError("Cannot wait %d frames!", frames);
        result.SetBool(false);
        return;
    }
    const bool realClock = CallerOnRealTime(args);
    if (!g_CmdMgr ||
        !g_CmdMgr->YieldDelayedFrames(args.scriptType, ClockFrames(realClock) + frames, realClock, args.context)) {
        ERRORLOG::LogError("Failed to wait %d frames! -- unsupported for this scripting language?", frames);
        result.SetBool(false);
        return;
    }
    result.SetBool(true);
}

void KERNELCOMMANDS::CleanDelayedIngameCommands(SRESULT& result, const CMDARGS& args)
{
    // The final argument, true here, is the one thing that sets this apart from
    // CleanAllDelayedCommands; both go through every list of the command manager.
    if (g_CmdMgr)
        for (int list = 0; list < CMDMGR::LISTCOUNT; ++list)
            g_CmdMgr->CleanDelayedScripts(list, SAFEID(), true);
    result.SetBool(true);
}

void KERNELCOMMANDS::CleanAllDelayedCommands(SRESULT& result, const CMDARGS& args)
{
    if (g_CmdMgr)
        for (int list = 0; list < CMDMGR::LISTCOUNT; ++list)
            g_CmdMgr->CleanDelayedScripts(list, SAFEID(), false);
    result.SetBool(true);
}

// Steps:
//   1. up to three arguments: the condition picks the script that runs;
//   2. otherwise the chain walked: the first true condition runs its script; "elseif" goes on to
//      the next condition, "else" runs the last script;
//   3. a missing script, a word other than elseif and else, or commands after the else script are
//      reported and fail the command.
void KERNELCOMMANDS::If(SRESULT& result, const CMDARGS& args)
{
    // The command's name in slot 0 is not counted, so n is the number of the last argument.
    const uint32_t n = args.count - 1;
    bool condition = false;
    // The short form has no keywords: condition, script and perhaps an else script. A false
    // condition with no else script counts as success, not as failure.
    if (n <= 3) {
        args.GetBoolArg(1, condition);
        if (condition)
            result.SetBool(RunReported(args, Text(args, 2), kUnableToRun));
        else
            result.SetBool(n < 3 || RunReported(args, Text(args, 3), kUnableToRunElse));
        return;
    }
    // p is the place of the current condition, its script is at p + 1 and the keyword at p + 2.
    // For c1 s1 elseif c2 s2 else s3, n is 7: c1 is tested at 1, the keyword at 3 moves p to 4, c2
    // is tested there, and the else at 6 runs the script at 7.
    uint32_t p = 1;
    for (;;) {
        // For untyped arguments an unreadable condition fails the whole command. For typed ones
        // the failed read alone does not stop the chain, and the value then in the variable
        // decides.
        if (!args.GetBoolArg(p, condition) && !args.IsTyped()) {
            result.SetBool(false);
            return;
        }
        if (condition) {
            // Can hold only after an elseif, since the chain starts with at least four arguments
            // and the first condition therefore has its script.
            if (p + 1 > n) {
                ERRORLOG::LogError("KERNELCOMMANDS::IfControl>Error: Missing 'ScriptTrue' after 'conition'");
                result.SetBool(false);
                return;
            }
            result.SetBool(RunReported(args, Text(args, p + 1), kUnableToRun));
            return;
        }
        const uint32_t k = p + 2;
        // No condition was true and there is no else: nothing ran, and that is a success.
        if (k > n) {
            result.SetBool(true);
            return;
        }
        const char* keyword = Text(args, k);
        // Keywords are compared without regard to case, so ElseIf and ELSE work too.
        if (strcasecmp(keyword, "elseif") == 0) {
            if (k + 1 > n) {
                result.SetBool(true);
                return;
            }
            p = k + 1;
            continue;
        }
        if (strcasecmp(keyword, "else") == 0) {
            if (k + 1 > n) {
                ERRORLOG::LogError("KERNELCOMMANDS::IfControl>Error: Missing 'Scriptfalse' after 'else' token");
                result.SetBool(false);
                return;
            }
            if (!RunReported(args, Text(args, k + 1), kUnableToRunElse)) {
                result.SetBool(false);
                return;
            }
            // Checked after the else script has run, so its effects stay even though the command
            // reports failure.
            if (k + 2 <= n) {
                ERRORLOG::LogError("KERNELCOMMANDS::IfControl>Error: There are commands after 'ScriptFalse'");
                result.SetBool(false);
                return;
            }
            result.SetBool(true);
            return;
        }
        ERRORLOG::LogError("KERNELCOMMANDS::IfControl>Error: Unexpected expression \"%s\", there should be an 'else' "
                           "or an 'elseif' token.",
                           keyword);
        result.SetBool(false);
        return;
    }
}

void KERNELCOMMANDS::While(SRESULT& result, const CMDARGS& args)
{
    // The body is run whole each time: a brace block or a short command runs as written.
    const char* condition = Text(args, 1);
    const char* body = Text(args, 2);
    // The condition is kept as text and evaluated afresh each round, so the body can change its
    // outcome. All rounds run within this one call, so no frame passes between them. A condition
    // false at the outset runs nothing and succeeds, while a body that fails to run ends the loop
    // with false.
    for (;;) {
        SRESULT value;
        Eval(value, args, condition);
        if (!value.GetBool()) {
            result.SetBool(true);
            return;
        }
        if (!Run(args, body)) {
            ERRORLOG::LogError("KERNELCOMMANDS::WhileControl>Error: Unable to run \"%s\" command", body);
            result.SetBool(false);
            return;
        }
    }
}

// Scripts and interpreters.

void KERNELCOMMANDS::SetDefaultInterpreter(SRESULT& result, const CMDARGS& args)
{
    const char* name = Text(args, 1);
    SCRIPTINTERPRETER* interpreter = g_CmdMgr ? g_CmdMgr->FindInterpreterByShortName(name) : nullptr;
    bool found = false;
    // The setter takes a type number, so the interpreter found by name is searched for among the
    // types. The null test in the loop's condition keeps an unknown name from matching a type that
    // has no interpreter.
    for (int32_t type = 0; interpreter && type < kScriptTypeCount; ++type)
        if (g_CmdMgr->GetInterpreter(type) == interpreter) {
            SetDefaultScriptType(type);
            found = true;
            break;
        }
    if (!found)
        ERRORLOG::LogError("script interpreter %s not recognized!", name);
    // An unknown name leaves the default as it was; it shows in the log and not in the result.
    result.SetBool(true);
}


void KERNELCOMMANDS::CreateInterpolation(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(true);
    CMDBASE* object = ResolvePath(Text(args, 1), args.context);
    GENSTRING values;
    // Argument 3 packs start, end and duration into one text: the tokens 0, 10 and 2.5 go from 0
    // to 10 in 2.5 seconds. Fewer than three tokens, or an object that cannot be found, starts
    // nothing, and the result set above stays true.
    if (!object || !g_CmdMgr || !values.Tokenize(Text(args, 3)) || values.TokenCount() < 3)
        return;
    std::string attribute;
    int32_t element = 0;
    SplitAttribute(args, Text(args, 2), attribute, element);
    SRESULT from, to;
    // Both ends are handed on as strings, while Interpolate passes its arguments on in the form
    // they came in.
    from.SetString(values.GetToken(0));
    to.SetString(values.GetToken(1));
    // Text that is not a number gives a duration of 0.
    const float duration = float(std::strtod(values.GetToken(2), nullptr));
    int32_t option = 0;
    if (args.count > 4)
        args.GetIntArg(4, option);
    g_CmdMgr->StartInterpolation(object, attribute.c_str(), from, to, duration, args.context, option, element);
}

void KERNELCOMMANDS::Interpolate(SRESULT& result, const CMDARGS& args)
{
    result.SetBool(true);
    CMDBASE* object = ResolvePath(Text(args, 1), args.context);
    if (!object || !g_CmdMgr)
        return;
    // The attribute text is split as in CreateInterpolation, so one element can be animated by
    // itself. Start, end and duration are separate arguments here, which moves the option to
    // argument 6.
    std::string attribute;
    int32_t element = 0;
    SplitAttribute(args, Text(args, 2), attribute, element);
    float duration = 0;
    args.GetFloatArg(5, duration);
    int32_t option = 0;
    if (args.count > 6)
        args.GetIntArg(6, option);
    g_CmdMgr->StartInterpolation(object, attribute.c_str(), args.Arg(3), args.Arg(4), duration, args.context, option,
                                 element);
}

void KERNELCOMMANDS::RemoveInterpolation(SRESULT& result, const CMDARGS& args)
{
    if (g_CmdMgr)
        g_CmdMgr->RemoveInterpolation(Text(args, 1), Text(args, 2), args.context);
    result.SetBool(true);
}

// Game and scene flow.

void KERNELCOMMANDS::LoadScene(SRESULT& result, const CMDARGS& args)
{
    if (g_Scene)
        g_Scene->Load(Text(args, 1));
    result.SetBool(true);
}

void KERNELCOMMANDS::Quit(SRESULT& result, const CMDARGS& args)
{
    // This only marks the program as stopping and sets its exit code; the command returns, so the
    // calling script is not cut off here.
    if (g_App) {
        g_App->state = APP_STOPPING;
        g_App->exitCode = EXIT_OK;
    }
    result.SetBool(true);
}

void KERNELCOMMANDS::StartGame(SRESULT& result, const CMDARGS& args)
{
    // The result is true even when the start is refused below; a refusal shows only in the log.
    result.SetBool(true);
    if (g_Game) {
        ERRORLOG::LogError("ERROR!!! trying to start a game when there is one active!!");
        return;
    }
    if (!PLUGINFACTORYTABLE.GAME) {
        ERRORLOG::LogError("KERNELCOMMANDS::StartGame> no game factory is registered");
        return;
    }
    // The global is set before the level loads, so code that runs during loading and reads g_Game
    // finds the new game. Without a level name the game is created and no level is loaded.
    g_Game = PLUGINFACTORYTABLE.GAME();
    const char* level = Text(args, 1);
    if (g_Game && level[0])
        g_Game->LoadLevel(level);
}

void KERNELCOMMANDS::QuitGame(SRESULT& result, const CMDARGS& args)
{
    // With no argument null is passed, not "", so the kernel can tell a missing menu name from an
    // empty one. The quit is called directly and not put off through RequestQuitGame.
    if (g_Kernel)
        g_Kernel->QuitGame(args.count > 1 ? Text(args, 1) : nullptr);
    result.SetBool(true);
}

void KERNELCOMMANDS::StartLevel(SRESULT& result, const CMDARGS& args)
{
    if (g_Game)
        g_Game->StartLevel();
    result.SetBool(true);
}

void KERNELCOMMANDS::RestartLevel(SRESULT& result, const CMDARGS& args)
{
    if (g_Game)
        g_Game->RestartLevel();
    result.SetBool(true);
}

void KERNELCOMMANDS::IncTimer(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0;
    args.GetFloatArg(1, seconds);
    if (g_Kernel) {
        // Both clocks jump by the same amount while the frame counts stay. With game time at 10, a
        // script due at 12 is overdue after adding 5, but one queued by frames is no nearer.
        g_Kernel->realTime += seconds;
        g_Kernel->gameTime += seconds;
    }
    result.SetBool(true);
}

void KERNELCOMMANDS::OrthoProject(SRESULT& result, const CMDARGS& args)
{
    // Starts as false, so the projection is switched on only when the argument reads as true.
    bool on = false;
    args.GetBoolArg(1, on);
    if (g_Scene)
        g_Scene->SetOrthoProjection(on);
    result.SetBool(true);
}

void KERNELCOMMANDS::DetectGamepads(SRESULT& result, const CMDARGS& args)
{
    if (g_Input)
        g_Input->DetectGamepads();
    result.SetBool(true);
}

} // namespace vossik
