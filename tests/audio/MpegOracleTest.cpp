// The MPEG codec against the encoders and the reference decoder of Debian's packages: files
// lame and twolame make, decoded by mpg123 for reference. Gapless files play exactly what was
// encoded, and seeks through the encoder's table of contents land on the frame it maps.
#include "EncoderOracles.h"
#include "WavCodecHelpers.h"
#include "audio/codec/MpegDecoder.h"

#include <memory>

using namespace SONO;
using namespace wavtest;

namespace {

constexpr int kMpeg = 13;
using Bytes = std::vector<uint8_t>;

class SonoMpegOracle : public SonoWav {
protected:
    void SetUp() override
    {
        SonoWav::SetUp();
        for (const char* tool : {"lame", "twolame", "mpg123"})
            if (!oracle::have(tool))
                GTEST_SKIP() << tool << " is not installed (Debian package " << tool << ")";
    }
    SoundI* openMpeg(const Bytes& bytes, uint32_t mode = 0)
    {
        keep.push_back(std::make_unique<Bytes>(bytes)); // the sound reads it in place
        SoundI* s = nullptr;
        EXPECT_EQ(open(*keep.back(), &s, mode, kMpeg), RESULT_OK);
        return s;
    }
    static std::vector<int16_t> samples(const Bytes& pcm)
    {
        std::vector<int16_t> v(pcm.size() / 2);
        std::memcpy(v.data(), pcm.data(), v.size() * 2);
        return v;
    }
    static uint32_t lengthOf(SoundI* s)
    {
        CodecWaveFormat wf{};
        EXPECT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        return wf.lengthPcm;
    }
    std::vector<std::unique_ptr<Bytes>> keep;
};

// Largest and root-mean-square difference of two equally long decodes.
struct Difference {
    int worst = 0;
    double rms = 0;
};

Difference compare(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t count)
{
    Difference d;
    double squares = 0;
    for (size_t i = 0; i < count; ++i) {
        const int e = std::abs(int(a[i]) - int(b[i]));
        d.worst = std::max(d.worst, e);
        squares += double(e) * e;
    }
    d.rms = count ? std::sqrt(squares / double(count)) : 0;
    return d;
}

// Four seconds in, at the usual settings of the encoder for constant and variable rates.
TEST_F(SonoMpegOracle, GaplessFilesPlayExactlyWhatWasEncoded)
{
    struct Row {
        const char* name;
        const char* options;
        int rate, channels;
    } rows[] = {
        {"CBR 128 kbit/s 44.1 kHz stereo", "--quiet -b 128", 44100, 2},
        {"VBR 44.1 kHz stereo", "--quiet -V 4", 44100, 2},
        {"CBR 64 kbit/s 22.05 kHz stereo", "--quiet -b 64", 22050, 2},
        {"VBR 22.05 kHz mono", "--quiet -V 5", 22050, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes mp3 = oracle::encode("lame", row.options, row.rate, row.channels, oracle::signal(row.rate, row.channels, 4.0), ".mp3");
        ASSERT_GT(mp3.size(), 1000u);
        const std::vector<int16_t> reference = oracle::mpg123(mp3);
        const size_t frames = size_t(4 * row.rate);
        ASSERT_EQ(reference.size(), frames * size_t(row.channels)) << "the reference decode is gapless";

        SoundI* s = openMpeg(mp3);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(lengthOf(s), frames);
        const std::vector<int16_t> decoded = samples(decodeAll(s, 4608));
        ASSERT_EQ(decoded.size(), reference.size());
        const Difference d = compare(decoded, reference, decoded.size());
        EXPECT_LE(d.worst, 2);
        EXPECT_LE(d.rms, 1.0);

        // Loaded as a looping sample: the loop is the encoded signal, no frame of silence first.
        SoundI* sample = nullptr;
        CreateSoundInfo info;
        info.length = uint32_t(mp3.size());
        info.suggestedSoundType = kMpeg;
        ASSERT_EQ(si->createSound(mp3.data(), 0x800 | 0x40 | 0x2, &info, &sample), RESULT_OK);
        sounds.push_back(sample);
        EXPECT_EQ(sample->length, frames);
        void *p1 = nullptr, *p2 = nullptr;
        uint32_t l1 = 0, l2 = 0;
        ASSERT_EQ(sample->lock(0, uint32_t(frames * size_t(row.channels) * 2), &p1, &p2, &l1, &l2), RESULT_OK);
        ASSERT_EQ(l1, frames * size_t(row.channels) * 2);
        std::vector<int16_t> held(l1 / 2);
        std::memcpy(held.data(), p1, l1);
        sample->unlock(p1, p2, l1, l2);
        EXPECT_EQ(held, decoded);
    }
}

// twolame writes no tag: every frame plays, as the reference decodes them.
TEST_F(SonoMpegOracle, LayerIIFromTheEncoderDecodesAsTheReference)
{
    struct Row {
        const char* name;
        const char* options;
        int rate, channels;
    } rows[] = {
        {"192 kbit/s 44.1 kHz stereo", "--quiet -b 192", 44100, 2},
        {"joint stereo 48 kHz 128 kbit/s", "--quiet -b 128 -m j", 48000, 2},
        {"mono 32 kHz 64 kbit/s", "--quiet -b 64 -m m", 32000, 1},
        {"MPEG-2 24 kHz stereo 96 kbit/s", "--quiet -b 96", 24000, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const Bytes mp2 = oracle::encode("twolame", row.options, row.rate, row.channels, oracle::signal(row.rate, row.channels, 1.5), ".mp2");
        ASSERT_GT(mp2.size(), 1000u);
        const std::vector<int16_t> reference = oracle::mpg123(mp2);
        ASSERT_GT(reference.size(), size_t(row.rate));
        SoundI* s = openMpeg(mp2, 0x4000);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(size_t(lengthOf(s)) * size_t(row.channels), reference.size());
        const std::vector<int16_t> decoded = samples(decodeAll(s, 4608));
        ASSERT_EQ(decoded.size(), reference.size());
        const Difference d = compare(decoded, reference, decoded.size());
        EXPECT_LE(d.worst, 1);
        EXPECT_LE(d.rms, 0.5);
    }
}

// Where a decode that starts at the seek lines up with the whole decode: the shift in frames of
// the file (0 when it landed on its target), searched within two frames either way.
int landing(const std::vector<int16_t>& whole, const std::vector<int16_t>& got, size_t target, int channels, int perFrame)
{
    const int shift = oracle::bestShift(whole, got, int64_t(target), channels, 2 * perFrame);
    return shift % perFrame == 0 ? shift / perFrame : 99;
}

// Without a measured frame table, a seek goes by the tag's table of contents, which maps the bytes
// from the tag frame's start: it lands on the target frame, or for the table's rounding on one
// next to it (taken from behind the tag frame, every seek landed a frame late). A tag without a
// table gives its frame count to the estimate.
TEST_F(SonoMpegOracle, SeeksByTheTagLandOnTheTargetFrame)
{
    struct Row {
        const char* name;
        const char* options;
        bool dropContents; // the tag's flags say the table is not there
    } rows[] = {
        {"VBR", "--quiet -V 2", false},
        {"CBR", "--quiet -b 160", false},
        {"CBR, frame count only", "--quiet -b 160", true},
    };
    const int rate = 44100, channels = 2, perFrame = 1152;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes mp3 = oracle::encode("lame", row.options, rate, channels, oracle::signal(rate, channels, 4.0), ".mp3");
        ASSERT_GT(mp3.size(), 1000u);
        ASSERT_TRUE(std::memcmp(&mp3[36], "Xing", 4) == 0 || std::memcmp(&mp3[36], "Info", 4) == 0);
        if (row.dropContents)
            mp3[43] &= uint8_t(~4);
        SoundI* s = openMpeg(mp3);
        ASSERT_NE(s, nullptr);
        const std::vector<int16_t> whole = samples(decodeAll(s, 4608));
        const uint32_t length = lengthOf(s);
        ASSERT_EQ(whole.size(), size_t(length) * channels);
        int exact = 0;
        for (int percent : {25, 50, 77, 95}) {
            SCOPED_TRACE(percent);
            const uint32_t target = uint32_t(uint64_t(length) * uint32_t(percent) / 100) + 17;
            ASSERT_EQ(s->codec->setPosition(0, target, 2), RESULT_OK);
            Bytes piece(4096 * channels * 2);
            uint32_t got = 0;
            ASSERT_EQ(s->codec->read(piece.data(), uint32_t(piece.size()), &got), RESULT_OK);
            ASSERT_EQ(got, piece.size());
            const int frames = landing(whole, samples(piece), target, channels, perFrame);
            EXPECT_LE(std::abs(frames), 1) << "landed " << frames << " frames from the target";
            exact += frames == 0;
        }
        EXPECT_GE(exact, 3);
    }
}

} // namespace
