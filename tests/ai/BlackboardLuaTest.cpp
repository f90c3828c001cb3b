// The blackboard's commands called from Lua, on a blackboard the script finds by name.
#include "../core/CmdWorld.h"
#include "../core/ErrorCapture.h"
#include "../core/NamedObjects.h"
#include "ai/bt/AICharacter.h"
#include "ai/bt/BTTemplates.h"
#include "ai/bt/Blackboard.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SResult.h"
#include "core/script/ScriptInterpreterLua.h"
#include "core/objects/ScriptValue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vossik_test;

namespace {

// A character on some peer: only its owner peer matters here.
struct OWNER : CMDBASE, IAICHARACTER {
    CMDBASE* AsObject() override { return this; }
    uint8_t GetOwnerPeer() const override { return peer; }
    const char* FindBehaviorTreeValue(const char*) override { return nullptr; }
    BLACKBOARD* GetBlackboard() override { return nullptr; }
    BTRUNNER* GetRunner() override { return nullptr; }
    uint8_t peer = 0;
};
OWNER g_local, g_remote;

// Owned by peer 0, which is the local peer when there is no network, so sets from a script are
// accepted on this board.
struct LOCALBLACKBOARD : BLACKBOARD {
    LOCALBLACKBOARD() : BLACKBOARD(&g_local) {}
};
// Its owner gets peer 1 in the BBLUAWORLD constructor, which makes the local side a non-owner:
// Register and Get still work, while Set is refused.
struct REMOTEBLACKBOARD : BLACKBOARD {
    REMOTEBLACKBOARD() : BLACKBOARD(&g_remote) {}
};
using BOARDS = NAMEDOBJECTS<BLACKBOARD>;

CMDINFO s_kernelCommands[] = {CMDINFO{}};
ATTINFO s_kernelAttributes[] = {ATTINFO{}};
ATTINFO s_kernelBaseAttributes[] = {ATTINFO{}};
RUNNERCLASS s_kernelRunner{"BBLUAKERNEL", "BBLUAKERNEL", &runner::KERNELCOMMANDS, s_kernelCommands,
                           s_kernelAttributes};

// The global object: blackboards are found by name.
struct BBKERNEL : KERNELCOMMANDS {
    int32_t GetTypeId() const override { return s_kernelRunner.id; }
    // This lookup is what lets a script write bb or remote as a plain global; the names are those
    // given to BOARDS::Add in the test.
    CMDBASE* FindObjectInMyContext(const char* name) override { return BOARDS::Find(name); }
};

void RegisterClasses()
{
    RegisterRunner(s_kernelRunner);
    RegisterBehaviorTreeClasses();
    // The runner row is static and outlives a world, so it can still hold the id from the previous
    // one; the id is cleared before the class is registered again.
    BLACKBOARD::s_runner.id = kUndefinedClassId;
    RegisterBlackboardClass();
}

// Bases are built in the order written and destroyed in reverse, so the named blackboards exist
// before the command world and are still there while it is torn down.
struct BBLUAWORLD : BOARDS, CMDWORLD {
    BBLUAWORLD()
        : CMDWORLD([]() -> KERNELCOMMANDS* { return new BBKERNEL(); }, s_kernelBaseAttributes,
                   {RegisterClasses, RegisterLuaInterpreter})
    {
        g_remote.peer = 1;
        // The manager belongs to the CMDWORLD base, so the interpreter can be fetched here, once
        // the bases are built and RegisterLuaInterpreter has been handed over.
        lua = static_cast<SCRIPTINTERPRETERLUA*>(manager->GetInterpreter(kScriptTypeLua));
    }
    // Runs the code and answers the global "out" as text.
    std::string Run(const char* code)
    {
        // Two steps share Lua's globals: the script leaves its answer in out, then a separate
        // expression turns it into text. A script that never sets out gives "nil", and a result
        // that is not a string gives an empty one.
        SCRIPTVALUE script = MakeScriptValue(code, kScriptTypeLua);
        lua->RunScript(script, SAFEID(), nullptr);
        SCRIPTVALUE out = MakeScriptValue("tostring(out)", kScriptTypeLua);
        SRESULT r;
        lua->EvaluateExpression(r, out, SAFEID());
        return r.Is(SRKIND::STRING) ? r.GetString() : "";
    }
    SCRIPTINTERPRETERLUA* lua = nullptr;
};

// Each row gives a script, the text it must leave in out and the exact error reports. In the
// first, the second Register answers true although speed stays a float, hence "truetrue2.5".
TEST(BlackboardLua, RegisterSetAndGetFromScripts)
{
    const struct {
        const char* code;
        const char* out;
        std::vector<std::string> reports;
    } kCases[] = {
        {"local a = bb.Register('speed', 2.5) local b = bb.Register('speed', true) "
         "out = tostring(a) .. tostring(b) .. bb.Get('speed')",
         "truetrue2.5", {}},
        // Lua numbers arrive as floats; an INT only comes from typed callers (BlackboardTest).
        {"out = tostring(bb.Register('n', 3)) .. bb.Get('n')", "true3", {}},
        {"out = tostring(bb.Register('s', 'text')) .. tostring(bb.Get('s'))", "falsefalse",
         {"Sorry, variables of type STRING cannot be registered in the blackboard", "Variable s is not in the blackboard"}},
        {"remote.Register('speed', 2.5) out = tostring(remote.Set('speed', 4.0)) .. remote.Get('speed')", "false2.5",
         {"Can't set variable speed. We're not the owner."}},
        {"bb.Register('speed', 2.5) out = tostring(bb.Set('speed', true)) .. bb.Get('speed')", "true2.5", {}},
        {"bb.Register('speed', 2.5) out = tostring(bb.Set('speed', 7.5)) .. bb.Get('speed')", "true7.5", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.code);
        // A fresh world per row keeps variables, globals and named boards of one script from
        // reaching the next.
        BBLUAWORLD world;
        BLACKBOARD& bb = BOARDS::Add<LOCALBLACKBOARD>("bb");
        BOARDS::Add<REMOTEBLACKBOARD>("remote");
        ERRORCAPTURE errors;
        EXPECT_EQ(world.Run(c.code), c.out);
        EXPECT_EQ(errors.Take(), c.reports);
        // A wrong-type set records nothing to send.
        if (std::string(c.code).find("true)) ..") != std::string::npos) {
            // The text searched for occurs in one row, the one setting speed to true: Set answers
            // true there, yet the float stays 2.5 and the change count must stay 0.
            EXPECT_EQ(bb.ChangedCount(), 0u);
        }
    }
}

} // namespace
