// Group commands and frames on a fixture screen. Each input is a list of records: one byte
// choosing the operation, then its operands (names and template references drawn from small
// lists, slots and indexes as signed bytes). After every record each live control must resolve
// by its handle; a control that does not traps.
#include "GuiFuzzKit.h"

#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/BgLoaders.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/objects/CmdArgs.h"
#include "core/kernel/Kernel.h"
#include "core/objects/SResult.h"
#include "gui/system/Gui.h"
#include "gui/system/GuiCursor.h"
#include "gui/controls/GuiGroup.h"
#include "platform/Random.h"
#include "render/meshes/DecalManager.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"
#include "render/shaders/ShaderManager.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// No loader threads: nothing here loads in the background, and a loader thread still starting
// when the process exits can deadlock the leak checker.
const bool g_noLoaderThreads = (vossik::BGLOADERS::DefaultEnvironment().processorCount = [] { return 0; }, true);

using namespace vossik;
using guifuzz::QUIETRENDERER;
using guifuzz::READER;
using guifuzz::Str;
using guifuzz::Text;

const char* const kNames[] = {"a", "b", "ok", "OK", "c0", "c1", "inner", ""};
const char* const kReferences[] = {"GGRP:cell", "GGRP:deep", "GGRP:loop", "GGRP:nowhere",
                                   "GGRP:screen", "",       "DECL:black_screen", "GGRP:random"};
const char* const kScreens[] = {"screen", "deep", "loop", "random", "", "nowhere"};
constexpr int32_t kScreenChangesPerInput = 3;
constexpr int32_t kReloadsPerInput = 4;

// The group's command row of that name, found once (the world keeps them).
const CMDINFO* Row(const char* command)
{
    for (const CMDINFO* row = GUIGROUP::s_commands; row->name; ++row)
        if (std::strcmp(row->name, command) == 0)
            return row;
    __builtin_trap();
}

struct WORLD {
    WORLD()
    {
        InstallRenderKinds();
        BindGuiControlTables();
        LoadRunnersInformation();
        g_Kernel = &kernel;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* shaders = new SHADERMANAGER();
        registry->AddManager(shaders, "SHADER", 0x10);
        auto* decals = new DECALMANAGER();
        registry->AddManager(decals, "DECAL", 0x22);
        groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        registry->AddManager(new CURSORMANAGER(), "CURSOR", 0x10);
        groups->EnsureBaseScreen();
        shaders->CreateAndAddMaster("black_screen");
        decals->CreateAndAddMaster("black_screen");
        Fixture();
        renderer.Init();
        g_Renderer = &renderer;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
    }
    // "screen": four cells and a "deep" group; "deep": two cells; "loop" lists itself; "random"
    // builds one of three.
    void Fixture()
    {
        groups->CreateAndAddMaster("cell");
        auto* deep = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("deep"));
        auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
        auto* loop = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("loop"));
        auto* random = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("random"));
        for (int i = 0; i < 5; ++i) {
            screen->SetControl(i, Text(i == 4 ? "GGRP:deep" : "GGRP:cell"));
            screen->SetControlName(i, Text(i == 4 ? "inner" : ("c" + std::to_string(i)).c_str()));
        }
        for (int i = 0; i < 2; ++i)
            deep->SetControl(i, Text("GGRP:cell"));
        loop->SetControl(0, Text("GGRP:loop"));
        loop->SetControl(1, Text("GGRP:screen"));
        random->SetRandomResource(true);
        for (int i = 0; i < 3; ++i)
            random->SetControl(i, Text(i == 1 ? "GGRP:deep" : "GGRP:cell"));
    }
    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    GUIGROUPMANAGER* groups = nullptr;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
    const CMDINFO* addControl = Row("AddControl");
    const CMDINFO* replaceControl = Row("ReplaceControl");
    const CMDINFO* closeControl = Row("CloseControl");
    const CMDINFO* reloadControl = Row("ReloadControl");
    const CMDINFO* runCmd = Row("RunCmd");
    const CMDINFO* overrideControl = Row("OverrideControl");
    const CMDINFO* randomReload = Row("RandomReload");
    int32_t screenChanges = 0; // this input's
    int32_t reloads = 0;       // this input's
    int32_t replaces = 0;      // this input's
};

// Runs after every record over the whole tree, so it goes without coverage hooks and without
// the dynamic type checks of its member reads: its compares are of the tree's own handles and
// pointers, never of input bytes, and hooks and type checks were a sixth of the target's time. A
// control freed while still in the tree is caught all the same by the address checks of those
// reads. It reads the child slots itself and asks the control for its group rather than casting
// (a cast compares class names, through a hooked strcmp); the engine code it calls keeps its
// coverage. (GCC has no coverage hooks to leave out, and no such name.)
#if defined(__clang__)
__attribute__((no_sanitize("coverage", "vptr")))
#else
__attribute__((no_sanitize("vptr")))
#endif
void Check(const GUI& gui, GUICONTROL* c)
{
    if (c->id.IsSet() && gui.ControlById(c->id) != c)
        __builtin_trap();
    if (GUIGROUP* g = c->AsGroup())
        for (int32_t i = 0; i < g->childCount; ++i)
            if (GUICONTROL* child = g->children[i]; child && !child->Closed())
                Check(gui, child);
}

