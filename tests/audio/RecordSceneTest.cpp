// A fixed scene recorded through the non-real-time WAV writer, as the game records: the demo's
// sounds as 3D voices at random rates, a looping beam, the streamed theme on its own group, two
// reverb zones over a silent ambient reverb and a listener that moves, on the scene's own clock.
// The mixer's vector paths must write the file the plain paths write, byte for byte, and the
// file must be the one recorded with the mix's last change.
#include "audio/api/CreateSoundInfo.h"
#include "audio/api/Sono.h"
#include "audio/api/SonoReverb.h"
#include "audio/core/base/OsMisc.h"
#include "audio/dsp/DSPConnection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace SONO;

// Named: the audio tests compile in batches, and these helpers' names are common words.
namespace record_scene {

uint32_t gSceneMs = 0;
uint32_t sceneMs() { return gSceneMs; }
uint32_t sceneUs() { return gSceneMs * 1000u; }

struct SceneRandom {
    uint32_t seed = 12345;
    float next()
    {
        seed = seed * 1103515245u + 12345u;
        return float((seed >> 8) & 0xFFFF) / 65535.0f;
    }
};

#define SCENE_CHECK(x) ASSERT_EQ((x), RESULT_OK) << #x

// Records `frames` frames of 1/60 s into path; *blocks gets the blocks the writer made.
void recordScene(const std::string& path, int frames, uint64_t* blocks)
{
    const std::string dir = std::string(VOSSIK_SOURCE_DIR) + "/content/data/sound";
    // The engine's clock is the scene's for the recording, the system's again after it.
    struct SCENE_CLOCK {
        SCENE_CLOCK()
        {
            gSceneMs = 0;
            osSetTimeSourceMs(&sceneMs);
            osSetTimeSourceUs(&sceneUs);
        }
        ~SCENE_CLOCK()
        {
            osSetTimeSourceMs(nullptr);
            osSetTimeSourceUs(nullptr);
        }
    } clock;
    System* sys = nullptr;
    SCENE_CHECK(System_Create(&sys));
    SCENE_CHECK(sys->setOutput(OUTPUT_WAVWRITER_NRT));
    SCENE_CHECK(sys->init(256, 0, const_cast<char*>(path.c_str())));
    ChannelGroup* groups[2] = {};
    SCENE_CHECK(sys->createChannelGroup("sample", &groups[0]));
    SCENE_CHECK(sys->createChannelGroup("music", &groups[1]));
    uint32_t blockLength = 0;
    int rate = 0;
    SCENE_CHECK(sys->getDSPBufferSize(&blockLength, nullptr));
    SCENE_CHECK(sys->getSoftwareFormat(&rate, nullptr, nullptr, nullptr, nullptr, nullptr));
    const char* names[] = {"fx/shot.mp3", "fx/hit.wav", "fx/death.mp3", "fx/capture.wav", "fx/throw.wav", "fx/crate.wav", "fx/pickup.wav"};
    std::vector<Sound*> fx;
    for (const char* n : names) {
        Sound* s = nullptr;
        CreateSoundInfo info;
        SCENE_CHECK(sys->createSound((dir + "/" + n).c_str(), MODE_LOW_MEMORY | MODE_SOFTWARE | MODE_3D | MODE_LOOP_OFF, &info, &s));
        fx.push_back(s);
    }
    Sound *beam = nullptr, *chime = nullptr, *theme = nullptr;
    CreateSoundInfo info;
    SCENE_CHECK(sys->createSound((dir + "/fx/beam.wav").c_str(), MODE_LOW_MEMORY | MODE_SOFTWARE | MODE_3D | MODE_LOOP_NORMAL, &info, &beam));
    SCENE_CHECK(sys->createSound((dir + "/fx/chime.wav").c_str(), MODE_LOW_MEMORY | MODE_SOFTWARE | MODE_2D | MODE_LOOP_OFF, &info, &chime));
    SCENE_CHECK(sys->createStream((dir + "/music/level.ogg").c_str(), MODE_LOW_MEMORY | MODE_SOFTWARE | MODE_2D | MODE_LOOP_NORMAL, &info, &theme));
    Channel music;
    SCENE_CHECK(sys->playSound(-1, theme, true, &music));
    music.setPriority(0);
    music.setChannelGroup(groups[1]);
    music.setVolume(0.6f);
    music.setPaused(false);
    ReverbProperties silent = ReverbProperties::off();
    silent.environment = 0;
    silent.room = -10000;
    silent.roomHF = -200;
    silent.reflections = -10000;
    silent.reverb = 0;
    silent.decayTime = 1.0f;
    silent.decayHFRatio = 0.8f;
    silent.diffusion = 100;
    silent.density = 100;
    SCENE_CHECK(sys->setReverbAmbientProperties(&silent));
    Reverb* zones[2] = {};
    for (int z = 0; z < 2; ++z) {
        SCENE_CHECK(sys->createReverb(&zones[z]));
        ReverbProperties p = silent;
        p.room = z ? -600 : -1000;
        p.decayTime = z ? 2.5f : 1.4f;
        SCENE_CHECK(zones[z]->setProperties(&p));
        const float at[3] = {z ? 30.0f : 0.0f, 0.0f, 0.0f};
        SCENE_CHECK(zones[z]->set3DAttributes(at, 8.0f, 20.0f));
    }
    struct LIVE {
        Channel c;
        float x, z, vx, vz;
        int left;
    };
    std::vector<LIVE> live;
    SceneRandom random;
    const double blockSeconds = double(blockLength) / double(rate);
    uint64_t done = 0;
    for (int f = 0; f < frames; ++f) {
        const double t = double(f + 1) / 60.0;
        gSceneMs = uint32_t(t * 1000.0);
        const float lx = 15.0f + 15.0f * std::sin(float(t) * 0.2f);
        const float lp[3] = {lx, 1.7f, 0.0f}, forward[3] = {0, 0, 1}, up[3] = {0, 1, 0};
        sys->set3DListenerAttributes(0, lp, nullptr, forward, up);
        if (f == 30) {
            Channel c;
            sys->playSound(-1, chime, false, &c);
        }
        // Fights: bursts of shots and hits, more as time goes on.
        const int want = 1 + int(t / 10.0);
        for (int k = 0; k < want; ++k)
            if (random.next() < 0.12f) {
                Sound* s = fx[size_t(random.next() * 6.99f)];
                LIVE l{};
                if (sys->playSound(-1, s, true, &l.c) != RESULT_OK)
                    continue;
                l.x = lx + (random.next() - 0.5f) * 40.0f;
                l.z = (random.next() - 0.5f) * 40.0f;
                l.vx = (random.next() - 0.5f) * 0.2f;
                l.vz = (random.next() - 0.5f) * 0.2f;
                l.c.setChannelGroup(groups[0]);
                l.c.setVolume(0.5f + 0.2f * random.next());
                l.c.set3DMinMaxDistance(4.0f, 60.0f);
                float hz = 0;
                l.c.getFrequency(&hz);
                l.c.setFrequency(hz * (0.9f + 0.2f * random.next()));
                const float at[3] = {l.x, 1.0f, l.z};
                l.c.set3DAttributes(at, nullptr);
                l.c.setPaused(false);
                l.left = 600;
                live.push_back(l);
            }
        if (f % 240 == 0) {
            LIVE l{};
            if (sys->playSound(-1, beam, true, &l.c) == RESULT_OK) {
                l.x = lx + 3.0f;
                l.z = 2.0f;
                l.left = 150;
                l.c.setChannelGroup(groups[0]);
                l.c.setVolume(0.55f);
                l.c.set3DMinMaxDistance(3.0f, 50.0f);
                const float at[3] = {l.x, 1.0f, l.z};
                l.c.set3DAttributes(at, nullptr);
                l.c.setPaused(false);
                live.push_back(l);
            }
        }
        for (size_t i = 0; i < live.size();) {
            LIVE& l = live[i];
            bool playing = false;
            l.c.isPlaying(&playing);
            if (!playing || --l.left <= 0) {
                if (playing)
                    l.c.stop();
                live.erase(live.begin() + long(i));
                continue;
            }
            l.x += l.vx;
            l.z += l.vz;
            const float at[3] = {l.x, 1.0f, l.z};
            l.c.set3DAttributes(at, nullptr);
            ++i;
        }
        for (int z = 0; z < 2; ++z) {
            const float at[3] = {z ? 30.0f : 0.0f, 0.0f, 0.0f};
            zones[z]->set3DAttributes(at, 8.0f, 20.0f);
        }
        const uint64_t due = uint64_t(t / blockSeconds);
        for (; done < due; ++done)
            sys->update();
    }
    sys->release();
    *blocks = done;
}

std::vector<char> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// FNV-1a over the file's bytes.
uint64_t fileHash(const std::vector<char>& bytes)
{
    uint64_t h = 14695981039346656037ull;
    for (char c : bytes) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    return h;
}

} // namespace record_scene

