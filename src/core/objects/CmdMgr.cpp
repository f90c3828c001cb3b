// The command manager: registers the scriptable classes, owns the script interpreters, runs and
// evaluates scripts and script templates, queues delayed scripts on four clocks and steps value
// interpolations.
#include "core/objects/CmdMgr.h"

#include "core/objects/AttInterpolation.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdBase.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IResources.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <cstring>
#include <strings.h>
#include <tuple>
#include <utility>

namespace vossik {

namespace {

// Resolvers of the handle types a game adds after the engine's own, by type - SAFEID_FIRSTCUSTOM.
CUSTOMSAFEIDRESOLVER g_customResolvers[kMaxCustomSafeIdTypes];
int g_customCount = 0;

// Scripts queued while a game is playing are marked in-game, so leaving the game can drop them.
bool InGame() { return g_Game && g_Game->IsPlaying(); }

// The script a template holds in its "Script" attribute; null when it has none.
SCRIPTVALUE* TemplateScript(CMDBASE* master)
{
    const ATTINFO* row = master ? master->FindAttribute("Script", -1) : nullptr;
    if (!row || row->type != ATT_SCRIPT || !row->getter.script)
        return nullptr;
    // Runs may cache a compiled form in the template's own value.
    return const_cast<SCRIPTVALUE*>(&row->getter.script(master, 0));
}

} // namespace

// A delayed entry owns its script value; a yielded thread belongs to its interpreter.
DELAYEDSCRIPT::~DELAYEDSCRIPT() { delete script; }

void DELAYEDSCRIPT::Run(CMDMGR& manager)
{
    if (done)
        return;
    if (running) {
        ERRORLOG::LogError("%s> script already running!?", "DELAYEDSCRIPT::Run");
        return;
    }
    running = true;
    if (script) {
        manager.RunScript(*script, context);
    } else if (thread) {
        if (SCRIPTINTERPRETER* interpreter = manager.GetInterpreter(scriptType))
            interpreter->ResumeScript(thread, context);
    }
    running = false;
    done = true;
}

CMDMGR::CMDMGR() { ClassRegistrationCallbacks.Prepend(LoadRunnersInformation); }

// The threads of the delayed scripts belong to the interpreters, so they go first.
CMDMGR::~CMDMGR()
{
    for (int list = 0; list < LISTCOUNT; ++list) {
        CleanDelayedScripts(list, SAFEID(), false);
        m_delayed[list].clear();
    }
    for (ATTINTERPOLATION* i : m_interpolations)
        delete i;
    m_interpolations.clear();
    for (SCRIPTINTERPRETER*& interpreter : m_interpreters) {
        delete interpreter;
        interpreter = nullptr;
    }
}

// The interpreters' bindings need the class ids.
void CMDMGR::Init()
{
    ClassRegistrationCallbacks.Run();
    for (SCRIPTINTERPRETER* interpreter : m_interpreters)
        if (interpreter)
            interpreter->Init();
}

bool CMDMGR::RegisterInterpreter(int32_t type, SCRIPTINTERPRETER* interpreter)
{
    if (type < 0 || type >= kScriptTypeCount || m_interpreters[type]) {
        ERRORLOG::LogError("Script interpreter for type %d already registered!", type);
        delete interpreter;
        return false;
    }
    m_interpreters[type] = interpreter;
    return true;
}

SCRIPTINTERPRETER* CMDMGR::GetInterpreter(int32_t type) const
{
    return (type >= 0 && type < kScriptTypeCount) ? m_interpreters[type] : nullptr;
}

SCRIPTINTERPRETER* CMDMGR::FindInterpreterByShortName(const char* name) const
{
    for (SCRIPTINTERPRETER* interpreter : m_interpreters)
        if (interpreter && name && strcasecmp(interpreter->GetShortName(), name) == 0)
            return interpreter;
    return nullptr;
}

const char* CMDMGR::InterpreterShortName(int32_t type) const
{
    const SCRIPTINTERPRETER* interpreter = GetInterpreter(type);
    return interpreter ? interpreter->GetShortName() : "";
}

// As GetInterpreter, logging a type without one.
SCRIPTINTERPRETER* CMDMGR::InterpreterFor(int32_t type) const
{
    SCRIPTINTERPRETER* interpreter = GetInterpreter(type);
    if (!interpreter)
        ERRORLOG::LogError("missing interpreter for type %d", type);
    return interpreter;
}

bool CMDMGR::RunScriptString(int32_t type, const char* text, const SAFEID& context)
{
    SCRIPTVALUE script = MakeScriptValue(text, type);
    SCRIPTINTERPRETER* interpreter = InterpreterFor(type);
    return interpreter && interpreter->RunScript(script, context, nullptr);
}

void CMDMGR::EvalScriptString(SRESULT& result, int32_t type, const char* text, const SAFEID& context)
{
    result.Clear();
    SCRIPTVALUE script = MakeScriptValue(text, type);
    if (SCRIPTINTERPRETER* interpreter = InterpreterFor(type))
        interpreter->EvaluateExpression(result, script, context);
}

bool CMDMGR::RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t* threadOut)
{
    if (script.IsEmpty())
        return true;
    SCRIPTINTERPRETER* interpreter = InterpreterFor(script.scriptType);
    return interpreter && interpreter->RunScript(script, context, threadOut);
}

