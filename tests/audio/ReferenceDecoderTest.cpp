// Sounds made by the encoders of Debian's packages (sox, oggenc, flac, lame, twolame) played
// through every way a program opens a sound: by name and from memory, as a sample, kept
// compressed, as a stream and without blocking. What the channel plays is compared with what the
// same file plays as a plain sample, or with the reference decoders (oggdec, mpg123).
#include "EncoderOracles.h"
#include "WavCodecHelpers.h"

#include "audio/core/ChannelI.h"
#include "audio/output/Output.h"

#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace SONO;

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kFloat = 5; // the mix's sample format: 32-bit float

// A system on the silent output whose mix the test runs itself, block by block.
class SonoReference : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : {"sox", "oggenc", "flac"})
            if (!oracle::have(tool))
                GTEST_SKIP() << tool << " is not installed";
        ASSERT_EQ(System_Create(&sys), RESULT_OK);
        ASSERT_EQ(sys->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
        ASSERT_EQ(sys->setSoftwareFormat(44100, kFloat, 2, 8, 1), RESULT_OK);
        ASSERT_EQ(sys->setSpeakerMode(2), RESULT_OK);
        ASSERT_EQ(sys->init(16, 0, nullptr), RESULT_OK);
        ASSERT_EQ(SystemI::validate(sys, &si), RESULT_OK);
    }
    void TearDown() override
    {
        if (sys)
            sys->release();
    }

    // Opens a file by name, or its bytes from memory; a non-blocking open is waited for.
    SoundI* open(const std::string& path, const Bytes& bytes, bool fromMemory, uint32_t mode)
    {
        CreateSoundInfo info;
        info.length = uint32_t(bytes.size());
        SoundI* s = nullptr;
        const Result r = fromMemory ? si->createSound(bytes.data(), 0x800 | 0x40 | mode, &info, &s)
                                    : si->createSound(path.c_str(), 0x40 | mode, nullptr, &s);
        EXPECT_EQ(r, RESULT_OK);
        if (r != RESULT_OK)
            return nullptr;
        EXPECT_TRUE(waitReady(s));
        return s;
    }
    // Waits, updating the system, until the loader has finished the open or seek.
    bool waitReady(SoundI* s)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            int state = -1;
            s->getOpenState(&state, nullptr, nullptr);
            if (state == OPENSTATE_READY || state == OPENSTATE_ERROR)
                return state == OPENSTATE_READY;
            if (std::chrono::steady_clock::now() > until)
                return false;
            si->update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Plays the sound from its start and mixes the given frames (stereo output, interleaved).
    std::vector<float> render(SoundI* s, uint32_t frames)
    {
        ChannelI* c = nullptr;
        EXPECT_EQ(si->playSound(-1, s, false, &c), RESULT_OK);
        std::vector<float> all, block(1024 * 2);
        while (all.size() < size_t(frames) * 2) {
            EXPECT_EQ(si->output()->mix(block.data(), 1024), RESULT_OK);
            all.insert(all.end(), block.begin(), block.end());
        }
        all.resize(size_t(frames) * 2);
        if (c)
            c->stop();
        return all;
    }
    static double rms(const std::vector<float>& v)
    {
        double sum = 0;
        for (float x : v)
            sum += double(x) * x;
        return v.empty() ? 0 : std::sqrt(sum / double(v.size()));
    }

    System* sys = nullptr;
    SystemI* si = nullptr;
};

// A file the test keeps on disk while it runs: its path and bytes.
struct Fixture {
    std::string name;
    std::unique_ptr<oracle::TempFile> file;
    Bytes bytes;
};

