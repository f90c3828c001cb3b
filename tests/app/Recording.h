/*
 * Builds fake engine objects whose overrides write short strings into g_log, so a test can run the
 * real start-up, frame and shutdown code and then read back what was called.
 * InstallRecordingFactories puts the makers of these objects into PLUGINFACTORYTABLE, and g_knobs
 * steers their answers, such as a failed renderer start or a missing scene. Some overrides log and
 * then call the base class, so real kernel, command and start-up logic still runs, while others
 * only log and thereby replace the base behaviour. Set the knobs and install the factories before
 * the program objects are created, then check the log with Find, InOrder and Count. The log and
 * the knobs are global and nothing here clears them, so each test has to reset both itself.
 */
#pragma once
// Recording stand-ins for every kind the shell and the kernel create: each logs its calls into
// one shared log so the tests can check the order of start-up, frame and tear-down.
#include "core/kernel/App.h"
#include "core/base/CallbackList.h"
#include "core/objects/CmdMgr.h"
#include "core/interfaces/ICollision.h"
#include "core/interfaces/IContentManager.h"
#include "core/interfaces/IDebugConsole.h"
#include "core/interfaces/IFileLoaderManager.h"
#include "core/interfaces/IFileSystem.h"
#include "core/interfaces/IGame.h"
#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/INetMan.h"
#include "core/interfaces/IPrecache.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/IScene.h"
#include "core/interfaces/ISoundManager.h"
#include "core/interfaces/IVideo.h"
#include "core/kernel/Kernel.h"
#include "core/kernel/KernelCommands.h"
#include "core/kernel/PluginFactoryTable.h"
#include "core/kernel/IStartup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace rec {

// Being inline, this is one object for all source files that include the header, so entries from
// different files land in one sequence. Positions in it are what Find returns and InOrder
// compares.
inline std::vector<std::string> g_log;
inline void Log(std::string s) { g_log.push_back(std::move(s)); }

// Knobs of one run.
struct KNOBS {
    int rendererInitResult = 0;
    int preInitResult = 0;
    // When false, the SCENE slot still holds a factory, but that factory returns null;
    // kernelFromFactory does the same for the KERNEL slot.
    bool sceneFromFactory = true;
    bool kernelFromFactory = true;
    bool closeAtStartupStep = false; // post a close during start-up (after the kernel exists)
    bool hasInitTemplate = false;
    // Matters only together with hasInitTemplate: HasScriptTemplate("Init") then answers true
    // while RunScriptTemplate("Init") answers false.
    bool initTemplateFails = false; // the "Init" template exists but its run fails
    bool netCanStart = false;
    // APPR::CreateAppWindow then returns EXIT_WINDOW without calling the base, so no window is
    // attempted.
    bool windowFails = false;
    bool frameDrawn = true; // the renderer's StartFrame answer
};
// Read at the moment of each call, not when the factories are installed, so a test may change a
// knob in the middle of a run and the next call sees it.
inline KNOBS g_knobs;

using namespace vossik;

