#pragma once
// A command manager with the Lua interpreter, a global command object with recording commands,
// and probe objects of a fixture class reachable by name and by handle.
#include "CmdWorld.h"
#include "NamedObjects.h"

#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/SResult.h"
#include "core/script/ScriptInterpreterLua.h"

#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

struct LUACALL {
    std::string name;
    std::vector<SRESULT> args;
};
// Every recording command appends its call here.
extern std::vector<LUACALL> g_luaCalls;

class LUAKERNEL : public KERNELCOMMANDS {
public:
    int32_t GetTypeId() const override;
    CMDBASE* FindObjectInMyContext(const char* name) override;

    void Record(SRESULT& result, const CMDARGS& args);
    void Wait(SRESULT& result, const CMDARGS& args) override;
    void Nothing(SRESULT& result, const CMDARGS& args);

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
};

class PROBE : public CMDBASE {
public:
    int32_t GetTypeId() const override;
    CMDBASE* GetMyContext() override { return context; }
    CMDBASE* FindObjectInMyContext(const char* name) override;

    void Cmd(SRESULT& result, const CMDARGS& args);
    void Remove(SRESULT& result, const CMDARGS& args);
    void Base(SRESULT& result, const CMDARGS& args);
    // Answers its argument and records nothing (benchmarks).
    void Ping(SRESULT& result, const CMDARGS& args);

    const VECTOR3& GetPos() const { return pos; }
    void SetPos(const VECTOR3& v) { pos = v; ++posWrites; }
    float GetArr(int32_t i) const { return arr[i]; }
    void SetArr(int32_t i, float v) { arr[i] = v; }
    int32_t GetMode() const { return mode; }
    void SetMode(int32_t v) { mode = v; }
    const QUATERNION& GetDir() const { return dir; }
    void SetDir(const QUATERNION& q) { dir = q; }
    RGB GetColor() const { return color; }
    void SetColor(RGB c) { color = c; }
    const VECTOR4& GetV4() const { return v4; }
    void SetV4(const VECTOR4& v) { v4 = v; }
    const VECTOR2& GetV2() const { return v2; }
    void SetV2(const VECTOR2& v) { v2 = v; }
    float GetSpeed() const { return speed; }
    void SetSpeed(float v) { speed = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    VECTOR3 pos;
    int posWrites = 0;
    float arr[3] = {1, 2, 3};
    int32_t mode = 0;
    QUATERNION dir;
    RGB color;
    VECTOR4 v4;
    VECTOR2 v2;
    float speed = 0;
    CMDBASE* context = nullptr;
    std::vector<PROBE*> children;
};

// A subclass that publishes Base again and a hidden row of a reserved type.
class SUBPROBE : public PROBE {
public:
    int32_t GetTypeId() const override;
    void Base(SRESULT& result, const CMDARGS& args);
    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
};

int32_t ProbeClassId();
int32_t SubProbeClassId();

using PROBES = NAMEDOBJECTS<PROBE>;

struct LUAWORLD : PROBES, CMDWORLD {
    LUAWORLD();

    PROBE& AddProbe(const char* name, bool sub = false)
    {
        return sub ? PROBES::Add<SUBPROBE>(name) : PROBES::Add(name);
    }
    void RemoveProbe(PROBE& probe) { PROBES::Remove(probe); }

    bool Run(const char* text, const SAFEID& context = SAFEID());
    SRESULT Eval(const char* text, const SAFEID& context = SAFEID());
    // Runs text and answers the global "out" as text ("" when it is not a string).
    std::string RunOut(const char* text, const SAFEID& context = SAFEID());

    SCRIPTINTERPRETERLUA* lua = nullptr;
};

} // namespace vossik_test
