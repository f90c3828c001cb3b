#pragma once
// Helpers of the output tests: a sine WAV image and a system that plays it on one output.
#include "audio/core/channels/ChannelI.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/base/Globals.h"
#include "audio/core/base/SonoMemoryManager.h"
#include "audio/core/sounds/SoundI.h"
#include "audio/core/system/SystemI.h"
#include "platform/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace sonotest {

inline std::string tempPath(const std::string& name) { return std::string(VOSSIK_BINARY_DIR) + "/sono_" + name; }

inline std::vector<uint8_t> readAll(const std::string& path)
{
    std::vector<uint8_t> d;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return d;
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        d.insert(d.end(), buf, buf + n);
    std::fclose(f);
    return d;
}

// A silent user-created 16-bit mono sound of the given frames at 44.1 kHz (modes 0x400 | 0x40 | mode).
inline SONO::SoundI* userSound(SONO::SystemI* si, uint32_t frames, uint32_t mode = 0)
{
    SONO::CreateSoundInfo info;
    info.length = frames * 2;
    info.numChannels = 1;
    info.format = 2;
    info.defaultFrequency = 44100;
    SONO::SoundI* s = nullptr;
    EXPECT_EQ(si->createSound(nullptr, 0x400 | 0x40 | mode, &info, &s), SONO::RESULT_OK);
    return s;
}

inline bool isVirtual(SONO::ChannelI* c)
{
    bool v = false;
    c->isVirtual(&v);
    return v;
}

// 16-bit PCM WAV image whose sample (frame, channel) is sample(frame, channel).
template <class SAMPLE>
std::vector<uint8_t> pcm16Wav(int channels, int rate, uint32_t frames, SAMPLE sample)
{
    uint32_t dataBytes = frames * uint32_t(channels) * 2u;
    std::vector<uint8_t> d(44 + dataBytes);
    std::memcpy(&d[0], "RIFF", 4);
    vossik::StoreLE32(&d[4], uint32_t(d.size() - 8));
    std::memcpy(&d[8], "WAVEfmt ", 8);
    vossik::StoreLE32(&d[16], 16);
    vossik::StoreLE16(&d[20], 1);
    vossik::StoreLE16(&d[22], uint16_t(channels));
    vossik::StoreLE32(&d[24], uint32_t(rate));
    vossik::StoreLE32(&d[28], uint32_t(rate * channels * 2));
    vossik::StoreLE16(&d[32], uint16_t(channels * 2));
    vossik::StoreLE16(&d[34], 16);
    std::memcpy(&d[36], "data", 4);
    vossik::StoreLE32(&d[40], dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            vossik::StoreLE16(&d[44 + (i * uint32_t(channels) + uint32_t(c)) * 2], uint16_t(sample(i, c)));
    return d;
}

// 16-bit PCM WAV image of a sine at half scale.
inline std::vector<uint8_t> sineWav(int channels, int rate, uint32_t frames, double hz)
{
    return pcm16Wav(channels, rate, frames, [&](uint32_t i, int c) {
        double v = 0.5 * std::sin(2.0 * M_PI * hz * double(i) / double(rate) + c);
        return int16_t(std::lround(v * 32767.0));
    });
}

// A system on the given output, 48 kHz, blocks of 1024, stereo.
struct Scene {
    SONO::System* sys = nullptr;
    SONO::SystemI* si = nullptr;

    SONO::Result start(int type, int format, void* extra, uint32_t flags = 0, int channels = 2, int maxChannels = 16)
    {
        using namespace SONO;
        Result r = System_Create(&sys);
        if (r != RESULT_OK)
            return r;
        SystemI::validate(sys, &si);
        if ((r = sys->setOutput(type)) != RESULT_OK || (r = sys->setSoftwareFormat(48000, format, channels, 0, 1)) != RESULT_OK ||
            (r = sys->setDSPBufferSize(1024, 4)) != RESULT_OK)
            return r;
        if (channels == 2 && (r = sys->setSpeakerMode(2)) != RESULT_OK)
            return r;
        return sys->init(maxChannels, flags, extra);
    }
    SONO::SoundI* sound(const std::vector<uint8_t>& image, uint32_t mode = 0x40)
    {
        SONO::CreateSoundInfo info;
        info.length = uint32_t(image.size());
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(si->createSound(image.data(), mode | 0x800, &info, &s), SONO::RESULT_OK);
        return s;
    }
    SONO::ChannelI* play(SONO::SoundI* s, float pan = 0.0f)
    {
        SONO::ChannelI* c = nullptr;
        EXPECT_EQ(si->playSound(-1, s, true, &c), SONO::RESULT_OK);
        if (c) {
            c->setPan(pan);
            c->setPaused(false);
        }
        return c;
    }
    void release()
    {
        if (sys) {
            EXPECT_EQ(sys->release(), SONO::RESULT_OK);
        }
        sys = nullptr;
        si = nullptr;
    }
    ~Scene() { release(); }
};

// A fixture whose scene's system must give back all the engine memory it took.
class FreeingSceneTest : public ::testing::Test {
protected:
    void SetUp() override { bytesBefore = SONO::gGlobal->memory->currentBytes; }
    void TearDown() override
    {
        scene.release();
        EXPECT_EQ(SONO::gGlobal->memory->currentBytes, bytesBefore) << "everything the system made is freed";
    }
    Scene scene;
    uint32_t bytesBefore = 0;
};

// A mono 1 kHz sine on the side-left speaker of a 7.1 system alone for `blocks` updates, then the
// system released, so that its output has written everything. Check HasFatalFailure after the
// call.
inline void sideLeftSineThenRelease(SONO::System*& sys, SONO::SystemI* si, int blocks)
{
    Scene scene;
    scene.si = si;
    SONO::SoundI* sound = scene.sound(sineWav(1, 48000, 48000, 1000.0));
    SONO::ChannelI* channel = nullptr;
    ASSERT_EQ(si->playSound(-1, sound, true, &channel), SONO::RESULT_OK);
    const float sideLeft[8] = {0, 0, 0, 0, 0, 0, 1, 0};
    ASSERT_EQ(channel->setSpeakerMix(sideLeft), SONO::RESULT_OK);
    ASSERT_EQ(channel->setPaused(false), SONO::RESULT_OK);
    for (int i = 0; i < blocks; ++i)
        ASSERT_EQ(sys->update(), SONO::RESULT_OK);
    scene.si = nullptr;
    ASSERT_EQ(sys->release(), SONO::RESULT_OK);
    sys = nullptr;
}

// What the WAV writer writes for the sound image played alone for `blocks` updates, without the
// file's header: the stream an output's device must receive for the same scene. The file is
// tempPath(name). Check HasFatalFailure after the call.
inline void wavWriterReference(const std::vector<uint8_t>& wav, int blocks, const std::string& name,
                               std::vector<uint8_t>* expected)
{
    const std::string path = tempPath(name);
    {
        Scene ref;
        ASSERT_EQ(ref.start(SONO::OUTPUT_WAVWRITER_NRT, 2, const_cast<char*>(path.c_str())), SONO::RESULT_OK);
        ref.play(ref.sound(wav));
        for (int i = 0; i < blocks; ++i)
            ASSERT_EQ(ref.sys->update(), SONO::RESULT_OK);
    }
    *expected = readAll(path);
    const std::string riff(expected->begin(), expected->end());
    const size_t data = riff.find("data");
    ASSERT_NE(data, std::string::npos);
    expected->erase(expected->begin(), expected->begin() + long(data + 8));
}

} // namespace sonotest
