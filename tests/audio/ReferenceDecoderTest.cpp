// Sounds made by the encoders of Debian's packages (sox, oggenc, flac, lame, twolame) played
// through every way a program opens a sound: by name and from memory, as a sample, kept
// compressed, as a stream and without blocking. What the channel plays is compared with what the
// same file plays as a plain sample, or with the reference decoders (oggdec, mpg123).
#include "EncoderOracles.h"
#include "WavCodecHelpers.h"

#include "audio/core/channels/ChannelI.h"
#include "audio/output/Output.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

using namespace SONO;

namespace {

using Bytes = std::vector<uint8_t>;
using wavtest::ImageHost;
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
    // Waits, updating the system, until the loader has finished the open or seek (a sound on a
    // channel reports itself playing).
    bool waitReady(SoundI* s)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            int state = -1;
            s->getOpenState(&state, nullptr, nullptr);
            if (state == OPENSTATE_READY || state == OPENSTATE_PLAYING || state == OPENSTATE_ERROR)
                return state != OPENSTATE_ERROR;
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
    // What the sound's codec delivers from where it stands to its end.
    static Bytes decodeAll(SoundI* s)
    {
        Bytes all, piece(4000);
        for (;;) {
            uint32_t got = 0;
            const Result r = s->codec->read(piece.data(), uint32_t(piece.size()), &got);
            all.insert(all.end(), piece.begin(), piece.begin() + got);
            if (r != RESULT_OK || got == 0)
                return all;
        }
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

// A file an encoder makes of the test's signal: the row's name, the encoder, its options and the
// file's suffix.
struct EncodedRow {
    const char* name;
    const char* tool;
    const char* options;
    const char* suffix;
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

// MPEG files from lame and twolame, with and without the encoder's tag frame, against mpg123:
// a sample in every open mode holds every frame (an untagged file at a variable rate was loaded
// to a fraction of its length, the estimate from its first frame), a stream is as long, and a
// playing stream sought by its channel plays from the target frame (by the tag's table of
// contents or the average frame size, seeks landed up to six frames early).
TEST_F(SonoReference, MpegLengthsAndStreamSeeksMatchTheReference)
{
    for (const char* tool : {"lame", "twolame", "mpg123"})
        if (!oracle::have(tool))
            GTEST_SKIP() << tool << " is not installed";
    const int rate = 44100, channels = 2;
    std::vector<int16_t> pcm = oracle::signal(rate, channels, 12.0);
    for (size_t i = 0; i < pcm.size(); ++i) // a loudness that comes and goes: the rate varies
        pcm[i] = int16_t(pcm[i] * (0.15 + 0.85 * std::fabs(std::sin(double(i / channels) / rate * 0.9))));
    const EncodedRow rows[] = {
        {"VBR -V 2, untagged", "lame", "--quiet -V 2 -t", ".mp3"},
        {"VBR -V 6, untagged", "lame", "--quiet -V 6 -t", ".mp3"},
        {"ABR 128, untagged", "lame", "--quiet --abr 128 -t", ".mp3"},
        {"VBR -V 2, tagged", "lame", "--quiet -V 2", ".mp3"},
        {"CBR 192, tagged", "lame", "--quiet -b 192", ".mp3"},
        {"layer II 192", "twolame", "--quiet -b 192", ".mp2"},
    };
    for (const EncodedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Fixture f;
        f.file = std::make_unique<oracle::TempFile>(std::string("mpeg") + row.suffix);
        f.bytes = oracle::encode(row.tool, row.options, rate, channels, pcm, row.suffix);
        ASSERT_GT(f.bytes.size(), 10000u);
        oracle::writeAll(f.file->path, f.bytes);
        const std::vector<int16_t> reference = oracle::mpg123(f.bytes);
        const uint32_t frames = uint32_t(reference.size() / channels);
        ASSERT_GT(frames, uint32_t(11 * rate));

        for (uint32_t mode : {0u, 0x80u, 0x80u | MODE_NONBLOCKING, 0x200u, uint32_t(MODE_NONBLOCKING)}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            SoundI* s = open(f.file->path, f.bytes, false, mode);
            ASSERT_NE(s, nullptr);
            uint32_t length = 0;
            EXPECT_EQ(s->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
            EXPECT_EQ(length, frames);
            if (mode == 0) { // the sample holds what the reference decodes
                void *p1 = nullptr, *p2 = nullptr;
                uint32_t l1 = 0, l2 = 0;
                ASSERT_EQ(s->lock(0, frames * channels * 2, &p1, &p2, &l1, &l2), RESULT_OK);
                ASSERT_EQ(l1, frames * channels * 2);
                int worst = 0;
                for (uint32_t i = 0; i < frames * channels; ++i)
                    worst = std::max(worst, std::abs(static_cast<const int16_t*>(p1)[i] - reference[i]));
                s->unlock(p1, p2, l1, l2);
                EXPECT_LE(worst, 2);
            }
            if (mode & 0x80) { // a playing stream sought by its channel
                for (int percent : {7, 33, 61, 88}) {
                    SCOPED_TRACE(std::to_string(percent) + " %");
                    const uint32_t target = uint32_t(uint64_t(frames) * uint32_t(percent) / 100) + 17;
                    ChannelI* c = nullptr;
                    ASSERT_EQ(si->playSound(-1, s, true, &c), RESULT_OK);
                    ASSERT_TRUE(waitReady(s)); // a stream played before decodes its start again
                    ASSERT_EQ(c->setPosition(target, TIMEUNIT_PCM), RESULT_OK);
                    ASSERT_TRUE(waitReady(s));
                    ASSERT_EQ(c->setPaused(false), RESULT_OK);
                    std::vector<float> block(1024 * 2);
                    std::vector<int16_t> played;
                    for (int b = 0; b < 5; ++b) {
                        ASSERT_EQ(si->output()->mix(block.data(), 1024), RESULT_OK);
                        for (float v : block)
                            played.push_back(int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))));
                    }
                    c->stop();
                    played.erase(played.begin(), played.begin() + 64 * channels); // the voice's level ramps in
                    const int shift = oracle::bestShift(reference, played, int64_t(target) + 64, channels, 8 * 1152);
                    EXPECT_LT(std::abs(shift), 1152) << "landed " << shift << " frames from the target";
                }
            }
            s->release();
        }
    }
}

// 16-bit samples of a decoder's WAV output (oggdec, flac -d), read through sox.
std::vector<int16_t> decodedBy(const std::string& command, const std::string& in)
{
    oracle::TempFile out("decoded.wav");
    if (!oracle::run(command + " \"" + in + "\" -o \"" + out.path + "\""))
        return {};
    const Bytes raw = wavtest::soxRaw(out.path, "-b 16 -e signed");
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
}

// A stream sought, played a little and stopped, then played again: the new play starts where
// its channel's position says, at the stream's start, in every open mode. The buffer kept what
// the seek had decoded, so a play after a seek with no refill since resumed at the seek's target
// while the position read 0.
TEST_F(SonoReference, AStreamPlayedAgainStartsWhereItsPositionSays)
{
    for (const char* tool : {"lame", "mpg123", "oggdec"})
        if (!oracle::have(tool))
            GTEST_SKIP() << tool << " is not installed";
    const int rate = 44100, channels = 2;
    const std::vector<int16_t> pcm = oracle::signal(rate, channels, 8.0);
    struct Row {
        const char* name;
        Fixture file;
        std::vector<int16_t> reference;
    };
    std::vector<Row> rows;
    for (const char* suffix : {".ogg", ".flac", ".mp3", ".wav"}) {
        Row row;
        row.name = suffix;
        row.file.file = std::make_unique<oracle::TempFile>(std::string("resume") + suffix);
        const std::string path = row.file.file->path;
        if (std::string(suffix) == ".wav") {
            row.file.bytes = oracle::wav(rate, channels, pcm);
            row.reference = pcm;
        } else if (std::string(suffix) == ".mp3") {
            row.file.bytes = oracle::encode("lame", "--quiet -b 192", rate, channels, pcm, suffix);
            row.reference = oracle::mpg123(row.file.bytes);
        } else {
            oracle::TempFile wav("resume_in.wav");
            oracle::writeAll(wav.path, oracle::wav(rate, channels, pcm));
            oracle::run((suffix == std::string(".ogg") ? "oggenc -Q \"" : "flac -s -f \"") + wav.path + "\" -o \"" + path + "\"");
            row.file.bytes = wavtest::readFile(path);
        }
        oracle::writeAll(path, row.file.bytes);
        if (row.reference.empty())
            row.reference = decodedBy(suffix == std::string(".ogg") ? "oggdec -Q" : "flac -s -d -f", path);
        rows.push_back(std::move(row));
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_GT(row.file.bytes.size(), 10000u);
        ASSERT_GT(row.reference.size(), size_t(7 * rate * channels));
        for (bool fromMemory : {false, true})
            for (uint32_t mode : {0x80u, 0x80u | MODE_NONBLOCKING}) {
                SCOPED_TRACE((fromMemory ? "memory, mode " : "by name, mode ") + std::to_string(mode));
                SoundI* s = open(row.file.file->path, row.file.bytes, fromMemory, mode);
                ASSERT_NE(s, nullptr);
                std::vector<float> block(1024 * 2);
                ChannelI* c = nullptr;
                ASSERT_EQ(si->playSound(-1, s, false, &c), RESULT_OK);
                ASSERT_EQ(si->output()->mix(block.data(), 1024), RESULT_OK);
                ASSERT_EQ(c->setPosition(150000, TIMEUNIT_PCM), RESULT_OK);
                ASSERT_TRUE(waitReady(s));
                ASSERT_EQ(si->output()->mix(block.data(), 1024), RESULT_OK);
                ASSERT_EQ(c->stop(), RESULT_OK);

                ASSERT_EQ(si->playSound(-1, s, true, &c), RESULT_OK);
                ASSERT_TRUE(waitReady(s));
                uint32_t position = 99;
                ASSERT_EQ(c->getPosition(&position, TIMEUNIT_PCM), RESULT_OK);
                EXPECT_EQ(position, 0u);
                ASSERT_EQ(c->setPaused(false), RESULT_OK);
                std::vector<int16_t> played;
                for (int b = 0; b < 4; ++b) {
                    ASSERT_EQ(si->output()->mix(block.data(), 1024), RESULT_OK);
                    for (float v : block)
                        played.push_back(int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))));
                }
                c->stop();
                played.erase(played.begin(), played.begin() + 64 * channels); // the voice's level ramps in
                EXPECT_EQ(oracle::bestShift(row.reference, played, int64_t(position) + 64, channels, 4096), 0);
                s->release();
            }
    }
}

