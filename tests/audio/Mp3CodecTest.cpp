#include "AllocationCounter.h"
#include "Mp2Fixtures.h"
#include "Mp3Fixtures.h"
#include "WavCodecHelpers.h"
#include "audio/codec/MpegDecoder.h"
#include "audio/codec/MpegInternal.h"

#include <memory>

using namespace SONO;
using namespace wavtest;

namespace {

constexpr int kMpeg = 13;
using Bytes = std::vector<uint8_t>;

std::vector<int16_t> samples(const Bytes& pcm)
{
    std::vector<int16_t> s(pcm.size() / 2);
    std::memcpy(s.data(), pcm.data(), s.size() * 2);
    return s;
}

struct Fixture {
    const char* name;
    mp3test::Encode encode;
    int samplesPerFrame;
};

std::vector<Fixture> fixtures()
{
    auto make = [](int rate, int channels, bool variable, double compression) {
        mp3test::Encode e;
        e.rate = rate;
        e.channels = channels;
        e.variable = variable;
        e.compression = compression;
        return e;
    };
    return {
        {"MPEG-1 44.1 kHz joint stereo", make(44100, 2, false, 0.5), 1152},
        {"MPEG-1 48 kHz mono", make(48000, 1, false, 0.3), 1152},
        {"MPEG-1 32 kHz stereo, variable", make(32000, 2, true, 0.6), 1152},
        {"MPEG-1 48 kHz stereo, 32 kbit/s", make(48000, 2, false, 1.0), 1152},
        {"MPEG-2 22.05 kHz stereo", make(22050, 2, false, 0.5), 576},
        {"MPEG-2 24 kHz mono, variable", make(24000, 1, true, 0.4), 576},
        {"MPEG-2 16 kHz stereo", make(16000, 2, false, 0.9), 576},
        {"MPEG-2.5 11025 Hz mono", make(11025, 1, false, 0.5), 576},
        {"MPEG-2.5 12 kHz stereo, variable", make(12000, 2, true, 0.5), 576},
        {"MPEG-2.5 8 kHz mono", make(8000, 1, false, 0.5), 576},
    };
}

class SonoMp3 : public SonoWav {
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
    Bytes encode(const mp3test::Encode& e)
    {
        Bytes bytes = mp3test::encode(e, tempPath("mp3_fixture.mp3"));
        EXPECT_GT(bytes.size(), 1000u) << "libsndfile could not write MPEG layer III";
        return bytes;
    }
    std::vector<std::unique_ptr<Bytes>> keep;
};

// The tag frame at the start of the bytes ("Xing", or "Info" from a constant-rate encode): its
// frame count, and the encoder's delay and padding from the extension behind the table.
struct TagFrame {
    uint32_t frames = 0;
    uint32_t delay = 0, padding = 0;
    size_t bytes = 0; // the tag frame's size
};

TagFrame tagFrame(const Bytes& mp3, int channels, bool lowRate)
{
    TagFrame t;
    size_t at = !lowRate ? (channels == 2 ? 36 : 21) : (channels == 2 ? 21 : 13);
    if (mp3.size() < at + 160 || (std::memcmp(&mp3[at], "Xing", 4) != 0 && std::memcmp(&mp3[at], "Info", 4) != 0))
        return t;
    auto be32 = [&](size_t i) { return uint32_t(mp3[i]) << 24 | uint32_t(mp3[i + 1]) << 16 | uint32_t(mp3[i + 2]) << 8 | mp3[i + 3]; };
    const uint32_t flags = be32(at + 4);
    size_t p = at + 8;
    if (flags & 1)
        t.frames = be32(p), p += 4;
    p += (flags & 2 ? 4 : 0) + (flags & 4 ? 100 : 0) + (flags & 8 ? 4 : 0);
    if (std::memcmp(&mp3[p], "LAME", 4) == 0) {
        t.delay = uint32_t(mp3[p + 21]) << 4 | mp3[p + 22] >> 4;
        t.padding = uint32_t(mp3[p + 22] & 15) << 8 | mp3[p + 23];
    }
    auto st = std::make_unique<MpegDecoderState>();
    MpegHeaderInfo info{};
    if (mpegDecodeHeader(st.get(), mp3.data(), 0, &info) == RESULT_OK)
        t.bytes = 4 + size_t(info.bodySize);
    return t;
}

TEST_F(SonoMp3, DecodesWithinOneStepOfTheLibraryDecode)
{
    for (const Fixture& f : fixtures()) {
        SCOPED_TRACE(f.name);
        Bytes mp3 = encode(f.encode);
        std::vector<int16_t> reference = mp3test::reference(mp3, tempPath("mp3_reference.mp3"));
        ASSERT_GT(reference.size(), 1000u);
        SoundI* s = nullptr;
        ASSERT_EQ(openMpeg(mp3, &s, 0x4000), RESULT_OK);
        CodecWaveFormat wf = waveFormat(s);
        EXPECT_EQ(wf.frequency, f.encode.rate);
        EXPECT_EQ(wf.channels, f.encode.channels);

        // At most one frame per call of the codec's own read; the encoder's tag frame and
        // the start its delay fills are not played.
        std::vector<uint8_t> frame(1152 * 2 * 2);
        const uint32_t frameBytes = uint32_t(f.samplesPerFrame * f.encode.channels * 2);
        for (int call = 0; call < 4; ++call) {
            uint32_t got = 0;
            ASSERT_EQ(s->codec->description.read(&s->codec->state, frame.data(), uint32_t(frame.size()), &got), RESULT_OK);
            EXPECT_GT(got, 0u);
            EXPECT_LE(got, frameBytes);
        }

        // The encoder's tag gives the delay and padding: what plays is what was encoded,
        // sample for sample where the library's gapless decode has it.
        ASSERT_EQ(s->codec->setPosition(0, 0, 2), RESULT_OK);
        std::vector<int16_t> decoded = samples(decodeAll(s, 3000));
        EXPECT_EQ(decoded.size(), size_t(wf.lengthPcm) * size_t(f.encode.channels)); // exact length
        EXPECT_EQ(decoded.size(), reference.size());
        if (tagFrame(mp3, f.encode.channels, f.samplesPerFrame == 576).delay) { // a frame too small holds no tag
            EXPECT_EQ(wf.lengthPcm, uint32_t(std::lround(f.encode.rate * f.encode.seconds)));
        }
        size_t shift = mp3test::alignment(decoded, reference, f.encode.channels, size_t(4000 * f.encode.channels));
        EXPECT_EQ(shift, 0u);
        ASSERT_LE(shift + reference.size(), decoded.size());
        int worst = 0;
        double squares = 0;
        for (size_t i = 0; i < reference.size(); ++i) {
            int d = std::abs(int(decoded[shift + i]) - int(reference[i]));
            worst = std::max(worst, d);
            squares += double(d) * d;
        }
        EXPECT_LE(worst, 2);
        EXPECT_LE(std::sqrt(squares / double(reference.size())), 1.0);
    }
}

TEST_F(SonoMp3, LengthFromTheTagFrameOrTheEstimate)
{
    for (bool variable : {true, false})
        for (bool lowRate : {false, true}) {
            SCOPED_TRACE(std::string(variable ? "Xing" : "Info") + (lowRate ? " 22.05 kHz" : " 44.1 kHz"));
            mp3test::Encode e;
            e.rate = lowRate ? 22050 : 44100;
            e.variable = variable;
            Bytes mp3 = encode(e);
            const TagFrame tag = tagFrame(mp3, 2, lowRate);
            ASSERT_GT(tag.frames, 0u);
            ASSERT_GT(tag.delay + tag.padding, 0u);
            SoundI* s = nullptr;
            ASSERT_EQ(openMpeg(mp3, &s), RESULT_OK);
            const uint32_t perFrame = lowRate ? 576 : 1152;
            // The frames less what the encoder added before and after the input.
            EXPECT_EQ(waveFormat(s).lengthPcm, tag.frames * perFrame - tag.delay - tag.padding);
            EXPECT_EQ(waveFormat(s).lengthPcm, uint32_t(e.rate)); // one second went in
            EXPECT_TRUE(s->codec->flags & 1);
            EXPECT_EQ(s->codec->dataOffset, tag.bytes); // the tag frame is not played
            EXPECT_EQ(decodeAll(s).size(), size_t(waveFormat(s).lengthPcm) * 4);
        }

    // Without the tag frame: the frames counted, or in a file that cannot seek an estimate from
    // the first frame's size.
    mp3test::Encode e;
    Bytes tagged = encode(e);
    const TagFrame tag = tagFrame(tagged, 2, false);
    ASSERT_GT(tag.bytes, 0u);
    Bytes mp3(tagged.begin() + std::ptrdiff_t(tag.bytes), tagged.end());
    SoundI* s = nullptr;
    ASSERT_EQ(openMpeg(mp3, &s), RESULT_OK);
    EXPECT_EQ(waveFormat(s).lengthPcm, tag.frames * 1152);
    EXPECT_TRUE(s->codec->flags & 1);
    MpegDecoderState* st = new MpegDecoderState();
    MpegHeaderInfo info{};
    ASSERT_EQ(mpegDecodeHeader(st, mp3.data(), 0, &info), RESULT_OK);
    delete st;
    uint32_t frameBytes = uint32_t(info.bodySize + 4 + 1) & ~1u;
    wavtest::ImageHost::image = mp3;
    CreateSoundInfo unseekable = wavtest::ImageHost::info(kMpeg, false);
    ASSERT_EQ(si->createSound("unseekable.mp3", 0x80 | 0x40 | 0x2000, &unseekable, &s), RESULT_OK);
    sounds.push_back(s);
    EXPECT_EQ(waveFormat(s).lengthPcm, (uint32_t(mp3.size()) + frameBytes - 1) / frameBytes * 1152 + 1152);
    EXPECT_FALSE(s->codec->flags & 1);
}

TEST_F(SonoMp3, SeekingDecodesAFewFramesBeforeTheTarget)
{
    mp3test::Encode e;
    e.seconds = 2.0;
    Bytes mp3 = encode(e);
    SoundI* s = nullptr;
    ASSERT_EQ(openMpeg(mp3, &s, 0x4000), RESULT_OK);
    std::vector<int16_t> whole = samples(decodeAll(s));
    for (uint32_t at : {3000u, 40000u, 60001u}) {
        SCOPED_TRACE(at);
        ASSERT_EQ(s->codec->setPosition(0, at, 2), RESULT_OK);
        std::vector<int16_t> got = samples(decodeAll(s));
        ASSERT_EQ(got.size(), whole.size() - size_t(at) * 2);
        int worst = 0;
        for (size_t i = 0; i < got.size(); ++i)
            worst = std::max(worst, std::abs(int(got[i]) - int(whole[size_t(at) * 2 + i])));
        EXPECT_LE(worst, 1);
    }
}

// Frames of the bytes: offset and header info, walked from the first header.
std::vector<std::pair<size_t, MpegHeaderInfo>> frameList(const Bytes& mp3)
{
    std::vector<std::pair<size_t, MpegHeaderInfo>> list;
    auto st = std::make_unique<MpegDecoderState>();
    std::memset(st.get(), 0, sizeof(MpegDecoderState));
    size_t at = 0;
    MpegHeaderInfo info{};
    while (at + 4 <= mp3.size() && mpegDecodeHeader(st.get(), &mp3[at], 0, &info) == RESULT_OK &&
           at + 4 + size_t(info.bodySize) <= mp3.size()) {
        list.push_back({at, info});
        at += 4 + size_t(info.bodySize);
    }
    return list;
}

TEST_F(SonoMp3, FramesDecodeAloneAndAtAStride)
{
    mp3test::Encode e;
    e.channels = 1;
    e.compression = 0.9;
    Bytes mp3 = encode(e);
    auto frames = frameList(mp3);
    ASSERT_GT(frames.size(), 10u);
    auto st = std::make_unique<MpegDecoderState>();
    int tested = 0;
    for (auto& [offset, info] : frames) {
        int mainDataBegin = mp3[offset + 4] << 1 | mp3[offset + 5] >> 7;
        if (mainDataBegin == 0)
            continue;
        // Right after a reset a frame that points back into the reservoir still decodes.
        std::memset(st.get(), 0, sizeof(MpegDecoderState));
        mpegResetDecoder(st.get());
        mpegDecodeHeader(st.get(), &mp3[offset], 0, &info);
        std::vector<int16_t> alone(1152, 0), strided(2304, 0x5555);
        uint32_t bytes = 0;
        ASSERT_EQ(mpegDecodeFrame(st.get(), &mp3[offset + 4], alone.data(), 1, &bytes), RESULT_OK);
        EXPECT_EQ(bytes, 1152u * 2);

        // The same frame into every second sample of a stereo buffer.
        std::memset(st.get(), 0, sizeof(MpegDecoderState));
        mpegResetDecoder(st.get());
        mpegDecodeHeader(st.get(), &mp3[offset], 0, &info);
        ASSERT_EQ(mpegDecodeFrame(st.get(), &mp3[offset + 4], strided.data(), 2, &bytes), RESULT_OK);
        for (size_t i = 0; i < 1152; ++i) {
            ASSERT_EQ(strided[2 * i], alone[i]) << i;
            ASSERT_EQ(strided[2 * i + 1], 0x5555) << i;
        }
        if (++tested == 3)
            break;
    }
    EXPECT_EQ(tested, 3);
}

// The open counts what one frame yields without decoding it: the count must be the decode's own,
// 0 included, for whole frames of every version and for frames whose side information is bad
// (a switched block of type 0, too many big values) or is cut off by the body's end.
TEST_F(SonoMp3, FrameYieldIsTheDecodesByteCount)
{
    auto st = std::make_unique<MpegDecoderState>();
    std::vector<int16_t> pcm(2304);
    for (const Fixture& fx : fixtures()) {
        SCOPED_TRACE(fx.name);
        Bytes mp3 = encode(fx.encode);
        int n = 0;
        for (auto& [offset, info] : frameList(mp3)) {
            if (++n > 6)
                break;
            const int sideBytes = info.lowRate ? (info.channels == 1 ? 9 : 17) : (info.channels == 1 ? 17 : 32);
            // Body variants: as encoded; the first granule switched with block type 0; big values
            // at their 9-bit most (511 > 288); the body cut one byte short of its side information.
            for (int variant = 0; variant < 4; ++variant) {
                SCOPED_TRACE(variant);
                Bytes frame(mp3.begin() + long(offset), mp3.begin() + long(offset) + 4 + info.bodySize);
                uint8_t* side = frame.data() + 4 + ((frame[1] & 1) ? 0 : 2);
                const int granuleBit = info.lowRate ? 8 + info.channels : (info.channels == 1 ? 18 : 20);
                auto setBits = [&](int at, int count, uint32_t value) {
                    for (int i = 0; i < count; ++i) {
                        const int bit = at + i, v = int(value >> (count - 1 - i)) & 1;
                        side[bit / 8] = uint8_t((side[bit / 8] & ~(0x80 >> (bit % 8))) | (v << (7 - bit % 8)));
                    }
                };
                if (variant == 1) {
                    setBits(granuleBit + 12 + 9 + 8 + (info.lowRate ? 9 : 4), 1, 1); // switched
                    setBits(granuleBit + 12 + 9 + 8 + (info.lowRate ? 9 : 4) + 1, 2, 0); // block type 0
                } else if (variant == 2) {
                    setBits(granuleBit + 12, 9, 511);
                }
                std::memset(st.get(), 0, sizeof(MpegDecoderState));
                mpegResetDecoder(st.get());
                MpegHeaderInfo h;
                ASSERT_EQ(mpegDecodeHeader(st.get(), frame.data(), 0, &h), RESULT_OK);
                if (variant == 3)
                    st->bodySize = sideBytes - 1 + ((frame[1] & 1) ? 0 : 2);
                const uint32_t counted = mpegFrameYield(st.get(), frame.data() + 4);
                uint32_t bytes = 12345;
                mpegDecodeFrame(st.get(), frame.data() + 4, pcm.data(), info.channels, &bytes);
                EXPECT_EQ(counted, bytes);
                // Both kinds of count are met: the encoded frames decode whole, the others fail.
                EXPECT_EQ(counted, variant == 0 ? uint32_t(fx.samplesPerFrame * info.channels * 2) : 0u);
            }
        }
        EXPECT_EQ(n, 7) << "fewer than six frames";
    }
}

// Every frame of a file decoded through mpegDecodeFrame, as interleaved samples.
std::vector<int16_t> decodeFrames(const Bytes& mp3)
{
    auto st = std::make_unique<MpegDecoderState>();
    std::memset(st.get(), 0, sizeof(MpegDecoderState));
    mpegResetDecoder(st.get());
    std::vector<int16_t> all, pcm(2304);
    for (auto& [offset, info] : frameList(mp3)) {
        uint32_t bytes = 0;
        mpegDecodeHeader(st.get(), &mp3[offset], 0, &info);
        if (mpegDecodeFrame(st.get(), &mp3[offset + 4], pcm.data(), info.channels, &bytes) == RESULT_OK)
            all.insert(all.end(), pcm.begin(), pcm.begin() + bytes / 2);
    }
    return all;
}

// Layer II streams with codes in every subband (grouped, read by table and by division), in
// stereo, joint stereo and mono.
std::vector<std::pair<std::string, Bytes>> layerIIStreams()
{
    std::vector<std::pair<std::string, Bytes>> out;
    const struct {
        const char* name;
        int mode, modeExtension, bitrateIndex;
    } kinds[] = {{"layer II stereo", 0, 0, 14}, {"layer II joint stereo", 1, 1, 14}, {"layer II mono", 3, 0, 10}};
    for (const auto& kind : kinds) {
        mp2test::Stream s;
        s.frequencyIndex = 0;
        s.bitrateIndex = kind.bitrateIndex;
        s.mode = kind.mode;
        s.modeExtension = kind.modeExtension;
        s.frames = 12;
        const mp2test::Table t = s.allocation();
        // Subbands 0 and 1 take 511 and 65535 steps; the others small step counts, so that the
        // frame holds every code.
        for (int sb = 0; sb < t.limit; ++sb)
            s.bands.push_back({sb, sb == 0 ? 9 : sb == 1 ? 15 : 1 + sb % (t.bits(sb) == 2 ? 2 : 5), 3 + 2 * sb});
        const mp2test::Stream copy = s;
        s.code = [copy](int f, int ch, int sb, int t) {
            for (const mp2test::Band& b : copy.bands)
                if (b.subband == sb)
                    return int((uint32_t(f * 7919 + ch * 104729 + sb * 613 + t * 37) * 2654435761u >> 7) %
                               uint32_t(copy.steps(sb, b.allocation)));
            return 0;
        };
        out.push_back({kind.name, mp2test::stream(s)});
    }
    return out;
}

// The synthesis sums four lanes at a time, eight where the processor has AVX and sixteen where it
// has AVX-512: the samples are the same to the bit.
TEST_F(SonoMp3, EveryLaneWidthGivesTheSameSamples)
{
    if (!__builtin_cpu_supports("avx"))
        GTEST_SKIP() << "the processor has no AVX: only the four-lane synthesis runs";
    const bool sixteen = __builtin_cpu_supports("avx512f");
    std::vector<std::pair<std::string, Bytes>> files = layerIIStreams();
    for (const Fixture& f : fixtures())
        files.push_back({f.name, encode(f.encode)});
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        mpegLimitLanes(4);
        const std::vector<int16_t> four = decodeFrames(bytes);
        mpegLimitLanes(8);
        const std::vector<int16_t> eight = decodeFrames(bytes);
        mpegLimitLanes(16);
        const std::vector<int16_t> widest = decodeFrames(bytes);
        ASSERT_GT(four.size(), size_t(8000));
        EXPECT_EQ(four, eight);
        if (sixteen) {
            EXPECT_EQ(four, widest);
        }
    }
}

