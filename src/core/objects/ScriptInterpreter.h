#pragma once
#include <cstdint>

namespace vossik {

class SCRIPTVALUE;
class SRESULT;
struct SAFEID;

// Script types: the index of an interpreter in the command manager's table.
inline constexpr int32_t kScriptTypeVossik = 0;
inline constexpr int32_t kScriptTypeLua = 1;
inline constexpr int32_t kScriptTypeCount = 4;

// The interface every script language implements. The command manager owns the interpreters
// and never knows which language it runs. A thread handle is an opaque value only the issuing
// interpreter understands.
class SCRIPTINTERPRETER {
public:
    virtual ~SCRIPTINTERPRETER() = default;
    virtual void Init() = 0;
    // True when the script ran (or was suspended) without error. May store a compiled form.
    virtual bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t* threadOut) = 0;
    virtual SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context) = 0;
    virtual bool CompileScript(SCRIPTVALUE& script) = 0;
    virtual bool CompileExpression(SCRIPTVALUE& script) = 0;
    virtual const char* GetShortName() const = 0;
    // The word a script of this language names its context object by.
    virtual const char* GetSelfName() const = 0;
    // The thread of the script whose command asked to wait; 0 when nothing can be suspended.
    virtual uint32_t YieldScript() = 0;
    // Forgets a suspended script that will never resume.
    virtual void ReleaseScript(uint32_t thread) = 0;
    // False when the resumed script ended in an error.
    virtual bool ResumeScript(uint32_t thread, const SAFEID& context) = 0;
};

} // namespace vossik
