// Asking the screen's size opens and closes a connection to the display each time. On a virtual
// display, a connection closed by its last client makes the server reset, and one opened at that
// moment is refused: the size must still be the display's, never the headless 800 x 600.
// Label gl: runs under xvfb-run; a program of its own, so no other connection of this process
// keeps the server from resetting.
#include "platform/PlatformWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

using vossik::PLATFORMWINDOW;

TEST(DisplayReconnect, EveryScreenSizeQuestionReachesTheDisplay)
{
    const char* display = std::getenv("DISPLAY");
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (!display || !*display || (driver && std::strcmp(driver, "x11") != 0))
        GTEST_SKIP() << "no X display (run under xvfb-run)";
    // Without retries a few of sixty reconnections land in the reset (one to three in each of four
    // runs at a load of 15).
    constexpr int kQuestions = 60;
    int firstW = 0, firstH = 0;
    PLATFORMWINDOW::GetScreenSize(firstW, firstH);
    ASSERT_FALSE(firstW == 800 && firstH == 600) << "the display was not reached at all";
    int missed = 0;
    for (int i = 0; i < kQuestions; ++i) {
        int w = 0, h = 0;
        PLATFORMWINDOW::GetScreenSize(w, h);
        missed += (w != firstW || h != firstH) ? 1 : 0;
    }
    EXPECT_EQ(missed, 0) << "of " << kQuestions << " questions, answered " << firstW << " x " << firstH;
}

} // namespace
