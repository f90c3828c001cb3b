// Mouse, key and pad events and frames through the input system into the GUI's router, over a
// screen with two cursors. The scripts of the controls close controls, block and unblock input
// and show the screen again while the router walks its sets. After every record the block count
// must not be below 0 and the device stack must be back to its bottom entry.
#include "GuiFuzzKit.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IInput.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/CmdMgr.h"
#include "core/kernel/Kernel.h"
#include "core/objects/RunnerRegistry.h"
#include "core/objects/ScriptInterpreter.h"
#include "core/objects/ScriptValue.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "gui/system/GuiInput.h"
#include "gui/input/Input.h"
#include "render/meshes/DecalManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;
using guifuzz::Text;

constexpr int32_t kScriptType = 2;

// Building a screen is most of what an event can cost: past three screen changes in one input
// (by record or by a control's script; enough to leave the screen and come back) the change is
// skipped. Long inputs had spent most of the target's time rebuilding the screen.
constexpr int32_t kScreenChangesPerInput = 3;
int32_t g_screenChanges = 0; // this input's

void ChangeScreen(GUI* gui, const char* name)
{
    if (++g_screenChanges <= kScreenChangesPerInput)
        gui->SetScreen(name);
}

class QUIETINPUT : public INPUT {
public:
    void SetSystemCursorPos(int, int) override {}
    bool IsStandardButtonLayout() override { return standard; }
    bool standard = true;
};

// Scripts are single words acting on the interface.
class ACTIONINTERPRETER : public SCRIPTINTERPRETER {
public:
    void Init() override {}
    bool RunScript(SCRIPTVALUE& script, const SAFEID& context, uint32_t*) override
    {
        const char* s = script.source.CStr();
        GUI* gui = GUI::Instance();
        if (!gui)
            return true;
        if (std::strcmp(s, "close") == 0)
            gui->CloseControlById(context);
        else if (std::strcmp(s, "block") == 0)
            gui->BlockInput();
        else if (std::strcmp(s, "unblock") == 0)
            gui->UnBlockInput();
        else if (std::strcmp(s, "timed") == 0)
            gui->BlockInputTimed(0.2f);
        else if (std::strcmp(s, "screen") == 0)
            ChangeScreen(gui, "screen");
        else if (std::strcmp(s, "next") == 0)
            gui->GoToNextClickable("DOWN");
        else if (std::strcmp(s, "mask") == 0)
            gui->SetCursorMask("pad", 0x3);
        return true;
    }
    SRESULT& EvaluateExpression(SRESULT& result, SCRIPTVALUE&, const SAFEID&) override { return result; }
    bool CompileScript(SCRIPTVALUE&) override { return true; }
    bool CompileExpression(SCRIPTVALUE&) override { return true; }
    const char* GetShortName() const override { return "act"; }
    const char* GetSelfName() const override { return "self"; }
    uint32_t YieldScript() override { return 0; }
    void ReleaseScript(uint32_t) override {}
    bool ResumeScript(uint32_t, const SAFEID&) override { return true; }
};

SCRIPTVALUE Script(const char* s) { return MakeScriptValue(s, kScriptType); }

