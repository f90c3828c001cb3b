/*
 * Lets a test check which scripts ran, in what order and on which object, without executing them.
 * RunScript appends an entry to runs and reports success; compiling succeeds too, and evaluation
 * hands back the result it was given. Entries pile up in runs until a test clears it.
 */
#pragma once
// A script interpreter that runs nothing and records each run as "<script>@<context name>",
// the context looked up in whichever scene is in use.
#include "core/interfaces/IScene.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"

#include <string>
#include <vector>

namespace vossik_test {

struct SCRIPTRUNRECORDER : vossik::SCRIPTINTERPRETER {
    void Init() override {}
    bool RunScript(vossik::SCRIPTVALUE& script, const vossik::SAFEID& context, uint32_t*) override
    {
        // No scene, a context that finds no object and an object without a name all end as "none",
        // so runs cannot tell them apart.
        vossik::CMDBASE* object = vossik::g_Scene ? vossik::g_Scene->GetActorBySafeId(context) : nullptr;
        runs.push_back(std::string(script.source.CStr() ? script.source.CStr() : "") + "@" +
                       (object && object->GetName() ? object->GetName() : "none"));
        return true;
    }
    vossik::SRESULT& EvaluateExpression(vossik::SRESULT& result, vossik::SCRIPTVALUE&, const vossik::SAFEID&) override
    {
        return result;
    }
    bool CompileScript(vossik::SCRIPTVALUE&) override { return true; }
    bool CompileExpression(vossik::SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "rec"; }
    const char* GetSelfName() const override { return "me"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const vossik::SAFEID&) override { return true; }

    std::vector<std::string> runs;
};

} // namespace vossik_test
