/*
 * Builds a small world in which Lua scripts meet objects with known commands and attributes. A
 * LUAWORLD registers the test classes and the Lua interpreter, then keeps that interpreter for
 * running text. Scripts reach the probes by name through the kernel's lookup, and nearly every
 * test command notes its name and arguments in the global g_luaCalls before it answers. That list
 * is shared by the whole process and emptied whenever a LUAWORLD is built, so a test reads it
 * while its own world is the latest.
 */
#include "LuaFixture.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/ScriptValue.h"

#include <cstring>

namespace vossik_test {

std::vector<LUACALL> g_luaCalls;

namespace {

// Rows of fixed width, because the Mode attribute passes on just a pointer to the first character.
// The empty name marks the end.
const char kModes[][kEnumNameField] = {"Idle", "Walk", "Run", ""};
ATTINFO g_kernelBaseAttributes[] = {ATTINFO{}};

RUNNERCLASS g_kernelRunner{"LUAKERNEL", "LUAKERNEL", &runner::KERNELCOMMANDS, LUAKERNEL::s_commands,
                           LUAKERNEL::s_attributes};
RUNNERCLASS g_probeRunner{"PROBE", "Probe", &runner::CMDBASE, PROBE::s_commands, PROBE::s_attributes};
RUNNERCLASS g_subProbeRunner{"SUBPROBE", "SubProbe", &g_probeRunner, SUBPROBE::s_commands, SUBPROBE::s_attributes};

void RegisterLuaTestClasses()
{
    RegisterRunner(g_kernelRunner);
    RegisterRunner(g_probeRunner);
    RegisterRunner(g_subProbeRunner);
}

// Argument 0 is the command's own name and is included in count, so obj.Cmd(3) is kept as "Cmd"
// with the single argument 3.
void RecordCall(const CMDARGS& args)
{
    LUACALL call;
    call.name = args.ArgText(0);
    for (uint32_t i = 1; i < args.count; ++i)
        call.args.push_back(args.Arg(i));
    g_luaCalls.push_back(std::move(call));
}

} // namespace

int32_t ProbeClassId() { return g_probeRunner.id; }
int32_t SubProbeClassId() { return g_subProbeRunner.id; }

CMDINFO LUAKERNEL::s_commands[] = {
    VSK_CMD(LUAKERNEL, Record, 0, kUnlimitedArgs),
    VSK_CMD(LUAKERNEL, Wait, 1, 1),
    VSK_CMD(LUAKERNEL, Nothing, 0, 0),
    CMDINFO{},
};
ATTINFO LUAKERNEL::s_attributes[] = {ATTINFO{}};

int32_t LUAKERNEL::GetTypeId() const { return g_kernelRunner.id; }

// Root names come first, so a probe that shares one of them is not found by name.
CMDBASE* LUAKERNEL::FindObjectInMyContext(const char* name)
{
    if (CMDBASE* o = FindRootNamespaceObject(name))
        return o;
    return PROBES::Find(name);
}

void LUAKERNEL::Record(SRESULT& result, const CMDARGS& args)
{
    RecordCall(args);
    result.SetBool(true);
}

void LUAKERNEL::Wait(SRESULT& result, const CMDARGS& args)
{
    // Recorded before the argument is read, so the call is listed whatever the reading does.
    RecordCall(args);
    float seconds = 0;
    CALLBACK_GET_ARGUMENT(args, 1, seconds);
    result.SetBool(g_CmdMgr->YieldDelayed(args.scriptType, seconds, false, args.context));
}

// Leaves the result untouched, which gives scripts a value that was never set.
void LUAKERNEL::Nothing(SRESULT&, const CMDARGS& args) { RecordCall(args); }

// A row's position is part of its id: the tests expect Cmd at 0 and Base at 2. Add new commands
// after Ping, before the empty row that ends the list.
CMDINFO PROBE::s_commands[] = {
    VSK_CMD(PROBE, Cmd, 1, 1),
    VSK_CMD(PROBE, Remove, 0, 0),
    VSK_CMD(PROBE, Base, 0, 0),
    VSK_CMD(PROBE, Ping, 1, 1),
    CMDINFO{},
};

ATTINFO PROBE::s_attributes[] = {
    VSK_ATT(PROBE, "Pos", ATT_V3, GetPos, SetPos),
    VSK_ATT(PROBE, "Arr", ATT_FLOAT, GetArr, SetArr, 3),
    VSK_ATT(PROBE, "Mode", ATT_ENUM, GetMode, SetMode, 1, kModes[0]),
    VSK_ATT(PROBE, "Dir", ATT_ANG, GetDir, SetDir),
    VSK_ATT(PROBE, "Color", ATT_RGB, GetColor, SetColor),
    VSK_ATT(PROBE, "Quad", ATT_V4, GetV4, SetV4),
    VSK_ATT(PROBE, "Flat", ATT_V2, GetV2, SetV2),
    VSK_ATT(PROBE, "Speed", ATT_FLOAT, GetSpeed, SetSpeed),
    ATTINFO{},
};

int32_t PROBE::GetTypeId() const { return g_probeRunner.id; }

// Looks at direct children only, matching case exactly. Of two children with the same name, the
// earlier in the list is found.
CMDBASE* PROBE::FindObjectInMyContext(const char* name)
{
    for (PROBE* c : children)
        if (strcmp(c->GetName(), name) == 0)
            return c;
    return nullptr;
}

void PROBE::Cmd(SRESULT& result, const CMDARGS& args)
{
    RecordCall(args);
    result = args.Arg(1);
}

void PROBE::Remove(SRESULT& result, const CMDARGS& args)
{
    RecordCall(args);
    result.SetBool(true);
}

void PROBE::Base(SRESULT& result, const CMDARGS& args)
{
    RecordCall(args);
    result.SetString("probe");
}

// Echoes like Cmd but records nothing, so repeated calls don't grow g_luaCalls.
void PROBE::Ping(SRESULT& result, const CMDARGS& args) { result = args.Arg(1); }

CMDINFO SUBPROBE::s_commands[] = {
    VSK_CMD(SUBPROBE, Base, 0, 0),
    CMDINFO{},
};

// Hidden gets no entry in the Lua command table but still takes position 0, which leaves Extra at
// 1. Extra reads and writes the same value as the inherited Speed.
ATTINFO SUBPROBE::s_attributes[] = {
    [] {
        ATTINFO row;
        row.name = "Hidden";
        row.type = 15;
        return row;
    }(),
    VSK_ATT(SUBPROBE, "Extra", ATT_FLOAT, GetSpeed, SetSpeed),
    ATTINFO{},
};

int32_t SUBPROBE::GetTypeId() const { return g_subProbeRunner.id; }

void SUBPROBE::Base(SRESULT& result, const CMDARGS& args)
{
    RecordCall(args);
    // Differs from the parent's "probe" so that a test can tell which row Lua called. It expects
    // "probe", the ancestor's.
    result.SetString("sub");
}

LUAWORLD::LUAWORLD()
    : CMDWORLD([]() -> KERNELCOMMANDS* { return new LUAKERNEL(); }, g_kernelBaseAttributes,
               {RegisterLuaTestClasses, RegisterLuaInterpreter})
{
    g_luaCalls.clear();
    // The cast is unchecked and relies on RegisterLuaInterpreter having supplied the interpreter
    // for this script type.
    lua = static_cast<SCRIPTINTERPRETERLUA*>(manager->GetInterpreter(kScriptTypeLua));
}

bool LUAWORLD::Run(const char* text, const SAFEID& context)
{
    SCRIPTVALUE script = MakeScriptValue(text, kScriptTypeLua);
    return lua->RunScript(script, context, nullptr);
}

SRESULT LUAWORLD::Eval(const char* text, const SAFEID& context)
{
    SCRIPTVALUE script = MakeScriptValue(text, kScriptTypeLua);
    SRESULT r;
    lua->EvaluateExpression(r, script, context);
    return r;
}

// Gives an empty string unless out holds a string, so snippets turn other values into text
// themselves. Run's answer is ignored and out is a global, so a snippet that stops before setting
// it can show the text of an earlier one in the same world.
std::string LUAWORLD::RunOut(const char* text, const SAFEID& context)
{
    Run(text, context);
    SRESULT r = Eval("out", context);
    return r.Is(SRKIND::STRING) && r.GetString() ? r.GetString() : "";
}

} // namespace vossik_test
