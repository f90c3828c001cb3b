// One full frame of the program on the demo level, at its busiest point: the kernel's update
// (input, physics, delayed scripts, the game's play step with navigation, the scene's actors with
// their AI and animation, the interface, the resources with the sound's update) and the renderer's
// frame with the collision pass, on the recording back end (headless). The program is started
// once, as the shell starts it with -demo, on a clock that advances 1/60 s per frame (its random
// seed fixed); the first room's hordes then put 5 spirits or 50 in play (three wisps to a shade,
// as the level has them) in the room the fighters hold, so that they fight.
// Each of 1,000 frames a repetition is timed on its own (manual time: the benchmark's time is the
// mean frame). Counters: the median, 99th percentile and largest frame in milliseconds; each
// part's mean cost per frame in microseconds; the frame's instructions and its resources part's
// (the frame's thread, user space, in thousands; 0 where the system gives no counter); the
// spirits in play, how many of them moved a unit or more from where they stood when the frames
// began, and how many fired at the fighters; the pooled runs (particle records) cut fresh rather
// than taken from the kept ones. Each repetition also prints one line with these figures to
// stderr, so that every run of a set can be read, not only the set's median.
//
// Two copies of the program run side by side, each in a process of its own, measured the same
// way; this process only asks them for frames and keeps the times:
// - BM_DemoFrame times the copy that records the sound, as scripts/demo.sh --wav does: its frame
//   queues the mix of the game time the frame advanced (the non-real-time WAV writer's blocks:
//   the channels, the effects and the reverbs, and the streams' decoding where the engine's
//   stream thread has not done it first) and the blocks' writing, the file /dev/null, to the
//   sound engine's update thread, and waits for it at its next call into the sound engine. With
//   VOSSIK_BENCH_SOUND_CARD=1 it records nothing either.
// - BM_DemoFrameNotRecording times the copy that does not, as a headless run without --wav: its
//   sound goes to SDL's dummy driver, mixed on that driver's thread, off the frame, its streams
//   decoded on the engine's stream thread; its frame includes the sound's update alone.
// Every repetition of either runs the same frames in both copies, one frame of each in turn (the
// first of the two alternating), so that the two play the same game and meet the same moments of
// the machine; only the benchmark's own copy's times are kept. Each copy's frame thread (and what
// it starts that stays with it) has a core of its own: the last core this process may use and
// the one below it, or VOSSIK_BENCH_CORE=N and VOSSIK_BENCH_PEER_CORE=N; the copies swap the two
// at every repetition. Their other threads (the loaders, the collision worker, the sound
// engine's and SDL's mixing thread) run on the cores left, or on all when there are none left.
// Under valgrind --tool=callgrind --trace-children=yes each copy dumps the profile of each
// repetition's frames apart from the rest (libhwy's timer needs an LD_PRELOAD stand-in there).
// VOSSIK_BENCH_SLOW_MS=N prints each frame slower than N ms: its processor time (the program's
// threads) and the frame thread's, its waits and preemptions, its span on the steady clock
// (CLOCK_MONOTONIC seconds) and its parts. `perf record -k CLOCK_MONOTONIC` then
// `perf report --time START,END` show what ran in it.
// For instruction counts under callgrind: VOSSIK_BENCH_START_SECONDS=N gives the level longer to
// load, VOSSIK_BENCH_SEED=N fixes the random draws from the play's start; the frames are those of
// MeasuredFrame (--toggle-collect). The loaders and the sound threads still run on the wall
// clock, so two runs' fights differ a little (their particles and sounds most).
#include "ProgramBench.h"
#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "audio/sound/SoundSonoManager.h"
#include "core/kernel/App.h"
#include "core/interfaces/IRenderer.h"
#include "core/interfaces/IScene.h"
#include "core/kernel/Kernel.h"
#include "core/memory/PoolRegistry.h"
#include "core/base/ProgramClock.h"
#include "game/play/Verure.h"
#include "game/characters/Fighter.h"
#include "game/spirits/Spirit.h"
#include "game/weapons/Ammo.h"
#include "game/spirits/SpiritHorde.h"
#include "platform/Random.h"
#include "Scene/Scene.h"

#include <benchmark/benchmark.h>
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_ZERO_STATS
#define CALLGRIND_DUMP_STATS_AT(what)
#define RUNNING_ON_VALGRIND 0
#endif
#include <dirent.h>
#include <fcntl.h>
#include <linux/perf_event.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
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
#include <cstring>
#include <ctime>
#include <string>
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

// The instructions the calling thread runs in user space (a hardware counter), so that the frames'
// work can be compared on a machine that is not quiet; -1 where the system allows no counter.
int g_instructions = -1;

