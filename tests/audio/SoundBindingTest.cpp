/*
 * Tests SOUNDSONOMANAGER in two parts: starting, configuring and shutting down the engine, and the
 * callbacks through which the engine reads files. For most start-up cases a hook registers a fake
 * output, a copy of the no-sound one whose driver name, capabilities and init results come from
 * the global g_Fake. A test therefore fills g_Fake and sets the hook before calling
 * InitSONOSystem, then inspects the resulting system through its internal interface. Fixture
 * teardown shuts the manager down and resets both globals, so no scripted state reaches the next
 * test.
 */
#include "../Resources/FileTestUtil.h"
#include "../core/ErrorCapture.h"
#include "Resources/files/FileLoader.h"
#include "Resources/system/Resources.h"
#include "audio/api/Sono.h"
#include "audio/core/channels/ChannelGroupI.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/core/system/SystemI.h"
#include "audio/core/base/Globals.h"
#include "audio/output/Output.h"
#include "audio/output/OutputDSound.h"
#include "audio/sound/SoundSonoManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using vossik::SOUNDSONOMANAGER;

namespace {

// The check is non-fatal because gtest's ASSERT macros need a void function; on failure the
// pointer may come back null.
SONO::SystemI* Internal()
{
    SONO::SystemI* si = nullptr;
    EXPECT_EQ(SONO::SystemI::validate(SOUNDSONOMANAGER::GetSystem(), &si), SONO::RESULT_OK);
    return si;
}

// A silent output whose driver the test describes, chosen by the start-up seam.
struct FAKEDRIVER {
    uint32_t caps = 0;
    int speakerMode = 6;
    std::string name = "Test device";
    std::vector<SONO::Result> initAnswers; // answered first, in order, before a real init
    int initCalls = 0;
};
// Global because the driver callbacks are plain functions that receive no test object.
FAKEDRIVER g_Fake;
constexpr int kFakeOutputType = 60;

SONO::Result FakeNumDrivers(SONO::Output*, int* count)
{
    *count = 1;
    return SONO::RESULT_OK;
}
SONO::Result FakeCaps(SONO::Output*, int, uint32_t* caps, int* lo, int* hi, int* mode)
{
    *caps = g_Fake.caps;
    *lo = 8000;
    *hi = 48000;
    *mode = g_Fake.speakerMode;
    return SONO::RESULT_OK;
}
SONO::Result FakeName(SONO::Output*, int, char* name, int len)
{
    std::strncpy(name, g_Fake.name.c_str(), size_t(len - 1));
    return SONO::RESULT_OK;
}
// Scripted answers are used up first and later calls reach the no-sound init. With initAnswers =
// {58}, call 0 returns 58 and call 1 initialises normally. The counter rises in both cases, so
// initCalls is the number of attempts.
SONO::Result FakeInit(SONO::Output* o, int driver, uint32_t flags, int* rate, int channels, int* format, int length,
                      int count, void* extra)
{
    const int call = g_Fake.initCalls++;
    if (call < int(g_Fake.initAnswers.size()))
        return g_Fake.initAnswers[size_t(call)];
    return SONO::outputDescriptionNoSound()->init(o, driver, flags, rate, channels, format, length, count, extra);
}

// Runs during start-up on the system being built. A failed ASSERT here leaves only this function,
// so start-up carries on and the test fails afterwards.
void ChooseFakeOutput(SONO::System* system)
{
    // Static, so the address given to registerOutput stays valid after the hook returns, and one
    // description serves every start.
    static const SONO::OutputDescription fake = [] {
        SONO::OutputDescription d = *SONO::outputDescriptionNoSound();
        d.name = "Test output";
        d.type = kFakeOutputType;
        d.handle = 0;
        d.getNumDrivers = FakeNumDrivers;
        // Leaves FakeCaps as the only capability query this description offers.
        d.getDriverCaps = nullptr;
        d.getDriverCapsEx = FakeCaps;
        d.getDriverInfo = FakeName;
        d.init = FakeInit;
        return d;
    }();
    SONO::SystemI* si = nullptr;
    ASSERT_EQ(SONO::SystemI::validate(system, &si), SONO::RESULT_OK);
    ASSERT_EQ(si->setOutput(SONO::OUTPUT_NOSOUND), SONO::RESULT_OK); // registers the built-ins
    ASSERT_EQ(si->pluginFactory()->registerOutput(&fake, nullptr), SONO::RESULT_OK);
    // The output is selected by its type number, so it has to be registered first.
    ASSERT_EQ(si->setOutput(kFakeOutputType), SONO::RESULT_OK);
}

// Base of the start-up tests. Its teardown also requires the engine's global list of systems to be
// empty, which catches a system that a test or the manager did not release.
class SoundStartup : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Some tests have already shut down by now, so this call also exercises a repeated
        // shutdown.
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        SOUNDSONOMANAGER::s_startupHookForTest = nullptr;
        g_Fake = FAKEDRIVER();
        EXPECT_FALSE(SOUNDSONOMANAGER::IsSystemStarted());
        EXPECT_TRUE(SONO::gGlobal->systemHead.isEmpty());
    }
    ERRORCAPTURE errors;
};

