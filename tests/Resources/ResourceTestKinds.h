/*
 * Supplies fake resource kinds whose creation and stepping can be followed as text lines in
 * g_events. A TESTMANAGER creates TESTMASTERs, and these create TESTCOPYs when the manager was
 * built with copies. REGISTRYFIXTURE installs a fresh RESOURCES registry in g_Resources, clears
 * g_events and puts the previous state back when it is destroyed. Managers are added through its
 * Add method, so that each one is built with its tag, runner and flags before the registry sees
 * it.
 */
#pragma once
// Test kinds of resource: a template class with a counting copy class and a manager whose tag,
// type name and flags a test chooses.
#include "../core/ErrorCapture.h"

#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/objects/EngineRunners.h"

#include <memory>
#include <string>
#include <vector>

namespace vossik_test {

using namespace vossik;

inline CMDINFO g_testNoCommands[] = {CMDINFO{}};
inline ATTINFO g_testNoAttributes[] = {ATTINFO{}};
inline RUNNERCLASS g_testMasterRunner{"TESTKINDMASTER", "TESTKINDMASTER", &runner::RESOURCEMASTER, g_testNoCommands,
                                      g_testNoAttributes};
inline RUNNERCLASS g_otherMasterRunner{"OTHERKINDMASTER", "OTHERKINDMASTER", &runner::RESOURCEMASTER,
                                       g_testNoCommands, g_testNoAttributes};

inline void RegisterTestKinds()
{
    // The static local runs the lambda on the first call only, so the two global runners are
    // registered once however many fixtures are built in the process.
    static const bool done = [] {
        LoadRunnersInformation();
        RegisterRunner(g_testMasterRunner);
        RegisterRunner(g_otherMasterRunner);
        return true;
    }();
    (void)done;
}

// Every event of the test kinds, in order ("step copy a", "create master x", ...).
inline std::vector<std::string> g_events;

class TESTCOPY : public RESOURCE {
public:
    explicit TESTCOPY(RESOURCEMASTER* master) : RESOURCE(master) {}
    void Step() override
    {
        g_events.push_back("step copy " + label);
        // The release goes through the virtual Release below, so with holdOnRelease also set the
        // step gives nothing back. It comes after the event is logged, and nothing in Step touches
        // the copy afterwards.
        if (releaseInStep)
            Release();
    }
    void Deactivate() override { ++deactivations; }
    void Release() override
    {
        if (!holdOnRelease)
            RESOURCE::Release();
    }
    std::string label;
    bool holdOnRelease = false; // a kind that keeps a copy its holder gave back
    bool releaseInStep = false;
    int deactivations = 0;
};

class TESTMASTER : public RESOURCEMASTER {
public:
    TESTMASTER(const char* shortName, RESOURCEMANAGER* manager, bool withCopies)
        : RESOURCEMASTER(shortName, manager), m_withCopies(withCopies)
    {
    }
    // A master follows its manager's kind: one created by a manager built on g_otherMasterRunner
    // reports that runner's id. Without a manager it counts as g_testMasterRunner.
    int32_t GetTypeId() const override { return manager ? manager->GetTypeId() : g_testMasterRunner.id; }
    void OnCreate() override
    {
        g_events.push_back(std::string("create master ") + ShortName());
        RESOURCEMASTER::OnCreate();
    }
    RESOURCE* CreateNewCopy() override
    {
        // Without copies the base class decides what a copy request gives, and no "new copy" event
        // is logged.
        if (!m_withCopies)
            return RESOURCEMASTER::CreateNewCopy();
        g_events.push_back(std::string("new copy ") + ShortName());
        return new TESTCOPY(this);
    }
    void OnCopyCreated() override { ++created; }
    void OnCopyDeleted() override { ++deleted; }
    void Step() override { g_events.push_back(std::string("step master ") + ShortName()); }
    int created = 0, deleted = 0;

private:
    bool m_withCopies;
};

class TESTMANAGER : public RESOURCEMANAGER {
public:
    TESTMANAGER(const char* tag, RUNNERCLASS& kind, bool templateFile, bool withCopies = true)
        : m_tag(tag), m_kind(kind), m_withCopies(withCopies)
    {
        // Set in the body because it is an inherited member, which the initialiser list cannot
        // name.
        hasTemplateFile = templateFile;
    }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new TESTMASTER(name, this, m_withCopies); }
    const char* GetTypeCode() const override { return m_tag.c_str(); }
    int32_t GetTypeId() const override { return m_kind.id; }
    bool WantsMasterStep() override { return wantsMasterStep; }
    bool wantsMasterStep = true;

private:
    std::string m_tag;
    // Held by reference and read on each GetTypeId call, so the runner must outlive the manager.
    RUNNERCLASS& m_kind;
    bool m_withCopies;
};

// A registry of its own per test, installed as the program's; no loader threads unless asked.
struct REGISTRYFIXTURE {
    explicit REGISTRYFIXTURE(int processors = 0)
    {
        savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        // Replaced before the registry is built. The lambda captures the count by value because it
        // outlives the constructor's parameter.
        BGLOADERS::DefaultEnvironment().processorCount = [processors] { return processors; };
        RegisterTestKinds();
        g_events.clear();
        previous = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
    }
    ~REGISTRYFIXTURE()
    {
        // The registry is destroyed before g_Resources changes, so code run by its destruction
        // does not see the previous registry there.
        registry.reset();
        g_Resources = previous;
        BGLOADERS::DefaultEnvironment().processorCount = savedProcessors;
    }
    TESTMANAGER* Add(const char* typeName, const char* tag, uint32_t baseFlags, bool templateFile,
                     RUNNERCLASS& kind = g_testMasterRunner, bool withCopies = true)
    {
        auto* m = new TESTMANAGER(tag, kind, templateFile, withCopies);
        registry->AddManager(m, typeName, baseFlags);
        return m;
    }
    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previous = nullptr;
    std::function<int()> savedProcessors;
};

} // namespace vossik_test