void OpenInstructionCounter()
{
    perf_event_attr a{};
    a.type = PERF_TYPE_HARDWARE;
    a.size = sizeof a;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    g_instructions = int(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
}

double Instructions()
{
    uint64_t n = 0;
    return g_instructions >= 0 && read(g_instructions, &n, sizeof n) == sizeof n ? double(n) : 0.0;
}

using CLOCK = std::chrono::steady_clock;
CLOCK::time_point g_partStart;
double g_partInstructionsStart = 0.0;
int g_part = -1;
std::array<double, kPartCount + 1> g_partNs{}; // the last one: the renderer's frame
// The instructions of the frames and of their resources part, where the sound is updated.
double g_frameInstructions = 0.0, g_resourcesInstructions = 0.0;

void CloseOpenPart(CLOCK::time_point now)
{
    if (g_part >= 0) {
        g_partNs[size_t(g_part)] += double(std::chrono::duration_cast<std::chrono::nanoseconds>(now - g_partStart).count());
        if (kParts[g_part].step == KERNEL::FRAME_RESOURCES)
            g_resourcesInstructions += Instructions() - g_partInstructionsStart;
    }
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
            if (step == KERNEL::FRAME_RESOURCES)
                g_partInstructionsStart = Instructions();
            return;
        }
}

// One pass of the running program: the kernel's update, then its drawing. Answers its time in ns.
double Frame()
{
    g_ticks += kTicksPerFrame;
    const double instructions = Instructions();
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
    g_frameInstructions += Instructions() - instructions;
    return double(std::chrono::duration_cast<std::chrono::nanoseconds>(end - start).count());
}

// The program up to the demo level's play; false when it did not get there.
// Recording: the non-real-time WAV writer's mix (VOSSIK_WAV), behind the frame on the sound
// engine's update thread, its file /dev/null; otherwise the sound goes to SDL's dummy driver,
// mixed on that driver's thread.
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
    if (AppInit(&RegisterPlugins) != 0 || !g_App)
        return false;
    // The seed the program draws from the calendar, fixed: both copies draw the same numbers (their
    // loaders' timing may still start their play some frames apart).
    SeedRandom(1);
    if (g_App->PreInit() != 0)
        return false;
    g_App->commandLine = "-demo";
    while (g_App->state == APP_STARTING) {
        g_ticks += kTicksPerFrame;
        PumpMessages();
        g_App->StartupStep();
    }
    // The loader threads run on the wall clock while the frames run on the bench's: give them
    // up to a minute of real time, a frame a millisecond (an hour under valgrind, or
    // VOSSIK_BENCH_START_SECONDS=N).
    const char* wait = getenv("VOSSIK_BENCH_START_SECONDS");
    const int waitSeconds = wait && atoi(wait) > 0 ? atoi(wait) : (RUNNING_ON_VALGRIND ? 3600 : 60);
    const CLOCK::time_point limit = CLOCK::now() + std::chrono::seconds(waitSeconds);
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
    double instructions = 0.0, resourcesInstructions = 0.0;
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
    g_frameInstructions = g_resourcesInstructions = 0.0;
    g_watch.Begin();
    g_runsCutBefore = POOLREGISTRY::RunsCutTotal();
    CALLGRIND_ZERO_STATS;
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
    r.instructions = g_frameInstructions;
    r.resourcesInstructions = g_resourcesInstructions;
    r.inPlay = SPIRIT::LiveSpiritCount() - g_templateSpirits;
    r.moved = g_watch.Moved();
    r.attacked = g_watch.Attacked();
    r.runsCut = POOLREGISTRY::RunsCutTotal() - g_runsCutBefore;
    return r;
}

// The copies: this process asks each for its frames over a pipe (outside the frames' times).
enum class ASK : int32_t { START, CORE, BEGIN, FRAME, END };
struct REQUEST {
    ASK ask;
    int32_t arg; // CORE: the core; BEGIN: the spirits
};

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

// Moves the threads this copy keeps on one core (the frame's, and those it started that stayed
// with it) from one core to another.
bool MoveCore(int from, int to)
{
    if (from == to)
        return true;
    cpu_set_t target;
    CPU_ZERO(&target);
    CPU_SET(to, &target);
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks)
        return false;
    bool moved = true;
    while (const dirent* e = readdir(tasks)) {
        const pid_t tid = pid_t(atoi(e->d_name));
        cpu_set_t mask;
        CPU_ZERO(&mask);
        if (tid > 0 && sched_getaffinity(tid, sizeof mask, &mask) == 0 && CPU_COUNT(&mask) == 1 && CPU_ISSET(from, &mask))
            moved = sched_setaffinity(tid, sizeof target, &target) == 0 && moved;
    }
    closedir(tasks);
    return moved;
}