// The "APP()" entry comes from the factory in InstallRecordingFactories, not from a constructor
// here, so it precedes anything the base constructor logs. An APPR made directly with new leaves
// no such entry.
struct APPR : APP {
    ~APPR() override { Log("~APP"); }
    int PreInit() override { Log("APP::PreInit"); return g_knobs.preInitResult; }
    int OnStarted() override { Log("APP::OnStarted"); return 0; }
    void OnRendererCreated() override { Log("APP::OnRendererCreated"); }
    int CreateAppWindow() override { return g_knobs.windowFails ? EXIT_WINDOW : APP::CreateAppWindow(); }
};
// Init and Shutdown put one entry before and one after the base call, so whatever the real kernel
// creates or destroys in between shows up between "KERNEL::Init" and "KERNEL::Init done", or the
// matching Shutdown pair. Update is not forwarded: only the fact that it was called is recorded.
struct KERNELR : KERNEL {
    KERNELR() { Log("KERNEL()"); }
    ~KERNELR() override { Log("~KERNEL"); }
    int Init() override { Log("KERNEL::Init"); int r = KERNEL::Init(); Log("KERNEL::Init done"); return r; }
    void Shutdown() override { Log("KERNEL::Shutdown"); KERNEL::Shutdown(); Log("KERNEL::Shutdown done"); }
    void Update() override { Log("KERNEL::Update"); }
};
struct RENDERERR : IRENDERER {
    RENDERERR() { Log("RENDERER()"); }
    ~RENDERERR() override { Log("~RENDERER"); }
    int Init() override { Log("RENDERER::Init"); return g_knobs.rendererInitResult; }
    void Render() override { Log("RENDERER::Render"); }
    bool StartFrame() override { Log("RENDERER::StartFrame"); return g_knobs.frameDrawn; }
    void DrawFrame() override { Log("RENDERER::DrawFrame"); }
    void Release() override { Log("RENDERER::Release"); }
    void SetupPasses() override { Log("RENDERER::SetupPasses"); }
    void CreateBuiltInShaders() override { Log("RENDERER::CreateBuiltInShaders"); }
    void DeleteRenderPasses() override { Log("RENDERER::DeleteRenderPasses"); }
    void TickCameraNodes(float, float) override { Log("RENDERER::TickCameraNodes"); }
    // A camera set by the test wins; otherwise the current scene's main camera is used, and null
    // is returned when there is no scene, as when sceneFromFactory is false.
    CMDBASE* GetActiveCamera() override { return overrideCamera ? overrideCamera : (g_Scene ? g_Scene->GetMainCamera() : nullptr); }
    CMDBASE* overrideCamera = nullptr;
};
// The collision worker's hand-off: wakes while wakes is set, and answers the wait with it.
struct COLLISIONR : ICOLLISION {
    // InstallRecordingFactories does not create this type, so a test that needs it must make it
    // and put it in place itself.
    bool WakeWorker(float) override { Log("COLLISION::WakeWorker"); return wakes; }
    // The two different texts let a test tell from the log alone whether the caller passed on the
    // answer of WakeWorker.
    bool AwaitWorker(bool woke) override { Log(woke ? "COLLISION::AwaitWorker woke" : "COLLISION::AwaitWorker idle"); return woke; }
    void DeliverPairs() override { Log("COLLISION::DeliverPairs"); }
    bool wakes = true;
};
struct SCENER : ISCENE {
    SCENER() { Log("SCENE()"); }
    ~SCENER() override { Log("~SCENE"); }
    bool Setup() override { Log("SCENE::Setup"); return true; }
    void Update(float, float) override { Log("SCENE::Update"); }
    void PrePhysicsHook() override { Log("SCENE::PrePhysicsHook"); }
    CMDBASE* GetMainCamera() override { return &mainCamera; }
    void ResetMainCamera() override { Log("CAMERA::Reset"); }
    // While the scene is locked the id is only queued and nothing is logged; otherwise "delete 7"
    // is logged at once for id 7. A test can thus see from the position of the entry whether a
    // removal was held back.
    void RequestRemoval(int id) { if (IsLocked()) deferred.push_back(id); else Log("delete " + std::to_string(id)); }
    // Logs the queued ids in the order they were requested and empties the queue, so a second
    // flush logs nothing. The lock is not checked here.
    void FlushDeferredDeletions() override
    {
        for (int id : deferred) Log("delete " + std::to_string(id));
        deferred.clear();
    }
    std::vector<int> deferred;
    CMDBASE mainCamera;

    // Actors: made by makeActor (null for an unknown type), handles of type 1.
    struct ACTORENTRY {
        std::unique_ptr<CMDBASE> actor;
        std::string type;
        VECTOR3 pos;
    };
    // A test may replace this to offer other types. The returned object must come from new,
    // because AddActor hands it to a unique_ptr.
    std::function<CMDBASE*(const char* type)> makeActor = [](const char* type) -> CMDBASE* {
        return strcasecmp(type, "Dummy") == 0 ? new CMDBASE() : nullptr;
    };
    std::vector<ACTORENTRY> actors;
    int32_t nextSerial = 100;