namespace {

using namespace record_scene;

TEST(SonoRecordScene, VectorPathsWriteThePlainPathsFile)
{
    const std::string dir = std::string(VOSSIK_BINARY_DIR) + "/tests/audio";
    const std::string vector = dir + "/record_scene_vector.wav", plain = dir + "/record_scene_plain.wav";
    uint64_t blocks[2] = {};
    ASSERT_TRUE(simdEnabled()) << "this processor has no vector paths to compare";
    ASSERT_NO_FATAL_FAILURE(recordScene(vector, 3600, &blocks[0]));
    setSimdEnabled(false);
    recordScene(plain, 3600, &blocks[1]);
    setSimdEnabled(true);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(blocks[0], 2812u);
    EXPECT_EQ(blocks[1], 2812u);
    const std::vector<char> a = readFile(vector), b = readFile(plain);
    // A header and 2,812 blocks of 1,024 stereo 16-bit frames.
    const size_t data = 2812u * 1024u * 4u;
    ASSERT_GE(a.size(), data + 44u);
    ASSERT_LE(a.size(), data + 128u);
    ASSERT_EQ(a.size(), b.size());
    size_t firstDifference = 0;
    while (firstDifference < a.size() && a[firstDifference] == b[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, a.size()) << "the files part at byte " << firstDifference;
    // The scene is heard: a good share of its samples are far from silence.
    size_t loud = 0;
    for (size_t i = a.size() - data; i + 1 < a.size(); i += 2) {
        const int16_t v = int16_t(uint16_t(uint8_t(a[i])) | uint16_t(uint8_t(a[i + 1]) << 8));
        loud += v > 1000 || v < -1000;
    }
    EXPECT_GT(loud, data / 2 / 10);
    // The file the mixer writes since virtual voices keep the time mixed (a change to what the mix
    // computes changes it: record the new hash only with that change).
    EXPECT_EQ(fileHash(a), 0x07429f6fdeca3c13ull) << std::hex << fileHash(a);
    std::remove(vector.c_str());
    std::remove(plain.c_str());
}

} // namespace