// One second of a tone from sox in the given output options and suffix, re-encoded by `encoder`
// when one is named (oggenc, flac).
Fixture make(const std::string& name, int channels, const std::string& soxFormat, const std::string& suffix,
             const std::string& encoder = "")
{
    Fixture f;
    f.name = name;
    f.file = std::make_unique<oracle::TempFile>(name + suffix);
    const std::string tone = "-n -r 44100 -c " + std::to_string(channels);
    if (encoder.empty()) {
        wavtest::sox(tone + " " + soxFormat + " \"" + f.file->path + "\" synth 1 sine 440 sine 660 sine 880 vol 0.5");
    } else {
        oracle::TempFile wav(name + "_in.wav");
        wavtest::sox(tone + " -b 16 \"" + wav.path + "\" synth 1 sine 440 sine 660 sine 880 vol 0.5");
        oracle::run(encoder == "oggenc" ? "oggenc -Q \"" + wav.path + "\" -o \"" + f.file->path + "\""
                                        : "flac -s -f \"" + wav.path + "\" -o \"" + f.file->path + "\"");
    }
    f.bytes = wavtest::readFile(f.file->path);
    return f;
}

// Asked to keep its data compressed (0x200), a sample of a format no decoder unit plays (PCM from
// WAV, float WAV, AIFF, Vorbis, FLAC) is decompressed, and plays as the plain sample does, by name
// and from memory, blocking and not. It played silence while every call answered 0.
TEST_F(SonoReference, CompressedSamplesOfPcmFormatsAreDecompressedAndPlay)
{
    std::vector<Fixture> files;
    files.push_back(make("pcm16_mono", 1, "-b 16", ".wav"));
    files.push_back(make("float_stereo", 2, "-e float -b 32", ".wav"));
    files.push_back(make("pcm16_three", 3, "-b 16", ".wav"));
    files.push_back(make("aiff_stereo", 2, "-b 16", ".aiff"));
    files.push_back(make("vorbis_stereo", 2, "", ".ogg", "oggenc"));
    files.push_back(make("flac_mono", 1, "", ".flac", "flac"));
    const uint32_t frames = 30000;
    for (const Fixture& f : files) {
        SCOPED_TRACE(f.name);
        ASSERT_GT(f.bytes.size(), 1000u);
        SoundI* plain = open(f.file->path, f.bytes, true, 0);
        ASSERT_NE(plain, nullptr);
        const std::vector<float> expected = render(plain, frames);
        ASSERT_GT(rms(expected), 0.1);
        plain->release();
        for (bool fromMemory : {false, true})
            for (uint32_t mode : {0x200u, 0x200u | MODE_NONBLOCKING}) {
                SCOPED_TRACE((fromMemory ? "memory, mode " : "by name, mode ") + std::to_string(mode));
                SoundI* s = open(f.file->path, f.bytes, fromMemory, mode);
                ASSERT_NE(s, nullptr);
                EXPECT_FALSE(s->mode & MODE_COMPRESSED);
                EXPECT_EQ(render(s, frames), expected);
                s->release();
            }
    }
}

// Every play of a sound enters the mix the same way, whatever its channel count: its voice's new
// connection ramps the levels in from silence over 64 frames. Sounds of 3 and 5 channels have no
// speaker layout: their first play faded in on the sound card's connection and every later play
// started at full level on the levels that connection kept.
TEST_F(SonoReference, EveryPlayOfASoundStartsAlikeWhateverItsChannels)
{
    for (int channels : {1, 2, 3, 4, 5, 6, 8}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        // Half a second of a constant level: the square wave's first half.
        oracle::TempFile square("square_" + std::to_string(channels) + ".wav");
        ASSERT_TRUE(wavtest::sox("-n -r 44100 -c " + std::to_string(channels) + " -b 16 \"" + square.path +
                                 "\" synth 0.5 square 1 vol 0.5"));
        SoundI* s = open(square.path, {}, false, 0);
        ASSERT_NE(s, nullptr);
        const std::vector<float> first = render(s, 256);
        for (int play = 2; play <= 3; ++play) {
            SCOPED_TRACE("play " + std::to_string(play));
            EXPECT_EQ(render(s, 256), first);
        }
        // Silence at the first frame, the full level from the 64th on.
        EXPECT_EQ(first[0], 0.0f);
        EXPECT_GT(first[2 * 32], 0.2f * first[2 * 64]);
        EXPECT_LT(first[2 * 32], 0.8f * first[2 * 64]);
        EXPECT_GT(first[2 * 64], 0.1f);
        EXPECT_NEAR(first[2 * 64], first[2 * 200], 0.001f);
        s->release();
    }
}

} // namespace
