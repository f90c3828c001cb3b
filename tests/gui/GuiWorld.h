#pragma once
// A user interface over a renderer without device: decals, group templates, a recording sound
// kind and a recording effect player in a registry of its own, and a script interpreter that
// notes what it is asked to run. Every singleton is installed for the test and removed after it.
#include "../core/ErrorCapture.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/AttachableResource.h"
#include "Resources/system/KeyFxPlayer.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/SResult.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "platform/Random.h"
#include "render/meshes/DecalManager.h"
#include "render/meshes/DecalResource.h"
#include "render/meshes/MeshManager.h"
#include "render/RenderKinds.h"
#include "render/device/RenderPass.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace guitest {

using namespace vossik;

inline constexpr int32_t kRecordingScript = 2;

// Runs nothing: notes each script's text and context; an expression evaluates to its text.
class RECORDINGINTERPRETER : public SCRIPTINTERPRETER {
public:
    struct RUN {
        std::string text;
        SAFEID context;
    };
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t*) override
    {
        runs.push_back({script.source.CStr(), context});
        if (onRun)
            onRun(runs.back());
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE& script, const SAFEID& context) override
    {
        runs.push_back({script.source.CStr(), context});
        auto given = values.find(script.source.CStr());
        if (given != values.end())
            result = given->second;
        else
            result.SetString(script.source.CStr());
        return result;
    }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "rec"; }
    const char* GetSelfName() const override { return "self"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }

    std::vector<RUN> runs;
    std::function<void(const RUN&)> onRun;
    std::map<std::string, SRESULT> values; // expressions with a value of their own
};

// A sound copy that notes its activations.
class SOUNDCOPY : public ATTACHABLERESOURCE {
public:
    using ATTACHABLERESOURCE::ATTACHABLERESOURCE;
    void OnActivate() override { ++activations; }
    int activations = 0;
};

class SOUNDTEMPLATE : public RESOURCEMASTER {
public:
    using RESOURCEMASTER::RESOURCEMASTER;
    RESOURCE* CreateNewCopy() override { return new SOUNDCOPY(this); }
};

// The sound kind as the registry's generic operations see it.
class SOUNDKIND : public RESOURCEMANAGER {
public:
    const char* GetTypeCode() const override { return "SNFX"; }
    int32_t GetTypeId() const override { return runner::SOUNDMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new SOUNDTEMPLATE(name, this); }
    // Every activated copy of the template, in activation order.
    std::vector<SOUNDCOPY*> Active(const char* name)
    {
        std::vector<SOUNDCOPY*> out;
        for (RESOURCE* c = firstActive; c; c = c->nextActive)
            if (std::string(c->master->ShortName()) == name)
                out.push_back(static_cast<SOUNDCOPY*>(c));
        return out;
    }
};

// An effect player that notes each call; the effects it "plays" are handles of its own.
class EFFECTKIND : public RESOURCEMANAGER, public IKEYFXPLAYER {
public:
    struct CALL {
        std::string what; // "play", "pause", "stop", "restart"
        std::string name;
        SAFEID id;        // owner of a play, effect of the others
        int32_t track = 0;
    };
    const char* GetTypeCode() const override { return "KYFX"; }
    int32_t GetTypeId() const override { return runner::KEYFXMASTER.id; }
    RESOURCEMASTER* CreateMaster(const char* name) override { return new RESOURCEMASTER(name, this); }
    SAFEID PlayKeyFx(const char* name, const SAFEID& owner, int32_t track) override
    {
        calls.push_back({"play", name, owner, track});
        return SAFEID(int32_t(calls.size()), 1, SAFEID_RESOURCE);
    }
    bool HasKeyFx(const char* name) override { return name && FindMaster(name); }
    void StopKeyFx(const SAFEID&) override {}
    bool PauseEffect(const SAFEID& e) override { return Note("pause", e); }
    bool StopEffect(const SAFEID& e) override { return Note("stop", e); }
    bool RestartEffect(const SAFEID& e) override { return Note("restart", e); }
    bool Note(const char* what, const SAFEID& e)
    {
        calls.push_back({what, "", e, 0});
        return true;
    }
    std::vector<CALL> calls;
};

// A renderer whose device steps all succeed and draw nothing.
class QUIETRENDERER : public RENDERER {
public:
    int OnInit() override { return 0; }
    int CreateDevice() override { return 0; }
    int DetectDeviceCapabilities() override { return 0; }
};

inline SRESULT Str(const char* s)
{
    SRESULT r;
    r.SetString(s);
    return r;
}