// A copy's side: answers each request until this process closes the pipe.
[[noreturn]] void ServeCopy(bool record, int core, int in, int out)
{
    if (!programbench::PinTo(core)) {
        std::fprintf(stderr, "demo frame bench: a copy cannot run on core %d\n", core);
        _exit(1);
    }
    OpenInstructionCounter();
    REQUEST request{};
    size_t frames = 0;
    while (ReadAll(in, &request, sizeof request)) {
        bool ok = true;
        switch (request.ask) {
        case ASK::START: {
            const int32_t started = StartDemo(record) ? 1 : 0;
            ok = WriteAll(out, &started, sizeof started);
            break;
        }
        case ASK::CORE: {
            const int32_t moved = MoveCore(core, request.arg) ? 1 : 0;
            core = request.arg;
            ok = WriteAll(out, &moved, sizeof moved);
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
            // Under callgrind each copy keeps its repetition's frames as a part of its profile.
            CALLGRIND_DUMP_STATS_AT(record ? "the recording copy's frames" : "the frames of the copy not recording");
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

// The copies as this process sees them: 0 records, 1 does not.
struct COPY {
    const char* name;
    pid_t pid = -1;
    int to = -1, from = -1;
    int32_t started = -1; // -1 before the first ask
};
COPY g_copies[2] = {{"recording"}, {"not recording"}};
int g_cores[2] = {-1, -1};
int g_repetition = 0;

template <typename ANSWER>
bool Ask(COPY& copy, ASK ask, int32_t arg, ANSWER* answer)
{
    const REQUEST request{ask, arg};
    return copy.to >= 0 && WriteAll(copy.to, &request, sizeof request) && ReadAll(copy.from, answer, sizeof *answer);
}

// The figures of a repetition as counters, and its line on stderr.
void Report(benchmark::State& state, const char* what, int32_t spirits, std::vector<double>& times, const REPETITION& r)
{
    const double frames = double(state.iterations());
    for (int i = 0; i < kPartCount; ++i)
        state.counters[kParts[i].name] = r.partNs[size_t(i)] / frames / 1000.0;
    state.counters["render_us"] = r.partNs[kPartCount] / frames / 1000.0;
    state.counters["kinstructions"] = r.instructions / frames / 1000.0;
    state.counters["resources_kinstructions"] = r.resourcesInstructions / frames / 1000.0;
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
                 "demo frame, %s, %d spirits asked: %zu frames, median %.3f ms, p99 %.3f ms, max %.3f ms; %.0f k "
                 "instructions a frame, %.0f k in resources; %d spirits, %d moved, %d attacked; %llu runs cut\n",
                 what, spirits, times.size(), median, p99, longest, r.instructions / frames / 1000.0,
                 r.resourcesInstructions / frames / 1000.0, r.inPlay, r.moved, r.attacked,
                 static_cast<unsigned long long>(r.runsCut));
}

// One repetition: both copies on their cores (swapped from the last repetition) and topped up
// with spirits, then the frames of both in turn; the times of the copy measured are the
// benchmark's.
void RunFrames(benchmark::State& state, int measured)
{
    const int32_t spirits = int32_t(state.range(0));
    for (COPY& copy : g_copies)
        if (copy.started < 0) {
            int32_t answer = 0;
            copy.started = Ask(copy, ASK::START, 0, &answer) ? answer : 0;
        }
    if (!g_copies[0].started || !g_copies[1].started) {
        state.SkipWithError("a copy of the program did not reach the demo level's play");
        return;
    }
    const int swap = g_repetition++ % 2;
    bool answered = true, placed = true;
    int32_t spawned[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        int32_t moved = 0;
        answered = answered && Ask(g_copies[k], ASK::CORE, g_cores[(k + swap) % 2], &moved);
        placed = placed && moved;
        answered = answered && Ask(g_copies[k], ASK::BEGIN, spirits, &spawned[k]);
    }
    // A repetition that fails still runs its frames: the library wants every repetition of a
    // fixed count to report that count, errors included.
    std::vector<double> times;
    times.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const int first = int(times.size() % 2);
        double ns[2] = {0.0, 0.0};
        for (int k = 0; k < 2; ++k)
            answered = answered && Ask(g_copies[(first + k) % 2], ASK::FRAME, 0, &ns[(first + k) % 2]);
        times.push_back(ns[measured]);
        state.SetIterationTime(ns[measured] * 1e-9);
    }
    REPETITION r[2];
    for (int k = 0; k < 2; ++k)
        answered = answered && Ask(g_copies[k], ASK::END, 0, &r[k]);
    Report(state, g_copies[measured].name, spirits, times, r[measured]);
    if (!answered)
        state.SkipWithError("a copy of the program stopped answering");
    else if (!placed)
        state.SkipWithError("a copy of the program could not move to its core");
    else if (!spawned[0] || !spawned[1])
        state.SkipWithError("the hordes did not bring the spirits in");
}

void BM_DemoFrame(benchmark::State& state) { RunFrames(state, 0); }
void BM_DemoFrameNotRecording(benchmark::State& state) { RunFrames(state, 1); }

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

// The two frame cores: the last core this process may use (or VOSSIK_BENCH_CORE) and the one
// below it (or VOSSIK_BENCH_PEER_CORE), the same one when there is none; and the cores left for
// the copies' other threads, all of them when none is left. False when a core asked is not one
// this process may use.
bool ChooseCores(cpu_set_t& rest)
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
    const auto at = std::find(cores.begin(), cores.end(), core);
    int peer = at != cores.begin() && at != cores.end() ? *(at - 1) : core;
    if (const char* text = getenv("VOSSIK_BENCH_PEER_CORE"))
        peer = atoi(text);
    for (int c : {core, peer})
        if (c < 0 || c >= CPU_SETSIZE || !CPU_ISSET(c, &allowed))
            return false;
    g_cores[0] = core;
    g_cores[1] = peer;
    rest = allowed;
    CPU_CLR(core, &rest);
    CPU_CLR(peer, &rest);
    if (CPU_COUNT(&rest) == 0)
        rest = allowed;
    std::fprintf(stderr, "demo frame bench: the copies' frames on cores %d and %d, their other threads on %d cores\n",
                 core, peer, CPU_COUNT(&rest));
    return true;
}

// Starts a copy: this program again, whose start-up processors (those its worker threads take)
// are the cores left, told by its environment which copy it is, its core and its pipes.
bool StartCopy(COPY& copy, bool record, int core, const cpu_set_t& rest)
{
    int toCopy[2], fromCopy[2];
    if (pipe2(toCopy, O_CLOEXEC) != 0 || pipe2(fromCopy, O_CLOEXEC) != 0)
        return false;
    std::fflush(stderr);
    const pid_t pid = fork();
    if (pid < 0)
        return false;
    if (pid == 0) {
        // dup leaves the close-on-exec flag off: only these two ends cross the exec.
        const int in = dup(toCopy[0]), out = dup(fromCopy[1]);
        const std::string role =
            std::string(record ? "record" : "quiet") + " " + std::to_string(core) + " " + std::to_string(in) + " " + std::to_string(out);
        setenv("VOSSIK_BENCH_COPY", role.c_str(), 1);
        sched_setaffinity(0, sizeof rest, &rest);
        // The program's path rather than /proc/self/exe, which a tool running the program (valgrind)
        // would take for its own.
        char path[4096] = {};
        if (readlink("/proc/self/exe", path, sizeof path - 1) <= 0)
            std::strcpy(path, "/proc/self/exe");
        char* const argv[] = {path, nullptr};
        execv(path, argv);
        std::fprintf(stderr, "demo frame bench: cannot start a copy of the program\n");
        _exit(1);
    }
    close(toCopy[0]);
    close(fromCopy[1]);
    copy.pid = pid;
    copy.to = toCopy[1];
    copy.from = fromCopy[0];
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // A copy of the program, started by the process below.
    if (const char* role = std::getenv("VOSSIK_BENCH_COPY")) {
        char what[16] = {};
        int core = -1, in = -1, out = -1;
        if (std::sscanf(role, "%15s %d %d %d", what, &core, &in, &out) != 4)
            return 1;
        unsetenv("VOSSIK_BENCH_COPY");
        std::fprintf(stderr, "demo frame bench: the copy %s on core %d\n",
                     std::strcmp(what, "record") == 0 ? "recording" : "not recording", core);
        ServeCopy(std::strcmp(what, "record") == 0 && !std::getenv("VOSSIK_BENCH_SOUND_CARD"), core, in, out);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // A copy that has gone answers its requests with a closed pipe, not the signal.
    signal(SIGPIPE, SIG_IGN);
    cpu_set_t rest;
    if (!ChooseCores(rest)) {
        std::fprintf(stderr, "demo frame bench: cannot choose two cores (VOSSIK_BENCH_CORE and VOSSIK_BENCH_PEER_CORE cores "
                             "this process may use?)\n");
        return 1;
    }
    for (int k = 0; k < 2; ++k)
        if (!StartCopy(g_copies[k], k == 0, g_cores[k], rest)) {
            std::fprintf(stderr, "demo frame bench: cannot start the copies of the program\n");
            return 1;
        }
    // This process waits on the copies: off their frame cores.
    sched_setaffinity(0, sizeof rest, &rest);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each copy tears its program down when its pipe closes.
    for (COPY& copy : g_copies) {
        close(copy.to);
        close(copy.from);
    }
    for (COPY& copy : g_copies) {
        int status = 0;
        waitpid(copy.pid, &status, 0);
    }
    return 0;
}
