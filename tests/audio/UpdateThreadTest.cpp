// The non-real-time WAV writer with its updates queued behind the caller (System::updateBehind),
// against the same writer with each update run in its call: a fixed scene driven through the
// public entry points, frame by frame, recorded both ways.
#include "SonoScene.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/core/base/OsMisc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace SONO;

namespace {

// The stream's file, served from memory through the caller's file callbacks.
struct MEMORYFILE {
    std::vector<uint8_t> bytes;
    size_t at = 0;
};
std::vector<uint8_t> g_streamImage;

Result OpenFile(const char* name, int, uint32_t* size, void** handle, void**)
{
    if (std::strcmp(name, "noise.wav") != 0)
        return ERR_FILE_NOTFOUND;
    auto* f = new MEMORYFILE{g_streamImage, 0};
    *size = uint32_t(f->bytes.size());
    *handle = f;
    return RESULT_OK;
}
Result CloseFile(void* handle, void*)
{
    delete static_cast<MEMORYFILE*>(handle);
    return RESULT_OK;
}
Result ReadFile(void* handle, void* buffer, uint32_t size, uint32_t* read, void*)
{
    auto* f = static_cast<MEMORYFILE*>(handle);
    const size_t n = std::min<size_t>(size, f->bytes.size() - f->at);
    std::memcpy(buffer, f->bytes.data() + f->at, n);
    f->at += n;
    *read = uint32_t(n);
    return n < size ? ERR_FILE_EOF : RESULT_OK;
}
Result SeekFile(void* handle, uint32_t position, void*)
{
    auto* f = static_cast<MEMORYFILE*>(handle);
    if (position > f->bytes.size())
        return ERR_FILE_COULDNOTSEEK;
    f->at = position;
    return RESULT_OK;
}

// The updates' elapsed times come from the wall clock otherwise (fades, virtual voices).
uint32_t FixedMs() { return 5000; }

// Sixty frames a second against the writer's blocks of 1024 frames at 48 kHz: a frame has no
// block, one or two. Each frame moves the listener and a looping tone, bends its pitch, and now
// and then starts a burst, changes the group's volume, places a reverb zone or stops the tone;
// a noise stream plays throughout.
std::vector<uint8_t> Record(const std::string& path, bool behind)
{
    System* sys = nullptr;
    EXPECT_EQ(System_Create(&sys), RESULT_OK);
    if (!sys)
        return {};
    EXPECT_EQ(sys->setOutput(OUTPUT_WAVWRITER_NRT), RESULT_OK);
    EXPECT_EQ(sys->init(32, 0, const_cast<char*>(path.c_str())), RESULT_OK);
    EXPECT_EQ(sys->setFileSystem(&OpenFile, &CloseFile, &ReadFile, &SeekFile, nullptr, nullptr, -1), RESULT_OK);

    const std::vector<uint8_t> tone = sonotest::pcm16Wav(1, 44100, 4410, [](uint32_t i, int) {
        return int16_t(std::lround(9000.0 * std::sin(2.0 * M_PI * 441.0 * i / 44100.0)));
    });
    const std::vector<uint8_t> burst =
        sonotest::pcm16Wav(1, 22050, 2205, [](uint32_t i, int) { return int16_t(i % 50 < 25 ? 12000 : -12000); });
    CreateSoundInfo toneInfo, burstInfo;
    toneInfo.length = uint32_t(tone.size());
    burstInfo.length = uint32_t(burst.size());
    Sound *toneSound = nullptr, *burstSound = nullptr, *noise = nullptr;
    EXPECT_EQ(sys->createSound(tone.data(), MODE_OPEN_MEMORY | MODE_3D | MODE_LOOP_NORMAL, &toneInfo, &toneSound),
              RESULT_OK);
    EXPECT_EQ(sys->createSound(burst.data(), MODE_OPEN_MEMORY | MODE_2D, &burstInfo, &burstSound), RESULT_OK);
    EXPECT_EQ(sys->createStream("noise.wav", MODE_2D | MODE_LOOP_NORMAL, nullptr, &noise), RESULT_OK);
    ChannelGroup* effects = nullptr;
    EXPECT_EQ(sys->createChannelGroup("effects", &effects), RESULT_OK);

    Channel toneChannel, noiseChannel;
    EXPECT_EQ(sys->playSound(-1, toneSound, true, &toneChannel), RESULT_OK);
    const float origin[3] = {0, 0, 4};
    toneChannel.set3DAttributes(origin, nullptr);
    toneChannel.set3DMinMaxDistance(1.0f, 20.0f);
    toneChannel.setPaused(false);
    EXPECT_EQ(sys->playSound(-1, noise, false, &noiseChannel), RESULT_OK);
    noiseChannel.setVolume(0.2f);
    Reverb* zone = nullptr;

    uint64_t blocks = 0;
    for (int frame = 1; frame <= 360; ++frame) {
        const float t = float(frame) / 60.0f;
        const float at[3] = {3.0f * std::sin(t), 0, 0}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
        sys->set3DListenerAttributes(0, at, nullptr, forward, up);
        toneChannel.setFrequency(44100.0f * (1.0f + 0.1f * std::sin(3.0f * t)));
        if (frame % 23 == 0) {
            Channel b;
            if (sys->playSound(-1, burstSound, true, &b) == RESULT_OK) {
                b.setChannelGroup(effects);
                b.setPan(frame % 2 ? -0.7f : 0.7f);
                b.setPaused(false);
            }
        }
        if (frame % 40 == 0)
            effects->setVolume(frame % 80 ? 0.5f : 1.0f);
        if (frame == 90) {
            ReverbProperties silent = ReverbProperties::off();
            silent.environment = 0;
            silent.room = -10000;
            sys->setReverbAmbientProperties(&silent);
            EXPECT_EQ(sys->createReverb(&zone), RESULT_OK);
            ReverbProperties hall = ReverbProperties::off();
            hall.environment = 0;
            hall.room = 0;
            hall.reverb = 0;
            hall.decayTime = 1.2f;
            if (zone) {
                zone->setProperties(&hall);
                const float centre[3] = {0, 0, 0};
                zone->set3DAttributes(centre, 2.0f, 8.0f);
            }
        }
        if (frame == 300)
            toneChannel.stop();
        const uint64_t due = uint64_t(frame) * 48000u / 60u / 1024u;
        for (; blocks < due; ++blocks)
            EXPECT_EQ(behind ? sys->updateBehind() : sys->update(), RESULT_OK);
    }
    if (zone)
        zone->release();
    EXPECT_EQ(sys->release(), RESULT_OK);
    std::vector<uint8_t> file = sonotest::readAll(path);
    std::remove(path.c_str());
    return file;
}

// The queued updates write the same file, byte for byte, as the updates run in their calls: every
// entry point between them waited for them, so the engine met the same calls in the same order.
// (Under ThreadSanitizer: nothing the thread touches is touched by the caller meanwhile.)
TEST(SonoUpdateThread, QueuedUpdatesWriteTheSameFileAsUpdatesInTheirCalls)
{
    g_streamImage = sonotest::pcm16Wav(2, 48000, 96000, [](uint32_t i, int c) {
        uint32_t x = i * 2654435761u + uint32_t(c) * 40503u;
        x ^= x >> 15;
        return int16_t(int(x & 0x7FFF) - 16384);
    });
    osSetTimeSourceMs(&FixedMs);
    const std::vector<uint8_t> inCalls = Record(sonotest::tempPath("update_in_calls.wav"), false);
    const std::vector<uint8_t> behind = Record(sonotest::tempPath("update_behind.wav"), true);
    osSetTimeSourceMs(nullptr);
    ASSERT_EQ(inCalls.size(), 68u + 360u * 800u / 1024u * 4096u) << "six seconds of blocks";
    ASSERT_EQ(behind.size(), inCalls.size());
    size_t first = 0;
    while (first < inCalls.size() && inCalls[first] == behind[first])
        ++first;
    EXPECT_EQ(first, inCalls.size()) << "the files differ from byte " << first;
    int peak = 0;
    for (size_t i = 68; i + 2 <= inCalls.size(); i += 2)
        peak = std::max(peak, std::abs(int(int16_t(uint16_t(inCalls[i] | inCalls[i + 1] << 8)))));
    EXPECT_GT(peak, 3000) << "the scene is heard";
}

} // namespace