TEST_F(SoundStartup, NoDriverGivesSilentOutputWithGroupsAndStartsAgainAfterShutdown)
{
    // The second round shows that shutdown leaves nothing behind that blocks a new start.
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem()) << round;
        SONO::SystemI* si = Internal();
        ASSERT_NE(si, nullptr);
        EXPECT_EQ(si->outputType(), SONO::OUTPUT_NOSOUND);
        EXPECT_EQ(si->numChannels(), 256);
        EXPECT_TRUE(si->userFileSystem());
        for (int g = 0; g < SOUNDSONOMANAGER::kGroupCount; ++g)
            EXPECT_NE(SOUNDSONOMANAGER::GetChannelGroup(g), nullptr) << g;
        EXPECT_STREQ(SOUNDSONOMANAGER::GetGroupName(0), "sample");
        EXPECT_STREQ(SOUNDSONOMANAGER::GetGroupName(1), "music");
        EXPECT_STREQ(SOUNDSONOMANAGER::GetGroupName(2), "cinematic");
        // An index past the three named groups gives null.
        EXPECT_EQ(SOUNDSONOMANAGER::GetChannelGroup(3), nullptr);
        SOUNDSONOMANAGER::ShutdownSONOSystem();
        EXPECT_EQ(SOUNDSONOMANAGER::GetSystem(), nullptr);
        EXPECT_EQ(SOUNDSONOMANAGER::GetChannelGroup(0), nullptr);
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundStartup, DriverCapabilitiesAndNameChooseTheMixingSetup)
{
    // A zero in a want field means the engine's default is expected. The rate and resampler are
    // compared only when wantRate is set.
    struct Case {
        uint32_t caps;
        const char* name;
        uint32_t wantBuffer;
        int wantBuffers;
        int wantRate, wantFormat, wantResampler;
    };
    // The SigmaTel row matches in the middle of a longer name, and it changes the rate, format and
    // resampler while the buffer setup stays at the default.
    const Case cases[] = {
        {0x2, "Test device", 1024, 10, 0, 0, 0},
        {SONO::OutputDSound::kCapsEmulated | SONO::OutputDSound::kCapsAllFormats, "Test device", 1024, 10, 0, 0, 0},
        {SONO::OutputDSound::kCapsAllFormats, "Test device", 0, 0, 0, 0, 0}, // formats alone: the defaults
        {0x0, "Test device", 0, 0, 0, 0, 0},
        {0x0, "HD Audio SigmaTel codec", 0, 0, 48000, 5, 1},
        {0x0, "sigmatel", 0, 0, 0, 0, 0}, // the match is case-sensitive
    };
    for (const Case& c : cases) {
        g_Fake.caps = c.caps;
        g_Fake.name = c.name;
        SOUNDSONOMANAGER::s_startupHookForTest = &ChooseFakeOutput;
        // The engine's own defaults, read from a system that was left alone.
        SONO::System* plain = nullptr;
        ASSERT_EQ(SONO::System_Create(&plain), SONO::RESULT_OK);
        SONO::SystemI* pi = nullptr;
        ASSERT_EQ(SONO::SystemI::validate(plain, &pi), SONO::RESULT_OK);
        uint32_t defaultLength = 0;
        int defaultCount = 0;
        pi->getDSPBufferSize(&defaultLength, &defaultCount);
        const int defaultFormat = pi->softwareFormat();
        // Released before the manager starts, since teardown expects no system to remain.
        ASSERT_EQ(plain->release(), SONO::RESULT_OK);

        ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem()) << c.name;
        SONO::SystemI* si = Internal();
        EXPECT_EQ(si->outputType(), kFakeOutputType);
        uint32_t length = 0;
        int count = 0;
        si->getDSPBufferSize(&length, &count);
        EXPECT_EQ(length, c.wantBuffer ? c.wantBuffer : defaultLength) << c.name;
        EXPECT_EQ(count, c.wantBuffers ? c.wantBuffers : defaultCount) << c.name;
        if (c.wantRate) {
            EXPECT_EQ(si->sampleRate(), c.wantRate);
            EXPECT_EQ(si->softwareFormat(), c.wantFormat);
            EXPECT_EQ(si->resampler(), c.wantResampler);
        } else {
            EXPECT_EQ(si->softwareFormat(), defaultFormat) << c.name;
        }
        SOUNDSONOMANAGER::ShutdownSONOSystem();
    }
    EXPECT_TRUE(errors.Take().empty());
}

