// The short demo with its sound on SDL's callback thread (the dummy driver runs one), the whole
// game on one core at normal priority beside a busy program on that core. SDL raises its
// callback thread's priority: a mixer that spun on a lock the pre-empted frame thread held took
// the core for hundreds of milliseconds. No frame over 50 ms may have its thread run less than a
// quarter of it while the game's other threads held the core.
#include "DemoRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace sharedcore {

using namespace demorun;

// The highest processor this test may run on (7 on the 8-core machine, where 0 and 1 are kept for
// timing runs).
int LastAllowedCore()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    int last = 0;
    for (int c = 0; c < CPU_SETSIZE; ++c)
        if (CPU_ISSET(c, &set))
            last = c;
    return last;
}

// A busy program pinned to one core until killed.
pid_t StartBusyProgram(int core)
{
    const pid_t pid = fork();
    if (pid == 0) {
        cpu_set_t set;
        CPU_ZERO(&set);
        CPU_SET(core, &set);
        sched_setaffinity(0, sizeof set, &set);
        volatile unsigned long n = 0;
        for (;;)
            n = n + 1;
    }
    return pid;
}

struct FRAME {
    long long n = 0;
    double end = 0, thread = 0, process = 0;
};

std::vector<FRAME> ReadFrameLog(const std::string& path)
{
    std::vector<FRAME> frames;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        FRAME f;
        if (std::sscanf(line.c_str(), "frame %lld %lf %lf %lf", &f.n, &f.end, &f.thread, &f.process) == 4)
            frames.push_back(f);
    }
    return frames;
}

constexpr double kLongFrame = 0.050;

TEST(DemoSharedCore, NoFrameStarvedByTheGamesOwnThreads)
{
    SCRATCH scratch("shared-core");
    const std::string log = scratch.path + "/frames.txt";
    const int core = LastAllowedCore();
    cpu_set_t saved, one;
    ASSERT_EQ(sched_getaffinity(0, sizeof saved, &saved), 0);
    const pid_t busy = StartBusyProgram(core);
    ASSERT_GT(busy, 0);
    // The game inherits this process's one core through demo.sh.
    CPU_ZERO(&one);
    CPU_SET(core, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const DEMORESULT r = RunDemo(scratch, "--short", 400, "SDL_AUDIODRIVER=dummy VOSSIK_FRAME_LOG=" + log + " ");
    sched_setaffinity(0, sizeof saved, &saved);
    kill(busy, SIGKILL);
    waitpid(busy, nullptr, 0);

    EXPECT_EQ(r.code, 0) << r.out << Joined(r.errors);
    EXPECT_TRUE(InOrder(r.milestones, {"main menu", "loading", "playing", "level end", "main menu"})) << r.out;
    const std::vector<FRAME> frames = ReadFrameLog(log);
    ASSERT_GT(frames.size(), 100u) << "no frame log";
    size_t longFrames = 0;
    std::ostringstream starved;
    for (size_t i = 1; i < frames.size(); ++i) {
        const double wall = frames[i].end - frames[i - 1].end;
        const double own = frames[i].thread - frames[i - 1].thread;
        const double others = (frames[i].process - frames[i - 1].process) - own;
        if (wall <= kLongFrame)
            continue;
        ++longFrames;
        // Starved: the frame thread had under a quarter, the game's other threads more than half.
        if (own < 0.25 * wall && others > 0.5 * wall)
            starved << "frame " << frames[i].n << ": " << wall * 1000 << " ms, its thread " << own * 1000
                    << " ms, the other threads " << others * 1000 << " ms\n";
    }
    EXPECT_TRUE(starved.str().empty()) << starved.str() << longFrames << " frames over 50 ms of " << frames.size();
}

} // namespace sharedcore
