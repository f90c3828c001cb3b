/*
 * Builds a scene in which the engine's globals point at test doubles while one ACTORWORLD lives.
 * The constructor fills a fresh registry with managers, puts a script recorder behind the command
 * manager and then publishes each through its global; the destructor empties the scene before it
 * takes these down. Tests place actors and masters with the helper methods and advance time with
 * Frame. What the engine did is then read from the step counters of prop copies, the script runs
 * and the effect plays. The raw manager pointers are meant for use only while the registry exists.
 */
#pragma once
// A scene of plain actors beside a registry of the kinds an actor's slots, tracks and paths use:
// placed props with a box ("PLCD"), animated models with tags ("AMDL"), actor-resources lists
// ("ACRS"), keyframed effects ("KYFX") with their tracks ("KEYT") and paths ("PATH"); a renderer whose active camera a test
// sets, and a script interpreter that records what it is asked to run.
#include "SceneWorld.h"

#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/kinds/ActorResourcesManager.h"
#include "Resources/kinds/ActorResourcesMaster.h"
#include "Resources/system/AttachableMaster.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/Path/PathMaster.h"
#include "Resources/system/Resources.h"
#include "Scene/SceneTypes.h"
#include "animation/AnimatedModel.h"
#include "../animation/RecordingModels.h"
#include "core/objects/CmdMgr.h"
#include "core/objects/EngineRunners.h"
#include "core/objects/ScriptInterpreter.h"
#include "fx/keys/KeyFx.h"

#include <memory>
#include <string>
#include <vector>

namespace vossik_test {

// A prop copy that counts its steps.
class PROPCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    // The count goes up before the base step runs, so it tells how often the engine called,
    // whatever the base then does.
    void Step() override
    {
        ++steps;
        ATTACHABLERESOURCE::Step();
    }
    int steps = 0;
};

class PROPMASTER : public ATTACHABLEMASTER {
public:
    using ATTACHABLEMASTER::ATTACHABLEMASTER;
    // Answers the engine's own attachable master id, so code that compares ids sees an ordinary
    // prop master.
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
    // Copies made through this master are PROPCOPY objects, which is what lets a test cast one and
    // read its steps.
    RESOURCE* CreateNewCopy() override { return new PROPCOPY(this); }
};

class PROPMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new PROPMASTER(name, this); }
    const char* GetTypeCode() const override { return "PLCD"; }
    int32_t GetTypeId() const override { return runner::ATTACHABLEMASTER.id; }
};

class MODELMANAGER : public RESOURCEMANAGER {
public:
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RECORDINGANIMATEDMASTER(name, this); }
    const char* GetTypeCode() const override { return "AMDL"; }
    int32_t GetTypeId() const override { return runner::ANIMATEDMODELMASTER.id; }
};

// Runs nothing: keeps the text of every script and the context it was run for.
class SCRIPTRECORDER : public SCRIPTINTERPRETER {
public:
    // The vector is borrowed, so it has to outlive the interpreter.
    explicit SCRIPTRECORDER(std::vector<std::pair<std::string, SAFEID>>* runs) : m_runs(runs) {}
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t*) override
    {
        // The text is copied into a string, so the record stays as it was when the script changes
        // or goes away.
        m_runs->emplace_back(script.source.CStr(), context);
        // Success is reported although nothing ran, so the caller goes on as after a good script.
        return true;
    }
    // The result comes back untouched: an expression yields whatever the caller had already put
    // there.
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "lua"; }
    const char* GetSelfName() const override { return "this"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }

private:
    std::vector<std::pair<std::string, SAFEID>>* m_runs;
};

