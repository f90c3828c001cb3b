// The gamma ramp: values kept within 1..254, the ramp built in single precision, the identity
// ramp, the script command's byte truncation, and numpy's float32 evaluation as the oracle.
#include "Dx9TestUtil.h"
#include "../core/ErrorCapture.h"

#include "core/objects/CmdArgs.h"
#include "core/objects/SResult.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace vossik;
using namespace dx9test;

namespace {

// Gives each test a renderer initialised on the scripted device. TearDown() releases the renderer
// before it removes the Direct3D maker.
class GAMMATEST : public ::testing::Test {
protected:
    void SetUp() override
    {
        Script();
        ASSERT_EQ(renderer.Init(), 0);
    }
    void TearDown() override
    {
        renderer.Release();
        SetDirect3DMaker(nullptr);
    }
    TESTRENDERER renderer;
};

TEST_F(GAMMATEST, ConstructionRampIsUploadedByDeviceCreation)
{
    D3DGAMMARAMP uploaded;
    g_D3DDevice->GetGammaRamp(0, &uploaded);
    EXPECT_EQ(uploaded.red[255], 65535);
    // Entry 128 sits at half of 65535, not at the identity ramp's 128 * 257 = 32896, so
    // construction does not start from the identity.
    EXPECT_NEAR(uploaded.green[128], 32767, 1);
    EXPECT_EQ(uploaded.blue[0], 0);
    EXPECT_FALSE(renderer.rampChanged);
}

TEST_F(GAMMATEST, StoredValuesAndRampEntries)
{
    // The ends are pulled in because the exponent is log(value / 255) / log(0.5): 0 has no finite
    // logarithm, and 255 would give exponent 0 and a flat ramp. Value 0 is stored as 1, exponent
    // about 7.99, so entry 128 is (128 / 255)^7.99 * 65535, about 265. Entry 255 is 1 to any
    // power, hence exactly 65535.
    const struct {
        uint8_t value, stored;
        int entry, expected, tolerance;
    } rows[] = {
        {0, 1, 128, 265, 2},       // nearly black
        {255, 254, 1, 63508, 2},   // nearly white
        {127, 127, 255, 65535, 0},
        {1, 1, 255, 65535, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(int(r.value));
        renderer.SetGamma(1, r.value);
        EXPECT_EQ(renderer.GetGammaValue(1), r.stored);
        EXPECT_NEAR(renderer.GetGammaRamp().green[r.entry], r.expected, r.tolerance);
        EXPECT_TRUE(renderer.rampChanged);
    }
}

TEST_F(GAMMATEST, InvalidChannelChangesNothing)
{
    // A copy, not a reference, since it must keep the ramp as it was before the call.
    const D3DGAMMARAMP before = renderer.GetGammaRamp();
    ERRORCAPTURE errors;
    // Channels run from 0 to 2, so 3 is the first invalid one.
    renderer.SetGamma(3, 10);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"RENDERERDX9::SetGamma - Invalid color index"});
    EXPECT_EQ(std::memcmp(&before, &renderer.GetGammaRamp(), sizeof before), 0);
    EXPECT_FALSE(renderer.rampChanged);
}

TEST_F(GAMMATEST, ScriptCommandsTruncateAndReset)
{
    // The commands must be registered before FindCommand() can return them.
    LoadRunnersInformation();
    RegisterDirect3D9Runners();
    const CMDINFO* set = FindCommand(RENDERERDX9::s_runner.id, "SetGamma");
    const CMDINFO* reset = FindCommand(RENDERERDX9::s_runner.id, "ResetGamma");
    ASSERT_NE(set, nullptr);
    ASSERT_NE(reset, nullptr);
    // Slot 0 holds the command's name and the three channel values follow it.
    SRESULT values[4];
    values[0].SetString("SetGamma");
    values[1].SetInt(300); // low byte 44
    values[2].SetInt(255);
    values[3].SetInt(-256); // low byte 0
    SRESULT result;
    set->handler(&renderer, result, CMDARGS(values, 4, 1, SAFEID()));
    EXPECT_TRUE(result.GetBool());
    // Truncation comes before the limits: 300 - 256 = 44 is kept, 255 drops to 254, and the low
    // byte 0 of -256 rises to 1.
    EXPECT_EQ(renderer.GetGammaValue(0), 44);
    EXPECT_EQ(renderer.GetGammaValue(1), 254);
    EXPECT_EQ(renderer.GetGammaValue(2), 1);

    reset->handler(&renderer, result, CMDARGS(values, 1, 1, SAFEID()));
    const D3DGAMMARAMP& ramp = renderer.GetGammaRamp();
    for (int i = 0; i < 256; ++i) {
        // Multiplying by 257 spreads 0..255 over the full 16 bits, with 255 * 257 = 65535.
        ASSERT_EQ(ramp.red[i], i * 257) << i;
        ASSERT_EQ(ramp.green[i], i * 257) << i;
        ASSERT_EQ(ramp.blue[i], i * 257) << i;
    }
    EXPECT_TRUE(renderer.rampChanged);
    EXPECT_EQ(renderer.GetGammaValue(0), 44); // the stored values stay
}

