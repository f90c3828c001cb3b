// The program on a display: it draws through the OpenGL back end and stops after its frames.
// Label gl: runs under xvfb-run.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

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
        "timeout 120 env " + sanitiser + "SDL_VIDEODRIVER=x11 LIBGL_DEBUG=verbose XDG_DOCUMENTS_DIR=" + own +
        "/docs VOSSIK_INSTANCE_LOCK_DIR=" + own + "/lock VOSSIK_FRAMES=5 " + kGame + " 2>&1");
    std::filesystem::remove_all(own);
    EXPECT_EQ(r.code, 0) << r.out;
    EXPECT_NE(r.out.find("dri.so"), std::string::npos) << r.out;
}

} // namespace