// The keyframed-effect kind, keeping every play an actor asks for (name, owner, track, the
// instance answered) until the owner is stopped.
class KEYFXRECORDER : public KEYFXMANAGER {
public:
    struct PLAY {
        std::string name;
        SAFEID owner;
        int32_t track = 0;
        SAFEID instance;
    };
    SAFEID PlayKeyFx(const char* name, const SAFEID& owner, int32_t track) override
    {
        // The base call is an argument, so the real play happens first and its answer is logged. A
        // play is kept whatever instance the base answers.
        return Keep(name, owner, track, KEYFXMANAGER::PlayKeyFx(name, owner, track));
    }
    SAFEID PlayMemberKeyFx(const char* name, const SAFEID& owner, int32_t track) override
    {
        return Keep(name, owner, track, KEYFXMANAGER::PlayMemberKeyFx(name, owner, track));
    }
    void StopKeyFx(const SAFEID& owner) override
    {
        KEYFXMANAGER::StopKeyFx(owner);
        // Drops the owner's plays on every track and under every name, since only the owner is
        // compared.
        std::erase_if(m_plays, [&owner](const PLAY& p) { return p.owner == owner; });
    }
    // This is the live list, not a snapshot: a later play or stop changes it and can invalidate
    // iterators into it.
    const std::vector<PLAY>& Plays() const { return m_plays; }

private:
    SAFEID Keep(const char* name, const SAFEID& owner, int32_t track, const SAFEID& instance)
    {
        // A null name is stored as empty text, because a std::string must not be built from a null
        // pointer.
        m_plays.push_back(PLAY{name ? name : "", owner, track, instance});
        return instance;
    }
    std::vector<PLAY> m_plays;
};

struct CAMERARENDERER : IRENDERER {
    CMDBASE* GetActiveCamera() override { return camera; }
    CMDBASE* camera = nullptr;
};

// A registry whose light group names a test sets.
struct TESTREGISTRY : RESOURCES {
    using RESOURCES::SetLightGroups;
};