// Links chained with one serial number, as separate runs of oggenc given the same --serial make
// them: every link plays, each as oggdec decodes it alone, in every open mode, and a stream sought
// into the second link plays from there. The library takes such links for one stream (the length
// of the last link only, the rest read across a hole), so only the first played in full. Links of
// another format stay refused.
TEST_F(SonoReference, ChainedOggLinksOfOneSerialNumberAllPlay)
{
    if (!oracle::have("oggdec"))
        GTEST_SKIP() << "oggdec is not installed";
    const int rate = 44100, channels = 2;
    const double seconds[] = {1.5, 2.0, 0.7};
    std::vector<int16_t> expected;
    Bytes chain;
    std::vector<uint32_t> starts;
    for (int k = 0; k < 3; ++k) {
        oracle::TempFile wav("link.wav"), ogg("link.ogg");
        ASSERT_TRUE(wavtest::sox("-n -r 44100 -c 2 -b 16 \"" + wav.path + "\" synth " + std::to_string(seconds[k]) +
                                 " sine " + std::to_string(300 + 250 * k) + " vol 0.5"));
        ASSERT_TRUE(oracle::run("oggenc -Q --serial 4242 \"" + wav.path + "\" -o \"" + ogg.path + "\""));
        const Bytes link = wavtest::readFile(ogg.path);
        const std::vector<int16_t> alone = decodedBy("oggdec -Q", ogg.path);
        ASSERT_EQ(alone.size(), size_t(std::lround(seconds[k] * rate)) * channels);
        starts.push_back(uint32_t(expected.size() / channels));
        chain.insert(chain.end(), link.begin(), link.end());
        expected.insert(expected.end(), alone.begin(), alone.end());
    }
    Fixture f;
    f.file = std::make_unique<oracle::TempFile>("chain.ogg");
    f.bytes = chain;
    oracle::writeAll(f.file->path, chain);
    const uint32_t frames = uint32_t(expected.size() / channels);
    for (bool fromMemory : {false, true})
        for (uint32_t mode : {0u, 0x80u, 0x80u | MODE_NONBLOCKING, uint32_t(MODE_NONBLOCKING)}) {
            SCOPED_TRACE((fromMemory ? "memory, mode " : "by name, mode ") + std::to_string(mode));
            SoundI* s = open(f.file->path, f.bytes, fromMemory, mode | 0x2000);
            ASSERT_NE(s, nullptr);
            uint32_t length = 0;
            EXPECT_EQ(s->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
            EXPECT_EQ(length, frames);
            const Bytes all = decodeAll(s);
            ASSERT_EQ(all.size(), expected.size() * 2);
            EXPECT_EQ(std::memcmp(all.data(), expected.data(), all.size()), 0);
            // Into the second link and back into the first.
            for (uint32_t target : {starts[1] + 12345, starts[0] + 777, starts[2] + 5}) {
                SCOPED_TRACE(target);
                ASSERT_EQ(s->codec->setPosition(0, target, TIMEUNIT_PCM), RESULT_OK);
                Bytes piece(2000 * channels * 2);
                uint32_t got = 0;
                ASSERT_EQ(s->codec->read(piece.data(), uint32_t(piece.size()), &got), RESULT_OK);
                ASSERT_GT(got, 0u);
                EXPECT_EQ(std::memcmp(piece.data(), expected.data() + size_t(target) * channels, got), 0);
            }
            s->release();
        }

    // One serial number across a change of format: refused, as links of two serial numbers are.
    oracle::TempFile wav("mono.wav"), ogg("mono.ogg");
    ASSERT_TRUE(wavtest::sox("-n -r 22050 -c 1 -b 16 \"" + wav.path + "\" synth 0.5 sine 500"));
    ASSERT_TRUE(oracle::run("oggenc -Q --serial 4242 \"" + wav.path + "\" -o \"" + ogg.path + "\""));
    Bytes changed = chain;
    const Bytes mono = wavtest::readFile(ogg.path);
    changed.insert(changed.end(), mono.begin(), mono.end());
    CreateSoundInfo info;
    info.length = uint32_t(changed.size());
    SoundI* s = nullptr;
    EXPECT_EQ(si->createSound(changed.data(), 0x800 | 0x40, &info, &s), ERR_FORMAT);
    EXPECT_EQ(s, nullptr);
}

// mpg123's decode of damaged MPEG data, resyncing however far the junk runs (its own limit gives up
// after 1,024 bytes).
std::vector<int16_t> mpg123Resyncing(const Bytes& bytes)
{
    oracle::TempFile in("damaged.mpa"), out("damaged.raw");
    oracle::writeAll(in.path, bytes);
    if (!oracle::run("mpg123 -q --resync-limit -1 -e s16 -O \"" + out.path + "\" \"" + in.path + "\""))
        return {};
    const Bytes raw = wavtest::readFile(out.path);
    std::vector<int16_t> pcm(raw.size() / 2);
    std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
    return pcm;
}

// The frames (of `samples` frames each) where two decodes differ by more than 1.
int framesApart(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t from, int channels, int samples)
{
    int apart = 0;
    const size_t n = std::min(a.size(), b.size()), frame = size_t(samples) * size_t(channels);
    for (size_t at = from; at < n; at += frame) {
        bool differs = false;
        for (size_t i = at; i < std::min(n, at + frame) && !differs; ++i)
            differs = std::abs(int(a[i]) - int(b[i])) > 1;
        apart += differs;
    }
    return apart;
}

// The fuzz finding: a layer II stream whose 2,610 bytes of 0xFF cross a 64 KiB boundary of the
// file, played as a stream through the non-real-time WAV writer. Each refused header in the run
// re-read its window across the boundary, whose next block the file thread had been asked for
// meanwhile: one update waited seconds for it, re-reading 64 KiB blocks over and over. The frame
// search now passes the run within the bytes it holds: the device is asked for the file about
// twice (the walk of its frames at open, then the play), and the recording is what mpg123 decodes
// (but for the frame the junk cut short).
TEST_F(SonoReference, AnFFRunAcrossABlockBoundaryIsPassedWithinTheBytesAtHand)
{
    if (!oracle::have("mpg123"))
        GTEST_SKIP() << "mpg123 is not installed";
    ImageHost::image = wavtest::readFile(std::string(VOSSIK_SOURCE_DIR) + "/fuzz/corpus/sono_open_stream/stall-mpeg-stream-ff.mp2");
    ASSERT_GT(ImageHost::image.size(), 80000u);
    const std::vector<int16_t> reference = mpg123Resyncing(ImageHost::image);
    ASSERT_GT(reference.size(), 290000u);
    oracle::TempFile recording("stall.wav");
    System* writer = nullptr;
    ASSERT_EQ(System_Create(&writer), RESULT_OK);
    ASSERT_EQ(writer->setOutput(OUTPUT_WAVWRITER_NRT), RESULT_OK);
    ASSERT_EQ(writer->setSoftwareFormat(44100, 2, 2, 0, 1), RESULT_OK);
    ASSERT_EQ(writer->setSpeakerMode(2), RESULT_OK);
    ASSERT_EQ(writer->init(8, 0, const_cast<char*>(recording.path.c_str())), RESULT_OK);
    CreateSoundInfo info = ImageHost::info(0, true);
    ImageHost::bytesRead = 0;
    Sound* s = nullptr;
    ASSERT_EQ(writer->createSound("stall.mp2", 0x81, &info, &s), RESULT_OK);
    Channel c;
    ASSERT_EQ(writer->playSound(-1, s, false, &c), RESULT_OK);
    for (int i = 0; i < 150; ++i)
        ASSERT_EQ(writer->update(), RESULT_OK);
    EXPECT_EQ(writer->release(), RESULT_OK);
    EXPECT_LT(ImageHost::bytesRead.load(), 3 * ImageHost::image.size()); // the frame walk, then the play

    const Bytes wav = wavtest::readFile(recording.path);
    ASSERT_GT(wav.size(), 68u + reference.size() * 2);
    std::vector<int16_t> played(reference.size());
    std::memcpy(played.data(), wav.data() + 68, played.size() * 2);
    EXPECT_LE(framesApart(played, reference, 1152 * 2, 2, 1152), 1); // the first frame ramps in
}

// Where `window` stands in `whole` within 1 LSB, searched a frame of `samples` at a time from
// `from` on (interleaved, `channels` wide); -1 when nowhere.
int64_t frameWhere(const std::vector<int16_t>& whole, const std::vector<int16_t>& window, size_t from, int channels,
                   int samples)
{
    const size_t step = size_t(samples) * size_t(channels);
    for (size_t at = from; at + window.size() <= whole.size(); at += step) {
        size_t i = 0;
        while (i < window.size() && std::abs(int(window[i]) - int(whole[at + i])) <= 1)
            ++i;
        if (i == window.size())
            return int64_t(at);
    }
    return -1;
}

// lame and twolame files with 1,000 bytes of 0xFF written across the 64 KiB boundary, read in
// every open mode: each reads the file at most twice, plays what mpg123 decodes of the whole file
// up to the junk, and after it goes on with the file's own frames. (mpg123's own resync is no
// oracle here: in layer III data it takes false headers for frames and changes format.)
TEST_F(SonoReference, AnFFRunInEveryOpenModeIsPassedAndTheFramesAfterItPlay)
{
    for (const char* tool : {"lame", "twolame", "mpg123"})
        if (!oracle::have(tool))
            GTEST_SKIP() << tool << " is not installed";
    const int rate = 44100, channels = 2, perFrame = 1152;
    const std::vector<int16_t> pcm = oracle::signal(rate, channels, 6.0);
    const EncodedRow rows[] = {
        {"MP3 192", "lame", "--quiet -b 192", ".mp3"},
        {"MP2 256", "twolame", "--quiet -b 256", ".mp2"},
    };
    for (const EncodedRow& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes bytes = oracle::encode(row.tool, row.options, rate, channels, pcm, row.suffix);
        ASSERT_GT(bytes.size(), 100000u);
        const std::vector<int16_t> clean = oracle::mpg123(bytes);
        ASSERT_GT(clean.size(), size_t(5 * rate * channels));
        const size_t junk = 65536 - 500;
        std::fill(bytes.begin() + long(junk), bytes.begin() + long(junk) + 1000, uint8_t(0xFF));
        // The samples before the frame the junk cuts: the frames wholly before it, less one for the
        // encoder's delay and the tag frame.
        const size_t before = (junk * size_t(rate) * 8 / (row.tool == std::string("lame") ? 192000 : 256000) / perFrame - 2) *
                              perFrame * channels;
        ImageHost::image = bytes;
        for (uint32_t mode : {0x80u, 0x80u | MODE_NONBLOCKING, 0u, 0x200u, uint32_t(MODE_NONBLOCKING)}) {
            SCOPED_TRACE("mode " + std::to_string(mode));
            CreateSoundInfo info = ImageHost::info(0, true);
            ImageHost::bytesRead = 0;
            SoundI* s = nullptr;
            ASSERT_EQ(si->createSound(row.suffix, 0x40 | mode | ((mode & 0x80) ? 0x2000 : 0), &info, &s), RESULT_OK);
            ASSERT_TRUE(waitReady(s));
            std::vector<int16_t> decoded;
            if (mode & 0x80) { // the stream's own decode, as its refills read it
                const Bytes all = decodeAll(s);
                decoded.resize(all.size() / 2);
                std::memcpy(decoded.data(), all.data(), decoded.size() * 2);
            } else { // the sample, played
                const std::vector<float> out = render(s, uint32_t(clean.size() / channels));
                for (float v : out)
                    decoded.push_back(int16_t(std::lround(std::clamp(v * 32768.0f, -32768.0f, 32767.0f))));
            }
            EXPECT_LT(ImageHost::bytesRead.load(), 3 * bytes.size()); // at most a frame walk and a read
            ASSERT_GT(decoded.size(), before + size_t(rate * channels));
            EXPECT_EQ(frameWhere(clean, {decoded.begin() + 64 * channels, decoded.begin() + long(before)}, 64 * channels,
                                 channels, perFrame),
                      64 * channels);
            // A second from ten frames after the junk lies in the clean decode on a frame further on.
            const std::vector<int16_t> after(decoded.begin() + long(before) + 10 * perFrame * channels,
                                             decoded.begin() + long(before) + (10 * perFrame + rate) * channels);
            EXPECT_GT(frameWhere(clean, after, before, channels, perFrame), int64_t(before));
            s->release();
        }
    }
}

} // namespace
