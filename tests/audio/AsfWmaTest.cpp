// The ASF codec on WMA files the ffmpeg tool encodes (wmav2, wmav1), through the libav reader:
// the decoded PCM against `ffmpeg -f s16le` of the same file in every open mode, the header's
// length, format and markers, seeks in milliseconds, the seekable flag and the refusals.
#include "CodecFixtures.h"
#include "audio/codec/AsfReaderLibav.h"
#include "audio/codec/CodecASF.h"
#include "audio/core/channels/ChannelI.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

using namespace SONO;

namespace {

using codectest::Scratch;
using wavtest::readFile;

constexpr int kAsfSoundType = 3;

// An encoded file and the tool's own decode of it.
struct Wma {
    std::string path;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> pcm; // 16-bit little-endian, interleaved
    int rate = 0, channels = 0;
};

bool runFfmpeg(const std::string& arguments)
{
    return codectest::run("ffmpeg -nostdin -loglevel error -y " + arguments);
}

// `channels` tones of `seconds` at `rate`, encoded with the codec and bit rate, with the
// chapters of `meta` (an ffmetadata text) as markers when given.
Wma encodeWma(Scratch& scratch, const std::string& name, int rate, int channels, const std::string& codec,
           const std::string& bitrate, double seconds, const std::string& meta = "")
{
    Wma w;
    w.path = scratch(name);
    w.rate = rate;
    w.channels = channels;
    std::string inputs, merge;
    for (int c = 0; c < channels; ++c) {
        inputs += " -f lavfi -i sine=frequency=" + std::to_string(330 + 220 * c) + ":sample_rate=" +
                  std::to_string(rate) + ":duration=" + std::to_string(seconds);
        merge += "[" + std::to_string(c) + "]";
    }
    std::string chapters;
    if (!meta.empty()) {
        const std::string metaPath = scratch(name + ".meta");
        codectest::writeFile(metaPath, std::vector<uint8_t>(meta.begin(), meta.end()));
        chapters = " -i " + metaPath + " -map_chapters " + std::to_string(channels);
    }
    const std::string mix =
        channels > 1 ? " -filter_complex \"" + merge + "amerge=inputs=" + std::to_string(channels) + "\"" : "";
    if (!runFfmpeg(inputs + chapters + mix + " -c:a " + codec + " -b:a " + bitrate + " " + w.path))
        return w;
    const std::string raw = scratch(name + ".raw");
    if (!runFfmpeg("-i " + w.path + " -f s16le " + raw))
        return w;
    w.bytes = readFile(w.path);
    w.pcm = readFile(raw);
    return w;
}

// Where the header's file properties object starts; 0 when the file has none.
size_t asfFileProperties(const std::vector<uint8_t>& asf)
{
    const uint8_t id[] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                          0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
    for (size_t i = 0; i + 104 <= asf.size(); ++i)
        if (std::memcmp(&asf[i], id, 16) == 0)
            return i;
    return 0;
}

// The play duration less the preroll (milliseconds), in 100-ns units.
uint64_t asfHeaderDuration(const std::vector<uint8_t>& asf)
{
    const size_t at = asfFileProperties(asf);
    if (!at)
        return 0;
    uint64_t play = 0, preroll = 0;
    std::memcpy(&play, &asf[at + 64], 8);
    std::memcpy(&preroll, &asf[at + 80], 8);
    return play - preroll * 10000;
}

// A system on the silent non-real-time output at 48 kHz, 1,024 frames a block: each update mixes
// one block.
void startNrt(System** sys, SystemI** si)
{
    ASSERT_EQ(System_Create(sys), RESULT_OK);
    ASSERT_EQ(SystemI::validate(*sys, si), RESULT_OK);
    ASSERT_EQ((*sys)->setOutput(OUTPUT_NOSOUND_NRT), RESULT_OK);
    ASSERT_EQ((*sys)->setSoftwareFormat(48000, 2, 2, 0, 1), RESULT_OK);
    ASSERT_EQ((*sys)->setDSPBufferSize(1024, 4), RESULT_OK);
    ASSERT_EQ((*sys)->init(16, 0, nullptr), RESULT_OK);
}

class SonoWma : public wavtest::SonoWav {
protected:
    void TearDown() override
    {
        setAsfReaderFactory(&createLibavAsfReader);
        wavtest::SonoWav::TearDown();
    }
    // The two files most cases use: stereo 44.1 kHz wmav2 with two markers, mono 22.05 kHz wmav1.
    const Wma& stereo()
    {
        if (stereo_.bytes.empty())
            stereo_ = encodeWma(scratch, "stereo.wma", 44100, 2, "wmav2", "128k", 4.0,
                             ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=1500\ntitle=intro\n"
                             "[CHAPTER]\nTIMEBASE=1/1000\nSTART=1500\nEND=4000\ntitle=chorus\n");
        return stereo_;
    }
    const Wma& mono()
    {
        if (mono_.bytes.empty())
            mono_ = encodeWma(scratch, "mono.wma", 22050, 1, "wmav1", "32k", 2.5);
        return mono_;
    }
    // wmav1 at 32 kHz, stereo: the rate at which its decoder codes noise for the high bands.
    const Wma& v1At32k()
    {
        if (v132_.bytes.empty())
            v132_ = encodeWma(scratch, "v1at32k.wma", 32000, 2, "wmav1", "48k", 3.0);
        return v132_;
    }
    Result openPath(const std::string& path, uint32_t mode, SoundI** out)
    {
        CreateSoundInfo info;
        info.suggestedSoundType = kAsfSoundType;
        *out = nullptr;
        const Result r = si->createSound(path.c_str(), 0x40 | mode, &info, out);
        if (r == RESULT_OK)
            sounds.push_back(*out);
        return r;
    }

