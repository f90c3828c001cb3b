/*
 * Gives wide-text tests a scripting environment whose answers are known in advance. Building a
 * SCRIPTSTUBWORLD redirects the process-wide command manager, the default script type and, on
 * request, the resource registry. A test then supplies values and localised texts, runs a parser,
 * and reads back which expressions were evaluated and in which context. The destructor restores or
 * clears those globals, so the world has to outlive the parsing that relies on it, and two worlds
 * should not overlap.
 */
#pragma once
// A script language for text tests: an expression evaluates to the value the test gave it
// (NOTSET for any other), and every evaluation is noted. Installed with its own command manager
// and, when asked, localised strings in a registry of their own.
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/UniStringsManager.h"
#include "Resources/kinds/UniStringsMaster.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace texttest {

using namespace vossik;

inline constexpr int32_t kStubScript = 2;

class STUBINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE&, const SAFEID&, uint32_t*) override { return true; }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context) override
    {
        // Noted before the lookup, so an expression without a value still counts as evaluated.
        // Both lists grow together, which keeps one index on the same call.
        evaluated.push_back(script.source.CStr());
        contexts.push_back(context);
        auto it = values.find(script.source.CStr());
        result = it != values.end() ? it->second : SRESULT();
        return result;
    }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "stub"; }
    const char* GetSelfName() const override { return "self"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }

    std::map<std::string, SRESULT> values;
    std::vector<std::string> evaluated;
    std::vector<SAFEID> contexts;
};

struct SCRIPTSTUBWORLD {
    explicit SCRIPTSTUBWORLD(bool withRegistry = true)
    {
        savedType = GetDefaultScriptType();
        SetDefaultScriptType(kStubScript);
        manager = std::make_unique<CMDMGR>();
        g_CmdMgr = manager.get();
        stub = new STUBINTERPRETER();
        manager->RegisterInterpreter(kStubScript, stub);
        // Saved even without a registry, because the destructor restores it unconditionally.
        savedResources = g_Resources;
        if (withRegistry) {
            registry = std::make_unique<RESOURCES>();
            g_Resources = registry.get();
            strings = new UNISTRINGSMANAGER();
            registry->AddManager(strings, "UNISTRINGS", 0x10);
        }
    }
    ~SCRIPTSTUBWORLD()
    {
        // The registry goes while the command manager still exists, and g_CmdMgr is cleared before
        // its object is destroyed, so it is not left dangling.
        registry.reset();
        g_Resources = savedResources;
        g_CmdMgr = nullptr;
        manager.reset();
        SetDefaultScriptType(savedType);
    }
    // Needs a world built with withRegistry true; otherwise strings is null.
    void Localised(const char* name, const char16_t* text)
    {
        auto* m = static_cast<UNISTRINGSMASTER*>(strings->CreateAndAddMaster(name));
        m->SetText(LITESTRINGW(text));
    }
    void Value(const char* expression, const SRESULT& v) { stub->values[expression] = v; }

    int32_t savedType = 0;
    std::unique_ptr<CMDMGR> manager;
    STUBINTERPRETER* stub = nullptr;
    IRESOURCES* savedResources = nullptr;
    std::unique_ptr<RESOURCES> registry;
    UNISTRINGSMANAGER* strings = nullptr;
};

inline SRESULT Wide(const char16_t* text)
{
    SRESULT r;
    r.SetUnicodeString(text);
    return r;
}

} // namespace texttest
