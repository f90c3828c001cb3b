#pragma once
#include "core/objects/ScriptInterpreter.h"

#include <cstdint>

namespace vossik {

struct CMDINFO;
struct SAFEID;
class SRESULT;

// The one-line command language (script type 0, "vsk"): commands separated by ';', each a
// name (optionally behind an object path ending in '.') and blank-separated arguments.
// Always interpreted from the text; keeps no state.
class SCRIPTINTERPRETERVOSSIK : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t* threadOut) override;
    // The whole text is one command (not split at ';').
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context) override;
    bool CompileScript(SCRIPTVALUE& script) override { return true; }
    bool CompileExpression(SCRIPTVALUE& script) override { return false; }
    const char* GetShortName() const override { return "vsk"; }
    const char* GetSelfName() const override { return "my"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t thread) override {}
    bool ResumeScript(uint32_t thread, const SAFEID& context) override { return false; }

    int32_t scriptType = kScriptTypeVossik;
};

// Runs every ';'-separated command of text; true when all of them succeeded. A piece that ends
// inside braces is joined with the next one. A command that fails or does not parse is reported
// and skipped; the rest still run.
bool RunCommandScript(const char* text, const SAFEID& context);
// One command: "" and comments ("#", "/") are true; a number is a float; "@text" the text;
// "{...}" runs its commands; anything else is "path.Command args" or "path.Attribute [element]"
// on the global command object or on the object a dotted path names. NOTSET on failure.
SRESULT EvaluateCommand(const char* text, const SAFEID& context);
// The command row of that name on the class or an ancestor, if tokenCount - 1 arguments suit it
// (reported otherwise); null when none.
const CMDINFO* FindCommandRow(int32_t classId, const char* name, int32_t tokenCount);

} // namespace vossik
