// The interface's frame with 1,024 live controls, the whole table: a screen of 32 groups, 31 of
// them with 31 cells and the last with 30. Idle, and with the whole tree marked changed every
// frame. A 60 fps frame is 16.7 ms.
#include "core/interfaces/IGui.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IResources.h"
#include "Resources/system/Resources.h"
#include "core/kernel/App.h"
#include "core/kernel/Kernel.h"
#include "gui/system/Gui.h"
#include "gui/controls/GuiGroup.h"
#include "render/RenderKinds.h"
#include "render/device/Renderer.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace vossik;

// Measures GUI::FrameUpdate on a large tree of controls without a graphics device: the three
// device steps of this renderer do nothing and return 0. WORLD sets up the kernel, resources,
// renderer and interface in that order, publishes them through the global pointers, and takes them
// down in reverse. Each benchmark call makes its own WORLD and runs one update before timing, so
// the loop measures a settled screen.
class QUIETRENDERER : public RENDERER {
public:
    int OnInit() override { return 0; }
    int CreateDevice() override { return 0; }
    int DetectDeviceCapabilities() override { return 0; }
};

LITESTRING Text(const char* s)
{
    LITESTRING t;
    t.Assign(s);
    return t;
}

// One instance at a time: the constructor overwrites the global pointers and the destructor sets
// them to null.
struct WORLD {
    WORLD()
    {
        // The comma runs the three registrations from left to right, and the static makes that
        // happen once per process although a WORLD is built for each benchmark call.
        static const bool registered = (InstallRenderKinds(), BindGuiControlTables(), LoadRunnersInformation(), true);
        (void)registered;
        g_Kernel = &kernel;
        kernel.gameStep = kernel.realStep = 1.0f / 60.0f;
        registry = std::make_unique<RESOURCES>();
        g_Resources = registry.get();
        auto* groups = new GUIGROUPMANAGER();
        registry->AddManager(groups, "GUIGROUP", 0x19);
        groups->EnsureBaseScreen();
        groups->CreateAndAddMaster("cell");
        auto* row = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("row"));
        auto* lastRow = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("lastrow"));
        auto* screen = static_cast<GUIGROUPMASTER*>(groups->CreateAndAddMaster("screen"));
        // Fills three group masters in one pass. The screen shows row 31 times and lastrow once,
        // so there are 31 * 31 + 30 = 991 cells; with 32 groups and the screen itself that makes
        // 1,024.
        for (int i = 0; i < 32; ++i) {
            if (i < 31)
                row->SetControl(i, Text("GGRP:cell"));
            row->SetControlPos(i, VECTOR2(float(i) / 32.0f, 0.0f));
            if (i < 30)
                lastRow->SetControl(i, Text("GGRP:cell"));
            screen->SetControl(i, Text(i == 31 ? "GGRP:lastrow" : "GGRP:row"));
            // Positions are fractions: group 16 starts at 0.5 down the screen.
            screen->SetControlPos(i, VECTOR2(0.0f, float(i) / 32.0f));
        }
        renderer.Init();
        g_Renderer = &renderer;
        gui = std::make_unique<GUI>();
        g_Gui = gui.get();
        gui->Init();
        // Comes last, when the masters are complete and the interface is initialised.
        gui->SetScreen("screen");
    }
    // The interface goes first, while the renderer, resources and kernel it was built on still
    // exist. Its global pointer is cleared after the object is destroyed, so it stays valid during
    // the destruction.
    ~WORLD()
    {
        gui->Shutdown();
        gui.reset();
        g_Gui = nullptr;
        g_Renderer = nullptr;
        renderer.Shutdown();
        registry.reset();
        g_Resources = nullptr;
        g_Kernel = nullptr;
    }

    KERNEL kernel;
    std::unique_ptr<RESOURCES> registry;
    QUIETRENDERER renderer;
    std::unique_ptr<GUI> gui;
};

void BM_FrameUpdateIdle(benchmark::State& state)
{
    WORLD w;
    w.gui->FrameUpdate(); // activation of every group
    for (auto _ : state)
        w.gui->FrameUpdate();
    // Read from the live interface after the loop; 1,024 confirms that the whole tree was built.
    state.counters["controls"] = double(w.gui->LiveControls());
}
BENCHMARK(BM_FrameUpdateIdle)->Unit(benchmark::kMicrosecond);

void BM_FrameUpdateAllChanged(benchmark::State& state)
{
    WORLD w;
    w.gui->FrameUpdate();
    // The cast holds because the current screen comes from a master of the group manager.
    auto* root = static_cast<GUIGROUP*>(w.gui->GetCurrentScreen());
    for (auto _ : state) {
        // Marked again before each update and inside the timed loop, so the cost of marking the
        // tree is part of the result.
        root->MarkAllChanged();
        w.gui->FrameUpdate();
    }
    state.counters["controls"] = double(w.gui->LiveControls());
}
BENCHMARK(BM_FrameUpdateAllChanged)->Unit(benchmark::kMicrosecond);

} // namespace
