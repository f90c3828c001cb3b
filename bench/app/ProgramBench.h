#pragma once
// The program run in-process by a frame benchmark: started as the shell starts it, headless, on a
// clock that advances 1/60 s per frame, with all its threads on one core.
#include "app/EngineDefaults.h"
#include "app/RegisterPlugins.h"
#include "core/kernel/App.h"
#include "core/base/ProgramClock.h"

#include <sched.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace programbench {

inline constexpr int64_t kTicksPerFrame = 1000000000 / 60;
inline int64_t g_ticks = 0;
inline int64_t FrameTicks() { return g_ticks; }

// The program through its start-up steps with this command line; false when it did not start.
inline bool StartProgram(const char* commandLine)
{
    using namespace vossik;
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    PROGRAMCLOCK::SetTickSource(&FrameTicks);
    InstallEngineDefaults();
    if (AppInit(&RegisterPlugins) != 0 || !g_App || g_App->PreInit() != 0)
        return false;
    g_App->commandLine = commandLine;
    while (g_App->state == APP_STARTING) {
        g_ticks += kTicksPerFrame;
        PumpMessages();
        g_App->StartupStep();
    }
    return true;
}

// The program's own tear-down, so its worker threads end before the process does.
inline void StopProgram()
{
    using namespace vossik;
    if (!g_App)
        return;
    g_App->state = APP_STOPPING;
    while (g_App->state != APP_DONE)
        g_App->TeardownStep();
    AppShutdown();
}

// This thread, and every thread it makes afterwards, on that one core; false when it may not run there.
inline bool PinTo(int core)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    return sched_setaffinity(0, sizeof one, &one) == 0;
}

// Before any thread starts, so that every one the program makes inherits the core: the last core
// this process may use, or VOSSIK_BENCH_CORE=N.
inline bool PinToOneCore(const char* bench)
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return false;
    int core = -1;
    if (const char* text = std::getenv("VOSSIK_BENCH_CORE"))
        core = std::atoi(text);
    else
        for (int c = 0; c < CPU_SETSIZE; ++c)
            if (CPU_ISSET(c, &allowed))
                core = c;
    if (core < 0 || core >= CPU_SETSIZE || !CPU_ISSET(core, &allowed)) {
        std::fprintf(stderr, "%s: cannot run on one core (VOSSIK_BENCH_CORE a core this process may use?)\n", bench);
        return false;
    }
    if (!PinTo(core))
        return false;
    std::fprintf(stderr, "%s: on core %d\n", bench, core);
    return true;
}

} // namespace programbench