void CMDMGR::EvaluateScript(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context)
{
    if (script.IsEmpty()) {
        result.SetBool(true);
        return;
    }
    result.Clear();
    if (SCRIPTINTERPRETER* interpreter = InterpreterFor(script.scriptType))
        interpreter->EvaluateExpression(result, script, context);
}

bool CMDMGR::RunScriptMasterByName(const char* name, const SAFEID& context)
{
    IRESOURCEMANAGER* manager = g_Resources ? g_Resources->FindManager("SCRIPTS") : nullptr;
    CMDBASE* master = (manager && name) ? manager->FindMaster(name) : nullptr;
    if (!master) {
        ERRORLOG::LogError("could not find script master %s to run", name ? name : "");
        return false;
    }
    SCRIPTVALUE* script = TemplateScript(master);
    return !script || RunScript(*script, context);
}

bool CMDMGR::RunScriptMasterById(const SAFEID& templateId, const SAFEID& context)
{
    CMDBASE* master = nullptr;
    if (templateId.type > 0 && templateId.index >= 0 && templateId.index <= 0x3fff && g_Resources)
        master = g_Resources->GetMasterById(templateId);
    if (!master || master->id != templateId) {
        ERRORLOG::LogError("could not find script master to run (by id)");
        return false;
    }
    SCRIPTVALUE* script = TemplateScript(master);
    return !script || RunScript(*script, context);
}

// Adds an entry to one of the four lists, keyed by its due time (seconds or frames).
DELAYEDSCRIPT& CMDMGR::Queue(int list, float due, const SAFEID& context)
{
    VSK_ASSERT(list >= 0 && list < LISTCOUNT, "a delayed script queued on no list");
    VSK_ASSERT(OnMainThread(), "a delayed script queued off the main thread");
    // A multimap inserts after the entries of an equal key: equal dues keep queueing order.
    DELAYEDSCRIPT& entry = m_delayed[list]
                                .emplace(std::piecewise_construct, std::forward_as_tuple(due), std::forward_as_tuple())
                                ->second;
    entry.due = due;
    entry.context = context;
    entry.inGame = InGame();
    return entry;
}

void CMDMGR::AddDelayedScript(const SAFEID& context, const SCRIPTVALUE& script, float due, bool realTime)
{
    Queue(realTime ? REALTIME : GAMETIME, due, context).script = new SCRIPTVALUE(script);
    VSK_ASSERT(Validate(), "the delayed scripts are broken after a queueing");
}

