#pragma once
// Behaviour-tree test helpers: a registry with the tree manager, a fake character, scripted test
// leaves that record every call into one trace, and tree files written as XML.
#include "../core/ErrorCapture.h"
#include "Resources/files/EntityFile.h"
#include "Resources/system/Resources.h"
#include "ai/bt/AICharacter.h"
#include "ai/bt/BTLeaf.h"
#include "ai/bt/BTNode.h"
#include "ai/bt/BTRunner.h"
#include "ai/bt/BTTemplates.h"
#include "ai/bt/Blackboard.h"
#include "core/objects/CmdBase.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"

#include <memory>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

// One call a test leaf received.
struct BTCALL {
    int32_t frame;
    std::string node;
    std::string call; // "start", "step", "end"
    int32_t status;   // what the call answered (0 for end)
    bool operator==(const BTCALL& o) const
    {
        return frame == o.frame && node == o.node && call == o.call && status == o.status;
    }
};

std::vector<BTCALL>& BTTrace();

// A character that is no actor: its name, owner peer and key/value pairs are set by the test.
class FAKECHARACTER : public CMDBASE, public IAICHARACTER {
public:
    FAKECHARACTER() { SetName("fake"); }
    CMDBASE* AsObject() override { return this; }
    uint8_t GetOwnerPeer() const override { return ownerPeer; }
    const char* FindBehaviorTreeValue(const char* key) override
    {
        for (const auto& [k, v] : pairs)
            if (k == key)
                return v.c_str();
        return nullptr;
    }
    BLACKBOARD* GetBlackboard() override { return nullptr; }
    BTRUNNER* GetRunner() override { return runner.get(); }

    uint8_t ownerPeer = 0;
    std::vector<std::pair<std::string, std::string>> pairs;
    std::unique_ptr<BTRUNNER> runner;
};

// Test action: Script is a list of statuses, one per call: the first answers OnStart, the rest
// OnStep in turn; the last repeats. Its name in the trace is the template's name.
class BTACTION_TESTMASTER;
class BTACTION_TEST : public BTACTIONMIXIN<BTACTION_TEST, BTACTION_TESTMASTER> {
public:
    BTSTATUS OnStart() override;
    BTSTATUS OnStep(BTRUNNER& runner, float dt) override;
    void OnEnd() override;
    size_t call = 0;
};

class BTACTION_TESTMASTER : public BTLEAFMASTER<BTACTION_TEST, BTACTION_TESTMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    // Statuses as text: "C" completed, "F" failed, "R" running, "N" none.
    void SetScript(const LITESTRING& v) { script = v; }
    const LITESTRING& GetScript() const { return script; }
    LITESTRING script;
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
};

// Test condition: answers its Answer attribute.
class BTCONDITION_TESTMASTER;
class BTCONDITION_TEST : public BTCONDITIONMIXIN<BTCONDITION_TEST, BTCONDITION_TESTMASTER> {
public:
    bool Evaluate();
};

class BTCONDITION_TESTMASTER : public BTLEAFMASTER<BTCONDITION_TEST, BTCONDITION_TESTMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    void SetAnswer(bool v) { answer = v; }
    bool GetAnswer() const { return answer; }
    bool answer = true;
    static ATTINFO s_attributes[];
    static RUNNERCLASS s_runner;
};

// A second condition class with no attributes of its own.
class BTCONDITION_PLAINMASTER;
class BTCONDITION_PLAIN : public BTCONDITIONMIXIN<BTCONDITION_PLAIN, BTCONDITION_PLAINMASTER> {
public:
    bool Evaluate() { return true; }
};
class BTCONDITION_PLAINMASTER : public BTLEAFMASTER<BTCONDITION_PLAIN, BTCONDITION_PLAINMASTER> {
public:
    VSK_RUNNER_TYPE(s_runner)
    static RUNNERCLASS s_runner;
};

// Test decorator: passes its child's result on and records it as a "result" row under its own
// name, so a trace shows what the subtree below it answered and in which frame.
class BTPROBENODEMASTER;
class BTPROBENODE : public BTNEGATENODE {
public:
    explicit BTPROBENODE(const BTPROBENODEMASTER* master_) : master(master_) {}
    void OnChildFinished(BTNODE* child, BTSTATUS status) override;
    const BTPROBENODEMASTER* master;
};
class BTPROBENODEMASTER : public BTDECORATORNODEMASTER {
public:
    VSK_RUNNER_TYPE(s_runner)
    BTNODE* CreateNode(CMDBASE*, BTBUILD&) override { return new BTPROBENODE(this); }
    static RUNNERCLASS s_runner;
};

template <class T>
CMDBASE* Make()
{
    return new T();
}

// Trace rows as "frame node call status" ("3 a step COMPLETED"; end rows have no status).
std::vector<std::string> TraceRows();

// Engine classes, the tree classes, the test leaves; a registry holding the tree manager; a
// kernel whose frame counter the tests advance (the one already installed, else its own: two
// kernels at once would fight over the globals they make).
struct BTWORLD {
    BTWORLD();
    ~BTWORLD();
    // Loads XML text (objects inside <Vossik>) through the entity reader.
    bool Load(const std::string& objects);
    BEHAVIORTREEMASTER* Tree(const char* name) { return BEHAVIORTREEMANAGER::Find(name); }
    // Steps one game frame: the frame counter moves on, then the runner runs its pass.
    void Frame(BTRUNNER& runner, float dt = 0.5f);
    // Back to the state the constructor leaves, keeping the registry (building one costs far
    // more than a fuzz input): every template the tree manager holds is unloaded, then
    // StartOver.
    void Reset();
    // The frame counter, the trace and the captured reports start over; templates stay.
    void StartOver();

    ERRORCAPTURE errors;
    std::unique_ptr<KERNEL> ownKernel;
    KERNEL& kernel;
    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* savedResources = nullptr;
    KERNEL* savedKernel = nullptr;
    int32_t startFrame = 0;
};

// "<object type="T" name="N"><properties>...</properties></object>"
std::string Obj(const std::string& type, const std::string& name, const std::string& props = "");
// "<p n="N" i="I">...</p>"
std::string Prop(const std::string& name, const std::string& value, int index = -1);
std::string Action(const std::string& name, const std::string& script);
std::string Tree(const std::string& name, const std::string& root);

} // namespace vossik_test
