#pragma once
// A command manager with the engine's classes, a global command object with recording commands
// (installed through its factory slot), target objects reachable by name and by handle, and a
// user-interface stand-in that answers the TimeSpace query.
#include "CmdWorld.h"
#include "NamedObjects.h"

#include "core/objects/CmdBase.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/IGui.h"
#include "core/kernel/KernelCommands.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptValue.h"

#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

// Every recording command appends a line here.
extern std::vector<std::string> g_calls;

class TESTKERNEL : public KERNELCOMMANDS {
public:
    int32_t GetTypeId() const override;
    CMDBASE* FindObjectInMyContext(const char* name) override;

    void A(SRESULT& result, const CMDARGS& args);
    void B(SRESULT& result, const CMDARGS& args);
    void Add(SRESULT& result, const CMDARGS& args) override;
    void RandInt(SRESULT& result, const CMDARGS& args) override;
    void If(SRESULT& result, const CMDARGS& args) override;
    void Log(SRESULT& result, const CMDARGS& args) override;
    void Fail(SRESULT& result, const CMDARGS& args);
    void Wait(SRESULT& result, const CMDARGS& args) override;
    void Queue(SRESULT& result, const CMDARGS& args);
    void Tick(SRESULT& result, const CMDARGS& args);

    float GetTimeFactor() const { return timeFactor; }
    void SetTimeFactor(float v) override { timeFactor = v; }
    float GetSpeed() const { return speed; }
    void SetSpeed(float v) { speed = v; }
    int32_t GetMode() const { return mode; }
    void SetMode(int32_t v) { mode = v; }
    float GetRow(int32_t i) const { return row[i]; }
    void SetRow(int32_t i, float v) { row[i] = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    float speed = 3.5f;
    int32_t mode = 1;
    float row[3] = {10, 20, 30};
};

class TARGET : public CMDBASE {
public:
    int32_t GetTypeId() const override;

    void SetPos(SRESULT& result, const CMDARGS& args);

    float GetSpeed() const { return speed; }
    void SetSpeed(float v)
    {
        speed = v;
        writes.push_back(v);
    }
    int32_t GetCount() const { return count; }
    void SetCount(int32_t v) { count = v; }
    bool GetFlag() const { return flag; }
    void SetFlag(bool v) { flag = v; }
    const VECTOR3& GetPos() const { return pos; }
    void SetPosition(const VECTOR3& v) { pos = v; }
    RGB GetColor() const { return color; }
    void SetColor(RGB c) { color = c; }
    const QUATERNION& GetDir() const { return dir; }
    void SetDir(const QUATERNION& q) { dir = q; }
    float GetRow(int32_t i) const { return row[i]; }
    void SetRow(int32_t i, float v) { row[i] = v; }
    const LITESTRING& GetLabel() const { return label; }
    void SetLabel(const LITESTRING& v) { label = v; }
    const VECTOR4& GetEdge() const { return edge; }
    void SetEdge(const VECTOR4& v) { edge = v; }

    static CMDINFO s_commands[];
    static ATTINFO s_attributes[];
    float speed = 0;
    std::vector<float> writes;
    int32_t count = 0;
    bool flag = false;
    VECTOR3 pos;
    RGB color;
    QUATERNION dir;
    float row[3] = {0, 0, 0};
    LITESTRING label;
    VECTOR4 edge;
    bool realTime = false; // answers the TimeSpace query with 1
};

// A script template: a name, a handle and one script attribute.
class SCRIPTTEMPLATE : public CMDBASE {
public:
    int32_t GetTypeId() const override;
    const SCRIPTVALUE& GetScript() const { return script; }
    void SetScript(const SCRIPTVALUE& v) { script.Assign(v); }
    static ATTINFO s_attributes[];
    SCRIPTVALUE script;
};

class GUISTANDIN : public IGUI {
public:
    bool RunsOnRealTime(CMDBASE* object) override
    {
        auto* t = dynamic_cast<TARGET*>(object);
        return t && t->realTime;
    }
};

// The handle of the target of that name; the null id when none.
SAFEID FindTargetId(const char* name);

using TARGETS = NAMEDOBJECTS<TARGET>;

// Sets everything up in the constructor and takes it down in the destructor.
struct SCRIPTWORLD : TARGETS, CMDWORLD {
    SCRIPTWORLD();
    ~SCRIPTWORLD();

    // A named target with a handle of the fixture's custom type.
    TARGET& AddTarget(const char* name) { return TARGETS::Add(name); }
    void RemoveTarget(TARGET& target) { TARGETS::Remove(target); }

    GUISTANDIN gui;
};

} // namespace vossik_test