struct WORLD {
    WORLD()
    {
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        SetDefaultScriptType(kScriptType);
        manager = std::make_unique<CMDMGR>();
        g_CmdMgr = manager.get();
        manager->RegisterInterpreter(kScriptType, new ACTIONINTERPRETER());
        g_Input = &input;
        input.CreatePads(2);
        input.ActivateJoy(0, true);
        input.ActivateJoy(1, true);
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        auto* decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        cursors = new CURSORMANAGER();
        registry->AddManager(cursors, "CURSOR", 0x10);
        groups->EnsureBaseScreen();
        shaders->CreateAndAddMaster("black_screen");
        decals->CreateAndAddMaster("black_screen");
        decals->CreateAndAddMaster("arrow");
        Fixture();
        renderer.Init();
        g_Renderer = &renderer;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        kernel.realTime = 1.0f; // the router hears events from now on
    }
    // "_default" (MENU, mouse and keyboard) and "pad" (GAME, pads 0 and 1, moved by the stick).
    // The screen: buttons whose scripts act, a panel with a pass-through child, a pad panel.
    void Fixture()
    {
        auto* fallback = static_cast<CURSORMASTER*>(cursors->CreateAndAddMaster("_default"));
        fallback->SetInputDevices(0x180);
        TEXTUREVALUE arrow;
        arrow.name.Assign("arrow");
        fallback->SetTexture(arrow);
        auto* pad = static_cast<CURSORMASTER*>(cursors->CreateAndAddMaster("pad"));
        pad->SetInputDevices(0x3);
        pad->SetBehavior(CURSORMASTER::BEHAVIOR_GAME);
        pad->SetVel(1.0f);
        const char* const actions[] = {"close", "block", "unblock", "screen", "timed", "next", "mask", "none"};
        for (int i = 0; i < 8; ++i) {
            auto* b = Group(("b" + std::to_string(i)).c_str());
            b->SetMouseAreaSize(VECTOR2(1.0f, 1.0f));
            b->SetOnClick(Script(actions[i]));
            b->SetOnMouseOver(Script(actions[(i + 3) % 8]));
            b->SetOnMouseOut(Script(actions[(i + 5) % 8]));
            b->SetOnDblClick(Script(actions[(i + 1) % 8]));
            b->SetKeyBindingsOnFocus(Text((std::string("a=") + actions[(i + 2) % 8] + "\n-down=" + actions[i]).c_str()));
            b->SetKeyBindingsActive(Text((std::string("buta=") + actions[(i + 4) % 8] + "\nbutstart=close").c_str()));
            b->SetReplicateDefaultButtons(i % 2 == 0);
            b->SetPassMouseOverToFather(i % 3 == 0);
        }
        auto* panel = Group("panel");
        panel->SetMouseAreaSize(VECTOR2(1.0f, 1.0f));
        panel->SetOnClick(Script("close"));
        Place(panel, 0, "b0", VECTOR2(0, 0), VECTOR2(0.5f, 0.5f));
        Place(panel, 1, "b1", VECTOR2(0.3f, 0), VECTOR2(0.3f, 0.3f));
        auto* pads = Group("pads");
        pads->SetCursor(Text("pad"));
        Place(pads, 0, "b4", VECTOR2(-0.2f, 0), VECTOR2(0.2f, 0.2f));
        Place(pads, 1, "b5", VECTOR2(0.2f, 0), VECTOR2(0.2f, 0.2f));
        auto* screen = Group("screen");
        Place(screen, 0, "panel", VECTOR2(-0.2f, -0.2f), VECTOR2(0.3f, 0.3f));
        Place(screen, 1, "b2", VECTOR2(0.2f, -0.2f), VECTOR2(0.1f, 0.1f));
        Place(screen, 2, "b3", VECTOR2(0.2f, 0.2f), VECTOR2(0.1f, 0.1f));
        Place(screen, 3, "pads", VECTOR2(0, 0.3f), VECTOR2(0.5f, 0.2f));
        Place(screen, 4, "b6", VECTOR2(-0.2f, 0.2f), VECTOR2(0.1f, 0.1f));
        Place(screen, 5, "b7", VECTOR2(0, 0), VECTOR2(0.05f, 0.05f));
    }
    GUIGROUPMASTER* Group(const char* name) { return static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster(name)); }
    static void Place(GUIGROUPMASTER* parent, int i, const char* templateName, VECTOR2 pos, VECTOR2 size)
    {
        parent->SetControl(i, Text((std::string("GGRP:") + templateName).c_str()));
        parent->SetControlName(i, Text(templateName));
        parent->SetControlPos(i, pos);
        parent->SetControlSize(i, size);
    }

    KERNEL kernel;
    QUIETINPUT input;
    std::unique_ptr<CMDMGR> manager;
    std::unique_ptr<RESOURCES> registry;
    GUIGROUPMANAGER* groups = nullptr;
    CURSORMANAGER* cursors = nullptr;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
};

