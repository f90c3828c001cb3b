#pragma once
// A kernel with the real global command object, the one-line and Lua interpreters, and the
// recording stand-ins for scene, game, user interface, input, registry, sound and effects.
// Scene actors are KOBJECTs; the program clock is driven by the test.
#include "../app/Recording.h"
#include "ErrorCapture.h"

#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/SResult.h"

#include <memory>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

class KOBJECT : public CMDBASE {
public:
    int32_t GetTypeId() const override;

    void Inc(SRESULT& result, const CMDARGS& args);
    // Keeps the caller's context.
    void Seen(SRESULT& result, const CMDARGS& args);

    const VECTOR3& GetPos() const { return pos; }
    void SetPos(const VECTOR3& v) { pos = v; }
    int32_t GetCount() const { return count; }
    void SetCount(int32_t v) { count = v; }
    float GetSpeed() const { return speed; }
    void SetSpeed(float v) { speed = v; }
    const LITESTRINGW& GetText() const { return text; }
    void SetText(const LITESTRINGW& v) { text = v; }
    const LITESTRINGW& GetLabel(int32_t i) const { return labels[i]; }
    void SetLabel(int32_t i, const LITESTRINGW& v) { labels[i] = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    VECTOR3 pos;
    int32_t count = 0;
    float speed = 0;
    LITESTRINGW text;
    LITESTRINGW labels[4];
    std::vector<SAFEID> seen;
};

std::u16string Wide(const LITESTRINGW& text);

struct KERNELWORLD {
    // A global command object of a subclass, whose class registration comes with it.
    using MAKEKERNEL = KERNELCOMMANDS* (*)();
    explicit KERNELWORLD(MAKEKERNEL make = nullptr, void (*registerClasses)() = nullptr);
    ~KERNELWORLD();
    KERNELWORLD(const KERNELWORLD&) = delete;
    KERNELWORLD& operator=(const KERNELWORLD&) = delete;

    // An actor of the scene with a handle of type 1.
    KOBJECT& AddActor(const char* name);
    void RemoveActor(CMDBASE* actor);

    SRESULT OneLine(const char* text, const SAFEID& context = SAFEID());
    SRESULT Lua(const char* text, const SAFEID& context = SAFEID());
    bool RunOneLine(const char* text, const SAFEID& context = SAFEID());
    bool RunLua(const char* text, const SAFEID& context = SAFEID());
    // One kernel frame after `seconds` of program clock; the clock stops at the last tick.
    void Frame(float seconds);
    // The stand-in clock's ticks since the newest world was made.
    static int64_t Ticks();

    rec::SCENER scene;
    rec::GUIR gui;
    rec::INPUTR input;
    rec::RESOURCESR resources;
    APP app;
    std::unique_ptr<KERNEL> kernel;
    CMDMGR* manager = nullptr;
    ERRORCAPTURE errors;
    int32_t savedScriptType = 0;
};

} // namespace vossik_test
