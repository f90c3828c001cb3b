// One full frame of the program on the demo level, at its busiest point: the kernel's update
// (input, physics, delayed scripts, the game's play step with navigation, the scene's actors with
// their AI and animation, the interface, the resources with the sound mix) and the renderer's
// frame with the collision pass, on the recording back end (headless). The program is started
// in-process once, as the shell starts it with -demo, on a clock that advances 1/60 s per frame;
// the level's hordes are then made to put 5 spirits (the two hordes of a room) or 50 in play.
// Counters give each part's mean cost per frame in microseconds.
#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/App.h"
#include "core/IRenderer.h"
#include "core/IScene.h"
#include "core/Kernel.h"
#include "core/ProgramClock.h"
#include "game/Verure.h"
#include "game/characters/Fighter.h"
#include "game/spirits/Spirit.h"
#include "game/spirits/SpiritHorde.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <thread>

using namespace vossik;

namespace {

constexpr int64_t kTicksPerFrame = 1000000000 / 60;
int64_t g_ticks = 0;
int64_t FrameTicks() { return g_ticks; }
// Spirits counted before any horde ran: the map's templates the hordes copy.
int32_t g_templateSpirits = 0;

// The kernel's frame steps that open each part of its update, and the part's name.
struct PART {
    KERNEL::FRAMESTEP step;
    const char* name;
};
constexpr PART kParts[] = {{KERNEL::FRAME_FILELOADERS, "input_net_us"}, {KERNEL::FRAME_PHYSICS, "physics_us"},
                           {KERNEL::FRAME_SCRIPTS, "scripts_us"},       {KERNEL::FRAME_GAME, "game_us"},
                           {KERNEL::FRAME_CAMERANODES, "camera_us"},    {KERNEL::FRAME_SCENE, "scene_us"},
                           {KERNEL::FRAME_GUI, "gui_us"},               {KERNEL::FRAME_RESOURCES, "resources_us"},
                           {KERNEL::FRAME_INPUTMARKS, "frame_end_us"}};
constexpr int kPartCount = int(sizeof kParts / sizeof kParts[0]);

using CLOCK = std::chrono::steady_clock;
CLOCK::time_point g_partStart;
int g_part = -1;
std::array<double, kPartCount + 1> g_partNs{}; // the last one: the renderer's frame

void CloseOpenPart(CLOCK::time_point now)
{
    if (g_part >= 0)
        g_partNs[size_t(g_part)] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - g_partStart).count());
    g_part = -1;
}

void OnTrace(KERNEL::FRAMESTEP step)
{
    const CLOCK::time_point now = CLOCK::now();
    for (int i = 0; i < kPartCount; ++i)
        if (kParts[i].step == step) {
            CloseOpenPart(now);
            g_part = i;
            g_partStart = now;
            return;
        }
}

// One pass of the running program: the kernel's update, then its drawing.
void Frame()
{
    g_ticks += kTicksPerFrame;
    PumpMessages();
    if (!g_Kernel)
        return;
    g_Kernel->Update();
    CloseOpenPart(CLOCK::now());
    const CLOCK::time_point render = CLOCK::now();
    g_Kernel->RenderFrame();
    g_partNs[kPartCount] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(CLOCK::now() - render).count());
}

// The program up to the demo level's play; false when it did not get there.
bool StartDemo()
{
    static int started = -1;
    if (started >= 0)
        return started == 1;
    started = 0;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The mix runs inside the frame, as a recording (VOSSIK_WAV) has it. With
    // VOSSIK_BENCH_SOUND_CARD=1 the sound goes to SDL's dummy driver, mixed on its own thread: the
    // frame of a run that records nothing, to set beside it.
    if (!std::getenv("VOSSIK_BENCH_SOUND_CARD"))
        SOUNDSONOMANAGER::s_wavOutputFile = "/dev/null";
    PROGRAMCLOCK::SetTickSource(&FrameTicks);
    InstallEngineDefaults();
    if (AppInit(&RegisterPlugins) != 0 || !g_App || g_App->PreInit() != 0)
        return false;
    g_App->commandLine = "-demo";
    while (g_App->state == APP_STARTING) {
        g_ticks += kTicksPerFrame;
        PumpMessages();
        g_App->StartupStep();
    }
    // The loader threads run on the wall clock while the frames run on the bench's: give them
    // up to a minute of real time, a frame a millisecond.
    const CLOCK::time_point limit = CLOCK::now() + std::chrono::seconds(60);
    while (!(VERURE::Instance() && VERURE::Instance()->IsPlaying()) && CLOCK::now() < limit) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    started = VERURE::Instance() && VERURE::Instance()->IsPlaying() ? 1 : 0;
    g_templateSpirits = SPIRIT::LiveSpiritCount();
    return started == 1;
}