TEST_F(SonoMp3, DecodingAllocatesNothing)
{
    mp3test::Encode e;
    Bytes mp3 = encode(e);
    auto frames = frameList(mp3);
    ASSERT_GT(frames.size(), 10u);
    auto st = std::make_unique<MpegDecoderState>();
    std::memset(st.get(), 0, sizeof(MpegDecoderState));
    mpegResetDecoder(st.get());
    std::vector<int16_t> pcm(2304);
    long before = gNews.load();
    uint32_t total = 0;
    for (auto& [offset, info] : frames) {
        uint32_t bytes = 0;
        mpegDecodeHeader(st.get(), &mp3[offset], 0, &info);
        ASSERT_EQ(mpegDecodeFrame(st.get(), &mp3[offset + 4], pcm.data(), 2, &bytes), RESULT_OK);
        total += bytes;
    }
    EXPECT_EQ(gNews.load(), before);
    EXPECT_EQ(total, uint32_t(frames.size()) * 1152 * 4);
}

TEST_F(SonoMp3, FullScaleClipsWithoutWrapping)
{
    mp3test::Encode e;
    e.amplitude = 0.9; // with the other parts the signal clips in the encoder's input
    e.compression = 0.0;
    Bytes mp3 = encode(e);
    std::vector<int16_t> reference = mp3test::reference(mp3, tempPath("mp3_reference.mp3"));
    SoundI* s = nullptr;
    ASSERT_EQ(openMpeg(mp3, &s), RESULT_OK);
    std::vector<int16_t> decoded = samples(decodeAll(s));
    size_t shift = mp3test::alignment(decoded, reference, 2, 8000);
    int high = 0, low = 0;
    for (size_t i = 0; i < reference.size() && shift + i < decoded.size(); ++i) {
        int16_t v = decoded[shift + i];
        high += v == 32767;
        low += v == -32768;
        if (std::abs(reference[i]) > 20000) {
            EXPECT_EQ(v > 0, reference[i] > 0) << i;
        }
    }
    EXPECT_GT(high, 0);
    EXPECT_GT(low, 0);
}

TEST_F(SonoMp3, WaveWrappedLayerIIIPlaysTheSame)
{
    mp3test::Encode e;
    Bytes mp3 = encode(e);
    SoundI* plain = nullptr;
    ASSERT_EQ(openMpeg(mp3, &plain), RESULT_OK);
    Bytes expected = decodeAll(plain);
    SoundI* s = nullptr;
    ASSERT_EQ(openMpeg(riff({{"fmt ", fmtBody(0x55, 2, 44100, 1, 0)}, {"data", mp3}}), &s), RESULT_OK);
    EXPECT_EQ(decodeAll(s), expected);
}

} // namespace
