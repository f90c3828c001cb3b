// Recording from SDL2 capture devices on the SDL2 output. The disk driver reads a raw file
// (SDL_DISKAUDIOFILEIN, made here with sox) as the device's bytes; the dummy driver captures
// silence. Both run with SDL's capture thread beside the mixer (label threads).
#include "SonoScene.h"

#include "audio/core/sounds/Sample.h"
#include "audio/dsp/FormatConverter.h"
#include "audio/output/Output.h"

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace SONO;
using namespace sonotest;

namespace {

// A system on the SDL2 output at 48 kHz.
void startSDL(Scene& scene)
{
    ASSERT_EQ(System_Create(&scene.sys), RESULT_OK);
    SystemI::validate(scene.sys, &scene.si);
    ASSERT_EQ(scene.sys->setOutput(OUTPUT_SDL2), RESULT_OK);
    ASSERT_EQ(scene.sys->setSoftwareFormat(48000, 2, 2, 0, 1), RESULT_OK);
    ASSERT_EQ(scene.sys->init(16, 0, nullptr), RESULT_OK);
}

// An empty user sound to record into.
SoundI* target(Scene& scene, uint32_t frames, int channels, int format)
{
    CreateSoundInfo info;
    info.length = frames * uint32_t(channels) * uint32_t(formatBytes(format));
    info.numChannels = channels;
    info.format = format;
    info.defaultFrequency = 48000;
    SoundI* s = nullptr;
    EXPECT_EQ(scene.si->createSound(nullptr, 0x400 | 0x40, &info, &s), RESULT_OK);
    return s;
}

// Updates until the output holds no recording (or a few seconds pass).
bool updateUntilNoRecording(Scene& scene)
{
    for (int i = 0; i < 500; ++i) {
        EXPECT_EQ(scene.sys->update(), RESULT_OK);
        if (scene.si->output()->recordCount.load() == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

std::vector<uint8_t> soundBytes(SoundI* s)
{
    auto* sample = dynamic_cast<SampleSoftware*>(s);
    EXPECT_NE(sample, nullptr);
    if (!sample)
        return {};
    const auto* p = static_cast<const uint8_t*>(sample->pcm);
    return std::vector<uint8_t>(p, p + size_t(s->length) * size_t(s->channels) * size_t(formatBytes(s->format)));
}

class SonoCaptureDisk : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        const char* in = std::getenv("SDL_DISKAUDIOFILEIN");
        ASSERT_NE(in, nullptr) << "the test's environment names the capture file";
        path = in;
        const std::string cmd = "sox -q -n -r 48000 -c 2 -b 16 -e signed-integer -t raw '" + path +
                                "' synth 1 whitenoise vol 0.8 2>/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        file = readAll(path);
        ASSERT_EQ(file.size(), 48000u * 4u);
    }
    static std::string path;
    static std::vector<uint8_t> file;
};
std::string SonoCaptureDisk::path;
std::vector<uint8_t> SonoCaptureDisk::file;

TEST_F(SonoCaptureDisk, DriversFromSDL)
{
    Scene scene;
    startSDL(scene);
    int count = 0;
    ASSERT_EQ(scene.si->getRecordNumDrivers(&count), RESULT_OK);
    EXPECT_GE(count, 1);
    char name[64] = {};
    ASSERT_EQ(scene.si->getRecordDriverInfo(0, name, sizeof name), RESULT_OK);
    EXPECT_NE(name[0], 0);
}

// A quarter second without loop holds the file's first quarter second: 16-bit as it is,
// 8-bit (unsigned on the device) as each byte - 128. It is finished and removed by an update.
TEST_F(SonoCaptureDisk, QuarterSecondEqualsTheFile)
{
    struct Case {
        int channels, format;
    };
    const Case cases[] = {{2, 2}, {1, 2}, {1, 1}};
    for (const Case& k : cases) {
        Scene scene;
        startSDL(scene);
        SoundI* s = target(scene, 12000, k.channels, k.format);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(scene.si->recordStart(0, s, false), RESULT_OK);
        EXPECT_EQ(scene.si->output()->recordCount.load(), 1);
        ASSERT_TRUE(updateUntilNoRecording(scene)) << k.channels << " " << k.format;
        const std::vector<uint8_t> got = soundBytes(s);
        ASSERT_LE(got.size(), file.size());
        std::vector<uint8_t> want(file.begin(), file.begin() + std::ptrdiff_t(got.size()));
        if (k.format == 1)
            for (uint8_t& b : want)
                b = uint8_t(b - 128);
        EXPECT_TRUE(got == want) << k.channels << " " << k.format;
        s->release();
    }
}

// 24-bit has no SDL capture format: 25, and nothing is linked.
TEST_F(SonoCaptureDisk, RefusedFormatsLinkNothing)
{
    Scene scene;
    startSDL(scene);
    SoundI* s24 = target(scene, 1000, 1, 3);
    ASSERT_NE(s24, nullptr);
    EXPECT_EQ(scene.si->recordStart(0, s24, false), ERR_FORMAT);
    EXPECT_EQ(scene.si->output()->recordCount.load(), 0);
    EXPECT_EQ(scene.si->output()->recordTargets, 0);
}

// Stopping a looping recording returns with SDL's capture thread gone; starting again on the
// same driver replaces the first.
TEST_F(SonoCaptureDisk, StopAndRestart)
{
    Scene scene;
    startSDL(scene);
    SoundI* s = target(scene, 4800, 2, 2);
    ASSERT_EQ(scene.si->recordStart(0, s, true), RESULT_OK);
    ASSERT_EQ(scene.si->recordStart(0, s, true), RESULT_OK);
    EXPECT_EQ(scene.si->output()->recordCount.load(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_EQ(scene.si->recordStop(0), RESULT_OK);
    EXPECT_EQ(scene.si->output()->recordCount.load(), 0);
}

// The dummy driver captures silence: a looping recording moves on and stays silent.
TEST(SonoCaptureDummy, LoopingRecordingAdvancesSilently)
{
    Scene scene;
    startSDL(scene);
    SoundI* s = target(scene, 4800, 1, 1);
    ASSERT_NE(s, nullptr);
    auto* sample = dynamic_cast<SampleSoftware*>(s);
    ASSERT_NE(sample, nullptr);
    std::memset(sample->pcm, 0x55, 4800); // anything the recording does not overwrite shows
    ASSERT_EQ(scene.si->recordStart(0, s, true), RESULT_OK);
    Output* out = scene.si->output();
    uint32_t written = 0;
    for (int i = 0; i < 500 && written < 2400; ++i) {
        ASSERT_EQ(scene.sys->update(), RESULT_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(out->recordLock);
        ASSERT_FALSE(out->recordings.isEmpty());
        written = static_cast<RecordInfo*>(out->recordings.next)->writePosition;
    }
    EXPECT_GE(written, 2400u);
    ASSERT_EQ(scene.si->recordStop(0), RESULT_OK);
    const std::vector<uint8_t> got = soundBytes(s);
    for (uint32_t i = 0; i < written; ++i)
        ASSERT_EQ(got[i], 0) << i;
}

} // namespace