// The fighters capture what they weaken and the spirits fight back: both made immortal, the
// spirits stay in the frame to be fought, and the fighters to fight them (a squad that falls
// would measure a game over).
void KeepSpirits(SCENE& scene)
{
    for (ACTOR* a = scene.Actors().First(); a; a = scene.Actors().Next(a))
        if (auto* spirit = dynamic_cast<SPIRIT*>(a))
            spirit->SetImmortal(true);
        else if (auto* fighter = dynamic_cast<FIGHTER*>(a))
            fighter->SetImmortal(true);
}

// Activates the next of the level's hordes with as many spirits as are missing, and plays
// until they are in (at most 20 s of game time a horde). The fighters capture spirits between
// repetitions, so each repetition tops them up; the hordes take turns, a finished one starting
// again, and a repetition gives up after a round of all four.
bool SpawnUpTo(int32_t spirits)
{
    const int32_t wanted = spirits + g_templateSpirits;
    static const char* const kHordes[] = {"horde1_wisp", "horde1_shade", "horde2_wisp", "horde2_shade"};
    constexpr size_t kHordeCount = sizeof kHordes / sizeof kHordes[0];
    static size_t next = 0;
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    if (!scene)
        return false;
    for (size_t tries = 0; SPIRIT::LiveSpiritCount() < wanted && tries < kHordeCount; ++tries) {
        auto* horde = dynamic_cast<SPIRITHORDE*>(scene->FindActor(kHordes[next++ % kHordeCount]));
        if (!horde)
            return false;
        horde->SetHordeSize(0, wanted - SPIRIT::LiveSpiritCount());
        // As a room starts its next horde; the spirits a horde brought before stay in play.
        horde->SetKillMySpawns(false);
        horde->Restart();
        horde->SetActive(true);
        for (int i = 0; i < 1200 && !horde->IsFinished(); ++i) {
            Frame();
            KeepSpirits(*scene);
        }
    }
    return SPIRIT::LiveSpiritCount() >= wanted;
}

// Spirits of the hordes whose velocity is not zero: they run their trees.
int32_t MovingSpirits()
{
    int32_t moving = 0;
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    for (ACTOR* a = scene ? scene->Actors().First() : nullptr; a; a = scene->Actors().Next(a))
        if (auto* spirit = dynamic_cast<SPIRIT*>(a); spirit && spirit->IsAlive() && spirit->GetVel().LengthSquared() > 0.01f)
            ++moving;
    return moving;
}

void BM_DemoFrame(benchmark::State& state)
{
    const int32_t spirits = int32_t(state.range(0));
    if (!StartDemo()) {
        state.SkipWithError("the program did not reach the demo level's play");
        return;
    }
    // A repetition that fails still runs its frames: the library wants every repetition of a
    // fixed count to report that count, errors included.
    const bool spawned = SpawnUpTo(spirits);
    KERNEL::SetFrameTrace(&OnTrace);
    g_partNs.fill(0.0);
    for (auto _ : state)
        Frame();
    KERNEL::SetFrameTrace(nullptr);
    const double frames = double(state.iterations());
    for (int i = 0; i < kPartCount; ++i)
        state.counters[kParts[i].name] = g_partNs[size_t(i)] / frames / 1000.0;
    state.counters["render_us"] = g_partNs[kPartCount] / frames / 1000.0;
    state.counters["spirits"] = double(SPIRIT::LiveSpiritCount() - g_templateSpirits);
    // The spirits act: how many ran their behaviour trees' attack or moved during the frames.
    state.counters["spirits_moving"] = double(MovingSpirits());
    if (!spawned)
        state.SkipWithError("the hordes did not bring the spirits in");
}

// In this order: the second case adds spirits to the first's.
BENCHMARK(BM_DemoFrame)->Arg(5)->Arg(50)->Unit(benchmark::kMicrosecond)->Iterations(600);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The program's own tear-down, so its worker threads end before the process does.
    if (g_App) {
        g_App->state = APP_STOPPING;
        while (g_App->state != APP_DONE)
            g_App->TeardownStep();
        AppShutdown();
    }
    return 0;
}
