/*
 * Provides the classes and the world that script tests run against. SCRIPTWORLD hands CMDWORLD a
 * factory for the test kernel, extra kernel attributes and a function that registers the classes.
 * Commands run by a script then leave their traces in g_calls, where a test can read which ones
 * ran and in what order. Targets offer attributes of many types, and delayed scripts move forward
 * only when Tick is called or the manager is updated directly.
 */
#include "ScriptFixture.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IGui.h"
#include "core/objects/RootNamespace.h"
#include "core/objects/ScriptValue.h"


namespace vossik_test {

// One log for the whole process; a new SCRIPTWORLD empties it.
std::vector<std::string> g_calls;

namespace {

// The position of a name is the value of the attribute, and the empty name ends the list.
const char kModes[][kEnumNameField] = {"Off", "On", ""};

ATTINFO g_kernelBaseAttributes[] = {
    VSK_ATT(TESTKERNEL, "TimeFactor", ATT_FLOAT, GetTimeFactor, SetTimeFactor),
    ATTINFO{},
};

RUNNERCLASS g_testKernelRunner{"TESTKERNEL", "TESTKERNEL", &runner::KERNELCOMMANDS, TESTKERNEL::s_commands,
                               TESTKERNEL::s_attributes};
RUNNERCLASS g_targetRunner{"TARGET", "TARGET", &runner::CMDBASE, TARGET::s_commands, TARGET::s_attributes};
// The zeroed row is the end row, so the class has no commands of its own.
CMDINFO g_noTemplateCommands[1] = {};
RUNNERCLASS g_templateRunner{"SCRIPTTEMPLATE", "SCRIPTTEMPLATE", &runner::CMDBASE, g_noTemplateCommands,
                             SCRIPTTEMPLATE::s_attributes};

// The parents are engine classes, so this may run only after they have their ids. It is therefore
// handed to CMDWORLD and not called from here.
void RegisterTestClasses()
{
    RegisterRunner(g_testKernelRunner);
    RegisterRunner(g_targetRunner);
    RegisterRunner(g_templateRunner);
}

} // namespace

// The two numbers are the fewest and the most arguments, without the command's name.
CMDINFO TESTKERNEL::s_commands[] = {
    VSK_CMD(TESTKERNEL, A, 0, 0),       VSK_CMD(TESTKERNEL, B, 0, 0),   VSK_CMD(TESTKERNEL, Add, 2, 2),
    VSK_CMD(TESTKERNEL, RandInt, 2, 2), VSK_CMD(TESTKERNEL, If, 2, 2),  VSK_CMD(TESTKERNEL, Log, 1, kUnlimitedArgs),
    VSK_CMD(TESTKERNEL, Fail, 0, 0),    VSK_CMD(TESTKERNEL, Wait, 1, 1), VSK_CMD(TESTKERNEL, Queue, 2, 2),
    VSK_CMD(TESTKERNEL, Tick, 0, 0),
    CMDINFO{},
};

// Mode has to spell out the 1 to reach the name table that follows it in the argument list.
ATTINFO TESTKERNEL::s_attributes[] = {
    VSK_ATT(TESTKERNEL, "Speed", ATT_FLOAT, GetSpeed, SetSpeed),
    VSK_ATT(TESTKERNEL, "Mode", ATT_ENUM, GetMode, SetMode, 1, kModes[0]),
    VSK_ATT(TESTKERNEL, "Row", ATT_FLOAT, GetRow, SetRow, 3),
    ATTINFO{},
};

int32_t TESTKERNEL::GetTypeId() const { return g_testKernelRunner.id; }

CMDBASE* TESTKERNEL::FindObjectInMyContext(const char* name)
{
    // Root objects are asked first, so a target with the same name is hidden by them.
    if (CMDBASE* o = FindRootNamespaceObject(name))
        return o;
    return TARGETS::Find(name);
}

void TESTKERNEL::A(SRESULT& result, const CMDARGS&)
{
    g_calls.push_back("A");
    result.SetBool(true);
}

void TESTKERNEL::B(SRESULT& result, const CMDARGS&)
{
    g_calls.push_back("B");
    result.SetBool(true);
}

void TESTKERNEL::Add(SRESULT& result, const CMDARGS& args)
{
    float a = 0, b = 0;
    CALLBACK_GET_ARGUMENT(args, 1, a);
    CALLBACK_GET_ARGUMENT(args, 2, b);
    // Logged after the arguments are read, so a command that runs while an argument is evaluated
    // appears ahead of "Add".
    g_calls.push_back("Add");
    result.SetFloat(a + b);
}

void TESTKERNEL::RandInt(SRESULT& result, const CMDARGS& args)
{
    int32_t low = 0;
    CALLBACK_GET_ARGUMENT(args, 1, low);
    g_calls.push_back("RandInt");
    // Returns the lower bound to keep results repeatable; the upper one is demanded by the table
    // but not read.
    result.SetInt(low);
}

void TESTKERNEL::If(SRESULT& result, const CMDARGS& args)
{
    bool condition = false;
    CALLBACK_GET_ARGUMENT(args, 1, condition);
    g_calls.push_back(condition ? "If:true" : "If:false");
    if (condition) {
        SRESULT r;
        // The second argument is taken as unevaluated text and run as a type 0 script in the
        // caller's context, only when the condition holds.
        g_CmdMgr->EvalScriptString(r, 0, args.ArgText(2), args.context);
    }
    result.SetBool(true);
}

void TESTKERNEL::Log(SRESULT& result, const CMDARGS& args)
{
    std::string line = "Log";
    // Starts at 1 to skip the command's name. Arguments a and b give "Log|a|b".
    for (uint32_t i = 1; i < args.count; ++i)
        line += std::string("|") + args.ArgText(i);
    g_calls.push_back(line);
    result.SetBool(true);
}

// Leaves the result untouched, so it stays as the caller passed it.
void TESTKERNEL::Fail(SRESULT&, const CMDARGS&) { g_calls.push_back("Fail"); }

void TESTKERNEL::Wait(SRESULT& result, const CMDARGS& args)
{
    float seconds = 0;
    CALLBACK_GET_ARGUMENT(args, 1, seconds);
    result.SetBool(g_CmdMgr->YieldDelayed(args.scriptType, seconds, false, args.context));
}

void TESTKERNEL::Queue(SRESULT& result, const CMDARGS& args)
{
    float due = 0;
    CALLBACK_GET_ARGUMENT(args, 1, due);
    // Only stores the script, as type 0; it runs later from UpdateDelayedScripts, which Tick
    // calls.
    g_CmdMgr->AddDelayedScript(args.context, MakeScriptValue(args.ArgText(2), 0), due, false);
    result.SetBool(true);
}

void TESTKERNEL::Tick(SRESULT& result, const CMDARGS&)
{
    g_CmdMgr->UpdateDelayedScripts();
    result.SetBool(true);
}

CMDINFO TARGET::s_commands[] = {
    VSK_CMD(TARGET, SetPos, 3, 3),
    CMDINFO{},
};

ATTINFO TARGET::s_attributes[] = {
    VSK_ATT(TARGET, "Speed", ATT_FLOAT, GetSpeed, SetSpeed),
    VSK_ATT(TARGET, "Count", ATT_INT, GetCount, SetCount),
    VSK_ATT(TARGET, "Flag", ATT_BOOL, GetFlag, SetFlag),
    VSK_ATT(TARGET, "Pos", ATT_V3, GetPos, SetPosition),
    VSK_ATT(TARGET, "Color", ATT_RGB, GetColor, SetColor),
    VSK_ATT(TARGET, "Dir", ATT_ANG, GetDir, SetDir),
    VSK_ATT(TARGET, "Row", ATT_FLOAT, GetRow, SetRow, 3),
    VSK_ATT(TARGET, "Label", ATT_STRING, GetLabel, SetLabel),
    VSK_ATT(TARGET, "Edge", ATT_V4, GetEdge, SetEdge),
    ATTINFO{},
};

int32_t TARGET::GetTypeId() const { return g_targetRunner.id; }

void TARGET::SetPos(SRESULT& result, const CMDARGS& args)
{
    VECTOR3 v;
    // Argument i + 1 goes to component i, since slot 0 is the name. Addressing from x relies on x,
    // y and z lying one after the other.
    for (uint32_t i = 0; i < 3; ++i)
        CMDARGS::GetFloat(args, i + 1, (&v.x)[i], args.context);
    // Assigned once all three are read, so an argument that looks up the position still sees the
    // old one.
    pos = v;
    g_calls.push_back(std::string("SetPos:") + GetName());
    result.SetBool(true);
}

ATTINFO SCRIPTTEMPLATE::s_attributes[] = {
    VSK_ATT(SCRIPTTEMPLATE, "Script", ATT_SCRIPT, GetScript, SetScript),
    ATTINFO{},
};

int32_t SCRIPTTEMPLATE::GetTypeId() const { return g_templateRunner.id; }

SAFEID FindTargetId(const char* name)
{
    TARGET* t = TARGETS::Find(name);
    // An unknown name gives a default id, not an error.
    return t ? t->id : SAFEID();
}

SCRIPTWORLD::SCRIPTWORLD()
    : CMDWORLD([]() -> KERNELCOMMANDS* { return new TESTKERNEL(); }, g_kernelBaseAttributes, {RegisterTestClasses})
{
    // The base has been built by now, so calls logged during its setup are dropped as well.
    g_calls.clear();
    g_Gui = &gui;
}

// The pointer is cleared before the members and the CMDWORLD base are torn down, so that teardown
// sees no GUI.
SCRIPTWORLD::~SCRIPTWORLD() { g_Gui = nullptr; }

} // namespace vossik_test