inline SRESULT Int(int32_t v)
{
    SRESULT r;
    r.SetInt(v);
    return r;
}

inline SRESULT V2(float x, float y)
{
    SRESULT r;
    r.SetV2(VECTOR2(x, y));
    return r;
}

// Runs the named command of the table on the object, as a script call with typed arguments:
// like a script, element 0 holds the command's name and the given arguments follow.
inline SRESULT Command(CMDBASE& object, const CMDINFO* table, const char* name, std::vector<SRESULT> args)
{
    SRESULT result;
    for (const CMDINFO* row = table; row->name; ++row)
        if (std::string(row->name) == name) {
            SRESULT self;
            self.SetString(name);
            args.insert(args.begin(), self);
            CMDARGS list(args.data(), uint32_t(args.size()), kRecordingScript, SAFEID());
            row->handler(&object, result, list);
            return result;
        }
    ADD_FAILURE() << "no command " << name;
    return result;
}

inline void RegisterGuiClasses()
{
    static const bool done = [] {
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        return true;
    }();
    (void)done;
}

struct GUIWORLD {
    explicit GUIWORLD(bool withRenderer = true)
    {
        RegisterGuiClasses();
        SeedRandom(1);
        g_Kernel = &kernel;
        savedScriptType = GetDefaultScriptType();
        SetDefaultScriptType(kRecordingScript);
        manager = std::make_unique<CMDMGR>();
        g_CmdMgr = manager.get();
        interpreter = new RECORDINGINTERPRETER();
        manager->RegisterInterpreter(kRecordingScript, interpreter);
        savedResources = g_Resources;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        meshes = new MESHMANAGER();
        registry->AddManager(meshes, "MESH", 0x00);
        decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        sounds = new SOUNDKIND();
        registry->AddManager(sounds, "SOUND", 0x06); // reads a template file: no sounds made on demand
        effects = new EFFECTKIND();
        registry->AddManager(effects, "KEYFX", 0x10);
        cursors = new CURSORMANAGER();
        registry->AddManager(cursors, "CURSOR", 0x10);
        groups->EnsureBaseScreen();
        shaders->CreateAndAddMaster("black_screen");
        decals->CreateAndAddMaster("black_screen");
        if (withRenderer) {
            renderer.Init();
            g_Renderer = &renderer;
        }
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        errors.Take();
    }
    ~GUIWORLD()
    {
        GUI::SetFrameTrace(nullptr);
        gui->Shutdown();
        gui.reset();
        g_Gui = nullptr;
        g_Renderer = nullptr;
        renderer.Shutdown();
        renderer.ClearPasses();
        registry.reset();
        g_Resources = savedResources;
        g_CmdMgr = nullptr;
        manager.reset();
        SetDefaultScriptType(savedScriptType);
        g_Kernel = nullptr;
    }

    // A group template; its entries are set by the caller.
    GUIGROUPMASTER* Group(const char* name)
    {
        return static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster(name));
    }
    static LITESTRING Text(const char* s)
    {
        LITESTRING t;
        t.Assign(s);
        return t;
    }
    static SCRIPTVALUE Script(const char* text) { return MakeScriptValue(text, kRecordingScript); }
    // One frame with these time steps.
    void Frame(float gameStep, float realStep = 0.0f)
    {
        kernel.gameStep = gameStep;
        kernel.realStep = realStep;
        gui->FrameUpdate();
    }
    GUIGROUP* Screen() const { return static_cast<GUIGROUP*>(gui->GetCurrentScreen()); }
    DECALRESOURCE* Veil() const
    {
        return dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(gui->BlackDecal()));
    }
    RENDERPASS* Pass(const char* name, int32_t flag)
    {
        auto p = std::make_unique<RENDERPASS>();
        p->SetName(name);
        p->renderFlag = flag;
        p->SetCameraName("guicam");
        return renderer.AddPass(std::move(p));
    }

    KERNEL kernel;
    int32_t savedScriptType = 0;
    std::unique_ptr<CMDMGR> manager;
    RECORDINGINTERPRETER* interpreter = nullptr; // owned by the manager
    IRESOURCES* savedResources = nullptr;
    std::unique_ptr<RESOURCES> registry;
    SHADERMANAGER* shaders = nullptr; // managers: owned by the registry
    MESHMANAGER* meshes = nullptr;
    DECALMANAGER* decals = nullptr;
    GUIGROUPMANAGER* groups = nullptr;
    SOUNDKIND* sounds = nullptr;
    EFFECTKIND* effects = nullptr;
    CURSORMANAGER* cursors = nullptr;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
    ERRORCAPTURE errors;
};

} // namespace guitest