    // Takes ownership of actor. The id is built before the push, while actors.size() is still the
    // index the new entry will get: the first actor has serial 100 and index 0, the second 101 and
    // 1. The returned pointer stays valid when the vector grows, since the object itself lives on
    // the heap.
    CMDBASE* AddActor(CMDBASE* actor, const char* type)
    {
        actor->id = SAFEID(nextSerial++, int16_t(actors.size()), SAFEID_ACTOR);
        actors.push_back({std::unique_ptr<CMDBASE>(actor), type, VECTOR3()});
        return actor;
    }
    // The result points into the actors vector, so it must not be kept across a call to AddActor,
    // which may move the entries.
    ACTORENTRY* Entry(CMDBASE* actor)
    {
        for (ACTORENTRY& e : actors)
            if (e.actor.get() == actor)
                return &e;
        return nullptr;
    }
    void SetOrthoProjection(bool on) override { Log("CAMERA::SetOrthoProjection " + std::to_string(on)); }
    bool Load(const char* name) override
    {
        Log(std::string("SCENE::Load ") + name);
        return true;
    }
    // The request is logged before the type is looked up, so an unknown type leaves an entry too,
    // although the result is null.
    CMDBASE* CreateActorByTypeName(const char* type) override
    {
        Log(std::string("SCENE::CreateActorByTypeName ") + type);
        CMDBASE* actor = makeActor(type);
        return actor ? AddActor(actor, type) : nullptr;
    }
    // Names are compared without regard to case, and among duplicates the actor added first is
    // found.
    CMDBASE* FindActorByName(const char* name) override
    {
        for (ACTORENTRY& e : actors)
            if (strcasecmp(e.actor->GetName(), name) == 0)
                return e.actor.get();
        return nullptr;
    }
    CMDBASE* GetActorBySafeId(const SAFEID& id) override
    {
        for (ACTORENTRY& e : actors)
            if (e.actor->id == id)
                return e.actor.get();
        return nullptr;
    }
    // Only the log shows the change, as no active state is stored; the flag prints as 1 or 0.
    void SetActorActive(CMDBASE* actor, bool on) override
    {
        Log(std::string("ACTOR::SetActive ") + actor->GetName() + " " + std::to_string(on));
    }
    void AttachActor(CMDBASE* actor, CMDBASE* target) override
    {
        Log(std::string("ACTOR::AttachTo ") + actor->GetName() + " " + target->GetName());
    }
    // The copy is a new object of the same type name that gets only newName: position and other
    // state start at their defaults. Returns null if actor was not added to this scene or
    // makeActor refuses its type, but the attempt is logged either way.
    CMDBASE* DuplicateActor(CMDBASE* actor, const char* newName) override
    {
        Log(std::string("ACTOR::Duplicate ") + actor->GetName() + " " + newName);
        ACTORENTRY* source = Entry(actor);
        CMDBASE* copy = source ? makeActor(source->type.c_str()) : nullptr;
        if (!copy)
            return nullptr;
        copy->SetName(newName);
        // The type text belongs to an entry of the same vector. AddActor copies it into the new
        // entry before the vector can grow, but source may dangle once the call returns.
        return AddActor(copy, source->type.c_str());
    }
    VECTOR3 GetActorPos(CMDBASE* actor) override
    {
        ACTORENTRY* e = Entry(actor);
        return e ? e->pos : VECTOR3();
    }
    // An actor without an entry keeps no position, yet the call is still logged. With %g, an actor
    // named a moved to (1, 2.5, 0) gives "ACTOR::SetPos a 1 2.5 0", so expected strings carry no
    // trailing zeros.
    void SetActorPos(CMDBASE* actor, const VECTOR3& p) override
    {
        if (ACTORENTRY* e = Entry(actor))
            e->pos = p;
        char text[128];
        std::snprintf(text, sizeof text, "ACTOR::SetPos %s %g %g %g", actor->GetName(), p.x, p.y, p.z);
        Log(text);
    }
};
struct GUIR : IGUI {
    GUIR() { Log("GUI()"); }
    ~GUIR() override { Log("~GUI"); }
    void Init() override { Log("GUI::Init"); }
    void Shutdown() override { Log("GUI::Shutdown"); }
    void SetScreen(const char* n) override { Log(std::string("GUI::SetScreen ") + n); }
    void FrameUpdate() override { Log("GUI::FrameUpdate"); }
    // Controls by handle (type 2); those listed in realTime run on real time.
    CMDBASE* GetControlById(const SAFEID& id) override
    {
        for (CMDBASE* c : controls)
            if (c->id == id)
                return c;
        return nullptr;
    }
    // Looks only at realTime, so an object need not be in controls to count.
    bool RunsOnRealTime(CMDBASE* object) override
    {
        return std::find(realTime.begin(), realTime.end(), object) != realTime.end();
    }
    // Neither list owns its objects; the test must keep them alive as long as they are listed.
    std::vector<CMDBASE*> controls;
    std::vector<CMDBASE*> realTime;
};
struct INPUTR : IINPUT {
    INPUTR() { Log("INPUT()"); }
    ~INPUTR() override { Log("~INPUT"); }
    void Init() override { Log("INPUT::Init"); }
    void Update() override { Log("INPUT::Update"); }
    void ReleaseDevices() override { Log("INPUT::ReleaseDevices"); }
    void DetectGamepads() override { Log("INPUT::DetectGamepads"); }
};
// The sound kind's manager: templates by name with their looping flag, one instance each.
struct SOUNDR : IRESOURCEMANAGER, ISOUNDMANAGER {
    CMDBASE* FindMaster(const char* name) override { return FindSound(name); }
    // Nothing is created on demand: a sound exists only after Add.
    CMDBASE* CreateAndAddMaster(const char*) override { return nullptr; }
    CMDBASE* FindSound(const char* name) override
    {
        // This lookup is case-sensitive, unlike the actor and manager lookups.
        auto it = sounds.find(name);
        return it == sounds.end() ? nullptr : &it->second.master;
    }
    // Recognises a sound by the address of its master, so passing an instance gives false even if
    // the sound loops.
    bool IsLoopingSound(CMDBASE* sound) override
    {
        for (auto& [name, s] : sounds)
            if (&s.master == sound)
                return s.looping;
        return false;
    }
    CMDBASE* GetSoundInstance(const char* name) override
    {
        auto it = sounds.find(name);
        return it == sounds.end() || !it->second.hasInstance ? nullptr : &it->second.instance;
    }
    bool IsInstanceActive(CMDBASE* instance) override { return instance->flags & 0x04; }
    // Sets the same bit that IsInstanceActive tests. Nothing here clears it, so the instance stays
    // active until a test resets the flag.
    void ActivateInstance(CMDBASE* instance) override
    {
        Log(std::string("SOUND::Activate ") + instance->GetName());
        instance->flags |= 0x04;
    }
    // Remembers the name without checking that it was added, so music holds whatever was last
    // asked for, until StopMusic empties it.
    void PlayMusic(const char* name, float fade) override
    {
        char text[128];
        std::snprintf(text, sizeof text, "SOUND::PlayMusic %s %g", name, fade);
        Log(text);
        music = name;
    }
    void StopMusic(float fade) override
    {
        char text[64];
        std::snprintf(text, sizeof text, "SOUND::StopMusic %g", fade);
        Log(text);
        music.clear();
    }
    struct SOUND {
        CMDBASE master;
        CMDBASE instance;
        bool looping = false;
        bool hasInstance = true;
    };
    // Adding a name again updates the existing entry in place, and its instance keeps its flags.
    // Map entries do not move, so master and instance pointers handed out earlier remain valid
    // when more sounds are added.
    void Add(const char* name, bool looping, bool hasInstance = true)
    {
        SOUND& s = sounds[name];
        s.master.SetName(name);
        s.instance.SetName(name);
        s.looping = looping;
        s.hasInstance = hasInstance;
    }
    std::map<std::string, SOUND> sounds;
    std::string music;
};