TEST_F(SoundStartup, InitRetriesInStereoOnlyForTheBufferFailure)
{
    SOUNDSONOMANAGER::s_startupHookForTest = &ChooseFakeOutput;
    // One failure with 58, then a real init: two calls, and the speaker mode ends as 2 although
    // the driver reports 6.
    g_Fake.initAnswers = {58};
    EXPECT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
    EXPECT_EQ(g_Fake.initCalls, 2);
    int mode = 0;
    EXPECT_EQ(Internal()->getSpeakerMode(&mode), SONO::RESULT_OK);
    EXPECT_EQ(mode, 2);
    EXPECT_NE(SOUNDSONOMANAGER::GetChannelGroup(2), nullptr);
    EXPECT_TRUE(errors.Take().empty());
    SOUNDSONOMANAGER::ShutdownSONOSystem();

    // Also sets initCalls back to 0, so the count below covers this start alone; the hook stays in
    // place.
    g_Fake = FAKEDRIVER();
    // The second 62 would make an unwanted retry fail too; one init call proves there was none.
    g_Fake.initAnswers = {62, 62};
    EXPECT_FALSE(SOUNDSONOMANAGER::InitSONOSystem());
    EXPECT_EQ(g_Fake.initCalls, 1);
    const std::vector<std::string> reports = errors.Take();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], std::string("SOUNDSONOMANAGER::InitSONOSystem> SONO error! (62) ") + SONO_ErrorString(62));
    EXPECT_EQ(SOUNDSONOMANAGER::GetChannelGroup(0), nullptr);
}

TEST_F(SoundStartup, GroupOperationsReachTheGroupsAndTheVolumeHook)
{
    ASSERT_TRUE(SOUNDSONOMANAGER::InitSONOSystem());
    // Start-up installs this function pointer and shutdown clears it again, as checked at the end.
    ASSERT_NE(vossik::RESOURCES::s_setChannelGroupVolume, nullptr);
    vossik::RESOURCES::s_setChannelGroupVolume(1, 0.25f);
    SOUNDSONOMANAGER::SetGroupVolumeOf(2, 0.75f);
    auto* music = reinterpret_cast<SONO::ChannelGroupI*>(SOUNDSONOMANAGER::GetChannelGroup(1));
    auto* cine = reinterpret_cast<SONO::ChannelGroupI*>(SOUNDSONOMANAGER::GetChannelGroup(2));
    EXPECT_FLOAT_EQ(music->volume, 0.25f);
    EXPECT_FLOAT_EQ(cine->volume, 0.75f);
    // Switching on first makes the second pass prove that the flags are really cleared.
    for (bool on : {true, false}) {
        SOUNDSONOMANAGER::MuteGroups(on);
        SOUNDSONOMANAGER::PauseGroups(on);
        for (int g = 0; g < SOUNDSONOMANAGER::kGroupCount; ++g) {
            auto* group = reinterpret_cast<SONO::ChannelGroupI*>(SOUNDSONOMANAGER::GetChannelGroup(g));
            EXPECT_EQ(group->mute, on) << g;
            EXPECT_EQ(group->paused, on) << g;
        }
    }
    SOUNDSONOMANAGER::ShutdownSONOSystem();
    EXPECT_EQ(vossik::RESOURCES::s_setChannelGroupVolume, nullptr);
    SOUNDSONOMANAGER::SetGroupVolumeOf(0, 0.5f); // no groups: nothing happens
    EXPECT_TRUE(errors.Take().empty());
}

