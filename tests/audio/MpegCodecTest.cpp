#include "Mp2Fixtures.h"
#include "WavCodecHelpers.h"
#include "FileDeviceHelpers.h"
#include "audio/codec/MpegDecoder.h"
#include "audio/core/system/PluginFactory.h"
#include "audio/dsp/DSPPools.h"
#include "audio/file/File.h"

#include <cstring>
#include <memory>

using namespace SONO;
using namespace wavtest;
using mp2test::Band;
using MpegStream = mp2test::Stream;

namespace {

constexpr int kMpeg = 13;
using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Header bytes: version bits (3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5), layer bits (2 = II, 1 = III).
Bytes header(int version, int layerBits, int bitrate, int frequency, int padding, int mode, int extension = 0)
{
    return {0xFF, uint8_t(0xE0 | version << 3 | layerBits << 1 | 1), uint8_t(bitrate << 4 | frequency << 2 | padding << 1),
            uint8_t(mode << 6 | extension << 4)};
}

std::unique_ptr<MpegDecoderState> newState()
{
    auto st = std::make_unique<MpegDecoderState>();
    std::memset(st.get(), 0, sizeof(MpegDecoderState));
    mpegResetDecoder(st.get());
    return st;
}

TEST(SonoMpegHeader, HeaderTable)
{
    struct Row {
        const char* name;
        Bytes bytes;
        uint32_t flags;
        Result result;
        int frequency, channels, body;
    };
    const Row rows[] = {
        {"layer III 128 kbit/s 44.1 kHz", header(3, 1, 9, 0, 0, 0), 0, RESULT_OK, 44100, 2, 413},
        {"padded", header(3, 1, 9, 0, 1, 3), 0, RESULT_OK, 44100, 1, 414},
        {"2-byte frames", header(3, 1, 9, 0, 0, 0), 0x8, RESULT_OK, 44100, 2, 414},
        {"4-byte frames", header(3, 1, 9, 0, 0, 0), 0x80, RESULT_OK, 44100, 2, 416},
        {"layer II 192 kbit/s 48 kHz", header(3, 2, 10, 1, 0, 0), 0, RESULT_OK, 48000, 2, 572},
        {"MPEG-2 layer III 24 kHz", header(2, 1, 8, 1, 0, 3), 0, RESULT_OK, 24000, 1, 188},
        {"MPEG-2.5 11025", header(0, 1, 4, 0, 0, 0), 0, RESULT_OK, 11025, 2, 204},
        {"MPEG-2.5 12000", header(0, 1, 4, 1, 0, 0), 0, RESULT_OK, 12000, 2, 188},
        {"MPEG-2.5 8000", header(0, 1, 1, 2, 0, 3), 0, RESULT_OK, 8000, 1, 68},
        {"MPEG-2 layer II 48 kbit/s stereo", header(2, 2, 6, 1, 0, 0), 0, RESULT_OK, 24000, 2, 284},
        {"layer I", header(3, 3, 9, 0, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"reserved layer", header(3, 0, 9, 0, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"reserved version", header(1, 1, 9, 0, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"frequency index 3", header(3, 1, 9, 3, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"free format", header(3, 1, 0, 0, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"bitrate index 15", header(3, 1, 15, 0, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"no sync", {0xFF, 0xC3, 0x90, 0x00}, 0, ERR_FORMAT, 0, 0, 0},
        {"layer II stereo at 48 kbit/s", header(3, 2, 2, 1, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"layer II stereo at 80 kbit/s", header(3, 2, 5, 1, 0, 0), 0, ERR_FORMAT, 0, 0, 0},
        {"layer II mono at 256 kbit/s", header(3, 2, 12, 1, 0, 3), 0, ERR_FORMAT, 0, 0, 0},
        {"the same from a sample bank", header(3, 2, 12, 1, 0, 3), 0x2, RESULT_OK, 48000, 1, 764},
        {"layer II extension outside joint stereo", header(3, 2, 10, 1, 0, 0, 2), 0, ERR_FORMAT, 0, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto st = newState();
        MpegHeaderInfo info{};
        ASSERT_EQ(mpegDecodeHeader(st.get(), row.bytes.data(), row.flags, &info), row.result);
        if (row.result != RESULT_OK)
            continue;
        EXPECT_EQ(info.frequency, row.frequency);
        EXPECT_EQ(info.channels, row.channels);
        EXPECT_EQ(info.bodySize, row.body);
    }

    auto st = newState();
    MpegHeaderInfo info{};
    st->lockedLayer = 3;
    EXPECT_EQ(mpegDecodeHeader(st.get(), header(3, 2, 10, 1, 0, 0).data(), 0, &info), ERR_FORMAT);
    EXPECT_EQ(mpegDecodeHeader(st.get(), header(3, 1, 10, 1, 0, 0).data(), 0, &info), RESULT_OK);
    EXPECT_EQ(info.samples, 1152);
    EXPECT_EQ(mpegDecodeHeader(st.get(), header(2, 1, 8, 1, 0, 3).data(), 0, &info), RESULT_OK);
    EXPECT_EQ(info.samples, 576);
}

// Codes kept below the band's step count.
MpegStream withCodes(MpegStream s)
{
    MpegStream copy = s;
    s.code = [copy](int f, int ch, int sb, int t) {
        int steps = 3;
        for (const Band& b : copy.bands)
            if (b.subband == sb)
                steps = copy.steps(sb, b.allocation);
        return (f * 7 + ch * 5 + sb * 3 + t * (sb + 1)) % steps;
    };
    return s;
}

int16_t expectedSample(double v) { return int16_t(std::clamp(std::nearbyint(v * 32767.0), -32768.0, 32767.0)); }

std::vector<int16_t> samples(const Bytes& pcm)
{
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

// Largest difference from the reference, from sample `from` of the reference on.
int worstDifference(const std::vector<int16_t>& got, const std::vector<double>& reference, size_t from = 0)
{
    int worst = 0;
    for (size_t i = 0; i < got.size() && from + i < reference.size(); ++i)
        worst = std::max(worst, std::abs(int(got[i]) - int(expectedSample(reference[from + i]))));
    return worst;
}

std::vector<MpegStream> streamTable()
{
    MpegStream stereo;
    stereo.bands = {{0, 2, 3}, {1, 1, 5}, {5, 4, 4}, {12, 3, 6}};
    MpegStream mono;
    mono.version = mp2test::MPEG1;
    mono.frequencyIndex = 0;
    mono.bitrateIndex = 4;
    mono.mode = 3;
    mono.crc = true;
    mono.bands = {{0, 5, 2}, {3, 2, 4}};
    MpegStream joint = stereo;
    joint.mode = 1;
    joint.modeExtension = 1;
    joint.bands = {{2, 2, 3}, {9, 3, 4}, {20, 1, 5}};
    MpegStream low;
    low.version = mp2test::MPEG2;
    low.bitrateIndex = 6;
    low.bands = {{0, 3, 3}, {6, 2, 4}, {15, 3, 2}};
    MpegStream lowest;
    lowest.version = mp2test::MPEG25;
    lowest.bitrateIndex = 4;
    lowest.mode = 3;
    lowest.bands = {{1, 4, 3}};
    MpegStream narrow;
    narrow.frequencyIndex = 2;
    narrow.bitrateIndex = 4;
    narrow.bands = {{0, 1, 2}, {11, 2, 3}};
    std::vector<MpegStream> all = {stereo, mono, joint, low, lowest, narrow};
    for (MpegStream& s : all)
        s = withCodes(s);
    return all;
}

class SonoMpeg : public SonoWav {
protected:
    CodecWaveFormat waveFormat(SoundI* s)
    {
        CodecWaveFormat wf{};
        EXPECT_EQ(s->codec->getWaveFormat(0, &wf), RESULT_OK);
        return wf;
    }
    Result openMpeg(const Bytes& bytes, SoundI** s, uint32_t mode = 0)
    {
        keep.push_back(std::make_unique<Bytes>(bytes)); // the sound reads it in place
        return open(*keep.back(), s, mode, kMpeg);
    }
    std::vector<std::unique_ptr<Bytes>> keep;
};

TEST_F(SonoMpeg, LayerIIMatchesTheDirectSynthesis)
{
    const float* window = mpegSynthesisWindow();
    for (const MpegStream& s : streamTable()) {
        SCOPED_TRACE(std::to_string(s.frequency()) + " Hz, mode " + std::to_string(s.mode));
        SoundI* sound = nullptr;
        ASSERT_EQ(openMpeg(mp2test::stream(s), &sound, 0x4000), RESULT_OK);
        CodecWaveFormat wf = waveFormat(sound);
        EXPECT_EQ(wf.frequency, s.frequency());
        EXPECT_EQ(wf.channels, s.channels());
        EXPECT_EQ(wf.lengthPcm, uint32_t(s.frames) * 1152);
        EXPECT_TRUE(sound->codec->flags & 1);
        std::vector<int16_t> got = samples(decodeAll(sound, 1000));
        std::vector<double> reference = mp2test::reference(s, window);
        ASSERT_EQ(got.size(), reference.size());
        EXPECT_LE(worstDifference(got, reference), 1);
    }
}

TEST_F(SonoMpeg, SynthesisWindowKeepsTheSubbandPower)
{
    // A constant value in one subband comes out as a tone of the same RMS; a damaged
    // window coefficient shows up as a ripple of the power.
    const float* window = mpegSynthesisWindow();
    for (int sb : {0, 3, 17, 31}) {
        SCOPED_TRACE(sb);
        mp2test::Synthesis synth(window);
        std::vector<double> out;
        double sub[32] = {};
        sub[sb] = 0.5;
        for (int t = 0; t < 120; ++t)
            synth.slot(sub, out);
        double power = 0;
        for (size_t i = 1024; i < out.size(); ++i)
            power += out[i] * out[i];
        EXPECT_NEAR(std::sqrt(power / double(out.size() - 1024)), 0.5, 0.5e-4);
    }
}

TEST_F(SonoMpeg, FullScaleClipsWithoutWrapping)
{
    MpegStream s;
    s.bands = {{1, 15, 0}}; // 65535 steps at scale 2: twice full scale
    s.code = [](int, int, int, int t) { return t % 2 ? 65534 : 0; };
    SoundI* sound = nullptr;
    ASSERT_EQ(openMpeg(mp2test::stream(s), &sound), RESULT_OK);
    std::vector<int16_t> got = samples(decodeAll(sound));
    std::vector<double> reference = mp2test::reference(s, mpegSynthesisWindow());
    ASSERT_EQ(got.size(), reference.size());
    int high = 0, low = 0;
    for (size_t i = 0; i < got.size(); ++i) {
        high += got[i] == 32767;
        low += got[i] == -32768;
        if (std::abs(reference[i]) > 0.01) {
            EXPECT_EQ(got[i] > 0, reference[i] > 0) << i;
        }
    }
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
}

MpegStream plainStream(int frames)
{
    MpegStream s;
    s.frames = frames;
    s.bands = {{0, 2, 3}, {4, 3, 5}};
    return withCodes(s);
}

TEST_F(SonoMpeg, LengthIsMeasuredCountedOrEstimated)
{
    MpegStream s = plainStream(20);
    Bytes data = mp2test::stream(s);
    SoundI* sound = nullptr;
    ASSERT_EQ(openMpeg(data, &sound, 0x4000), RESULT_OK);
    EXPECT_EQ(waveFormat(sound).lengthPcm, 20u * 1152);
    EXPECT_TRUE(sound->codec->flags & 1);

    // Without a tag the frames of a file that can seek are counted; only a file that cannot seek
    // has its length estimated from the first frame's size.
    ASSERT_EQ(openMpeg(data, &sound), RESULT_OK);
    EXPECT_EQ(waveFormat(sound).lengthPcm, 20u * 1152);
    EXPECT_TRUE(sound->codec->flags & 1);
    uint32_t frame = uint32_t(s.frameBytes());
    wavtest::ImageHost::image = data;
    CreateSoundInfo info = wavtest::ImageHost::info(kMpeg, false);
    ASSERT_EQ(si->createSound("unseekable.mp2", 0x80 | 0x40 | 0x2000, &info, &sound), RESULT_OK);
    sounds.push_back(sound);
    EXPECT_EQ(waveFormat(sound).lengthPcm, ((uint32_t(data.size()) + frame - 1) / frame + 1) * 1152);
    EXPECT_FALSE(sound->codec->flags & 1);

    // A Xing frame first: not played, its count is the length.
    Bytes xing = mp2test::frame(s, 0);
    std::fill(xing.begin() + 4, xing.end(), 0);
    const uint8_t tail[] = {'X', 'i', 'n', 'g', 0, 0, 0, 1, 0, 0, 0, 17};
    std::memcpy(&xing[36], tail, sizeof tail);
    ASSERT_EQ(openMpeg(xing + data, &sound), RESULT_OK);
    EXPECT_EQ(waveFormat(sound).lengthPcm, 17u * 1152);
    EXPECT_EQ(sound->codec->dataOffset, frame);
    EXPECT_EQ(decodeAll(sound).size(), 20u * 1152 * 4);
}

TEST_F(SonoMpeg, FrameSearchLimitsAndFalseSyncs)
{
    MpegStream s = plainStream(6);
    Bytes data = mp2test::stream(s);
    struct Row {
        const char* name;
        size_t junk;
        uint32_t mode;
        Result open;
        size_t secondFake = 0; // where a second false sync stands, when not 0
    };
    // The search reads ahead in windows of 1,024 bytes from where it stands: frames just before,
    // across and after a window's edge are found at their own offset. After the false sync the
    // search counts its tries again from offset 101, so 4,096 tries end at offset 4,197.
    const Row rows[] = {
        {"3000 bytes of junk", 3000, 0, RESULT_OK},
        {"1020 bytes of junk", 1020, 0, RESULT_OK},
        {"1021 bytes of junk", 1021, 0, RESULT_OK},
        {"1023 bytes of junk", 1023, 0, RESULT_OK},
        {"1024 bytes of junk", 1024, 0, RESULT_OK},
        {"2045 bytes of junk", 2045, 0, RESULT_OK},
        {"a false sync at the last offset of the first window", 2045, 0, RESULT_OK, 1020},
        {"a false sync at the first offset of the second window", 2045, 0, RESULT_OK, 1021},
        {"the last offset the limit allows", 4196, 0, RESULT_OK},
        {"one past the limit", 4197, 0, ERR_FORMAT},
        {"6000 bytes of junk", 6000, 0, ERR_FORMAT},
        {"6000 bytes, searching the whole file", 6000, 0x8000, RESULT_OK},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes junk(row.junk, 0x11);
        // A false sync in the junk: a header whose next header does not decode.
        Bytes fake = header(3, 2, 10, 1, 0, 0);
        std::copy(fake.begin(), fake.end(), junk.begin() + 100);
        if (row.secondFake)
            std::copy(fake.begin(), fake.end(), junk.begin() + std::ptrdiff_t(row.secondFake));
        SoundI* sound = nullptr;
        ASSERT_EQ(openMpeg(junk + data, &sound, row.mode), row.open);
        if (row.open != RESULT_OK)
            continue;
        EXPECT_EQ(sound->codec->dataOffset, row.junk);
        EXPECT_EQ(decodeAll(sound).size(), 6u * 1152 * 4);
    }
}

TEST_F(SonoMpeg, ReadStepsOverJunkTagsAndStopsAtATruncatedFrame)
{
    MpegStream s = plainStream(8);
    std::vector<double> reference = mp2test::reference(s, mpegSynthesisWindow());
    Bytes tag(128, ' ');
    std::memcpy(tag.data(), "TAG", 3);
    Bytes f0 = mp2test::frame(s, 0), rest;
    for (int f = 1; f < 8; ++f)
        rest = rest + mp2test::frame(s, f);
    SoundI* sound = nullptr;

    ASSERT_EQ(openMpeg(f0 + rest + tag, &sound), RESULT_OK);
    std::vector<int16_t> got = samples(decodeAll(sound));
    EXPECT_EQ(got.size(), reference.size());
    EXPECT_LE(worstDifference(got, reference), 1);

    // Junk between two frames: the frames around it still play. (Junk right behind the
    // first frame would make it a false sync.)
    Bytes f1 = mp2test::frame(s, 1);
    Bytes later(rest.begin() + long(f1.size()), rest.end());
    ASSERT_EQ(openMpeg(f0 + f1 + Bytes(77, 0xFF) + later, &sound), RESULT_OK);
    EXPECT_EQ(decodeAll(sound).size(), reference.size() * 2);

    // A last frame cut short: everything before it, then 22.
    Bytes whole = f0 + rest;
    Bytes cut(whole.begin(), whole.end() - 100);
    ASSERT_EQ(openMpeg(cut, &sound), RESULT_OK);
    std::vector<uint8_t> buf(4608);
    uint32_t total = 0, got1 = 0;
    Result r = RESULT_OK;
    for (int guard = 0; guard < 100 && r == RESULT_OK; ++guard) {
        r = sound->codec->read(buf.data(), uint32_t(buf.size()), &got1);
        total += got1;
    }
    EXPECT_EQ(r, ERR_FILE_EOF);
    EXPECT_EQ(total, 7u * 1152 * 4);
}

// Junk between two frames is passed over a window of bytes at a time: the reads find the next
// frame at its own offset, stop at an ID3v1 "TAG" and pass its 128 bytes whole (a frame that
// starts inside them is lost with them), and the frame table of an exact-length open counts the
// same frames, wherever the junk and the tag fall against the windows' edges.
TEST_F(SonoMpeg, ReadsAndTheFrameTableSlideOverJunkAcrossWindows)
{
    MpegStream s = plainStream(8);
    const uint32_t frameBytes = 1152 * 4;
    Bytes f0 = mp2test::frame(s, 0), f1 = mp2test::frame(s, 1), later;
    for (int f = 2; f < 8; ++f)
        later = later + mp2test::frame(s, f);
    struct Row {
        const char* name;
        size_t junk;
        const char* pattern; // the junk's bytes, repeated (0xFF 0xDF: a sync byte, then no sync bits)
        long tagAt;     // where "TAG" stands in the junk; -1: nowhere
        uint32_t frames; // frames the reads decode
    };
    const Row rows[] = {
        {"1023 bytes", 1023, "\x11", -1, 8},
        {"1024 bytes", 1024, "\x11", -1, 8},
        {"1025 bytes", 1025, "\x11", -1, 8},
        {"2600 bytes", 2600, "\x11", -1, 8},
        {"1500 bytes of near syncs", 1500, "\xFF\xDF", -1, 8},
        {"a tag across the first window's edge", 1500, "\x11", 1022, 8},
        {"a tag 128 bytes before the frame", 400, "\x11", 272, 8},
        {"a tag 127 bytes before the frame: the frame goes with it", 400, "\x11", 273, 7},
        {"T and TA before a tag", 1500, "TTA", 700, 8},
        {"near syncs, T and TA before a tag across the edge", 1500, "\xFF" "T" "\xDF" "TA", 1022, 8},
        {"near syncs and TA without a tag", 2100, "TA\xFF" "A", -1, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bytes junk(row.junk);
        const size_t period = std::strlen(row.pattern);
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = uint8_t(row.pattern[i % period]);
        if (row.tagAt >= 0)
            std::memcpy(junk.data() + row.tagAt, "TAG", 3);
        const Bytes data = f0 + f1 + junk + later;
        SoundI* sound = nullptr;
        ASSERT_EQ(openMpeg(data, &sound), RESULT_OK);
        EXPECT_EQ(decodeAll(sound).size(), row.frames * frameBytes);
        // The exact-length open walks the frames byte by byte through the junk, tag or not.
        ASSERT_EQ(openMpeg(data, &sound, 0x4000), RESULT_OK);
        EXPECT_EQ(waveFormat(sound).lengthPcm, 8u * 1152);
    }
}

// Lag within center ± range that best lines b up with a (b[i] ~ a[i + lag]).
int bestLag(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int center, int range)
{
    double best = -1e300;
    int lag = 0;
    for (int l = center - range; l <= center + range; l += 2) {
        double sum = 0;
        for (size_t i = 0; i < 4096 && i < b.size(); ++i) {
            long j = long(i) + l;
            if (j >= 0 && size_t(j) < a.size())
                sum += double(a[size_t(j)]) * b[i];
        }
        if (sum > best)
            best = sum, lag = l;
    }
    return lag;
}

TEST_F(SonoMpeg, SeeksLandOnTheRightSample)
{
    MpegStream s = plainStream(40);
    s.code = [](int f, int ch, int sb, int t) { // no period across frames
        return int(((uint32_t(f) * 2654435761u) ^ (uint32_t(t) * 40503u) ^ (uint32_t(sb) * 977u) ^ uint32_t(ch)) >> 7) % 3;
    };
    Bytes data = mp2test::stream(s);
    std::vector<double> reference = mp2test::reference(s, mpegSynthesisWindow());
    SoundI* sound = nullptr;

    ASSERT_EQ(openMpeg(data, &sound, 0x4000), RESULT_OK);
    uint32_t before = 0;
    ASSERT_EQ(sound->codec->setPosition(0, 0, 2), RESULT_OK);
    sound->codec->file->tell(&before);
    EXPECT_EQ(before, sound->codec->dataOffset); // nothing decoded
    for (uint32_t at : {1500u, 11520u, 30001u}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(sound->codec->setPosition(0, at, 2), RESULT_OK);
        std::vector<int16_t> got = samples(decodeAll(sound));
        EXPECT_EQ(got.size(), (40u * 1152 - at) * 2);
        EXPECT_LE(worstDifference(got, reference, size_t(at) * 2), 1);
    }

    // By the average frame size, and by a Xing table of contents: within one frame.
    Bytes xing(size_t(s.frameBytes()), 0);
    Bytes head = mp2test::frame(s, 0);
    std::copy(head.begin(), head.begin() + 4, xing.begin());
    const uint8_t tail[] = {'X', 'i', 'n', 'g', 0, 0, 0, 5, 0, 0, 0, 40};
    std::memcpy(&xing[36], tail, sizeof tail);
    for (int i = 0; i < 100; ++i)
        xing[36 + 12 + size_t(i)] = uint8_t(i * 256 / 100);
    std::vector<int16_t> exact;
    for (double v : reference)
        exact.push_back(expectedSample(v));
    for (const Bytes& file : {data, xing + data}) {
        ASSERT_EQ(openMpeg(file, &sound), RESULT_OK);
        for (uint32_t at : {11520u, 25000u}) {
            SCOPED_TRACE(at);
            ASSERT_EQ(sound->codec->setPosition(0, at, 2), RESULT_OK);
            std::vector<int16_t> got = samples(decodeAll(sound));
            ASSERT_GT(got.size(), 4096u);
            int lag = bestLag(exact, got, int(at) * 2, 1152 * 2 * 3);
            EXPECT_LE(std::abs(lag - int(at) * 2), 1152 * 2);
        }
    }
}

TEST_F(SonoMpeg, WaveWrappedFramesPlayTheSameWithCuePoints)
{
    MpegStream s = plainStream(10);
    Bytes data = mp2test::stream(s);
    Bytes cue;
    put32(cue, 2);
    for (uint32_t id : {1u, 2u}) {
        put32(cue, id);
        put32(cue, 0);
        cue.insert(cue.end(), {'d', 'a', 't', 'a'});
        put32(cue, 0);
        put32(cue, 0);
        put32(cue, id * 1000);
    }
    std::vector<Chunk> chunks = {{"fmt ", fmtBody(0x50, 2, 48000, 1, 0)}, {"cue ", cue}, {"data", data}};
    SoundI* plain = nullptr;
    ASSERT_EQ(openMpeg(data, &plain), RESULT_OK);
    Bytes expected = decodeAll(plain);
    SoundI* sound = nullptr;
    ASSERT_EQ(openMpeg(riff(chunks), &sound), RESULT_OK);
    EXPECT_EQ(decodeAll(sound), expected);
    int points = 0;
    ASSERT_EQ(sound->getNumSyncPoints(&points), RESULT_OK);
    EXPECT_EQ(points, 2);

    chunks[0].body = fmtBody(0x11, 2, 48000, 1, 0);
    EXPECT_EQ(openMpeg(riff(chunks), &sound), ERR_FORMAT);
}

TEST_F(SonoMpeg, KeptCompressedFramesGoToThePooledDecoders)
{
    Bytes data = mp2test::stream(plainStream(5));
    // The codec alone, asked for neither voice kind (the system always asks for software).
    File* f = filetest::openMemory(data, 0);
    ASSERT_NE(f, nullptr);
    Codec* c = nullptr;
    ASSERT_EQ(si->pluginFactory()->createCodec(codecDescriptionMPEG(), &c), RESULT_OK);
    c->setFile(f);
    ASSERT_EQ(c->description.open(&c->state, 0x200 | 0x4000, nullptr), RESULT_OK);
    CodecWaveFormat wf{};
    ASSERT_EQ(c->getWaveFormat(0, &wf), RESULT_OK);
    EXPECT_EQ(wf.format, 10);
    EXPECT_TRUE(wf.mode & 0x40);
    EXPECT_EQ(wf.blockAlign, 2 * 2304);
    EXPECT_EQ(wf.lengthPcm, 5u * 1152);
    EXPECT_EQ(c->decodeBuffer, nullptr);
    EXPECT_EQ(c->setPosition(0, 100, 2), ERR_INVALID_PARAM); // no decoder left to seek with
    c->release();
    DSPCodecPool* pool = si->codecPool(1, 1152);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->kind, 1);
    EXPECT_EQ(pool->frameSamples, 1152);
    EXPECT_EQ(pool->count, 16);

    SoundI* sound = nullptr;
    ASSERT_EQ(openMpeg(data, &sound, 0x200), RESULT_OK);
    EXPECT_EQ(waveFormat(sound).format, 10);
}

} // namespace