struct RESOURCESR : IRESOURCES {
    RESOURCESR() { Log("RESOURCES()"); }
    ~RESOURCESR() override { Log("~RESOURCES"); }
    void CreateManagers() override { Log("RESOURCES::CreateManagers"); }
    void GetLightGroups() override { Log("RESOURCES::GetLightGroups"); }
    void Update() override { Log("RESOURCES::Update"); }
    // The first call makes next 1, the second makes it 2 and sets startupLoadingFinished. The 2
    // must match ManagerCount, or loading would end before or after the count it reports.
    void LoadNextManager() override { Log("RESOURCES::LoadNextManager"); if (++next == 2) startupLoadingFinished = true; }
    int ManagerCount() const override { return 2; }
    int NextManagerIndex() const override { return next; }
    bool RunScriptTemplate(const char* n) override
    {
        Log(std::string("RunScriptTemplate ") + n);
        return std::string(n) == "Init" && g_knobs.hasInitTemplate && !g_knobs.initTemplateFails;
    }
    bool HasScriptTemplate(const char* n) override { return std::string(n) == "Init" && g_knobs.hasInitTemplate; }
    IRESOURCEMANAGER* FindManager(const char* name) override
    {
        return strcasecmp(name, "SOUND") == 0 ? &sound : nullptr;
    }
    // The bit follows the position in layers: "Main" gives 1, "Shadows" at index 2 gives 4, and an
    // unknown name gives 0. Reordering the list therefore changes the masks.
    uint32_t RenderLayerBit(const char* name) const override
    {
        for (size_t i = 0; i < layers.size(); ++i)
            if (strcasecmp(layers[i].c_str(), name) == 0)
                return 1u << i;
        return 0;
    }
    // The rotation is left out of the log, and the returned handle is a default one that refers to
    // no object.
    SAFEID CreateFXResource(const char* name, const VECTOR3& p, int32_t zSort, const QUATERNION& r) override
    {
        char text[256];
        std::snprintf(text, sizeof text, "RESOURCES::CreateFXResource %s %g %g %g %d", name, p.x, p.y, p.z, zSort);
        Log(text);
        return SAFEID();
    }
    int next = 0;
    SOUNDR sound;
    std::vector<std::string> layers = {"Main", "Reflection", "Shadows", "Gui", "Distortion", "Minimap", "Bloom", "ProcessAura"};
};
struct NETMANR : INETMAN {
    NETMANR() { Log("NETMAN()"); }
    ~NETMANR() override { Log("~NETMAN"); }
    void Receive() override { Log("NETMAN::Receive"); }
    void Send() override { Log("NETMAN::Send"); }
    bool CanStartTransport() override { Log("NETMAN::CanStartTransport"); return g_knobs.netCanStart; }
    void EndSession() override { Log("NETMAN::EndSession"); }
    void ShutdownTransport() override { Log("NETMAN::ShutdownTransport"); }
};
struct GAMER : IGAME {
    GAMER() { Log("GAME()"); }
    ~GAMER() override { Log("~GAME"); }
    void Update() override { Log("GAME::Update"); }
    // Starts out true, so the game counts as playing unless a test clears the field.
    bool IsPlaying() const override { return playing; }
    void Pause() override { Log("GAME::Pause"); paused = true; }
    void LoadLevel(const char* level) override { Log(std::string("GAME::LoadLevel ") + level); }
    void StartLevel() override { Log("GAME::StartLevel"); }
    void RestartLevel() override { Log("GAME::RestartLevel"); }
    bool playing = true;
};
struct FILESYSTEMR : IFILESYSTEM {
    FILESYSTEMR() { Log("FILESYSTEM()"); }
    ~FILESYSTEMR() override { Log("~FILESYSTEM"); }
};
struct FLMR : IFILELOADERMANAGER {
    FLMR() { Log("FILELOADERMANAGER()"); }
    ~FLMR() override { Log("~FILELOADERMANAGER"); }
    void Update() override { Log("FILELOADERMANAGER::Update"); }
};
struct CONTENTR : ICONTENTMANAGER {
    CONTENTR() { Log("CONTENTMANAGER()"); }
    ~CONTENTR() override { Log("~CONTENTMANAGER"); }
    void Update() override { Log("CONTENTMANAGER::Update"); }
};
struct PRECACHER : IPRECACHE {
    PRECACHER() { Log("PRECACHE()"); }
    ~PRECACHER() override { Log("~PRECACHE"); }
};
struct VIDEOPLAYERR : IVIDEOPLAYER {
    VIDEOPLAYERR() { Log("VIDEOPLAYER()"); }
    ~VIDEOPLAYERR() override { Log("~VIDEOPLAYER"); }
};
struct VIDEORECORDERR : IVIDEORECORDER {
    VIDEORECORDERR() { Log("VIDEORECORDER()"); }
    ~VIDEORECORDERR() override { Log("~VIDEORECORDER"); }
    void Update() override { Log("VIDEORECORDER::Update"); }
};
struct DEBUGR : IDEBUGCONSOLE {
    DEBUGR() { Log("GUIDEBUGMESSAGE()"); }
    ~DEBUGR() override { Log("~GUIDEBUGMESSAGE"); }
    void Update() override { Log("GUIDEBUGMESSAGE::Update"); }
};
// Init runs the real set-up after logging, but UpdateDelayedScripts is only logged, so delayed
// scripts do not advance through it.
struct CMDMGRR : CMDMGR {
    CMDMGRR() { Log("CMDMGR()"); }
    ~CMDMGRR() override { Log("~CMDMGR"); }
    void Init() override { Log("CMDMGR::Init"); CMDMGR::Init(); }
    void UpdateDelayedScripts() override { Log("CMDMGR::UpdateDelayedScripts"); }
};
struct KERNELCOMMANDSR : KERNELCOMMANDS {
    KERNELCOMMANDSR() { rec::Log("KERNELCOMMANDS()"); }
    ~KERNELCOMMANDSR() override { rec::Log("~KERNELCOMMANDS"); }
};
// Start, Step and Finish log first and then run the real logic, so entries caused by a step follow
// its "STARTUP::Step". Create only logs. The steps list keeps the time passed to each Step, added
// once the base call has returned.
struct STARTUPR : ISTARTUP {
    STARTUPR() { Log("STARTUP()"); }
    ~STARTUPR() override { Log("~STARTUP"); }
    void Create(float) override { Log("STARTUP::Create"); }
    void Start(float t) override { Log("STARTUP::Start"); ISTARTUP::Start(t); }
    void Step(float t) override { Log("STARTUP::Step"); ISTARTUP::Step(t); steps.push_back(t); }
    void Finish(float t) override { Log("STARTUP::Finish"); ISTARTUP::Finish(t); }
    std::vector<float> steps;
};