// Needs no running engine: the callbacks are called directly on a file written into the test's
// game folder.
class SoundFileCallbacks : public GAMEFOLDERTEST {
protected:
    ERRORCAPTURE errors;
};

TEST_F(SoundFileCallbacks, ReadsSeeksAndRefusalsAnswerTheirCodes)
{
    std::string bytes(3000, '\0');
    // The pattern repeats only every 256 bytes, so data from a wrong offset shows up: offset 2000
    // starts with 176, offset 2600 with 24.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7);
    Write("data/sound/step.wav", bytes);

    uint32_t size = 0;
    void* handle = nullptr;
    void* user = nullptr;
    ASSERT_EQ(SOUNDSONOMANAGER::OpenFileCallback("data/sound/step.wav", 0, &size, &handle, &user), SONO::RESULT_OK);
    EXPECT_EQ(size, 3000u);

    struct Read {
        uint32_t seek, want;
        uint32_t got;
        SONO::Result result;
    };
    // Reading 1000 at 2600 crosses the end at 3000, giving 400 bytes and EOF. The next row shows
    // that seeking back recovers. Reading 1000 at 2000 ends exactly at 3000 and is still OK; only
    // a short read reports EOF.
    const Read reads[] = {
        {2600, 1000, 400, SONO::ERR_FILE_EOF},
        {0, 1000, 1000, SONO::RESULT_OK},
        {2000, 1000, 1000, SONO::RESULT_OK},
        {3000, 10, 0, SONO::ERR_FILE_EOF},
    };
    for (const Read& r : reads) {
        ASSERT_EQ(SOUNDSONOMANAGER::SeekFileCallback(handle, r.seek, user), SONO::RESULT_OK);
        std::vector<char> out(r.want);
        // A value no row expects, so the callback must write the count even when it is 0.
        uint32_t got = 12345;
        EXPECT_EQ(SOUNDSONOMANAGER::ReadFileCallback(handle, out.data(), r.want, &got, user), r.result) << r.seek;
        EXPECT_EQ(got, r.got) << r.seek;
        EXPECT_EQ(std::string(out.data(), got), bytes.substr(r.seek, got)) << r.seek;
    }
    // A loader that lost its file cannot seek.
    static_cast<vossik::FILELOADER*>(handle)->Close();
    EXPECT_EQ(SOUNDSONOMANAGER::SeekFileCallback(handle, 10, user), SONO::ERR_FILE_COULDNOTSEEK);
    // Closing the handle must succeed even though the loader's file is already closed.
    EXPECT_EQ(SOUNDSONOMANAGER::CloseFileCallback(handle, user), SONO::RESULT_OK);
    EXPECT_TRUE(errors.Take().empty());

    // Cleared so that the null checks below cannot be met or broken by the old handle.
    handle = nullptr;
    EXPECT_EQ(SOUNDSONOMANAGER::OpenFileCallback("data/sound/none.wav", 0, &size, &handle, &user), SONO::ERR_FILE_NOTFOUND);
    EXPECT_EQ(handle, nullptr);
    EXPECT_TRUE(errors.Take().empty());
    // The file exists, so the refusal comes from the second argument alone. Unlike a missing file,
    // it is also reported as an error.
    EXPECT_EQ(SOUNDSONOMANAGER::OpenFileCallback("data/sound/step.wav", 1, &size, &handle, &user), SONO::ERR_UNSUPPORTED);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(errors.Take(), std::vector<std::string>{"OpenFileCallback> unicode files are not supported"});
}

} // namespace