// A command's arguments, on the stack: element 0 holds the command's name (as a script passes
// it), the arguments follow.
struct ARGS {
    SRESULT values[5];
    uint32_t count = 1;
    ARGS& Add(const SRESULT& v)
    {
        values[count++] = v;
        return *this;
    }
};

// Called as a script calls it.
void RunCommand(GUIGROUP* group, const CMDINFO* row, ARGS& args)
{
    args.values[0].SetString(row->name);
    SRESULT result;
    CMDARGS list(args.values, args.count, 1, SAFEID());
    row->handler(group, result, list);
}

SRESULT Int(int32_t v)
{
    SRESULT r;
    r.SetInt(v);
    return r;
}

// The group a record acts on: the screen, or a child group of it found by name.
GUIGROUP* Target(WORLD& w, READER& in)
{
    auto* screen = static_cast<GUIGROUP*>(w.gui->GetCurrentScreen());
    if (!screen)
        return nullptr;
    if (in.Byte() & 1)
        if (auto* inner = dynamic_cast<GUIGROUP*>(screen->FindControlRecursive(in.Pick(kNames))))
            return inner;
    return screen;
}

void Apply(WORLD& w, READER& in)
{
    const uint8_t op = in.Byte() % 11;
    if (op == 0) {
        // Building a screen is most of what a record can cost: past three changes in one input
        // (enough to leave a screen and come back to it through another) the record is read and
        // does nothing. Long inputs had spent most of the target's time rebuilding screens.
        const char* screen = in.Pick(kScreens);
        if (++w.screenChanges <= kScreenChangesPerInput)
            w.gui->SetScreen(screen);
        return;
    }
    if (op == 1) {
        w.kernel.gameStep = float(in.Byte()) / 64.0f;
        w.kernel.realStep = float(in.Byte()) / 64.0f;
        w.gui->FrameUpdate();
        return;
    }
    if (op == 2) {
        // Any handle at all, live or not.
        const SAFEID id(int8_t(in.Byte()), int16_t(int8_t(in.Byte()) * 9), SAFEID_GUICONTROL);
        w.gui->CloseControlById(id);
        return;
    }
    GUIGROUP* g = Target(w, in);
    if (!g)
        return;
    ARGS args;
    switch (op) {
    case 3: {
        args.Add(Str(in.Pick(kNames))).Add(Str(in.Pick(kReferences))).Add(SRESULT()).Add(Int(int8_t(in.Byte())));
        args.values[3].SetV2(VECTOR2(float(int8_t(in.Byte())) / 32.0f, float(int8_t(in.Byte())) / 32.0f));
        RunCommand(g, w.addControl, args);
        break;
    }
    case 4: {
        // A replacement builds a subtree the same way: the same bound, counted apart.
        const char* name = in.Pick(kNames);
        const char* reference = in.Pick(kReferences);
        if (++w.replaces > kReloadsPerInput)
            break;
        args.Add(Str(name)).Add(Str(reference));
        RunCommand(g, w.replaceControl, args);
        break;
    }
    case 5: args.Add(Str(in.Pick(kNames))); RunCommand(g, w.closeControl, args); break;
    case 6: {
        // A reload builds the child's whole subtree again and leaves the old one closed among the
        // group's children until the next frame, so every later record walks it too: reloads had
        // taken a third of the target's time, most of it in long inputs repeating them. Past
        // four in one input (enough to reload a child, its reloaded copy and a group holding
        // both) the record is read and does nothing.
        const char* name = in.Pick(kNames);
        if (++w.reloads > kReloadsPerInput)
            break;
        args.Add(Str(name));
        RunCommand(g, w.reloadControl, args);
        break;
    }
    case 7: args.Add(Int(int8_t(in.Byte()))); RunCommand(g, w.runCmd, args); break;
    case 8: args.Add(Int(int8_t(in.Byte()))).Add(Str(in.Pick(kReferences))); RunCommand(g, w.overrideControl, args); break;
    case 9: SeedRandom(in.Byte()); RunCommand(g, w.randomReload, args); break;
    default: g->MarkAllChanged(); break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static WORLD* world = new WORLD();
    READER in{data, size};
    world->screenChanges = 0;
    world->reloads = 0;
    world->replaces = 0;
    world->gui->SetScreen("screen");
    while (in.at < size) {
        Apply(*world, in);
        for (int32_t i = 0; i < world->gui->LayerCount(); ++i)
            if (GUIGROUP* g = world->gui->LayerAt(i)->group)
                Check(*world->gui, g);
    }
    // The screen goes and a still frame deletes what was closed before the input returns (else
    // libFuzzer, seeing more allocations than frees, runs it again and scans the heap for a leak).
    world->gui->SetScreen("");
    world->kernel.gameStep = 0.0f;
    world->gui->FrameUpdate();
    return 0;
}