// Installs a recording factory in every slot.
inline void InstallRecordingFactories()
{
    // The reset has to come before the assignments below, which then fill the table with recording
    // makers.
    ResetPluginFactoryTable();
    // Must be a reference: a copy would take the assignments and leave the global table untouched.
    auto& t = PLUGINFACTORYTABLE;
    // The lambdas capture nothing and return a plain new object, so whoever calls a factory has to
    // take care of deleting the result.
    t.APP = []() -> APP* { Log("APP()"); return new APPR(); };
    t.KERNEL = []() -> KERNEL* { return g_knobs.kernelFromFactory ? new KERNELR() : nullptr; };
    t.STARTUP = []() -> ISTARTUP* { return new STARTUPR(); };
    t.CMDMGR = []() -> CMDMGR* { return new CMDMGRR(); };
    t.KERNELCOMMANDS = []() -> KERNELCOMMANDS* { return new KERNELCOMMANDSR(); };
    t.RENDERER = []() -> IRENDERER* { return new RENDERERR(); };
    t.SCENE = []() -> ISCENE* { return g_knobs.sceneFromFactory ? new SCENER() : nullptr; };
    t.GUI = []() -> IGUI* { return new GUIR(); };
    t.INPUT = []() -> IINPUT* { return new INPUTR(); };
    t.RESOURCES = []() -> IRESOURCES* { return new RESOURCESR(); };
    t.NETMAN = []() -> INETMAN* { return new NETMANR(); };
    t.GAME = []() -> IGAME* { return new GAMER(); };
    t.FILESYSTEM = []() -> IFILESYSTEM* { return new FILESYSTEMR(); };
    t.FILELOADERMANAGER = []() -> IFILELOADERMANAGER* { return new FLMR(); };
    t.CONTENTMANAGER = []() -> ICONTENTMANAGER* { return new CONTENTR(); };
    t.PRECACHE = []() -> IPRECACHE* { return new PRECACHER(); };
    t.VIDEOPLAYER = []() -> IVIDEOPLAYER* { return new VIDEOPLAYERR(); };
    t.VIDEORECORDER = []() -> IVIDEORECORDER* { return new VIDEORECORDERR(); };
    t.GUIDEBUGMESSAGE = []() -> IDEBUGCONSOLE* { return new DEBUGR(); };
}

// Index of the first entry equal to s at or after from; -1 when absent.
inline int Find(const std::string& s, int from = 0)
{
    for (int i = from; i < int(g_log.size()); ++i)
        if (g_log[i] == s)
            return i;
    return -1;
}

// Whether the entries appear in this order (not necessarily next to each other).
inline ::testing::AssertionResult InOrder(const std::vector<std::string>& entries)
{
    // Each search starts just after the previous hit, so a repeated entry needs its own
    // occurrence: with the log A, B, A the list A, B, A passes and A, A, A fails. An empty list
    // succeeds. On failure the message gives the index where the search began and the whole log.
    int at = 0;
    for (const std::string& e : entries) {
        int i = Find(e, at);
        if (i < 0) {
            std::string all;
            for (auto& l : g_log) all += l + " | ";
            return ::testing::AssertionFailure() << "'" << e << "' missing after position " << at << " in: " << all;
        }
        at = i + 1;
    }
    return ::testing::AssertionSuccess();
}

// Counts exact matches only: "COLLISION::AwaitWorker" does not count "COLLISION::AwaitWorker
// woke".
inline int Count(const std::string& s) { return int(std::count(g_log.begin(), g_log.end(), s)); }

} // namespace rec