void CMDMGR::AddDelayedScriptFrames(const SAFEID& context, const SCRIPTVALUE& script, int32_t dueFrame,
                                    bool realFrames)
{
    Queue(realFrames ? REALFRAMES : GAMEFRAMES, float(dueFrame), context).script = new SCRIPTVALUE(script);
    VSK_ASSERT(Validate(), "the delayed scripts are broken after a queueing");
}

// Suspends the running script (a coroutine of an interpreter that can yield) until the due time;
// false when the interpreter cannot yield here.
bool CMDMGR::Yield(int list, int32_t scriptType, float due, const SAFEID& context)
{
    SCRIPTINTERPRETER* interpreter = InterpreterFor(scriptType);
    if (!interpreter)
        return false;
    const uint32_t thread = interpreter->YieldScript();
    if (!thread) {
        ERRORLOG::LogError("could not yield script!");
        return false;
    }
    DELAYEDSCRIPT& entry = Queue(list, due, context);
    entry.thread = thread;
    entry.scriptType = scriptType;
    VSK_ASSERT(Validate(), "the delayed scripts are broken after a yield");
    return true;
}

bool CMDMGR::YieldDelayed(int32_t scriptType, float due, bool realTime, const SAFEID& context)
{
    return Yield(realTime ? REALTIME : GAMETIME, scriptType, due, context);
}

bool CMDMGR::YieldDelayedFrames(int32_t scriptType, int32_t dueFrame, bool realFrames, const SAFEID& context)
{
    return Yield(realFrames ? REALFRAMES : GAMEFRAMES, scriptType, float(dueFrame), context);
}

// Entries are only marked done here (their threads released); the purge erases them.
void CMDMGR::CleanDelayedScripts(int list, const SAFEID& owner, bool inGameOnly)
{
    if (list < 0 || list >= LISTCOUNT)
        return;
    const bool anyOwner = owner.type <= 0;
    for (auto& [due, entry] : m_delayed[list]) {
        if (entry.done || entry.running || (inGameOnly && !entry.inGame) || (!anyOwner && entry.context != owner))
            continue;
        if (entry.thread)
            if (SCRIPTINTERPRETER* interpreter = GetInterpreter(entry.scriptType))
                interpreter->ReleaseScript(entry.thread);
        entry.done = true;
    }
}

void CMDMGR::CleanOwnerDelayedScripts(const SAFEID& owner)
{
    for (int list = 0; list < LISTCOUNT; ++list)
        CleanDelayedScripts(list, owner, false);
}

bool CMDMGR::IsYieldFinished(uint32_t thread) const
{
    for (const LIST& list : m_delayed)
        for (const auto& [due, entry] : list)
            if (entry.thread == thread)
                return false;
    return true;
}

size_t CMDMGR::DelayedCount(int list) const
{
    return (list >= 0 && list < LISTCOUNT) ? m_delayed[list].size() : 0;
}

bool CMDMGR::Validate(const char** why) const
{
    auto fail = [why](const char* fault) {
        if (why)
            *why = fault;
        return false;
    };
    for (const LIST& list : m_delayed) {
        for (const auto& [due, entry] : list) {
            // Bits, not ==: a script may ask for a due that is not a number.
            if (std::memcmp(&due, &entry.due, sizeof due) != 0)
                return fail("a delayed entry is filed under another due");
            if ((entry.script != nullptr) == (entry.thread != 0))
                return fail("a delayed entry holds both a script and a thread, or neither");
            if (entry.thread && (entry.scriptType < 0 || entry.scriptType >= kScriptTypeCount))
                return fail("a suspended thread has no script type");
            if (entry.done && entry.running)
                return fail("a delayed entry is done while it still runs");
        }
    }
    return true;
}

SCRIPTCLOCKS CMDMGR::KernelClocks()
{
    SCRIPTCLOCKS c;
    if (!g_Kernel)
        return c;
    c.gameTime = g_Kernel->gameTime;
    c.realTime = g_Kernel->realTime;
    c.gameFrames = float(g_Kernel->gameFrameCount);
    c.realFrames = float(g_Kernel->realFrameCount);
    c.gameStep = (g_Game && g_Game->paused) ? 0.0f : g_Kernel->gameStep;
    c.realStep = g_Kernel->realStep;
    return c;
}

