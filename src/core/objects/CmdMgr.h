#pragma once
#include "core/objects/SafeId.h"
#include "core/objects/ScriptInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace vossik {

class ATTINTERPOLATION;
class CMDBASE;
class CMDMGR;
class SCRIPTVALUE;
class SRESULT;

// The clocks a frame's update runs against: the kernel's game and real time, its two frame
// counts, and the frame's two time steps (the game step 0 while the game is paused).
struct SCRIPTCLOCKS {
    float gameTime = 0;
    float realTime = 0;
    float gameFrames = 0;
    float realFrames = 0;
    float gameStep = 0;
    float realStep = 0;
};

// One queued script, or one suspended script thread, waiting for its due value.
struct DELAYEDSCRIPT {
    DELAYEDSCRIPT() = default;
    DELAYEDSCRIPT(const DELAYEDSCRIPT&) = delete;
    DELAYEDSCRIPT& operator=(const DELAYEDSCRIPT&) = delete;
    ~DELAYEDSCRIPT();

    // Runs the script or resumes the thread once; the entry is done afterwards whatever the script
    // did. Done entries are left alone; a running one (a reentrant run) is reported and left.
    void Run(CMDMGR& manager);

    SCRIPTVALUE* script = nullptr; // owned; null for a suspended thread
    float due = 0;
    SAFEID context;
    bool inGame = false;
    uint32_t thread = 0;
    int32_t scriptType = 0;
    bool done = false;
    bool running = false;
};

// Resolves a handle of a custom type to its object (null when none).
using CUSTOMSAFEIDRESOLVER = CMDBASE* (*)(const SAFEID* id);
inline constexpr int kMaxCustomSafeIdTypes = 10;

// The command manager: registers the scriptable classes, owns the script interpreters, runs
// and evaluates scripts and script templates, queues delayed scripts on four clocks and steps
// value interpolations. Main thread only.
class CMDMGR {
public:
    enum DELAYLIST { GAMETIME = 0, REALTIME = 1, GAMEFRAMES = 2, REALFRAMES = 3, LISTCOUNT = 4 };

    // Puts the engine's class registration (LoadRunnersInformation) at the front of
    // ClassRegistrationCallbacks, ahead of what platform layers and the game appended.
    CMDMGR();
    CMDMGR(const CMDMGR&) = delete;
    CMDMGR& operator=(const CMDMGR&) = delete;
    // Cancels every delayed script, drops the interpolations, deletes the interpreters.
    virtual ~CMDMGR();

    // Runs the class-registration callbacks (which hand out every class id), then initialises
    // each registered script interpreter in type order.
    virtual void Init();

    // Takes ownership. A type already served (or out of range) is reported and the new
    // interpreter deleted; the first one stays.
    bool RegisterInterpreter(int32_t type, SCRIPTINTERPRETER* interpreter);
    SCRIPTINTERPRETER* GetInterpreter(int32_t type) const;
    // Case-insensitive, types 0 to 3 in order; null when none.
    SCRIPTINTERPRETER* FindInterpreterByShortName(const char* name) const;
    // Short name of the interpreter of a script type; "" when there is none.
    const char* InterpreterShortName(int32_t type) const;