// Tests derive from this or hold one; two alive at once must be destroyed in reverse order, since
// each puts back the globals it found.
struct ACTORWORLD : SCENEWORLD {
    ACTORWORLD()
    {
        savedProcessors = BGLOADERS::DefaultEnvironment().processorCount;
        // Loaders are told of 0 processors while this world lives; the saved function returns in
        // the destructor.
        BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; };
        previousResources = g_Resources;
        registry = std::make_unique<TESTREGISTRY>();
        g_Resources = registry.get();
        props = new PROPMANAGER();
        props->hasTemplateFile = true;
        registry->AddManager(props, "PLACED", 0x10);
        models = new MODELMANAGER();
        models->hasTemplateFile = true;
        registry->AddManager(models, "ANIMATEDMODEL", 0x10);
        lists = new ACTORRESOURCESMANAGER();
        lists->hasTemplateFile = true;
        registry->AddManager(lists, "ACTORRESOURCES", 0x10);
        effects = new KEYFXRECORDER();
        effects->hasTemplateFile = true;
        registry->AddManager(effects, "KEYFX", 0x10);
        tracks = new KEYFXTRACKMANAGER();
        tracks->hasTemplateFile = true;
        registry->AddManager(tracks, "KEYFXTRACK", 0x10);
        paths = new PATHMANAGER();
        paths->hasTemplateFile = true;
        registry->AddManager(paths, "PATH", 0x02);
        previousCmdMgr = g_CmdMgr;
        commands = std::make_unique<CMDMGR>();
        // The interpreter writes into runs, which is declared after commands and so would be
        // destroyed before it; the destructor resets commands by hand for that reason.
        commands->RegisterInterpreter(kScriptTypeLua, new SCRIPTRECORDER(&runs));
        g_CmdMgr = commands.get();
        g_Renderer = &cameraRenderer;
        // Plain actors: their own step is under test.
        g_ActorTypes.factories[0] = [] { return new ACTOR(); };
        // Drops the reports raised by the set-up, so a test reads only its own.
        errors.Take();
    }
    ~ACTORWORLD()
    {
        // Actors give their copies back before the registry goes.
        scene.DeleteAllActors();
        // The global is moved off the command manager before that object is freed, so it does not
        // dangle in between.
        g_CmdMgr = previousCmdMgr;
        commands.reset();
        // Here the order is the reverse: the registry goes while g_Resources still points at it,
        // so teardown code that uses the global reaches this registry and not the previous one.
        registry.reset();
        g_Resources = previousResources;
        BGLOADERS::DefaultEnvironment().processorCount = savedProcessors;
    }

    // Makes the actor through type index 0, whose factory the constructor replaced with one for
    // plain actors. The scene keeps the actor and deletes it with the others, so a test must not
    // delete it.
    ACTOR* Actor(const char* name, bool active = true)
    {
        auto* a = static_cast<ACTOR*>(scene.CreateActor(0));
        a->SetName(name);
        // The test, not the scene's activation pass, turns actors on and off.
        a->SetActivation(ACTIVATION_MANUALLY);
        a->SetDeactivation(DEACTIVATION_MANUALLY);
        if (active)
            a->SetActive(true);
        return a;
    }
    // Without corners given, the box is a cube of edge 1 around the origin. The cast holds because
    // PROPMANAGER makes PROPMASTER objects.
    PROPMASTER* Prop(const char* name, const VECTOR3& mn = VECTOR3(-0.5f, -0.5f, -0.5f),
                     const VECTOR3& mx = VECTOR3(0.5f, 0.5f, 0.5f))
    {
        auto* m = static_cast<PROPMASTER*>(props->CreateAndAddMaster(name));
        m->SetBoundingBox(mn, mx);
        return m;
    }
    // The object is a RECORDINGANIMATEDMASTER; a test that wants its records has to cast down.
    ANIMATEDMODELMASTER* Model(const char* name)
    {
        return static_cast<ANIMATEDMODELMASTER*>(models->CreateAndAddMaster(name));
    }
    ACTORRESOURCESMASTER* List(const char* name)
    {
        return static_cast<ACTORRESOURCESMASTER*>(lists->CreateAndAddMaster(name));
    }
    // Builds a path from points in memory, in the order given, and marks it loaded by hand.
    PATHMASTER* Path(const char* name, const std::vector<VECTOR3>& points, int32_t curvature = kPathLinear)
    {
        auto* path = static_cast<PATHMASTER*>(paths->CreateAndAddMaster(name));
        path->MarkLoaded();
        for (const VECTOR3& p : points) {
            path->Points().emplace_back();
            path->Points().back().position = p;
        }
        path->SetCurvature(curvature);
        // Lengths follow from the points and the curvature, so this comes after both are set.
        path->CalculateLengths();
        return path;
    }
    // One frame of the scene at a fixed step; stamps count frames.
    void Frame(float dt)
    {
        // The stamp grows by 1 whatever dt is: three frames of 0.1 leave it at 3.
        stamp += 1.0f;
        scene.Update(dt, stamp);
    }
    bool Says(const std::string& text) { return Reported(text); }

    // Held by its base type; a test that calls SetLightGroups casts it to TESTREGISTRY.
    std::unique_ptr<RESOURCES> registry;
    IRESOURCES* previousResources = nullptr;
    PROPMANAGER* props = nullptr;
    MODELMANAGER* models = nullptr;
    ACTORRESOURCESMANAGER* lists = nullptr;
    KEYFXRECORDER* effects = nullptr;
    KEYFXTRACKMANAGER* tracks = nullptr;
    PATHMANAGER* paths = nullptr;
    std::unique_ptr<CMDMGR> commands;
    CMDMGR* previousCmdMgr = nullptr;
    // Script text and context of each run, oldest first.
    std::vector<std::pair<std::string, SAFEID>> runs;
    CAMERARENDERER cameraRenderer;
    float stamp = 0.0f;
    std::function<int()> savedProcessors;
};

// The tolerance is absolute and applies to each axis separately; a failing axis does not hide the
// others.
inline void ExpectNear(const VECTOR3& a, const VECTOR3& b, float tolerance = 1e-5f)
{
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

} // namespace vossik_test
