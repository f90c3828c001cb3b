// Lua 5.1 with the engine binding (script type 1, "lua").
#include "core/script/ScriptInterpreterLua.h"

#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/base/ErrorLog.h"
#include "core/kernel/KernelCommands.h"
#include "core/memory/LockedPool.h"
#include "core/script/LuaBinding.h"
#include "core/script/LuaBoxedValue.h"
#include "core/script/LuaChunkWriter.h"
#include "core/script/LuaPrelude.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"
#include "platform/Assert.h"
#include "platform/MainThread.h"

#include <lua.hpp>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace vossik {

namespace {

// Lua's heap comes from six pools of fixed block sizes (the sizes its common objects need: tables,
// strings, boxed values, closures); larger blocks from the C heap. Each pool is its own locked
// pool, distinguished by its tag type.
struct LUAPOOLTAG32 {};
struct LUAPOOLTAG64 {};
struct LUAPOOLTAG192 {};
struct LUAPOOLTAG736 {};
struct LUAPOOLTAG2048 {};
struct LUAPOOLTAG4096 {};
using LUAPOOL32 = LOCKEDPOOL<LUAPOOLTAG32, 32>;
using LUAPOOL64 = LOCKEDPOOL<LUAPOOLTAG64, 64>;
using LUAPOOL192 = LOCKEDPOOL<LUAPOOLTAG192, 192>;
using LUAPOOL736 = LOCKEDPOOL<LUAPOOLTAG736, 736>;
using LUAPOOL2048 = LOCKEDPOOL<LUAPOOLTAG2048, 2048>;
using LUAPOOL4096 = LOCKEDPOOL<LUAPOOLTAG4096, 4096>;

constexpr size_t kClassSizes[6] = {32, 64, 192, 736, 2048, 4096};

// A block from the locked pool of a size class.
void* PoolMalloc(int sizeClass)
{
    switch (sizeClass) {
    case 0: return LUAPOOL32::malloc();
    case 1: return LUAPOOL64::malloc();
    case 2: return LUAPOOL192::malloc();
    case 3: return LUAPOOL736::malloc();
    case 4: return LUAPOOL2048::malloc();
    default: return LUAPOOL4096::malloc();
    }
}

void PoolFree(int sizeClass, void* p)
{
    switch (sizeClass) {
    case 0: LUAPOOL32::free(p); break;
    case 1: LUAPOOL64::free(p); break;
    case 2: LUAPOOL192::free(p); break;
    case 3: LUAPOOL736::free(p); break;
    case 4: LUAPOOL2048::free(p); break;
    default: LUAPOOL4096::free(p); break;
    }
}

// Per-thread lists of free blocks in front of the six locked pools. The collector frees in
// bursts what scripts made a moment before (every boxed value is a block), and the allocations
// that follow take those blocks back without a lock. A thread's lists hold at most 4 MB of
// blocks together (a collection cycle's garbage of a busy script); beyond that, and once the
// thread is ending, blocks go straight to their pool. A thread's blocks go back to their pools
// when the thread ends (the pools outlive every thread).
constexpr size_t kListBytes = 4 * 1024 * 1024;

struct FREELISTS {
    enum : uint8_t {
        FRESH,  // the thread has not taken or freed a block yet
        OPEN,   // the lists take blocks; their returner runs at thread end
        CLOSED, // the thread is ending: blocks go to their pools
    };
    void* head[6];
    size_t bytes; // of all blocks in the lists
    uint8_t state;
    // Blocks this thread took less those it gave back, per class (a thread that frees what
    // another took goes below 0). Written by this thread alone, as a load and a store: a locked
    // add per block would cost more than the rest of taking it.
    std::atomic<int64_t> outstanding[kLuaSizeClasses];
};
// Trivial, so reading it costs no initialisation check.
constinit thread_local FREELISTS t_lists{};

// The open lists of every thread, for LuaPoolOutstanding, and what ended threads left.
struct OUTSTANDINGCOUNTS {
    std::mutex lock;
    std::vector<FREELISTS*> threads;
    int64_t ended[kLuaSizeClasses] = {};
};
OUTSTANDINGCOUNTS& Outstanding()
{
    static OUTSTANDINGCOUNTS* counts = new OUTSTANDINGCOUNTS; // outlives every thread's returner
    return *counts;
}

// Counts a block in or out for the thread's class; a closed thread counts into the ended totals.
void Count(FREELISTS& lists, int sizeClass, int64_t change)
{
    if (lists.state == FREELISTS::CLOSED) {
        OUTSTANDINGCOUNTS& counts = Outstanding();
        std::lock_guard<std::mutex> hold(counts.lock);
        counts.ended[sizeClass] += change;
        return;
    }
    std::atomic<int64_t>& n = lists.outstanding[sizeClass];
    n.store(n.load(std::memory_order_relaxed) + change, std::memory_order_relaxed);
}

// At thread end: every listed block goes back to its pool, the thread's counts join the ended
// totals, and the lists close so later frees go straight to the pools.
struct FREELISTSRETURNER {
    ~FREELISTSRETURNER()
    {
        FREELISTS& lists = t_lists;
        for (int c = 0; c < 6; ++c)
            while (void* p = lists.head[c]) {
                lists.head[c] = *static_cast<void**>(p);
                PoolFree(c, p);
            }
        lists.bytes = 0;
        OUTSTANDINGCOUNTS& counts = Outstanding();
        std::lock_guard<std::mutex> hold(counts.lock);
        for (int c = 0; c < kLuaSizeClasses; ++c)
            counts.ended[c] += lists.outstanding[c].load(std::memory_order_relaxed);
        std::erase(counts.threads, &lists);
        lists.state = FREELISTS::CLOSED;
    }
};

// Opens the thread's lists on its first block. Out of line: the saved registers and the
// returner's guard would otherwise be paid on every block taken or given.
[[gnu::noinline]] void OpenLists(FREELISTS& lists)
{
    thread_local FREELISTSRETURNER returner; // its destructor runs when this thread ends
    (void)returner;
    OUTSTANDINGCOUNTS& counts = Outstanding();
    std::lock_guard<std::mutex> hold(counts.lock);
    counts.threads.push_back(&lists);
    lists.state = FREELISTS::OPEN;
}

// The thread's lists, opened on its first block.
inline FREELISTS& Lists()
{
    FREELISTS& lists = t_lists;
    if (lists.state == FREELISTS::FRESH) [[unlikely]]
        OpenLists(lists);
    return lists;
}

// A block of a class: from the thread's list when it has one, else from the pool; class 6 (above
// 4096 bytes) from the C heap.
void* TakeBlock(int sizeClass, size_t size)
{
    FREELISTS& lists = Lists();
    void* p = nullptr;
    if (sizeClass < 6) {
        p = lists.head[sizeClass];
        if (p) {
            void* next = *static_cast<void**>(p);
            lists.head[sizeClass] = next;
            lists.bytes -= kClassSizes[sizeClass];
            // The collector frees a cycle's garbage in one sweep, long before scripts take the
            // blocks back: the next block's first two lines (its link, Lua's header and a boxed
            // value) are fetched now, while the caller fills this one.
            if (next) {
                __builtin_prefetch(next, 1);
                __builtin_prefetch(static_cast<char*>(next) + 64, 1);
            }
        } else {
            p = PoolMalloc(sizeClass);
        }
    } else {
        p = malloc(size);
    }
    if (p)
        Count(lists, sizeClass, 1);
    return p;
}

// A freed block joins the thread's list while the list is open and under its byte bound, else it
// goes back to its pool (or the C heap for class 6).
void GiveBlock(int sizeClass, void* p)
{
    FREELISTS& lists = Lists();
    if (sizeClass < 6) {
        if (lists.state == FREELISTS::OPEN && lists.bytes + kClassSizes[sizeClass] <= kListBytes) {
            *static_cast<void**>(p) = lists.head[sizeClass];
            lists.head[sizeClass] = p;
            lists.bytes += kClassSizes[sizeClass];
        } else {
            PoolFree(sizeClass, p);
        }
    } else {
        free(p);
    }
    Count(lists, sizeClass, -1);
}

// An error outside any protected call: reported on stderr; Lua then aborts the process.
int Panic(lua_State* L)
{
    const char* message = lua_tostring(L, -1);
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", message ? message : "");
    return 0;
}

// A Lua state on the pooled allocator, with the panic report.
lua_State* NewState()
{
    lua_State* L = lua_newstate(&LuaPoolAlloc, nullptr);
    if (L)
        lua_atpanic(L, &Panic);
    return L;
}

// Process-wide: objects with custom attributes (by serial) and the sweep's clock.
struct CUSTOMATTS {
    std::map<int32_t, SAFEID> objects;
    bool sweeping = false;
    float nextSweep = 0.0f;
};
CUSTOMATTS& CustomAtts()
{
    static CUSTOMATTS state;
    return state;
}

// The chunk writer's sink: appends the bytes to a vector.
int AppendToVector(lua_State*, const void* p, size_t n, void* user)
{
    auto* out = static_cast<std::vector<uint8_t>*>(user);
    const auto* b = static_cast<const uint8_t*>(p);
    out->insert(out->end(), b, b + n);
    return 0;
}

// The script's compiled form without the trailing zero byte.
size_t ChunkSize(const SCRIPTVALUE& script) { return script.codeSize > 0 ? script.codeSize - 1 : 0; }

// Opens one standard library as Lua 5.1 expects it, through a call.
void OpenLibrary(lua_State* L, lua_CFunction open, const char* name)
{
    lua_pushcfunction(L, open);
    lua_pushstring(L, name);
    lua_call(L, 1, 0);
}

// Scripts also come from data and content packs: no file, process or debug access.
void OpenSafeLibraries(lua_State* L)
{
    OpenLibrary(L, luaopen_base, "");
    OpenLibrary(L, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(L, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(L, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(L, luaopen_os, LUA_OSLIBNAME);
    lua_getglobal(L, LUA_OSLIBNAME);
    lua_newtable(L);
    for (const char* keep : {"clock", "date", "time", "difftime"}) {
        lua_getfield(L, -2, keep);
        lua_setfield(L, -2, keep);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
    for (const char* drop : {"dofile", "loadfile"}) {
        lua_pushnil(L);
        lua_setglobal(L, drop);
    }
}

// Lua 5.1 has no public test for "may this coroutine yield here": lua_yield raises an error
// instead when a C call (pcall, a metamethod, an iterator, a sort comparator) lies between the
// coroutine's resume and the command. The library counts those calls in its thread record; this
// mirrors the head of that record as Debian's 5.1.5 library lays it out. The mirror is read only
// once LuaThreadLayoutMatches has found the library laid out so (the program refuses to start
// otherwise).
struct LUA51THREADHEAD {
    void* next;
    uint8_t type;
    uint8_t marked;
    uint8_t status;
    const uint8_t* top;
    const uint8_t* base;
    void* global;
    void* callInfo;
    const void* savedPc;
    const uint8_t* stackLast;
    const uint8_t* stack;
    void* endCallInfo;
    void* baseCallInfo;
    int stackSize;
    int callInfoSize;
    unsigned short cCalls;
    unsigned short baseCCalls;
};
constexpr ptrdiff_t kLuaValueSize = 16; // a value and its type tag on a 64-bit build
static_assert(sizeof(void*) == 8, "the mirrored thread record assumes a 64-bit build");

// The library's answer, probed once.
struct LAYOUTPROBE {
    const void* global = nullptr; // of the probe's main thread
    bool agrees = true;
    int calls = 0;
};

// A C function the probe's coroutine calls with its expected verdict: directly (may yield) and
// through pcall (may not).
int ProbeThreadRecord(lua_State* L)
{
    auto* probe = static_cast<LAYOUTPROBE*>(lua_touserdata(L, lua_upvalueindex(1)));
    probe->agrees = probe->agrees && LuaThreadRecordAgrees(L, L, probe->global, lua_toboolean(L, 1) != 0);
    ++probe->calls;
    return 0;
}

// Checks the mirror against the library: first on the main thread, then in a coroutine that calls
// the probe directly (may yield), through pcall (may not), with arguments, and as an iterator. The
// layout is trusted only when every call agrees.
bool ProbeLuaThreadLayout()
{
    lua_State* L = NewState();
    if (!L)
        return false;
    OpenLibrary(L, luaopen_base, ""); // pcall
    LAYOUTPROBE probe;
    // The main thread lives inside the state's own large block: its head can be read whatever
    // the library's layout, and only a head that agrees lets a coroutine's be read.
    probe.global = reinterpret_cast<const LUA51THREADHEAD*>(L)->global;
    lua_pushlightuserdata(L, &probe);
    lua_pushcclosure(L, &ProbeThreadRecord, 1);
    lua_pushboolean(L, 0);
    bool agrees = lua_pcall(L, 1, 0, 0) == 0 && probe.agrees && probe.calls == 1;
    if (agrees) {
        lua_State* co = lua_newthread(L);
        agrees = co && luaL_loadstring(co, "local probe = ... probe(true) pcall(probe, false) "
                                           "probe(true, 1, 2, 3) for _ in probe, false do end") == 0;
        if (agrees) {
            lua_pushlightuserdata(co, &probe);
            lua_pushcclosure(co, &ProbeThreadRecord, 1);
            agrees = lua_resume(co, 1) == 0 && probe.agrees && probe.calls == 5;
        }
    }
    lua_close(L);
    return agrees;
}

// True when lua_yield on L would succeed.
bool CanYieldHere(lua_State* L)
{
    // A library laid out otherwise is never read; lua_yield then reports a yield it cannot make.
    if (!LuaThreadLayoutMatches())
        return true;
    const auto* head = reinterpret_cast<const LUA51THREADHEAD*>(L);
    return head->cCalls <= head->baseCCalls;
}

} // namespace

bool LuaThreadRecordAgrees(const void* record, lua_State* L, const void* global, bool mayYield)
{
    const auto* head = static_cast<const LUA51THREADHEAD*>(record);
    const bool frame = head->status == lua_status(L) && head->stack <= head->base && head->base <= head->top &&
                       head->top <= head->stackLast &&
                       (head->top - head->base) == ptrdiff_t(lua_gettop(L)) * kLuaValueSize;
    return frame && head->global == global && (head->cCalls <= head->baseCCalls) == mayYield;
}

bool LuaThreadLayoutMatches()
{
    static const bool matches = ProbeLuaThreadLayout();
    return matches;
}

// The smallest class that holds size bytes; 6 for the heap.
int LuaSizeClassOf(size_t size)
{
    for (int i = 0; i < 6; ++i)
        if (size <= kClassSizes[i])
            return i;
    return 6;
}

int64_t LuaPoolOutstanding(int sizeClass)
{
    if (sizeClass < 0 || sizeClass >= kLuaSizeClasses)
        return 0;
    OUTSTANDINGCOUNTS& counts = Outstanding();
    std::lock_guard<std::mutex> hold(counts.lock);
    int64_t n = counts.ended[sizeClass];
    for (const FREELISTS* lists : counts.threads)
        n += lists->outstanding[sizeClass].load(std::memory_order_relaxed);
    return n;
}

void* LuaPoolAlloc(void*, void* block, size_t oldSize, size_t newSize)
{
    if (newSize == 0) {
        if (block)
            GiveBlock(LuaSizeClassOf(oldSize), block);
        return nullptr;
    }
    const int newClass = LuaSizeClassOf(newSize);
    if (block && newSize <= oldSize && newClass == LuaSizeClassOf(oldSize))
        return block;
    void* fresh = TakeBlock(newClass, newSize);
    if (!fresh)
        return nullptr;
    if (block) {
        memcpy(fresh, block, oldSize < newSize ? oldSize : newSize);
        GiveBlock(LuaSizeClassOf(oldSize), block);
    }
    return fresh;
}

void AddCustomAttributeObject(const SAFEID& id) { CustomAtts().objects.emplace(id.serial, id); }

void RegisterLuaInterpreter()
{
    CustomAtts().sweeping = false;
    CustomAtts().nextSweep = 0.0f;
    if (g_CmdMgr)
        g_CmdMgr->RegisterInterpreter(kScriptTypeLua, new SCRIPTINTERPRETERLUA());
}

SCRIPTINTERPRETERLUA::SCRIPTINTERPRETERLUA() = default;

// Closing the state frees every script thread; the binding's per-run state starts over.
SCRIPTINTERPRETERLUA::~SCRIPTINTERPRETERLUA()
{
    if (m_state)
        lua_close(m_state);
    CustomAtts().objects.clear();
    LUABINDINGSTATE& binding = LuaBindingState();
    binding.callStack.clear();
    binding.pendingYields = 0;
    binding.currentContext = SAFEID();
}

// Anchored so the collector does not free a suspended thread.
std::string SCRIPTINTERPRETERLUA::AnchorName(lua_State* thread)
{
    char name[64];
    snprintf(name, sizeof name, "___thread%p", static_cast<void*>(thread));
    return name;
}

lua_State* SCRIPTINTERPRETERLUA::ThreadOf(uint32_t thread) const
{
    auto it = m_threads.find(thread);
    return it == m_threads.end() ? nullptr : it->second;
}

size_t SCRIPTINTERPRETERLUA::CustomAttributeObjectCount() const { return CustomAtts().objects.size(); }
float SCRIPTINTERPRETERLUA::NextSweepTime() const { return CustomAtts().nextSweep; }

// Makes the state: the safe libraries (with the collector stopped while they load), the engine
// binding, the prelude script, the command table, the global command object's methods as globals,
// and the "me" table that names the running script's context.
void SCRIPTINTERPRETERLUA::Init()
{
    if (m_state)
        return;
    m_state = NewState();
    if (!m_state) {
        ERRORLOG::LogError("SCRIPTINTERPRETERLUA::Init> could not create the Lua state");
        return;
    }
    lua_State* L = m_state;
    lua_gc(L, LUA_GCSTOP, 0);
    OpenSafeLibraries(L);
    lua_gc(L, LUA_GCRESTART, 0);
    RegisterLuaBinding(L);

    SCRIPTVALUE prelude = MakeScriptValue(LuaPreludeText(), kScriptTypeLua);
    RunScript(prelude, SAFEID(), nullptr);

    BuildLuaCommandTable(L);

    int32_t kernelClass = -1;
    SAFEID kernelId;
    if (g_KernelCommands) {
        kernelClass = g_KernelCommands->GetTypeId();
        // The global command object answers every handle of its type.
        kernelId = g_KernelCommands->id.IsSet() ? g_KernelCommands->id : SAFEID(0, 0, SAFEID_KERNELCOMMANDS);
    }
    MakeLuaObjectTable(L, LUA_GLOBALSINDEX, kernelClass, kernelId);

    lua_pushstring(L, "me");
    lua_createtable(L, 0, 2);
    MakeLuaObjectTable(L, -1, 0, SAFEID());
    lua_rawset(L, LUA_GLOBALSINDEX);
    m_initialised = true;
}

// Anchors a new thread under its name and gives it a handle (never 0) for the command manager.
uint32_t SCRIPTINTERPRETERLUA::Anchor(lua_State* thread)
{
    // The thread is at the top of the main state's stack.
    const std::string name = AnchorName(thread);
    lua_pushstring(m_state, name.c_str());
    lua_pushvalue(m_state, -2);
    lua_rawset(m_state, LUA_GLOBALSINDEX);
    uint32_t handle = m_nextHandle++;
    if (handle == 0)
        handle = m_nextHandle++;
    m_threads[handle] = thread;
    m_handles[thread] = handle;
    return handle;
}

// Drops a thread's anchor, so the collector frees it, and forgets its handle.
void SCRIPTINTERPRETERLUA::ReleaseScript(uint32_t thread)
{
    auto it = m_threads.find(thread);
    if (it == m_threads.end() || !m_state)
        return;
    const std::string name = AnchorName(it->second);
    lua_pushstring(m_state, name.c_str());
    lua_pushnil(m_state);
    lua_rawset(m_state, LUA_GLOBALSINDEX);
    m_handles.erase(it->second);
    m_threads.erase(it);
}

// Runs a script in a new coroutine, from its compiled chunk (compiled now and kept in the script
// value when it has none) or from its source; the thread's handle is reported for a script that
// yields. False when it does not load or fails.
bool SCRIPTINTERPRETERLUA::RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t* threadOut)
{
    VSK_ASSERT(OnMainThread(), "a script ran off the main thread");
    if (!m_state) {
        ERRORLOG::LogError("SCRIPTINTERPRETERLUA::RunScript> interpreter not initialised");
        return false;
    }
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    if (!LuaCheckStack(L, 4)) {
        ERRORLOG::LogError("could not create new thread to run lua script!");
        return false;
    }
    lua_State* thread = lua_newthread(L);
    if (!thread) {
        ERRORLOG::LogError("could not create new thread to run lua script!");
        return false;
    }
    int status;
    if (script.code || CompileScript(script))
        status = luaL_loadbuffer(thread, reinterpret_cast<const char*>(script.code), ChunkSize(script), "");
    else
        status = luaL_loadstring(thread, script.source.Empty() ? "" : script.source.CStr());
    if (status != 0) {
        ReportRunFailure(thread, status);
        lua_settop(L, top);
        return false;
    }
    const uint32_t handle = Anchor(thread);
    if (threadOut)
        *threadOut = handle;
    const bool ok = ResumeScript(handle, context);
    lua_settop(L, top);
    return ok;
}

// Resumes a script thread with "me" set to the context. A script that ends, or fails, is released;
// one suspended by a waiting command stays anchored. A plain coroutine.yield from the script
// itself is not a wait and counts as a failure.
bool SCRIPTINTERPRETERLUA::ResumeScript(uint32_t handle, const SAFEID& context)
{
    VSK_ASSERT(OnMainThread(), "a suspended script resumed off the main thread");
    SweepCustomAttributes();
    lua_State* thread = ThreadOf(handle);
    if (!thread)
        return false;
    SAVEDME saved;
    if (m_initialised)
        saved = SwitchMe(context);
    else
        LuaBindingState().currentContext = context;
    LUABINDINGSTATE& binding = LuaBindingState();
    const int32_t pendingBefore = binding.pendingYields;
    const int status = lua_resume(thread, 0);
    const bool yielded = binding.pendingYields > pendingBefore;
    if (yielded)
        binding.pendingYields = pendingBefore;
    bool ok = true;
    if (status == 0) {
        ReleaseScript(handle);
    } else if (status == LUA_YIELD && yielded) {
        // Suspended by a command: kept until the command manager resumes or releases it.
    } else {
        ReportRunFailure(thread, status);
        ReleaseScript(handle);
        ok = false;
    }
    if (m_initialised)
        RestoreMe(saved);
    return ok;
}

// Called by a waiting command: answers the handle of the script thread to suspend, and counts the
// yield so the resume knows it was asked for. 0 when the command was not called straight from a
// script coroutine.
uint32_t SCRIPTINTERPRETERLUA::YieldScript()
{
    LUABINDINGSTATE& binding = LuaBindingState();
    if (binding.callStack.empty()) {
        ERRORLOG::LogError("cannot invoke YieldScript from outside a script callback!");
        return 0;
    }
    lua_State* L = binding.callStack.back();
    auto it = m_handles.find(L);
    // Only a script coroutine of ours, called straight from its own code, can be suspended.
    if (it == m_handles.end() || lua_status(L) != 0 || !CanYieldHere(L)) {
        ERRORLOG::LogError("could not yield lua!");
        return 0;
    }
    ++binding.pendingYields;
    return it->second;
}

// Evaluates an expression on the main state as "return(expression)", the last value returned
// being the result; a failure is reported and leaves the result cleared.
SRESULT& SCRIPTINTERPRETERLUA::EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context)
{
    VSK_ASSERT(OnMainThread(), "an expression was evaluated off the main thread");
    result.Clear();
    if (!m_state || (!script.code && script.source.Empty()))
        return result;
    lua_State* L = m_state;
    const int top = lua_gettop(L);
    const SAVEDME saved = SwitchMe(context);
    int status;
    if (script.code || CompileExpression(script)) {
        status = luaL_loadbuffer(L, reinterpret_cast<const char*>(script.code), ChunkSize(script), "");
    } else {
        const std::string text = std::string("return(") + script.source.CStr() + ")";
        status = luaL_loadstring(L, text.c_str());
    }
    if (status == 0)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (status != 0)
        ReportRunFailure(L, 1);
    else if (lua_gettop(L) > top)
        result = ToSResult(L, -1);
    lua_settop(L, top);
    RestoreMe(saved);
    return result;
}

bool SCRIPTINTERPRETERLUA::CompileScript(SCRIPTVALUE& script) { return Compile(script, false); }
bool SCRIPTINTERPRETERLUA::CompileExpression(SCRIPTVALUE& script) { return Compile(script, true); }

// Compiles a script (or an expression as "return(...)") into a stripped chunk stored in the script
// value, with a zero byte after it. Compile errors are logged and the value stays uncompiled.
bool SCRIPTINTERPRETERLUA::Compile(SCRIPTVALUE& script, bool expression)
{
    if (expression && !script.code && script.source.Empty())
        return true;
    const char* source = script.source.Empty() ? "" : script.source.CStr();
    const std::string text = expression ? std::string("return(") + source + ")" : std::string(source);
    // A scratch state: compiling never touches the main state's heap or globals.
    lua_State* L = NewState();
    if (!L) {
        ERRORLOG::LogError("LUA COMPILER ERROR:> out of memory:\n");
        return false;
    }
    std::string message;
    std::vector<uint8_t> buffer;
    if (luaL_loadstring(L, text.c_str()) != 0) {
        const char* error = lua_tostring(L, -1);
        message = std::string("LUA COMPILER ERROR:> ") + (error ? error : "") + ":\n";
    } else if (DumpLuaChunk(L, &AppendToVector, &buffer, true, false) != 0) {
        message = "LUA COMPILER ERROR:> Could not dump proto!:\n";
    }
    lua_close(L);
    if (!message.empty()) {
        ERRORLOG::LogError("%s", message.c_str());
        return false;
    }
    buffer.push_back(0);
    script.SetCompiled(buffer.data(), uint32_t(buffer.size()));
    return true;
}

// Points "me" at the context object (its handle and class in the table's hidden fields) and
// returns what it pointed at, so runs nest.
SCRIPTINTERPRETERLUA::SAVEDME SCRIPTINTERPRETERLUA::SwitchMe(const SAFEID& context)
{
    SAVEDME saved;
    LUABINDINGSTATE& binding = LuaBindingState();
    saved.id = binding.currentContext;
    lua_State* L = m_state;
    lua_pushstring(L, "me");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        CMDBASE* object = GetObjectFromSafeId(context);
        lua_pushstring(L, "___id");
        lua_rawget(L, -2);
        saved.id = ToSafeId(L, -1);
        lua_pop(L, 1);
        lua_pushstring(L, "___data_type");
        lua_rawget(L, -2);
        saved.classId = int32_t(lua_tointeger(L, -1));
        lua_pop(L, 1);
        SRESULT handle;
        handle.SetId(context);
        lua_pushstring(L, "___id");
        PushSResult(L, handle);
        lua_rawset(L, -3);
        lua_pushstring(L, "___data_type");
        lua_pushnumber(L, object ? object->GetTypeId() : -1);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    binding.currentContext = context;
    return saved;
}

// Points "me" back at what SwitchMe saved.
void SCRIPTINTERPRETERLUA::RestoreMe(const SAVEDME& saved)
{
    lua_State* L = m_state;
    lua_pushstring(L, "me");
    lua_rawget(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        SRESULT handle;
        handle.SetId(saved.id);
        lua_pushstring(L, "___id");
        PushSResult(L, handle);
        lua_rawset(L, -3);
        lua_pushstring(L, "___data_type");
        lua_pushnumber(L, saved.classId);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    LuaBindingState().currentContext = saved.id;
}

// At most every 10 game seconds: the script attributes of objects that have gone are dropped from
// the attribute table. The sweep runs a script itself, so it guards against running inside itself.
void SCRIPTINTERPRETERLUA::SweepCustomAttributes()
{
    CUSTOMATTS& atts = CustomAtts();
    if (atts.objects.empty() || atts.sweeping)
        return;
    const float now = CMDMGR::KernelClocks().gameTime;
    if (!(now > atts.nextSweep))
        return;
    atts.sweeping = true;
    for (auto it = atts.objects.begin(); it != atts.objects.end();) {
        const SAFEID id = it->second;
        if (GetObjectFromSafeId(id)) {
            ++it;
            continue;
        }
        char text[96];
        snprintf(text, sizeof text, "___CustomAttsMetatable[\"%d_%d_%d\"] = nil", id.serial, int(id.index),
                 int(id.type));
        if (g_CmdMgr)
            g_CmdMgr->RunScriptString(kScriptTypeLua, text, SAFEID());
        it = atts.objects.erase(it);
    }
    atts.nextSweep = now + 10.0f;
    atts.sweeping = false;
}

// Logs a failed run with Lua's message and the context object's name and handle.
void SCRIPTINTERPRETERLUA::ReportRunFailure(lua_State* L, int status)
{
    const SAFEID& context = LuaBindingState().currentContext;
    const char* name = "UNKNOWN";
    if (CMDBASE* object = GetObjectFromSafeId(context))
        name = object->GetName() ? object->GetName() : "";
    if (lua_gettop(L) == 0 || lua_isnil(L, -1)) {
        ERRORLOG::LogError("LUA status %d, no error msg from me:%s <-> %d %d", status, name, int(context.index),
                           context.serial);
        return;
    }
    const char* message = lua_tostring(L, -1);
    ERRORLOG::LogError("LUA status %d: %s from me:%s <-> %d %d", status,
                       message ? message : "(error object is not a string)", name, int(context.index),
                       context.serial);
    lua_pop(L, 1);
}

} // namespace vossik
