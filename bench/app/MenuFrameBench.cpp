// One full frame of the program on its title menu, with the menus' pointer drawn (pointer:1) and
// without it (pointer:0: the same cursor with no picture, so it takes the mouse and lights the
// buttons as before but draws nothing). In both the mouse moves every frame, up and down across
// the title's buttons, through the window's own message queue, so the hover and its scripts run
// alike and only the pointer's picture differs. The program is started in-process once, as the
// shell starts it, headless on the recording back end, on a clock that advances 1/60 s per frame;
// it runs on one core with all its threads (ProgramBench.h).
// Each of 1,000 frames a repetition is timed on its own (manual time: the benchmark's time is the
// mean frame); counters: the median frame in milliseconds and the frames the pointer was drawn in.
// Run the two with --benchmark_enable_random_interleaving and repetitions, as scripts/bench.sh
// does, so both meet the same moments of the machine.
#include "ProgramBench.h"

#include "Resources/system/Resources.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/kernel/App.h"
#include "core/interfaces/IResources.h"
#include "core/interfaces/ISoundManager.h"
#include "core/kernel/Kernel.h"
#include "gui/system/GuiCursor.h"
#include "platform/PlatformWindow.h"
#include "platform/WindowMessages.h"
#include "render/meshes/DecalResource.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace vossik;
using programbench::g_ticks;
using programbench::kTicksPerFrame;

namespace {

using CLOCK = std::chrono::steady_clock;

// The cursor that serves the mouse, or null.
CURSORMASTER* MouseCursor() { return CURSORMANAGER::DeviceOwner(CURSORMASTER::kMouseDevice); }

// Whether the mouse's cursor has its picture in the scene.
bool PointerShown()
{
    CURSORMASTER* cursor = MouseCursor();
    RESOURCES* registry = RESOURCES::Instance();
    auto* decal = cursor && registry ? dynamic_cast<DECALRESOURCE*>(registry->GetResourceById(cursor->decal)) : nullptr;
    return cursor && cursor->active && decal;
}

// Frame n's mouse move, in client pixels: up and down the middle of the screen over 120 frames,
// a little left of centre, where the title's join line and its three buttons stand.
void MoveMouse(int64_t n)
{
    PLATFORMWINDOW* window = GetAppWindow();
    if (!window)
        return;
    const double phase = double(n % 120) / 120.0;
    const double down = phase < 0.5 ? phase * 2.0 : 2.0 - phase * 2.0;
    const int w = std::max<int>(g_Shell.clientWidth, 1), h = std::max<int>(g_Shell.clientHeight, 1);
    const int x = int(w * 0.45), y = int(h * (0.5 + 0.45 * down));
    window->PostMessage(WINMSG{WM_MOUSEMOVE, 0, MakeLParam(x, y)});
}

int64_t g_frame = 0;

// One pass of the running program: a mouse move, the kernel's update, then its drawing. Answers
// its time in ns.
double Frame()
{
    g_ticks += kTicksPerFrame;
    const CLOCK::time_point start = CLOCK::now();
    MoveMouse(g_frame++);
    PumpMessages();
    if (!g_Kernel)
        return 0.0;
    g_Kernel->Update();
    g_Kernel->RenderFrame();
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(CLOCK::now() - start).count());
}

// The program up to its title menu with the pointer up; false when it did not get there. Started
// before the benchmarks run, so that a profiler collecting in them alone sees their frames only
// (valgrind --tool=callgrind --toggle-collect='*BM_MenuFrame*').
bool StartMenu()
{
    // The mix runs inside the frame, as in the demo frame bench.
    SOUNDSONOMANAGER::s_wavOutputFile = "/dev/null";
    if (!programbench::StartProgram(""))
        return false;
    // The title's pictures load on the loader threads, on the wall clock: up to five minutes of it
    // (a run under valgrind is that slow).
    const CLOCK::time_point limit = CLOCK::now() + std::chrono::seconds(300);
    while (!PointerShown() && CLOCK::now() < limit) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The title's music stopped: its decoding varies with the song's place, as much as a frame's
    // drawing of the pointer, and would hide it. The effects the hover plays stay.
    if (g_Resources)
        if (ISOUNDMANAGER* sounds = g_Resources->GetSoundManager())
            sounds->StopMusic(0.0f);
    // A few seconds more for what the menu still loads after its pointer shows.
    for (int i = 0; i < 300; ++i)
        Frame();
    return PointerShown();
}

bool g_started = false;

void BM_MenuFrame(benchmark::State& state)
{
    const bool pointer = state.range(0) != 0;
    if (!g_started) {
        state.SkipWithError("the program did not show its title menu with a pointer");
        return;
    }
    CURSORMASTER* cursor = MouseCursor();
    const TEXTUREVALUE picture = cursor->GetTexture();
    if (!pointer)
        cursor->SetTexture(TEXTUREVALUE{});
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    int64_t drawn = 0;
    for (auto _ : state) {
        const double ns = Frame();
        times.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
        drawn += PointerShown() ? 1 : 0;
    }
    if (!pointer)
        cursor->SetTexture(picture);
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times.empty() ? 0.0 : times[times.size() / 2] * 1e-6;
    state.counters["pointer_frames"] = double(drawn);
    if ((drawn == state.iterations()) != pointer)
        state.SkipWithError(pointer ? "the pointer went away during the frames" : "a pointer was drawn");
}

BENCHMARK(BM_MenuFrame)->ArgName("pointer")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(1000)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    // Listing the benchmarks starts no program.
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        listing = listing || std::strcmp(argv[i], "--benchmark_list_tests") == 0 ||
                  std::strcmp(argv[i], "--benchmark_list_tests=true") == 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    if (!programbench::PinToOneCore("menu frame bench"))
        return 1;
    g_started = !listing && StartMenu();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    programbench::StopProgram();
    return 0;
}
