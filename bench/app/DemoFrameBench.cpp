// One full frame of the program on the demo level, at its busiest point: the kernel's update
// (input, physics, delayed scripts, the game's play step with navigation, the scene's actors with
// their AI and animation, the interface, the resources with the sound mix) and the renderer's
// frame with the collision pass, on the recording back end (headless). The program is started
// in-process once, as the shell starts it with -demo, on a clock that advances 1/60 s per frame;
// the first room's hordes then put 5 spirits or 50 in play (three wisps to a shade, as the level
// has them) in the room the fighters hold, so that they fight.
// Each of 1,000 frames a repetition is timed on its own (manual time: the benchmark's time is the
// mean frame). Counters: the median, 99th percentile and largest frame in milliseconds; each
// part's mean cost per frame in microseconds; the spirits in play, how many of them moved a unit
// or more from where they stood when the frames began, and how many fired at the fighters; the
// pooled runs (particle records) cut fresh rather than taken from the kept ones. Each
// repetition also prints one line with these figures to stderr, so that every run of a set can
// be read, not only the set's median.
// BM_DemoFrame records the sound (the non-real-time WAV writer, mixing in the frame, its file
// /dev/null), as scripts/demo.sh --wav does; BM_DemoFrameNotRecording runs the same frames in a
// second copy of the program, in a child process, whose sound goes to SDL's dummy driver and is
// mixed on that driver's thread, as a headless run without --wav has it. The two interleave in
// one run of the bench (--benchmark_enable_random_interleaving), each copy keeping its state.
// The program runs on one core, all its threads (the loaders', the collision worker, the mix's)
// with it: the last core the process may use, or VOSSIK_BENCH_CORE=N; the copy that does not
// record on the core below it, or VOSSIK_BENCH_PEER_CORE=N. With VOSSIK_BENCH_SOUND_CARD=1
// BM_DemoFrame records nothing either.
// VOSSIK_BENCH_SLOW_MS=N prints each frame slower than N ms: its processor time (the program's
// threads) and the main thread's, the main thread's waits and preemptions, its span on the steady
// clock (CLOCK_MONOTONIC seconds) and its parts. `perf record -k CLOCK_MONOTONIC` then
// `perf report --time START,END` show what ran in it.
// For instruction counts under callgrind: VOSSIK_BENCH_START_SECONDS=N gives the level longer to
// load, VOSSIK_BENCH_SEED=N fixes the random draws from the play's start; the frames are those of
// MeasuredFrame (--toggle-collect). The loaders and the sound threads still run on the wall
// clock, so two runs' fights differ a little (their particles and sounds most).
#include "ProgramBench.h"
#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/App.h"
#include "core/IRenderer.h"
#include "core/IScene.h"
#include "core/Kernel.h"
#include "core/PoolRegistry.h"
#include "core/ProgramClock.h"
#include "game/Verure.h"
#include "game/characters/Fighter.h"
#include "game/spirits/Spirit.h"
#include "game/weapons/Ammo.h"
#include "game/spirits/SpiritHorde.h"
#include "platform/Random.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <ctime>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

using namespace vossik;

namespace {

constexpr int64_t kTicksPerFrame = 1000000000 / 60;
int64_t g_ticks = 0;
int64_t FrameTicks() { return g_ticks; }
// Spirits counted before any horde ran: the map's templates the hordes copy.
int32_t g_templateSpirits = 0;
std::vector<const ACTOR*> g_templates;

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

// One pass of the running program: the kernel's update, then its drawing. Answers its time in ns.
double Frame()
{
    g_ticks += kTicksPerFrame;
    const CLOCK::time_point start = CLOCK::now();
    PumpMessages();
    if (!g_Kernel)
        return 0.0;
    g_Kernel->Update();
    CloseOpenPart(CLOCK::now());
    const CLOCK::time_point render = CLOCK::now();
    g_Kernel->RenderFrame();
    const CLOCK::time_point end = CLOCK::now();
    g_partNs[kPartCount] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - render).count());
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