    Scratch scratch;
    Wma stereo_, mono_, v132_;
};

// The reader's decode is the tool's: the same decoder, floats to 16 bits as the tool rounds them.
TEST_F(SonoWma, DecodesWhatTheToolDecodesInEveryOpenMode)
{
    for (const Wma* w : {&stereo(), &mono(), &v1At32k()}) {
        SCOPED_TRACE(w->path);
        ASSERT_FALSE(w->bytes.empty());
        ASSERT_GT(w->pcm.size(), 40000u);

        SoundI* s = nullptr;
        ASSERT_EQ(open(w->bytes, &s, 0, kAsfSoundType), RESULT_OK);
        EXPECT_EQ(int(s->format), 2);
        EXPECT_EQ(s->channels, w->channels);
        EXPECT_EQ(int(s->defaultFrequency), w->rate);
        EXPECT_TRUE(decodeAll(s, 3001) == w->pcm) << "open-only from memory";

        const struct {
            const char* what;
            uint32_t mode;
        } modes[] = {
            {"stream from disk", 0x80},
            {"stream from memory", 0x80 | 0x800},
            {"stream in place", 0x80 | 0x10000000},
            {"sample from disk", 0},
            {"sample from memory", 0x800},
            {"stream opened on the loader thread", 0x80 | 0x10000},
            {"sample loaded on the loader thread", 0x10000},
        };
        for (const auto& m : modes) {
            SCOPED_TRACE(m.what);
            CreateSoundInfo info;
            info.suggestedSoundType = kAsfSoundType;
            const bool memory = m.mode & (0x800 | 0x10000000);
            if (memory)
                info.length = uint32_t(w->bytes.size());
            SoundI* t = nullptr;
            ASSERT_EQ(si->createSound(memory ? reinterpret_cast<const char*>(w->bytes.data()) : w->path.c_str(),
                                      0x40 | m.mode, &info, &t),
                      RESULT_OK);
            sounds.push_back(t);
            if (m.mode & 0x10000) {
                int state = -1;
                for (int i = 0; i < 5000 && state != 0; ++i) {
                    t->getOpenState(&state, nullptr, nullptr);
                    if (state != 0)
                        std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
                ASSERT_EQ(state, 0);
            }
            if (m.mode & 0x80) {
                // The stream filled its buffer at the open: read again from the start.
                ASSERT_EQ(t->seekData(0), RESULT_OK);
                EXPECT_TRUE(readAll(t) == w->pcm);
                continue;
            }
            // A sample is as long as the header says; what the file decodes to fills its start.
            std::vector<uint8_t> pcm = samplePcm(t);
            ASSERT_GE(pcm.size(), w->pcm.size());
            EXPECT_EQ(0, std::memcmp(pcm.data(), w->pcm.data(), w->pcm.size()));
        }
    }
}

TEST_F(SonoWma, LengthFormatAndMarkersComeFromTheHeader)
{
    const Wma& w = stereo();
    ASSERT_FALSE(w.bytes.empty());
    SoundI* s = nullptr;
    ASSERT_EQ(open(w.bytes, &s, 0, kAsfSoundType), RESULT_OK);
    uint32_t length = 0;
    ASSERT_EQ(s->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
    const uint64_t duration = asfHeaderDuration(w.bytes);
    ASSERT_GT(duration, 30000000u);
    EXPECT_EQ(length, uint32_t(44100 * (duration / 10000) / 1000));
    // The encoder ends on a whole frame: the header's length covers what it decodes to.
    EXPECT_GE(uint64_t(length) * 4, w.pcm.size());
    EXPECT_LT(uint64_t(length) * 4, w.pcm.size() + 4 * 4096);

    int n = 0;
    ASSERT_EQ(s->getNumSyncPoints(&n), RESULT_OK);
    ASSERT_EQ(n, 2);
    const char* names[] = {"intro", "chorus"};
    const uint32_t offsets[] = {0, 66150};
    for (int i = 0; i < 2; ++i) {
        SyncPoint* p = nullptr;
        ASSERT_EQ(s->getSyncPoint(i, &p), RESULT_OK);
        char name[64] = {};
        uint32_t offset = 0;
        ASSERT_EQ(s->getSyncPointInfo(p, name, sizeof name, &offset, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(offset, offsets[i]);
    }

    SoundI* m = nullptr;
    ASSERT_EQ(open(mono().bytes, &m, 0, kAsfSoundType), RESULT_OK);
    ASSERT_EQ(m->getNumSyncPoints(&n), RESULT_OK);
    EXPECT_EQ(n, 0);
}

// A seek lands on its frame, given in frames or in milliseconds (the millisecond's first frame),
// after the file was read to its end; one into the last two seconds goes to two seconds before
// the end and drops the frames up to the target.
TEST_F(SonoWma, SeeksLandOnTheirFrame)
{
    for (const Wma* w : {&stereo(), &mono()}) {
        SCOPED_TRACE(w->path);
        ASSERT_FALSE(w->bytes.empty());
        SoundI* s = nullptr;
        ASSERT_EQ(open(w->bytes, &s, 0, kAsfSoundType), RESULT_OK);
        uint32_t length = 0;
        ASSERT_EQ(s->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
        const uint32_t lengthMs = uint32_t(uint64_t(length) * 1000 / uint32_t(w->rate));
        const uint32_t frame = uint32_t(2 * w->channels);
        const uint32_t decoded = uint32_t(w->pcm.size() / frame);
        decodeAll(s, 8192);
        const struct {
            uint32_t position, unit;
        } cases[] = {{0, TIMEUNIT_MS}, {1, TIMEUNIT_MS}, {333, TIMEUNIT_MS}, {1234, TIMEUNIT_MS},
                     {lengthMs - 2100, TIMEUNIT_MS}, {lengthMs - 600, TIMEUNIT_MS},
                     {1, TIMEUNIT_PCM}, {1001, TIMEUNIT_PCM}, {12345, TIMEUNIT_PCM},
                     {decoded - uint32_t(w->rate) * 2 - 77, TIMEUNIT_PCM}, {decoded - 1501, TIMEUNIT_PCM}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(c.position) + (c.unit == TIMEUNIT_MS ? " ms" : " frames"));
            ASSERT_EQ(s->codec->setPosition(0, c.position, c.unit), RESULT_OK);
            const uint64_t sample =
                c.unit == TIMEUNIT_MS ? uint64_t(c.position) * uint32_t(w->rate) / 1000 : c.position;
            const std::vector<uint8_t> got = decodeAll(s, 4001);
            ASSERT_LT(sample * frame, w->pcm.size());
            const std::vector<uint8_t> expected(w->pcm.begin() + ptrdiff_t(sample * frame), w->pcm.end());
            ASSERT_EQ(got.size(), expected.size());
            EXPECT_TRUE(got == expected);
        }
    }
}

// With the accurate-time flag the length is what the file decodes to, not the header's longer
// duration, and the codec reads from the start again after measuring it. A looping stream of it
// (48 kHz, the mix's rate: 1,024 frames a block) is then at the frame its blocks reach, loop
// after loop, where the header's length made it slip by the difference each loop.
TEST_F(SonoWma, AccurateLengthIsTheDecodedLengthAndALoopKeepsItsPlace)
{
    const Wma at48 = encodeWma(scratch, "at48.wma", 48000, 1, "wmav2", "64k", 1.5);
    for (const Wma* w : {&stereo(), &mono(), &at48}) {
        SCOPED_TRACE(w->path);
        ASSERT_FALSE(w->bytes.empty());
        const uint32_t decoded = uint32_t(w->pcm.size() / (2 * uint32_t(w->channels)));
        SoundI* s = nullptr;
        ASSERT_EQ(open(w->bytes, &s, 0x4000, kAsfSoundType), RESULT_OK);
        uint32_t length = 0;
        ASSERT_EQ(s->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_EQ(length, decoded);
        EXPECT_TRUE(decodeAll(s, 4096) == w->pcm);
    }

    System* nrt = nullptr;
    SystemI* nsi = nullptr;
    ASSERT_NO_FATAL_FAILURE(startNrt(&nrt, &nsi));
    CreateSoundInfo info;
    info.suggestedSoundType = kAsfSoundType;
    SoundI* stream = nullptr;
    ASSERT_EQ(nsi->createStream(at48.path.c_str(), 0x40 | 0x2 | 0x4000, &info, &stream), RESULT_OK);
    const uint32_t decoded = uint32_t(at48.pcm.size() / 2);
    uint32_t length = 0;
    ASSERT_EQ(stream->getLength(&length, TIMEUNIT_PCM), RESULT_OK);
    EXPECT_EQ(length, decoded);
    ChannelI* c = nullptr;
    ASSERT_EQ(nsi->playSound(-1, stream, false, &c), RESULT_OK);
    ASSERT_EQ(nrt->update(), RESULT_OK);
    uint32_t first = 0;
    ASSERT_EQ(c->getPosition(&first, TIMEUNIT_PCM), RESULT_OK);
    const int blocksPerLoop = int(decoded / 1024) + 1;
    for (int loop = 1; loop <= 3; ++loop) {
        for (int b = 0; b < blocksPerLoop; ++b)
            ASSERT_EQ(nrt->update(), RESULT_OK);
        uint32_t at = 0;
        ASSERT_EQ(c->getPosition(&at, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_EQ(at, uint32_t((uint64_t(first) + uint64_t(loop) * uint32_t(blocksPerLoop) * 1024) % decoded)) << "loop " << loop;
    }
    EXPECT_EQ(stream->release(), RESULT_OK);
    EXPECT_EQ(nrt->release(), RESULT_OK);
}

// Without the accurate-time flag a stream's length is the header's, some two thousand frames past
// what the file decodes to; once a fill has met the data's end, the stream loops and counts its
// position by the frames decoded: update after update, loop after loop, at the frame of a sample of
// the same file opened with the flag, whether the stream is refilled as it plays (1.5 s) or sits
// whole in its buffer (0.25 s).
TEST_F(SonoWma, ALoopingStreamWithoutTheAccurateFlagKeepsASamplesPlace)
{
    const Wma longer = encodeWma(scratch, "loop48.wma", 48000, 1, "wmav2", "64k", 1.5);
    const Wma shorter = encodeWma(scratch, "short48.wma", 48000, 1, "wmav2", "64k", 0.25);
    for (const Wma* w : {&longer, &shorter}) {
        SCOPED_TRACE(w->path);
        ASSERT_FALSE(w->bytes.empty());
        const uint32_t decoded = uint32_t(w->pcm.size() / 2);
        System* nrt = nullptr;
        SystemI* nsi = nullptr;
        ASSERT_NO_FATAL_FAILURE(startNrt(&nrt, &nsi));
        CreateSoundInfo info;
        info.suggestedSoundType = kAsfSoundType;
        SoundI* stream = nullptr;
        SoundI* sample = nullptr;
        ASSERT_EQ(nsi->createStream(w->path.c_str(), 0x40 | 0x2, &info, &stream), RESULT_OK);
        ASSERT_EQ(nsi->createSound(w->path.c_str(), 0x40 | 0x2 | 0x4000, &info, &sample), RESULT_OK);
        uint32_t headerLength = 0;
        ASSERT_EQ(stream->getLength(&headerLength, TIMEUNIT_PCM), RESULT_OK);
        EXPECT_GT(headerLength, decoded + 1000); // the case at hand
        ChannelI* cs = nullptr;
        ChannelI* cp = nullptr;
        ASSERT_EQ(nsi->playSound(-1, stream, false, &cs), RESULT_OK);
        ASSERT_EQ(nsi->playSound(-1, sample, false, &cp), RESULT_OK);
        const int blocks = int(3 * decoded / 1024) + 2;
        for (int b = 0; b < blocks; ++b) {
            ASSERT_EQ(nrt->update(), RESULT_OK);
            uint32_t heard = 0, expected = 0;
            ASSERT_EQ(cs->getPosition(&heard, TIMEUNIT_PCM), RESULT_OK);
            ASSERT_EQ(cp->getPosition(&expected, TIMEUNIT_PCM), RESULT_OK);
            EXPECT_EQ(heard, expected) << "update " << b;
        }
        EXPECT_EQ(stream->release(), RESULT_OK);
        EXPECT_EQ(sample->release(), RESULT_OK);
        EXPECT_EQ(nrt->release(), RESULT_OK);
    }
}

TEST_F(SonoWma, AFileWhoseHeaderSaysUnseekableRefusesSeeksAndStillPlays)
{
    std::vector<uint8_t> bytes = stereo().bytes;
    ASSERT_FALSE(bytes.empty());
    ASSERT_NE(asfFileProperties(bytes), 0u);
    const size_t at = asfFileProperties(bytes) + 88; // the flags
    ASSERT_TRUE(bytes[at] & 0x2) << "the encoder marks its files seekable";
    bytes[at] &= uint8_t(~0x2);
    SoundI* s = nullptr;
    ASSERT_EQ(open(bytes, &s, 0, kAsfSoundType), RESULT_OK);
    EXPECT_EQ(s->codec->setPosition(0, 1000, TIMEUNIT_MS), ERR_FILE_COULDNOTSEEK);
    EXPECT_TRUE(decodeAll(s, 5000) == stereo().pcm);
}

// Audio beside video is read alone; a file without audio and files of other kinds are refused.
TEST_F(SonoWma, VideoIsSkippedAndAFileWithoutAudioIsAFormatError)
{
    const std::string both = scratch("both.asf"), video = scratch("video.asf"), raw = scratch("both.raw");
    ASSERT_TRUE(runFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=2"
                          " -f lavfi -i sine=frequency=500:sample_rate=32000:duration=2"
                          " -c:v wmv2 -c:a wmav2 -b:a 64k " + both));
    ASSERT_TRUE(runFfmpeg("-i " + both + " -vn -f s16le " + raw));
    ASSERT_TRUE(runFfmpeg("-f lavfi -i testsrc=size=64x48:rate=10:duration=1 -c:v wmv2 " + video));
    SoundI* s = nullptr;
    ASSERT_EQ(open(readFile(both), &s, 0, kAsfSoundType), RESULT_OK);
    EXPECT_EQ(s->channels, 1);
    EXPECT_TRUE(decodeAll(s, 4096) == readFile(raw));
    EXPECT_EQ(open(readFile(video), &s, 0, kAsfSoundType), ERR_FORMAT);

    // The probe by every codec finds the ASF codec for a WMA file, and none for its cut header.
    SoundI* probed = nullptr;
    ASSERT_EQ(open(stereo().bytes, &probed, 0, 0), RESULT_OK);
    EXPECT_EQ(probed->type, kAsfSoundType);
    const std::vector<uint8_t> cut(stereo().bytes.begin(), stereo().bytes.begin() + 200);
    EXPECT_EQ(open(cut, &probed, 0, kAsfSoundType), ERR_FORMAT);
}

// Without a reader the codec answers as on a platform without the media runtime.
TEST_F(SonoWma, WithoutTheReaderAWmaFileAnswers69)
{
    SoundI* s = nullptr;
    EXPECT_EQ(open(stereo().bytes, &s, 0, kAsfSoundType), RESULT_OK);
    setAsfReaderFactory(nullptr);
    EXPECT_EQ(open(stereo().bytes, &s, 0, kAsfSoundType), ERR_PLUGIN_RESOURCE);
}

} // namespace
