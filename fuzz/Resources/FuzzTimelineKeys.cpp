// The input is a keys file: read through LoadKeys from an in-memory file, then every event
// type (and two unknown ones) is processed on a live instance with windows drawn from the
// project's generator, seeded by the input's size. Nothing may be read outside the input, and
// every key the events run must reach the interpreter.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/interfaces/IResources.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/files/FileLoader.h"
#include "Resources/system/Resources.h"
#include "Resources/kinds/Timeline.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/base/ErrorLog.h"
#include "core/interfaces/IFileSystem.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "platform/Random.h"

using namespace vossik;

namespace {

std::string g_file; // the keys file's bytes for this input

class ONEFILESYSTEM : public IFILESYSTEM {
public:
    bool FileExists(const char* path) override { return std::strcmp(path, "fuzz\\keys.cfg") == 0; }
};

class ONEFILELOADER : public FILELOADER {
public:
    bool Open(const char* path) override
    {
        m_buffer.assign(g_file.begin(), g_file.end());
        m_size = int(g_file.size());
        m_buffer.push_back(0);
        m_buffer.push_back(0);
        m_open = true;
        return true;
    }
    bool IsOpen() const override { return m_open; }
    int GetSize() override { return m_open ? m_size : 0; }
    const uint8_t* GetFileInBuffer() override { return m_open && m_size > 0 ? m_buffer.data() : nullptr; }
    void Close() override { m_open = false; }

private:
    bool m_open = false;
    int m_size = 0;
};

// Counts the scripts it is asked to run, touching every byte of each.
class COUNTINGINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID&, uint32_t*) override
    {
        ++runs;
        for (const char* p = script.source.CStr(); p && *p; ++p)
            checksum += uint8_t(*p);
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "count"; }
    const char* GetSelfName() const override { return "this"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }
    size_t runs = 0;
    uint32_t checksum = 0;
};

class KEYSMASTER : public ATTACHABLEMASTER, public TIMELINEOBJECT {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    RESOURCE* CreateNewCopy() override { return new ATTACHABLERESOURCE(this); }
    const char* GetKeysFileName() override { return "fuzz/keys.wav"; }
};

class KEYSMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new KEYSMASTER(name, this); }
    const char* GetTypeCode() const override { return "KEYS"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

// Lives until the process ends.
struct WORLD {
    WORLD()
    {
        ERRORLOG::SetTestHook([](const char*) {});
        LoadRunnersInformation();
        g_FileSystem = &files;
        RESOURCEPLUGINS.FILELOADER = []() -> FILELOADER* { return new ONEFILELOADER(); };
        // No loader threads: a process ending while they still start can hang the leak check.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        registry = new RESOURCES();
        g_Resources = registry;
        manager = new KEYSMANAGER();
        manager->hasTemplateFile = true;
        registry->AddManager(manager, "KEYS", 0x10);
        commands = new CMDMGR();
        interpreter = new COUNTINGINTERPRETER();
        commands->RegisterInterpreter(kScriptTypeLua, interpreter);
        g_CmdMgr = commands;
        SetDefaultScriptType(kScriptTypeLua);
    }
    ONEFILESYSTEM files;
    RESOURCES* registry = nullptr;
    KEYSMANAGER* manager = nullptr;
    CMDMGR* commands = nullptr;
    COUNTINGINTERPRETER* interpreter = nullptr;
};

float WindowEnd()
{
    return float(Random15()) / float(kRandomMax) * 4.0f - 0.5f;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    g_file.assign(reinterpret_cast<const char*>(data), size);
    auto* master = static_cast<KEYSMASTER*>(world->manager->CreateAndAddMaster("keys"));
    if (!master->LoadKeys())
        __builtin_trap(); // the file exists: track 0 is always made
    RESOURCE* copy = master->AcquireCopy();
    auto* instance = dynamic_cast<ATTACHABLERESOURCE*>(copy);
    SeedRandom(uint32_t(size));
    size_t expected = 0;
    const size_t before = world->interpreter->runs;
    for (int32_t event = -1; event <= 7; ++event) {
        TIMELINETRACK record;
        record.eventType = event;
        record.from = WindowEnd();
        record.to = WindowEnd();
        record.trackId = Random15() & 3;
        master->ProcessEvent(instance, record);
        // Every key runs for at most the events that name its type: never more runs than keys.
        expected += master->Keys(0)->size();
    }
    if (world->interpreter->runs - before > expected)
        __builtin_trap();
    if (copy)
        copy->Release();
    world->manager->UnloadMaster(master);
    return 0;
}