struct READER {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    int16_t Word() { return int16_t(uint16_t(Byte()) | uint16_t(Byte()) << 8); }
    float Unit() { return float(Byte()) / 200.0f - 0.1f; } // -0.1 .. 1.175
};

INPUTEVENT PadRecord(READER& in)
{
    INPUTEVENT e;
    e.code = int8_t(in.Byte()) % 6; // pads -5..5: most invalid ones are outside 0..3
    e.element = in.Byte() % 18;
    e.value = in.Word();
    e.x = in.Unit();
    e.y = in.Unit();
    return e;
}

void Apply(WORLD& w, READER& in)
{
    INPUT& input = w.input;
    switch (in.Byte() % 16) {
    case 0: case 1: case 2: case 3: {
        static const int kEvents[] = {INPUTMOUSENOTIFY::MOVE, INPUTMOUSENOTIFY::LEFT_DOWN, INPUTMOUSENOTIFY::LEFT_UP,
                                      INPUTMOUSENOTIFY::LEFT_DOUBLECLICK};
        const int event = kEvents[in.Byte() % 4];
        input.mouse = MOUSEPOSITION{in.Unit(), in.Unit()};
        input.DispatchMouseEvent(event, IINPUT::MouseRecord(0, input.mouse));
        break;
    }
    case 4: input.DispatchKeyEvent(in.Byte() % 3, in.Byte()); break;
    case 5: input.DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::BUTTON_DOWN, PadRecord(in)); break;
    case 6: input.DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::BUTTON_UP, PadRecord(in)); break;
    case 7: {
        INPUTEVENT e = PadRecord(in);
        if (PADSTATE* pad = input.GetPad(e.code))
            if (e.element < int(PADSTATE::kAxes)) {
                pad->previousAxes[e.element] = pad->axes[e.element];
                pad->axes[e.element] = e.value;
            }
        input.DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::AXIS_CHANGE, e);
        break;
    }
    case 8: input.DispatchJoystickEvent(INPUTJOYSTICKNOTIFY::CURSOR_MOVE, PadRecord(in)); break;
    case 9: case 10:
        w.kernel.realStep = float(in.Byte()) / 256.0f;
        w.kernel.gameStep = float(in.Byte()) / 256.0f;
        w.kernel.realTime += w.kernel.realStep;
        w.gui->FrameUpdate();
        w.registry->Update();
        break;
    case 11: w.gui->BlockInput(); break;
    case 12: w.gui->UnBlockInput(); break;
    case 13: w.gui->BlockInputTimed(float(int8_t(in.Byte())) / 64.0f); break;
    case 14: w.input.standard = !w.input.standard; break;
    default: ChangeScreen(w.gui.get(), in.Byte() & 1 ? "screen" : ""); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    g_screenChanges = 0;
    world->gui->SetScreen("screen");
    READER in{data, size};
    while (in.at < size) {
        Apply(*world, in);
        GUIINPUT* router = world->gui->Router();
        if (router->BlockCount() < 0 || router->DeviceDepth() != 1 || router->CurrentDevice() != -1)
            __builtin_trap();
    }
    // The next input starts unblocked.
    while (world->gui->IsInputBlocked())
        world->gui->UnBlockInput();
    world->gui->BlockInputTimed(0.0f);
    // The screen goes and a still frame deletes what was closed: an input that leaves blocks
    // behind makes libFuzzer run it again under a full leak check (half of the target's time).
    world->gui->SetScreen("");
    world->kernel.realStep = 0.0f;
    world->kernel.gameStep = 0.0f;
    world->gui->FrameUpdate();
    world->registry->Update();
    return 0;
}
