// The program on a display: it draws through the OpenGL back end and stops after its frames; the
// screen grab shows its view (the game's interface asks for 16:9, so a full screen W pixels wide
// shows a W x 9W/16 view between black bars).
// Label gl: runs under xvfb-run.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string kGame = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik";

TEST(ProgramOnDisplay, RunsFiveFramesOnGlAndExitsZero)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const std::string own = "/tmp/vossik-gl-process-test-" + std::to_string(getpid());
    std::filesystem::create_directories(own + "/lock");
    // Mesa names the driver it loads for a GL context when LIBGL_DEBUG is verbose. The driver is
    // unloaded before the leak checker runs, so what it keeps cannot be told from ours: leaks are
    // checked by the headless run of the program instead.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitiser = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
    const testshell::SHELLRESULT r = testshell::Run(
        "timeout 300 env " + sanitiser + "SDL_VIDEODRIVER=x11 LIBGL_DEBUG=verbose XDG_DOCUMENTS_DIR=" + own +
        "/docs VOSSIK_INSTANCE_LOCK_DIR=" + own + "/lock VOSSIK_FRAMES=5 " + kGame + " 2>&1");
    std::filesystem::remove_all(own);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("dri.so"), std::string::npos) << r.out;
}

// On GL, a frame that cannot be written (its folder is missing) stops the run with the reason.
TEST(ProgramOnDisplay, AFrameThatCannotBeWrittenStopsTheRunWithTheReason)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const std::string own = "/tmp/vossik-gl-frames-test-" + std::to_string(getpid());
    std::filesystem::create_directories(own + "/lock");
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string sanitiser = std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0 ";
    const testshell::SHELLRESULT r = testshell::Run(
        "timeout 300 env " + sanitiser + "SDL_VIDEODRIVER=x11 XDG_DOCUMENTS_DIR=" + own +
        "/docs VOSSIK_INSTANCE_LOCK_DIR=" + own + "/lock VOSSIK_FRAMES=100000000 VOSSIK_FRAMES_PNG=" + own +
        "/missing VOSSIK_FRAMES_PNG_EVERY=2 " + kGame + " 2>&1");
    std::filesystem::remove_all(own);
    EXPECT_EQ(r.code, 6) << r.out; // EXIT_FRAMES
    EXPECT_NE(r.out.find("vossik: cannot keep frames in '" + own + "/missing': cannot write '" + own + "/missing/frame_"),
              std::string::npos)
        << r.out;
}

// What the screen showed: the program's exit code, the area of the last grab's box around all that
// is not pure black (the bars and an empty screen are), and the display's width.
struct SHOWNVIEW {
    int code = -1, area = -1, width = -1;
};

// Runs the game with a settings file saying `sizeExpression` (shell arithmetic over the display's
// width $1 and height $2, "$1 $2" for the display's own size) and grabs the screen while it runs,
// until the box around what it shows covers the 16:9 view or it has stopped; a game still running
// then is asked to close, as a person closing it would (on a busy machine its 400 frames take
// minutes). The sample content's rendering script clears its view to a colour that is not black,
// so the box is the view.
SHOWNVIEW RunAndGrabTheView(const std::string& name, const std::string& sizeExpression)
{
    const std::string own = "/tmp/vossik-gl-" + name + "-" + std::to_string(getpid());
    std::filesystem::create_directories(own + "/lock");
    const std::string png = own + "/screen.png";
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string settings = own + "/docs/Velmo/BrindlecourtHOR";
    const std::string script =
        "import -window root " + png + " && set -- $(convert " + png + " -format '%w %h' info:) && mkdir -p " +
        settings + " && printf '[Renderer]\\nWidth=%s\\nHeight=%s\\n' " + sizeExpression + " > " + settings +
        "/game.ini || exit 1; view=$(( $1 * ($1 * 9 / 16) )); "
        "env ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":detect_leaks=0 SDL_VIDEODRIVER=x11 XDG_DOCUMENTS_DIR=" +
        own + "/docs VOSSIK_INSTANCE_LOCK_DIR=" + own + "/lock VOSSIK_FRAMES=400 timeout 300 " + kGame +
        " >/dev/null 2>&1 & pid=$!; area=0; "
        "while kill -0 $pid 2>/dev/null; do sleep 0.5; import -window root " + png + " 2>/dev/null || continue; "
        "area=$(convert " + png + " -bordercolor black -border 1 -format '%@' info: | "
        "awk -F'[x+]' '{ print $1 * $2 }'); [ \"$area\" -ge $view ] && break; done; "
        "kill -TERM $pid 2>/dev/null; wait $pid; echo \"$? $area $1\"";
    const testshell::SHELLRESULT r = testshell::Run(script);
    std::filesystem::remove_all(own);
    SHOWNVIEW view;
    EXPECT_EQ(std::sscanf(r.out.c_str(), "%d %d %d", &view.code, &view.area, &view.width), 3) << r.out;
    return view;
}

// The game starts full screen at the saved size when the display has that mode: the size of the
// display, saved in its settings file.
TEST(ProgramOnDisplay, FullScreenShowsTheWholeViewBetweenBars)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const SHOWNVIEW view = RunAndGrabTheView("full", "$1 $2");
    EXPECT_EQ(view.code, 0);
    EXPECT_EQ(view.area, view.width * (view.width * 9 / 16)); // the whole 16:9 view, and nothing outside it
}

// Saved at half the display's size, which is no display mode, the game starts in a window and then
// goes full screen at the display's size: the window must grow to the whole display (a bare X
// server has no window manager to do it), so the grab ends with the whole 16:9 view.
TEST(ProgramOnDisplay, FromAWindowToFullScreenAtAnotherSizeTheWholeViewShows)
{
    if (!std::getenv("DISPLAY"))
        GTEST_SKIP() << "no display (run under xvfb-run)";
    const SHOWNVIEW view = RunAndGrabTheView("switch", "$(( $1 / 2 )) $(( $2 / 2 ))");
    EXPECT_EQ(view.code, 0);
    EXPECT_EQ(view.area, view.width * (view.width * 9 / 16));
}

} // namespace
