#pragma once
#include <cstdint>

namespace vossik {

class CMDBASE;
class SRESULT;
struct SAFEID;

// The command manager: registers the scriptable classes and runs scripts, delayed scripts and
// value interpolations.
class CMDMGR {
public:
    // Puts the engine's class registration (LoadRunnersInformation) at the front of
    // ClassRegistrationCallbacks, ahead of what platform layers and the game appended.
    CMDMGR();
    virtual ~CMDMGR() = default;

    // Runs the class-registration callbacks (which hand out every class id), then initialises
    // each registered script interpreter.
    virtual void Init();
    // Due delayed scripts and running value interpolations.
    virtual void UpdateDelayedScripts() {}

    // Services the scriptable objects call. With no interpreter, script template or
    // interpolation registered yet these answer as for a missing one.
    // Short name of the interpreter of a script type; "" when there is none.
    virtual const char* InterpreterShortName(int32_t type) const { return ""; }
    // Evaluates text as an expression into result; a missing interpreter is reported
    // ("missing interpreter for type %d") and leaves result NOTSET.
    virtual void EvalScriptString(SRESULT& result, int32_t type, const char* text, const SAFEID& context);
    // Runs the script template of that name for the context; false when there is none.
    virtual bool RunScriptMasterByName(const char* name, const SAFEID& context);
    // Cancels the pending delayed scripts of one list (0-3) whose context is owner.
    virtual void CleanDelayedScripts(int list, const SAFEID& owner, bool inGameOnly) {}
    // Starts interpolating an attribute element of object from `from` to `to` over duration seconds.
    virtual void StartInterpolation(CMDBASE* object, const char* attribute, const SRESULT& from, const SRESULT& to,
                                    float duration, const SAFEID& context, int32_t flags, int32_t index)
    {
    }
};

} // namespace vossik