// The program up to the demo level's play; false when it did not get there.
// Recording: the mix runs inside the frame, the non-real-time WAV writer's (VOSSIK_WAV), its file
// /dev/null; otherwise the sound goes to SDL's dummy driver, mixed on that driver's thread.
bool StartDemo(bool record)
{
    static int started = -1;
    if (started >= 0)
        return started == 1;
    started = 0;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    if (record)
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
    // up to a minute of real time, a frame a millisecond (VOSSIK_BENCH_START_SECONDS=N for more,
    // as a run under valgrind needs).
    const char* wait = getenv("VOSSIK_BENCH_START_SECONDS");
    const CLOCK::time_point limit = CLOCK::now() + std::chrono::seconds(wait && atoi(wait) > 0 ? atoi(wait) : 60);
    while (!(VERURE::Instance() && VERURE::Instance()->IsPlaying()) && CLOCK::now() < limit) {
        Frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // VOSSIK_BENCH_SEED=N: the same random draws from the play's start in every run (the program
    // seeds from the calendar), so that instruction counts of two builds can be set side by side.
    if (const char* seed = getenv("VOSSIK_BENCH_SEED"))
        SeedRandom(uint32_t(strtoul(seed, nullptr, 10)));
    started = VERURE::Instance() && VERURE::Instance()->IsPlaying() ? 1 : 0;
    g_templateSpirits = SPIRIT::LiveSpiritCount();
    if (auto* scene = dynamic_cast<SCENE*>(g_Scene))
        for (ACTOR* a = scene->Actors().First(); a; a = scene->Actors().Next(a))
            if (dynamic_cast<SPIRIT*>(a))
                g_templates.push_back(a);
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

// Starts a horde of the first room for n more spirits, as a room starts its next horde (the
// spirits a horde brought before stay in play).
void StartHorde(SPIRITHORDE& horde, int32_t n)
{
    if (n <= 0)
        return;
    horde.SetHordeSize(0, n);
    horde.SetKillMySpawns(false);
    horde.Restart();
    // Activation draws the schedule; a horde still active from the last round (switching it off
    // would take its spirits) draws a new one.
    if (horde.IsActive())
        horde.BuildSchedule();
    else
        horde.SetActive(true);
}

// Brings the spirits in play up to the number asked, three wisps to a shade as the level has them,
// through the hordes of the first room, and plays until both are done (at most 20 s of game time
// a round, three rounds). The fighters hold that room: the second room's spirits would stand 30
// units away, out of reach (they would only wander). The fighters capture spirits between
// repetitions, so each repetition tops them up.
bool SpawnUpTo(int32_t spirits)
{
    const int32_t wanted = spirits + g_templateSpirits;
    auto* scene = dynamic_cast<SCENE*>(g_Scene);
    auto* wisps = scene ? dynamic_cast<SPIRITHORDE*>(scene->FindActor("horde1_wisp")) : nullptr;
    auto* shades = scene ? dynamic_cast<SPIRITHORDE*>(scene->FindActor("horde1_shade")) : nullptr;
    if (!wisps || !shades)
        return false;
    for (int round = 0; round < 3 && SPIRIT::LiveSpiritCount() < wanted; ++round) {
        const int32_t missing = wanted - SPIRIT::LiveSpiritCount();
        StartHorde(*wisps, missing - missing / 4);
        StartHorde(*shades, missing / 4);
        for (int i = 0; i < 1200 && !(wisps->IsFinished() && shades->IsFinished()); ++i) {
            Frame();
            KeepSpirits(*scene);
        }
    }
    return SPIRIT::LiveSpiritCount() >= wanted;
}

// What the spirits did during the measured frames: each one's position when they began, whether
// it has since gone a unit from there, and whether it fired a projectile (its attack). Walked
// between frames, outside the frames' times. Keyed by the actors' serials.
struct SPIRITTRACK {
    VECTOR3 start;
    bool moved = false;
    bool attacked = false;
};

class SPIRITWATCH {
public:
    void Begin()
    {
        m_tracks.clear();
        m_oldShots.clear();
        Look(true);
    }
    void Look(bool first = false)
    {
        auto* scene = dynamic_cast<SCENE*>(g_Scene);
        for (ACTOR* a = scene ? scene->Actors().First() : nullptr; a; a = scene->Actors().Next(a)) {
            if (auto* shot = dynamic_cast<AMMO*>(a)) {
                if (first)
                    m_oldShots.insert(a->id.serial);
                else if (!m_oldShots.count(a->id.serial))
                    if (auto it = m_tracks.find(shot->shooter.serial); it != m_tracks.end())
                        it->second.attacked = true;
                continue;
            }
            auto* spirit = dynamic_cast<SPIRIT*>(a);
            if (!spirit || !spirit->IsAlive() || !spirit->IsActive() ||
                std::find(g_templates.begin(), g_templates.end(), a) != g_templates.end())
                continue;
            auto [it, fresh] = m_tracks.try_emplace(a->id.serial);
            if (fresh)
                it->second.start = spirit->GetPos();
            SPIRITTRACK& t = it->second;
            t.moved = t.moved || (spirit->GetPos() - t.start).LengthSquared() >= 1.0f;
        }
    }
    int32_t Moved() const { return Count(&SPIRITTRACK::moved); }
    int32_t Attacked() const { return Count(&SPIRITTRACK::attacked); }

private:
    int32_t Count(bool SPIRITTRACK::*flag) const
    {
        int32_t n = 0;
        for (const auto& [serial, t] : m_tracks)
            n += t.*flag ? 1 : 0;
        return n;
    }
    std::unordered_map<int32_t, SPIRITTRACK> m_tracks;
    std::unordered_set<int32_t> m_oldShots; // in flight when the frames began
};

double CpuSeconds(clockid_t clock)
{
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// The value below which a share p of the sorted times lies (nearest rank).
double Percentile(const std::vector<double>& sorted, double p)
{
    if (sorted.empty())
        return 0.0;
    const size_t rank = size_t(std::ceil(p * double(sorted.size())));
    return sorted[std::min(sorted.size(), std::max<size_t>(rank, 1)) - 1];
}

// What a repetition of frames reports besides the frames' times.
struct REPETITION {
    std::array<double, kPartCount + 1> partNs{};
    int32_t inPlay = 0, moved = 0, attacked = 0;
    uint64_t runsCut = 0;
};

SPIRITWATCH g_watch;
size_t g_runsCutBefore = 0;

// Brings the spirits in and starts watching them and timing the parts; false when the hordes did
// not bring them all.
bool BeginRepetition(int32_t spirits)
{
    const bool spawned = SpawnUpTo(spirits);
    KERNEL::SetFrameTrace(&OnTrace);
    g_partNs.fill(0.0);
    g_watch.Begin();
    g_runsCutBefore = POOLREGISTRY::RunsCutTotal();
    return spawned;
}

// One measured frame: its time in ns. With VOSSIK_BENCH_SLOW_MS=N a frame slower than N ms is
// described on stderr.
double MeasuredFrame(size_t index)
{
    static const double slowNs = [] {
        const char* text = getenv("VOSSIK_BENCH_SLOW_MS");
        return text ? atof(text) * 1e6 : 0.0;
    }();
    const auto parts = g_partNs;
    const size_t runsCut = POOLREGISTRY::RunsCutTotal();
    const double cpu = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID), mainCpu = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    rusage before{};
    getrusage(RUSAGE_THREAD, &before);
    const CLOCK::time_point start = CLOCK::now();
    const double ns = Frame();
    if (slowNs > 0.0 && ns > slowNs) {
        // Processor time near the frame's time: work of the program's threads; far below it:
        // the core was lent to other programs.
        const auto since = [](CLOCK::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); };
        // Waits of the main thread (voluntary switches) and the times another thread or
        // program took its core (involuntary ones).
        rusage after{};
        getrusage(RUSAGE_THREAD, &after);
        std::fprintf(stderr,
                     "slow frame %zu: %.3f ms (processor %.3f ms, main thread %.3f ms, %ld waits, %ld preempted), "
                     "%.6f,%.6f:",
                     index, ns * 1e-6, (CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e3,
                     (CpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpu) * 1e3, after.ru_nvcsw - before.ru_nvcsw,
                     after.ru_nivcsw - before.ru_nivcsw, since(start), since(start) + ns * 1e-9);
        for (int i = 0; i <= kPartCount; ++i)
            std::fprintf(stderr, " %s %.0f", i < kPartCount ? kParts[i].name : "render_us",
                         (g_partNs[size_t(i)] - parts[size_t(i)]) * 1e-3);
        std::fprintf(stderr, " runs_cut %zu\n", POOLREGISTRY::RunsCutTotal() - runsCut);
    }
    g_watch.Look();
    return ns;
}

REPETITION EndRepetition()
{
    KERNEL::SetFrameTrace(nullptr);
    REPETITION r;
    r.partNs = g_partNs;
    r.inPlay = SPIRIT::LiveSpiritCount() - g_templateSpirits;
    r.moved = g_watch.Moved();
    r.attacked = g_watch.Attacked();
    r.runsCut = POOLREGISTRY::RunsCutTotal() - g_runsCutBefore;
    return r;
}

// The peer: the same program in a child process that records nothing, its sound going to SDL's
// dummy driver and mixed on that driver's thread, as a headless run without --wav has it. The
// parent asks it for each frame over a pipe (outside the frame's time); the child runs its
// frames on a core of its own, all its threads with it, so that its mixing thread, which runs
// whether or not it is asked for frames, takes nothing from the recording program.
enum class ASK : int32_t { START, BEGIN, FRAME, END };
struct REQUEST {
    ASK ask;
    int32_t arg; // BEGIN: the spirits
};
struct PEERPIPES {
    pid_t pid = -1;
    int to = -1, from = -1;
} g_peer;

bool WriteAll(int fd, const void* data, size_t size)
{
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool ReadAll(int fd, void* data, size_t size)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

void TearDownProgram()
{
    // The program's own tear-down, so its worker threads end before the process does.
    if (g_App) {
        g_App->state = APP_STOPPING;
        while (g_App->state != APP_DONE)
            g_App->TeardownStep();
        AppShutdown();
    }
}

// The child's side: answers each request until the parent closes the pipe.
[[noreturn]] void ServePeer(int in, int out)
{
    REQUEST request{};
    size_t frames = 0;
    while (ReadAll(in, &request, sizeof request)) {
        bool ok = true;
        switch (request.ask) {
        case ASK::START: {
            const int32_t started = StartDemo(false) ? 1 : 0;
            ok = WriteAll(out, &started, sizeof started);
            break;
        }
        case ASK::BEGIN: {
            frames = 0;
            const int32_t spawned = BeginRepetition(request.arg) ? 1 : 0;
            ok = WriteAll(out, &spawned, sizeof spawned);
            break;
        }
        case ASK::FRAME: {
            const double ns = MeasuredFrame(++frames);
            ok = WriteAll(out, &ns, sizeof ns);
            break;
        }
        case ASK::END: {
            const REPETITION r = EndRepetition();
            ok = WriteAll(out, &r, sizeof r);
            break;
        }
        }
        if (!ok)
            break;
    }
    TearDownProgram();
    std::fflush(stderr);
    _exit(0);
}

template <typename ANSWER>
bool AskPeer(ASK ask, int32_t arg, ANSWER* answer)
{
    const REQUEST request{ask, arg};
    return g_peer.to >= 0 && WriteAll(g_peer.to, &request, sizeof request) && ReadAll(g_peer.from, answer, sizeof *answer);
}

// The figures of a repetition as counters, and its line on stderr.
void Report(benchmark::State& state, const char* what, int32_t spirits, std::vector<double>& times, const REPETITION& r)
{
    const double frames = double(state.iterations());
    for (int i = 0; i < kPartCount; ++i)
        state.counters[kParts[i].name] = r.partNs[size_t(i)] / frames / 1000.0;
    state.counters["render_us"] = r.partNs[kPartCount] / frames / 1000.0;
    std::sort(times.begin(), times.end());
    const double median = Percentile(times, 0.5) * 1e-6, p99 = Percentile(times, 0.99) * 1e-6;
    const double longest = times.empty() ? 0.0 : times.back() * 1e-6;
    state.counters["median_ms"] = median;
    state.counters["p99_ms"] = p99;
    state.counters["max_ms"] = longest;
    state.counters["spirits"] = double(r.inPlay);
    state.counters["spirits_moved"] = double(r.moved);
    state.counters["spirits_attacked"] = double(r.attacked);
    state.counters["runs_cut"] = double(r.runsCut);
    std::fprintf(stderr,
                 "demo frame%s, %d spirits asked: %zu frames, median %.3f ms, p99 %.3f ms, max %.3f ms; %d spirits, "
                 "%d moved, %d attacked; %llu runs cut\n",
                 what, spirits, times.size(), median, p99, longest, r.inPlay, r.moved, r.attacked,
                 static_cast<unsigned long long>(r.runsCut));
}

void BM_DemoFrame(benchmark::State& state)
{
    const int32_t spirits = int32_t(state.range(0));
    if (!StartDemo(!std::getenv("VOSSIK_BENCH_SOUND_CARD"))) {
        state.SkipWithError("the program did not reach the demo level's play");
        return;
    }
    // A repetition that fails still runs its frames: the library wants every repetition of a
    // fixed count to report that count, errors included.
    const bool spawned = BeginRepetition(spirits);
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const double ns = MeasuredFrame(times.size() + 1);
        times.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    Report(state, "", spirits, times, EndRepetition());
    if (!spawned)
        state.SkipWithError("the hordes did not bring the spirits in");
}

// The same frames in the peer, which records nothing.
void BM_DemoFrameNotRecording(benchmark::State& state)
{
    const int32_t spirits = int32_t(state.range(0));
    static const int32_t started = [] {
        int32_t answer = 0;
        return AskPeer(ASK::START, 0, &answer) ? answer : 0;
    }();
    int32_t spawned = 0;
    if (!started || !AskPeer(ASK::BEGIN, spirits, &spawned)) {
        state.SkipWithError("the peer program did not reach the demo level's play");
        return;
    }
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    bool answered = true;
    for (auto _ : state) {
        double ns = 0.0;
        answered = answered && AskPeer(ASK::FRAME, 0, &ns);
        times.push_back(ns);
        state.SetIterationTime(ns * 1e-9);
    }
    REPETITION r;
    answered = answered && AskPeer(ASK::END, 0, &r);
    Report(state, " not recording", spirits, times, r);
    if (!answered)
        state.SkipWithError("the peer program stopped answering");
    else if (!spawned)
        state.SkipWithError("the hordes did not bring the spirits in");
}

// In this order: the second case adds spirits to the first's. Besides the median of the
// repetitions, the library reports each figure's largest over them ("max"), so that a target
// holds in every run of a set.
BENCHMARK(BM_DemoFrame)
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000)
    ->UseManualTime()
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
BENCHMARK(BM_DemoFrameNotRecording)
    ->Arg(5)
    ->Arg(50)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(1000)
    ->UseManualTime()
    ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });

// Before any thread starts, so that every one the program makes inherits the core: the last core
// the process may use, or VOSSIK_BENCH_CORE=N; `below` takes the one below it (the peer's, or
// VOSSIK_BENCH_PEER_CORE=N), the same one when there is none.
bool PinToOneCore(bool below)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    std::vector<int> cores;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &allowed))
            cores.push_back(c);
    if (cores.empty())
        return false;
    int core = cores.back();
    if (const char* text = getenv("VOSSIK_BENCH_CORE"))
        core = atoi(text);
    if (below) {
        const auto at = std::find(cores.begin(), cores.end(), core);
        core = at != cores.begin() && at != cores.end() ? *(at - 1) : core;
        if (const char* text = getenv("VOSSIK_BENCH_PEER_CORE"))
            core = atoi(text);
    }
    if (core < 0 || core >= CPU_SETSIZE || !CPU_ISSET(core, &allowed))
        return false;
    if (!programbench::PinTo(core))
        return false;
    std::fprintf(stderr, "demo frame bench%s: on core %d\n", below ? " (the peer, not recording)" : "", core);
    return true;
}

// The peer's process, forked before either program starts a thread.
bool StartPeer()
{
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0)
        return false;
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        close(toChild[1]);
        close(fromChild[0]);
        if (!PinToOneCore(true)) {
            std::fprintf(stderr, "demo frame bench: the peer cannot run on one core (VOSSIK_BENCH_PEER_CORE?)\n");
            _exit(1);
        }
        ServePeer(toChild[0], fromChild[1]);
    }
    close(toChild[0]);
    close(fromChild[1]);
    g_peer = {pid, toChild[1], fromChild[0]};
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A peer that has gone answers its requests with a closed pipe, not the signal.
    signal(SIGPIPE, SIG_IGN);
    if (!StartPeer()) {
        std::fprintf(stderr, "demo frame bench: cannot start the peer process\n");
        return 1;
    }
    if (!PinToOneCore(false)) {
        std::fprintf(stderr, "demo frame bench: cannot run on one core (VOSSIK_BENCH_CORE a core this process may use?)\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    TearDownProgram();
    // The peer tears its program down when its pipe closes.
    close(g_peer.to);
    close(g_peer.from);
    int status = 0;
    waitpid(g_peer.pid, &status, 0);
    return 0;
}