TEST_F(GAMMATEST, ThreeChangesInAFrameUploadOneRampNextFrame)
{
    SCOPEDKERNEL kernel;
    g_log->Clear();
    renderer.SetGamma(0, 90);
    renderer.SetGamma(1, 90);
    renderer.SetGamma(2, 90);
    // SetGamma() only changes the ramp in memory; the upload waits for Render().
    EXPECT_EQ(Count(g_log->Calls(), "SetGammaRamp"), 0);
    renderer.Render();
    // The second frame has no new change, so the count must stay at 1.
    renderer.Render();
    EXPECT_EQ(Count(g_log->Calls(), "SetGammaRamp"), 1);
    D3DGAMMARAMP uploaded;
    g_D3DDevice->GetGammaRamp(0, &uploaded);
    EXPECT_EQ(std::memcmp(&uploaded, &renderer.GetGammaRamp(), sizeof uploaded), 0);
}

// numpy evaluates the same steps in float32; every entry of every tried value within 1.
TEST_F(GAMMATEST, RampMatchesNumpyFloat32)
{
    const int values[] = {1, 2, 30, 64, 100, 127, 128, 200, 254};
    // Prints one line of 256 entries per argument, each (i / 255)^e * 65535 cut to a whole number.
    // For 127 the exponent e is about 1.0057, and entry 128 comes to about 32767.
    const std::string script =
        "import numpy as np,sys\n"
        "for a in sys.argv[1:]:\n"
        "  x=np.float32(int(a))/np.float32(255)\n"
        "  e=np.float32(np.log(x,dtype=np.float32)/np.log(np.float32(0.5),dtype=np.float32))\n"
        "  i=np.arange(256,dtype=np.float32)/np.float32(255)\n"
        "  r=(np.power(i,e,dtype=np.float32)*np.float32(65535)).astype(np.int64)\n"
        "  print(' '.join(map(str,r)))\n";
    const std::string scriptPath = std::string(VOSSIK_BINARY_DIR) + "/gamma_ramp_oracle.py";
    // The temporary stream closes at the end of this statement, so the script is completely
    // written before python starts.
    std::ofstream(scriptPath) << script;
    std::string command = "/usr/bin/python3 " + scriptPath;
    for (int v : values)
        command += " " + std::to_string(v);
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe))
        output.append(buffer, n);
    // pclose() waits for python and returns its exit status, which is not zero if the interpreter
    // or numpy is missing.
    ASSERT_EQ(pclose(pipe), 0) << "python3 with numpy is needed for this oracle";
    std::istringstream lines(output);
    // The values must be walked in the order they were passed, because the numbers are read back
    // as one continuous stream.
    for (int v : values) {
        SCOPED_TRACE(v);
        renderer.SetGamma(2, uint8_t(v));
        const D3DGAMMARAMP& ramp = renderer.GetGammaRamp();
        int worst = 0;
        for (int i = 0; i < 256; ++i) {
            long expected = -1;
            ASSERT_TRUE(lines >> expected);
            worst = std::max(worst, int(std::labs(expected - long(ramp.blue[i]))));
        }
        // A last-bit difference in the float powers can tip the cut to a whole number either way,
        // so a distance of 1 is accepted.
        EXPECT_LE(worst, 1);
    }
}

} // namespace