    // A missing interpreter is reported ("missing interpreter for type %d") in each of these.
    // Runs a text in a script language with the context object; false when it fails or the
    // language has no interpreter.
    bool RunScriptString(int32_t type, const char* text, const SAFEID& context);
    // Evaluates a text as an expression; result stays NOTSET on failure or without interpreter.
    void EvalScriptString(SRESULT& result, int32_t type, const char* text, const SAFEID& context);
    // An empty script answers true without an interpreter.
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t* threadOut = nullptr);
    // An empty script gives BOOL true.
    void EvaluateScript(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context);
    // Script templates of the script-template manager: runs one's "Script" attribute (a template
    // without one succeeds); a missing template is reported, false. By handle, a stale one
    // (another template in the slot) is refused.
    bool RunScriptMasterByName(const char* name, const SAFEID& context);
    bool RunScriptMasterById(const SAFEID& templateId, const SAFEID& context);

    // Queues a copy of the script, due at game time (or real time) `due`.
    void AddDelayedScript(const SAFEID& context, const SCRIPTVALUE& script, float due, bool realTime);
    // Queues a copy of the script, due at a game (or real) frame count.
    void AddDelayedScriptFrames(const SAFEID& context, const SCRIPTVALUE& script, int32_t dueFrame, bool realFrames);
    // Suspends the running script of that type until the due value; false when it cannot.
    bool YieldDelayed(int32_t scriptType, float due, bool realTime, const SAFEID& context);
    bool YieldDelayedFrames(int32_t scriptType, int32_t dueFrame, bool realFrames, const SAFEID& context);
    // Cancels the pending entries of one list whose context is owner (an owner of type 0 or
    // below matches every entry); inGameOnly spares entries made outside play.
    void CleanDelayedScripts(int list, const SAFEID& owner, bool inGameOnly);
    // The four lists for one owner.
    void CleanOwnerDelayedScripts(const SAFEID& owner);
    // True when no entry (done ones until the purge included) carries the thread.
    bool IsYieldFinished(uint32_t thread) const;
    bool IsScriptRunFinished(uint32_t thread) const { return IsYieldFinished(thread); }
    // Number of entries in a list, done ones included until the purge.
    size_t DelayedCount(int list) const;
    // Walks the delayed lists: each entry filed under its own due, holding a script or a thread
    // (one of them), a thread of a script type, never done while still running. Asserted after
    // each queueing and each update in the test build; *why names the first fault.
    bool Validate(const char** why = nullptr) const;

    // Once per frame against the kernel's clocks: due scripts, interpolations, purge.
    virtual void UpdateDelayedScripts();
    void UpdateDelayedScripts(const SCRIPTCLOCKS& clocks);
    // The kernel's clocks (zero without a kernel); the game step is 0 while the game is paused.
    static SCRIPTCLOCKS KernelClocks();

    // Starts interpolating an attribute element of object from `from` to `to` over duration seconds.
    void StartInterpolation(CMDBASE* object, const char* attribute, const SRESULT& from, const SRESULT& to,
                            float duration, const SAFEID& context, int32_t option, int32_t index);
    void StepInterpolations(float gameStep, float realStep);
    // Removes the interpolations started from context on the attribute of the object of that
    // name (both names without regard to case).
    void RemoveInterpolation(const char* objectName, const char* attribute, const SAFEID& context);
    // Removes every interpolation of one object, whatever its context.
    void DropInterpolations(const SAFEID& target);
    size_t InterpolationCount() const { return m_interpolations.size(); }

    // Custom handle types 22 + k; 0 (with a report) once 10 are registered. Process-wide.
    static int16_t RegisterCustomSafeIdType(CUSTOMSAFEIDRESOLVER resolver);
    static CMDBASE* GetCustomObject(const SAFEID& id);
    static void ClearCustomSafeIdTypes();

private:
    friend struct CMDMGRTESTLINKS; // breaks entries by hand to show Validate sees it

    using LIST = std::multimap<float, DELAYEDSCRIPT>;
    SCRIPTINTERPRETER* InterpreterFor(int32_t type) const;
    DELAYEDSCRIPT& Queue(int list, float due, const SAFEID& context);
    bool Yield(int list, int32_t scriptType, float due, const SAFEID& context);
    void Purge(LIST& list);

    SCRIPTINTERPRETER* m_interpreters[kScriptTypeCount] = {};
    // Sorted by due; equal dues keep their queueing order. Entries stay in place until the purge.
    LIST m_delayed[LISTCOUNT];
    std::vector<ATTINTERPOLATION*> m_interpolations;
};

// The kernel's command manager (created first by its Init, deleted by its Shutdown).
extern CMDMGR* g_CmdMgr;

} // namespace vossik
