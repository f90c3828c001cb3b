// vossik-tool gui shot over the sample content: the screen "samples/controls" gives an 800 x 600
// PNG that is not one flat colour (read by ImageMagick); a name that is no group template and a
// missing display each exit 1 with their report. Label gl: runs under xvfb-run.
#include "../ShellCommand.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

const std::string kTool = std::string(VOSSIK_BINARY_DIR) + "/bin/vossik-tool gui shot ";

class GUISHOTTOOLTEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("DISPLAY"))
            GTEST_SKIP() << "no display (run under xvfb-run)";
        out = (std::filesystem::temp_directory_path() / ("vossik_shot_" + std::to_string(getpid()) + ".png")).string();
    }
    void TearDown() override { std::filesystem::remove(out); }
    std::string out;
};

TEST_F(GUISHOTTOOLTEST, SampleControlsScreenIsDrawn)
{
    const testshell::SHELLRESULT run = testshell::Run(kTool + "samples/controls '" + out + "' --frames 2 2>&1");
    ASSERT_EQ(run.code, 0) << run.out;
    const testshell::SHELLRESULT size = testshell::Run("identify -format '%w %h %m' '" + out + "'");
    EXPECT_EQ(size.out, "800 600 PNG");
    // More than one colour: the controls are on the black clear.
    const testshell::SHELLRESULT colours = testshell::Run("identify -format '%k' '" + out + "'");
    EXPECT_GT(std::atoi(colours.out.c_str()), 3) << colours.out;
}

TEST_F(GUISHOTTOOLTEST, UnknownGroupAndMissingDisplayFail)
{
    const testshell::SHELLRESULT nope = testshell::Run(kTool + "nope '" + out + "' 2>&1 >/dev/null");
    EXPECT_EQ(nope.code, 1);
    EXPECT_NE(nope.out.find("Set screen could not find group template: nope"), std::string::npos) << nope.out;
    EXPECT_FALSE(std::filesystem::exists(out));

    const testshell::SHELLRESULT headless =
        testshell::Run("env -u DISPLAY " + kTool + "samples/controls '" + out + "' 2>&1 >/dev/null");
    EXPECT_EQ(headless.code, 1);
    EXPECT_NE(headless.out.find("no GL context"), std::string::npos) << headless.out;
    EXPECT_FALSE(std::filesystem::exists(out));
}

} // namespace
