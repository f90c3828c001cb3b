#pragma once
#include "core/objects/SafeId.h"
#include "core/objects/ScriptInterpreter.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>

struct lua_State;

namespace vossik {

// Lua 5.1 with the engine binding (script type 1, "lua"). Scripts compile once into stripped
// chunks kept in their script value and run in coroutines on the main state; a command called
// from a script may suspend it until the command manager resumes it. Main thread only.
class SCRIPTINTERPRETERLUA : public SCRIPTINTERPRETER {
public:
    SCRIPTINTERPRETERLUA();
    ~SCRIPTINTERPRETERLUA() override;
    SCRIPTINTERPRETERLUA(const SCRIPTINTERPRETERLUA&) = delete;
    SCRIPTINTERPRETERLUA& operator=(const SCRIPTINTERPRETERLUA&) = delete;

    void Init() override;
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t* threadOut) override;
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context) override;
    bool CompileScript(SCRIPTVALUE& script) override;
    bool CompileExpression(SCRIPTVALUE& script) override;
    const char* GetShortName() const override { return "lua"; }
    const char* GetSelfName() const override { return "me"; }
    uint32_t YieldScript() override;
    void ReleaseScript(uint32_t thread) override;
    bool ResumeScript(uint32_t thread, const SAFEID& context) override;

    lua_State* MainState() const { return m_state; }
    bool Initialised() const { return m_initialised; }
    // The global name that anchors a running or suspended script ("___thread%p").
    static std::string AnchorName(lua_State* thread);
    // The coroutine behind a thread handle; null when none.
    lua_State* ThreadOf(uint32_t thread) const;
    // Objects holding custom attributes, and the game time before which no sweep runs.
    size_t CustomAttributeObjectCount() const;
    float NextSweepTime() const;

    int32_t scriptType = kScriptTypeLua;

private:
    struct SAVEDME {
        SAFEID id;
        int32_t classId = 0;
    };
    bool Compile(SCRIPTVALUE& script, bool expression);
    SAVEDME SwitchMe(const SAFEID& context);
    void RestoreMe(const SAVEDME& saved);
    void SweepCustomAttributes();
    void ReportRunFailure(lua_State* L, int status);
    uint32_t Anchor(lua_State* thread);

    lua_State* m_state = nullptr;
    bool m_initialised = false;
    uint32_t m_nextHandle = 1;
    std::unordered_map<uint32_t, lua_State*> m_threads;
    std::unordered_map<lua_State*, uint32_t> m_handles;
};

// Whether the Lua library lays out its thread record as Debian's 5.1.5 build does, which the yield
// check reads (5.1 has no public way to ask whether a coroutine may yield). Probed once on a
// state of its own; the program refuses to start when it is false. Any thread.
bool LuaThreadLayoutMatches();
// The probe's test of one record read as that layout, inside a C function running on L: its
// status, stack frame (bounds and values on it) and global state agree with the public API and
// `global`, and its C-call counters say whether L may yield (`mayYield`).
bool LuaThreadRecordAgrees(const void* record, lua_State* L, const void* global, bool mayYield);

// The class-registration callback: enters a new Lua interpreter as script type 1.
void RegisterLuaInterpreter();

// The state's allocation function: blocks up to 4096 bytes come from six locked pools (32, 64,
// 192, 736, 2048, 4096 bytes), larger ones from the heap; a block is kept while a new size stays
// in its class and no larger than the old one, and always returns to where it came from. A new
// size of 0 frees.
void* LuaPoolAlloc(void* user, void* block, size_t oldSize, size_t newSize);
inline constexpr int kLuaSizeClasses = 7; // six pools, then the heap
// Blocks handed out and not yet returned, per class (class 6: the heap), over every thread; for
// the leak tests.
int64_t LuaPoolOutstanding(int sizeClass);
int LuaSizeClassOf(size_t size);

} // namespace vossik