void CMDMGR::UpdateDelayedScripts() { UpdateDelayedScripts(KernelClocks()); }

void CMDMGR::UpdateDelayedScripts(const SCRIPTCLOCKS& clocks)
{
    const float now[LISTCOUNT] = {clocks.gameTime, clocks.realTime, clocks.gameFrames, clocks.realFrames};
    for (int list = 0; list < LISTCOUNT; ++list) {
        // Entries queued meanwhile land in place; those after the current one that are due run
        // in this walk. Nothing is erased before the purge, so the iterator stays valid.
        for (auto it = m_delayed[list].begin(); it != m_delayed[list].end() && !(it->first > now[list]); ++it)
            it->second.Run(*this);
    }
    StepInterpolations(clocks.gameStep, clocks.realStep);
    for (LIST& list : m_delayed)
        Purge(list);
    VSK_ASSERT(Validate(), "the delayed scripts are broken after an update");
}

void CMDMGR::Purge(LIST& list)
{
    for (auto it = list.begin(); it != list.end();)
        it = it->second.done ? list.erase(it) : std::next(it);
}

void CMDMGR::StartInterpolation(CMDBASE* object, const char* attribute, const SRESULT& from, const SRESULT& to,
                                float duration, const SAFEID& context, int32_t option, int32_t index)
{
    if (!object)
        return;
    m_interpolations.push_back(
        new ATTINTERPOLATION(object, attribute ? attribute : "", from, to, duration, context, option, index));
}

// Steps every interpolation; those that end are deleted, the rest keep their order.
void CMDMGR::StepInterpolations(float gameStep, float realStep)
{
    size_t kept = 0;
    for (size_t i = 0; i < m_interpolations.size(); ++i) {
        ATTINTERPOLATION* record = m_interpolations[i];
        if (record->Step(gameStep, realStep))
            m_interpolations[kept++] = record;
        else
            delete record;
    }
    m_interpolations.resize(kept);
}

void CMDMGR::RemoveInterpolation(const char* objectName, const char* attribute, const SAFEID& context)
{
    std::erase_if(m_interpolations, [&](ATTINTERPOLATION* record) {
        if (record->context != context || !record->attribute || !attribute ||
            strcasecmp(record->attribute->name, attribute) != 0)
            return false;
        CMDBASE* target = GetObjectFromSafeId(record->target);
        if (!target || !objectName || strcasecmp(target->GetName(), objectName) != 0)
            return false;
        delete record;
        return true;
    });
}

void CMDMGR::DropInterpolations(const SAFEID& target)
{
    std::erase_if(m_interpolations, [&](ATTINTERPOLATION* record) {
        if (record->target != target)
            return false;
        delete record;
        return true;
    });
}

int16_t CMDMGR::RegisterCustomSafeIdType(CUSTOMSAFEIDRESOLVER resolver)
{
    if (g_customCount >= kMaxCustomSafeIdTypes) {
        ERRORLOG::LogError("Fatal Error! Max number of supported custom SafeIdTypes exceeded");
        return 0;
    }
    g_customResolvers[g_customCount] = resolver;
    return int16_t(SAFEID_FIRSTCUSTOM + g_customCount++);
}

// The object behind a handle of a custom type, through its resolver.
CMDBASE* CMDMGR::GetCustomObject(const SAFEID& id)
{
    const int k = id.type - SAFEID_FIRSTCUSTOM;
    if (k < 0 || k >= g_customCount) {
        ERRORLOG::LogError("%s> Unknown SAFEID type", "CMDMGR::GetCustomObject");
        return nullptr;
    }
    return g_customResolvers[k] ? g_customResolvers[k](&id) : nullptr;
}

void CMDMGR::ClearCustomSafeIdTypes() { g_customCount = 0; }

} // namespace vossik
