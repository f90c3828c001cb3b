// The SDL2 output under SDL's disk driver (SDL_AUDIODRIVER=disk, set by CTest).
#include "SonoScene.h"

#include "audio/core/system/PluginFactory.h"
#include "audio/output/Output.h"

#include "../ThreadMasks.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace SONO;
using namespace sonotest;

namespace {

// Sets an environment variable for the length of a scope.
struct EnvOverride {
    std::string name, old;
    // Tells a variable that was unset from one set to an empty string: the destructor puts the
    // second back and unsets the first.
    bool had;
    EnvOverride(const char* n, const char* value) : name(n)
    {
        const char* o = std::getenv(n);
        had = o != nullptr;
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (had)
            old = o;
        setenv(n, value, 1);
    }
    ~EnvOverride()
    {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(SonoSDL2, DescriptionRegistrationAndDefaultChoice)
{
    int type = -1;
    EXPECT_EQ(chooseDefaultOutputType(nullptr), ERR_INVALID_PARAM);
    ASSERT_EQ(chooseDefaultOutputType(&type), RESULT_OK);
    EXPECT_EQ(type, OUTPUT_SDL2);

    // The scene gets a bare system here in place of a start call, so the output is chosen and its
    // driver queried with no initialisation in between.
    Scene s;
    ASSERT_EQ(System_Create(&s.sys), RESULT_OK);
    SystemI::validate(s.sys, &s.si);
    ASSERT_EQ(s.sys->setOutput(OUTPUT_AUTODETECT), RESULT_OK);
    EXPECT_EQ(s.si->outputType(), OUTPUT_SDL2);
    const OutputDescription& d = s.si->output()->description;
    EXPECT_STREQ(d.name, "SONO SDL2 Output");
    EXPECT_EQ(d.version, 0x10100u);
    EXPECT_EQ(d.polling, 0);
    EXPECT_EQ(d.handle, 5u); // after the four device back ends of the other platform
    EXPECT_FALSE(s.si->output()->isPolled());

    int count = 0;
    ASSERT_EQ(s.sys->getNumDrivers(&count), RESULT_OK);
    EXPECT_EQ(count, 1);
    uint32_t caps = 0;
    int lo = 0, hi = 0, mode = 0;
    ASSERT_EQ(s.sys->getDriverCaps(0, &caps, &lo, &hi, &mode), RESULT_OK);
    EXPECT_EQ(caps, 0xFCu);
    EXPECT_EQ(mode, 2);
    char name[128];
    ASSERT_EQ(s.sys->getDriverInfo(0, name, sizeof name, nullptr), RESULT_OK);
    EXPECT_GT(std::strlen(name), 0u);
}

TEST(SonoSDL2, NoAudioDriverMeansNoDevices)
{
    // Declared before the scene, so it is destroyed after it and the scene is torn down with the
    // override still in force.
    EnvOverride env("SDL_AUDIODRIVER", "nosuchdriver");
    Scene s;
    ASSERT_EQ(System_Create(&s.sys), RESULT_OK);
    ASSERT_EQ(s.sys->setOutput(OUTPUT_SDL2), RESULT_OK);
    int count = -1;
    // An unusable driver is not an error while listing: the call succeeds with a count of 0, and
    // the failure shows up as ERR_OUTPUT_INIT when the output is started.
    ASSERT_EQ(s.sys->getNumDrivers(&count), RESULT_OK);
    EXPECT_EQ(count, 0);
    s.release();
    EXPECT_EQ(s.start(OUTPUT_SDL2, 2, nullptr), ERR_OUTPUT_INIT);
}

TEST(SonoSDL2, TwentyFourBitMixGoesOutAs32Bit)
{
    Scene s;
    ASSERT_EQ(s.start(OUTPUT_SDL2, 3, nullptr), RESULT_OK);
    int format = 0, bits = 0;
    // The scene is started with 3 and reads back format 4 at 32 bits, so code that needs the real
    // sample size has to ask the system and not rely on what it requested.
    ASSERT_EQ(s.si->getSoftwareFormat(nullptr, &format, nullptr, nullptr, nullptr, &bits), RESULT_OK);
    EXPECT_EQ(format, 4);
    EXPECT_EQ(bits, 32);
}

// Bytes of a recording from the block holding its first non-zero byte on.
std::vector<uint8_t> fromStartBlock(const std::vector<uint8_t>& d, size_t skip, size_t blockBytes)
{
    size_t i = skip;
    while (i < d.size() && d[i] == 0)
        ++i;
    if (i == d.size())
        return {};
    // Rounds down to a block boundary counted from skip, so the zeros just before the sound stay
    // and two recordings with different numbers of silent blocks line up. With skip 68, blocks of
    // 4096 and the first non-zero byte at 5000, the start is 68 + 1 * 4096 = 4164.
    size_t start = skip + (i - skip) / blockBytes * blockBytes;
    return std::vector<uint8_t>(d.begin() + long(start), d.end());
}

TEST(SonoSDL2, DeviceBytesEqualTheWavWritersData)
{
    const std::vector<uint8_t> image = sineWav(1, 48000, 12000, 440.0);
    const char* diskFile = std::getenv("SDL_DISKAUDIOFILE");
    ASSERT_NE(diskFile, nullptr);
    // Removes any earlier recording, so the comparison below can't read stale bytes.
    std::remove(diskFile);

    std::string wavPath = tempPath("sdl_reference.wav");
    {
        Scene s;
        ASSERT_EQ(s.start(OUTPUT_WAVWRITER_NRT, 2, const_cast<char*>(wavPath.c_str())), RESULT_OK);
        s.play(s.sound(image), 0.3f);
        for (int i = 0; i < 20; ++i)
            ASSERT_EQ(s.sys->update(), RESULT_OK);
    }
    {
        Scene s;
        ASSERT_EQ(s.start(OUTPUT_SDL2, 2, nullptr), RESULT_OK);
        ChannelI* c = s.play(s.sound(image), 0.3f);
        ASSERT_NE(c, nullptr);
        bool playing = true;
        // Updates until the sound ends, sleeping 2 ms a turn; the limit of 5000 turns makes a
        // stuck device fail the check below after some ten seconds instead of hanging the test.
        for (int i = 0; i < 5000 && playing; ++i) {
            ASSERT_EQ(s.sys->update(), RESULT_OK);
            c->isPlaying(&playing);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_FALSE(playing);
    } // closing the device writes its last buffer

    // The wav file is scanned from byte 68, since non-zero bytes of its header would pass for the
    // start of the sound; the device file is raw samples and is scanned from 0.
    std::vector<uint8_t> ref = fromStartBlock(readAll(wavPath), 68, 4096);
    std::vector<uint8_t> dev = fromStartBlock(readAll(diskFile), 0, 4096);
    ASSERT_GE(ref.size(), 12000u * 4u);
    ASSERT_GE(dev.size(), 12000u * 4u);
    // The two may end with different amounts of trailing data, so the common length is compared.
    // The checks above ensure that this covers at least 12000 frames of 4 bytes.
    size_t n = std::min(ref.size(), dev.size());
    EXPECT_TRUE(std::equal(ref.begin(), ref.begin() + long(n), dev.begin()));
    std::remove(wavPath.c_str());
    std::remove(diskFile);
}

// A host pins its main thread to one processor; the device's thread and the engine's own
// threads, started while the system opens, must not inherit that.
TEST(SonoSDL2, ThreadsStartedForTheDeviceRunOnEveryProcessor)
{
    // Read before the pin takes effect; afterwards the same call would report the pinned processor
    // alone.
    const std::vector<int> process = vossik_test::OwnProcessors();
    vossik_test::PINNEDSCOPE pinned;
    const auto before = vossik_test::TaskProcessors();
    Scene s;
    ASSERT_EQ(s.start(OUTPUT_SDL2, 2, nullptr), RESULT_OK);
    // Threads are found by difference from the snapshot taken before the scene existed. The check
    // for an empty result matters, as the loop below would pass with nothing to look at.
    const auto added = vossik_test::NewTasks(before, vossik_test::TaskProcessors());
    EXPECT_FALSE(added.empty());
    for (const auto& [tid, cpus] : added)
        EXPECT_EQ(cpus, process) << "thread " << tid;
    EXPECT_EQ(vossik_test::OwnProcessors(), std::vector<int>{process.front()}); // the caller's kept
}

TEST(SonoSDL2, NoCallbackRunsAfterStop)
{
    Scene s;
    ASSERT_EQ(s.start(OUTPUT_SDL2, 2, nullptr), RESULT_OK);
    Output* o = s.si->output();
    uint64_t target = s.si->mixerClock() + 2 * 1024;
    for (int i = 0; i < 5000 && s.si->mixerClock() < target; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GE(s.si->mixerClock(), target); // the device pulls
    ASSERT_EQ(o->description.stop(o), RESULT_OK);
    // Read once stop has returned: a callback still in progress at that point would advance the
    // clock past this value and fail the comparison after the sleep.
    const uint64_t stopped = s.si->mixerClock();
    std::this_thread::sleep_for(std::chrono::milliseconds(60)); // several device periods
    EXPECT_EQ(s.si->mixerClock(), stopped);
    ASSERT_EQ(o->description.start(o), RESULT_OK); // and it resumes
    target = stopped + 1024;
    for (int i = 0; i < 5000 && s.si->mixerClock() < target; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(s.si->mixerClock(), target);
}

} // namespace
