#pragma once
// The game on a virtual display of a test's own, driven as a person drives it: the pointer moved,
// buttons clicked and keys typed by xdotool (real X input events into the real window), the screen
// grabbed with ImageMagick's import, and the milestone lines the content's scripts print read as
// they come. Each display is an Xvfb that picks a free number itself, so suites side by side never
// meet; each game runs from an OWNRUN folder (its own pack, documents and lock).
#include "OwnRun.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ondisplay {

using namespace ownrun;

// Whether a program is on PATH.
inline bool Have(const char* program)
{
    return testshell::Run(std::string("command -v ") + program + " >/dev/null 2>&1").code == 0;
}

// Polls a condition every 100 ms for up to `seconds`: the machine may be busy, so tests wait for
// what they look for instead of sleeping a fixed time.
inline bool WaitUntil(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// A grabbed screen: rows of RGB bytes.
struct SHOT {
    int width = 0, height = 0;
    std::string rgb;
    bool Empty() const { return rgb.size() != size_t(width) * height * 3 || rgb.empty(); }
    int R(int x, int y) const { return (unsigned char)rgb[(size_t(y) * width + x) * 3]; }
    int G(int x, int y) const { return (unsigned char)rgb[(size_t(y) * width + x) * 3 + 1]; }
    int B(int x, int y) const { return (unsigned char)rgb[(size_t(y) * width + x) * 3 + 2]; }
};

// Pixels of the screen where the interface puts a point of its units: the game draws a 16:9 view
// (whole multiples of 16:9, centred between bars) and the interface's unit is the view's height
// down and three quarters of it across, from the view's centre.
struct PLACE {
    int x, y;
};

class XDISPLAY {
public:
    // options: more Xvfb switches (-noreset keeps what clients set, such as RandR modes, when the
    // last client leaves).
    XDISPLAY(int width, int height, int depth = 24, const std::string& options = "") : width(width), height(height)
    {
        number = "/tmp/vossik-xvfb-" + std::to_string(getpid()) + "-" + std::to_string(width) + "x" +
                 std::to_string(height);
        const testshell::SHELLRESULT r = testshell::Run(
            "Xvfb -displayfd 3 -screen 0 " + std::to_string(width) + "x" + std::to_string(height) +
            "x" + std::to_string(depth) + " -nolisten tcp " + options + " 3>" + number + " >/dev/null 2>&1 & echo $!");
        pid = std::atoi(r.out.c_str());
        // On a loaded machine a start has taken over 30 s.
        WaitUntil([&] { return !ReadFile(number).empty() && ReadFile(number).back() == '\n'; }, 120);
        const std::string n = ReadFile(number);
        if (!n.empty())
            name = ":" + n.substr(0, n.find('\n'));
    }
    ~XDISPLAY()
    {
        if (pid > 0)
            kill(pid, SIGTERM);
        std::remove(number.c_str());
    }
    XDISPLAY(const XDISPLAY&) = delete;
    XDISPLAY& operator=(const XDISPLAY&) = delete;

    bool Ok() const { return pid > 0 && !name.empty(); }
    // Runs xdotool on this display; its exit code.
    int Xdo(const std::string& args) const
    {
        return testshell::Run("DISPLAY=" + name + " xdotool " + args + " >/dev/null 2>&1").code;
    }
    void MoveTo(PLACE p) const { Xdo("mousemove " + std::to_string(p.x) + " " + std::to_string(p.y)); }
    void Click(PLACE p) const
    {
        MoveTo(p);
        Xdo("click 1");
    }
    void Key(const std::string& key) const { Xdo("key " + key); }
    SHOT Shot() const
    {
        SHOT s;
        s.width = width;
        s.height = height;
        s.rgb = testshell::Run("DISPLAY=" + name + " import -window root -depth 8 rgb:- 2>/dev/null").out;
        return s;
    }
    PLACE At(float gx, float gy) const
    {
        const int n = width * 9 > height * 16 ? height / 9 : width / 16;
        const float viewW = float(16 * n), viewH = float(9 * n);
        const float left = (float(width) - viewW) / 2.0f, top = (float(height) - viewH) / 2.0f;
        return PLACE{int(left + viewW / 2.0f + gx * viewH * 4.0f / 3.0f + 0.5f),
                     int(top + viewH / 2.0f + gy * viewH + 0.5f)};
    }
    // Pixels per interface unit down the view.
    float Unit() const
    {
        const int n = width * 9 > height * 16 ? height / 9 : width / 16;
        return float(9 * n);
    }

    int width, height;
    std::string name; // ":N"
private:
    std::string number; // the file Xvfb writes its number into
    int pid = -1;
};

// The game running on a display, started in the background from an OWNRUN folder.
class GAME {
public:
    // environment: more "NAME=value " settings for the game's process.
    GAME(OWNRUN& run, const XDISPLAY& display, const std::string& arguments = "", const std::string& environment = "")
        : run(run)
    {
        const std::string root = run.root.string();
        for (const char* file : {"/out.txt", "/err.txt", "/rc", "/pid"})
            std::remove((root + file).c_str());
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Mesa's driver is unloaded before the leak checker runs; leaks are checked headless.
        const std::string sanitiser = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
        testshell::Run("cd " + root + " && (env " + sanitiser + environment + "DISPLAY=" + display.name +
                       " SDL_VIDEODRIVER=x11 LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=dummy VOSSIK_LOG=1 TEMP=" + root +
                       " XDG_DOCUMENTS_DIR=" + root + "/docs VOSSIK_INSTANCE_LOCK_DIR=" + root + "/lock bin/" +
                       run.program + " " + arguments + " >out.txt 2>err.txt & echo $! >pid; wait $!; echo $? >rc) " +
                       ">/dev/null 2>&1 &");
        WaitUntil([&] { return !ReadFile(run.root / "pid").empty(); }, 10);
        pid = std::atoi(ReadFile(run.root / "pid").c_str());
    }
    // A game still running is asked to close (SDL turns the signal into a close request) and, should
    // its tear-down not end in time, killed: the next game needs its single-instance lock.
    ~GAME()
    {
        if (!Exited() && pid > 0)
            kill(pid, SIGTERM);
        if (!WaitUntil([&] { return Exited(); }, 120) && pid > 0) {
            kill(pid, SIGKILL);
            WaitUntil([&] { return Exited(); }, 20);
        }
    }
    GAME(const GAME&) = delete;
    GAME& operator=(const GAME&) = delete;

    std::string Out() const { return ReadFile(run.root / "out.txt"); }
    std::string Reports() const { return ReadFile(run.root / "err.txt"); }
    // Waits until the line has been printed `times` times in all.
    bool WaitFor(const std::string& line, double seconds = 180, size_t times = 1) const
    {
        return WaitUntil([&] { return Count("\n" + Out(), "\n" + line + "\n") >= times || Exited(); }, seconds) &&
               Count("\n" + Out(), "\n" + line + "\n") >= times;
    }
    bool Exited() const { return !ReadFile(run.root / "rc").empty(); }
    int ExitCode() const { return Exited() ? std::atoi(ReadFile(run.root / "rc").c_str()) : -1; }

    OWNRUN& run;
    int pid = -1;
};

// Skips (failing where every test must run) without Xvfb, xdotool or ImageMagick's import.
#define VOSSIK_NEED_DISPLAY_TOOLS()                                                                                    \
    do {                                                                                                               \
        for (const char* tool : {"Xvfb", "xdotool", "import"})                                                         \
            if (!ondisplay::Have(tool))                                                                                \
                GTEST_SKIP() << tool << " is missing (bash scripts/install-deps.sh --tests installs it)";              \
    } while (0)

} // namespace ondisplay
