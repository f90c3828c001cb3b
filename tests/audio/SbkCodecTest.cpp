// Sample banks from the test writer: contents against the other codecs' decodes of the
// same bytes, wave formats, inclusion lists, keys, bad headers, sound defaults and sync
// points, shared headers and kept-compressed pools.
#include "CeltFixtures.h"
#include "CodecFixtures.h"
#include "Mp3Fixtures.h"
#include "SbkFixture.h"
#include "VagEncoder.h"
#include "audio/api/CreateSoundInfo.h"
#include "audio/codec/CodecCELT.h"
#include "audio/codec/MpegDecoder.h"
#include "audio/dsp/DSPPools.h"

#include <cmath>
#include <memory>

namespace {

using namespace sbktest;

// Repeatable test bytes. The i >> 5 term keeps the pattern from repeating after 256 bytes, so data
// read from the wrong offset shows: with seed 1, index 0 gives 1 and index 256 gives 9.
std::vector<uint8_t> rampBytes(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 13 + seed + (i >> 5));
    return v;
}

std::vector<int16_t> sine(size_t n, double step)
{
    std::vector<int16_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = int16_t(12000 * std::sin(double(i) * step));
    return v;
}

// Interleaves equal-length 16-bit streams.
std::vector<uint8_t> interleave(const std::vector<std::vector<uint8_t>>& channels)
{
    // Takes two bytes from each stream in turn, so {a0 a1} and {b0 b1} become a0 a1 b0 b1. The
    // first stream sets the length: there must be at least one, the others must be as long, and an
    // odd last byte is dropped.
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < channels[0].size(); i += 2)
        for (const auto& c : channels)
            out.insert(out.end(), c.begin() + std::ptrdiff_t(i), c.begin() + std::ptrdiff_t(i) + 2);
    return out;
}

class SonoSbk : public SonoBank {
protected:
    // VAG blocks of one channel, and the VAG codec's decode of them.
    std::vector<uint8_t> vagDecode(const std::vector<uint8_t>& blocks)
    {
        // A failed open is recorded and gives an empty vector, which the caller has to check for,
        // as an empty expectation would match an empty read.
        kept.push_back(vagtest::file(blocks, 22050)); // sounds read the caller's bytes
        SONO::SoundI* s = nullptr;
        EXPECT_EQ(open(kept.back(), &s, 0, 23), SONO::RESULT_OK);
        return s ? decodeAll(s, 56) : std::vector<uint8_t>{};
    }
};

TEST_F(SonoSbk, EachFormatDecodesLikeItsOwnCodec)
{
    // The sizes match the lengths given in the bank: 300 samples of one byte, 150 stereo frames of
    // four bytes and 200 floats of four bytes. An IMA block is 36 bytes per channel and holds 64
    // samples, so three mono blocks make 192.
    const std::vector<uint8_t> pcm8 = rampBytes(300, 1), pcm16 = rampBytes(600, 2), flt = rampBytes(800, 3);
    std::vector<uint8_t> imaMono = imaBlocks(1, 3, 7), imaStd = imaBlocks(2, 2, 8), imaUnits = imaBlocks(3, 2, 9);
    fixStandardHeaders(imaMono, 1);
    fixStandardHeaders(imaStd, 2);
    fixUnitHeaders(imaUnits, 3);
    const std::vector<uint8_t> vag0 = vagtest::encode(sine(28 * 6, 0.05)), vag1 = vagtest::encode(sine(28 * 6, 0.11));
    std::vector<uint8_t> vagStereo;
    // Stereo VAG alternates whole 16-byte blocks, left then right. Both inputs have 168 samples,
    // six blocks of 28, so they run out together.
    for (size_t b = 0; b < vag0.size(); b += 16) {
        vagStereo.insert(vagStereo.end(), vag0.begin() + std::ptrdiff_t(b), vag0.begin() + std::ptrdiff_t(b) + 16);
        vagStereo.insert(vagStereo.end(), vag1.begin() + std::ptrdiff_t(b), vag1.begin() + std::ptrdiff_t(b) + 16);
    }

    Bank bank;
    bank.samples = {
        {.name = "eight", .flags = PCM8, .channels = 1, .lengthPcm = 300, .data = pcm8},
        {.name = "sixteen", .flags = PCM16, .channels = 2, .lengthPcm = 150, .data = pcm16},
        {.name = "float", .flags = FLOAT, .channels = 1, .lengthPcm = 200, .data = flt},
        {.name = "ima mono", .flags = IMA, .channels = 1, .lengthPcm = 192, .data = imaMono},
        {.name = "ima standard", .flags = IMA | IMA_STEREO, .channels = 2, .lengthPcm = 128, .data = imaStd},
        {.name = "ima units", .flags = IMA, .channels = 3, .lengthPcm = 128, .data = imaUnits},
        {.name = "vag", .flags = VAG, .channels = 1, .lengthPcm = 168, .data = vag0},
        {.name = "vag stereo", .flags = VAG, .channels = 2, .lengthPcm = 168, .data = vagStereo},
    };
    // Per-channel IMA references for the unit layout.
    std::vector<std::vector<uint8_t>> unitChannels(3);
    // Splits each 108-byte block into three mono blocks of 36 bytes. The channels take turns in
    // units of two bytes, so unit 2 of channel 1 lies at 2 * (2 * 3 + 1) = 14, bytes 14 and 15 of
    // the block.
    for (size_t at = 0; at < imaUnits.size(); at += 108)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 18; ++i)
                for (int b = 0; b < 2; ++b)
                    unitChannels[size_t(k)].push_back(imaUnits[at + 2 * (size_t(i) * 3 + size_t(k)) + size_t(b)]);
    std::vector<std::vector<uint8_t>> unitDecoded;
    for (const auto& c : unitChannels)
        unitDecoded.push_back(wavIma(c, 1));

    // Eight-bit samples come out of the codec with the top bit flipped, so a stored 0x80 reads as
    // 0x00.
    std::vector<uint8_t> signed8 = pcm8;
    for (uint8_t& b : signed8)
        b ^= 0x80;
    // Matched to bank.samples by index, so both lists must be kept in the same order when a format
    // is added.
    const std::vector<uint8_t> expected[] = {
        signed8, pcm16, flt, wavIma(imaMono, 1), wavIma(imaStd, 2), interleave(unitDecoded), vagDecode(vag0),
        interleave({vagDecode(vag0), vagDecode(vag1)}),
    };
    for (uint32_t version : {0x40000u, 0x30001u}) {
        SCOPED_TRACE(version);
        bank.version = version;
        SONO::Result r;
        SONO::Codec* c = openBank(write(bank), &r);
        ASSERT_EQ(r, SONO::RESULT_OK);
        ASSERT_EQ(c->state.numSubsounds, int(bank.samples.size()));
        for (size_t n = 0; n < bank.samples.size(); ++n) {
            SCOPED_TRACE(bank.samples[n].name);
            // Catches a reference decoder that failed and returned nothing; without this, reading
            // zero bytes would compare equal to it.
            ASSERT_FALSE(expected[n].empty());
            EXPECT_TRUE(readSubsound(c, int(n), expected[n].size()) == expected[n]);
        }
        // Out of order, and again from a position inside an IMA block.
        EXPECT_TRUE(readSubsound(c, 1, pcm16.size()) == pcm16);
        // Sample 70 is sample 6 of the second 64-sample block, so the codec can't simply seek to a
        // byte: it has to decode from the block's start and drop six samples. The expected tail
        // begins at byte 70 * 2 = 140.
        ASSERT_EQ(c->setPosition(3, 70, 2), SONO::RESULT_OK);
        std::vector<uint8_t> tail(expected[3].size() - 140);
        uint32_t got = 0;
        c->read(tail.data(), uint32_t(tail.size()), &got);
        EXPECT_EQ(got, tail.size());
        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), expected[3].begin() + 140));
    }
}

TEST_F(SonoSbk, BigEndianBanksSwapSixteenBitAndFloat)
{
    const std::vector<uint8_t> pcm16 = rampBytes(64, 4), flt = rampBytes(64, 5);
    Bank bank;
    // Flag 8 marks the data as big-endian. The bytes are written as they stand, so it is the codec
    // that must swap them when reading.
    bank.flags = 8;
    bank.samples = {{.name = "a", .flags = PCM16, .lengthPcm = 32, .data = pcm16},
                    {.name = "b", .flags = FLOAT, .lengthPcm = 16, .data = flt}};
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    struct Case {
        int n;
        const std::vector<uint8_t>& data;
        size_t width;
    } cases[] = {{0, pcm16, 2}, {1, flt, 4}};
    for (const Case& k : cases) {
        std::vector<uint8_t> want = k.data;
        // Reverses the bytes inside each sample: 01 02 03 04 becomes 02 01 04 03 for width 2 and
        // 04 03 02 01 for width 4.
        for (size_t i = 0; i < want.size(); i += k.width)
            std::reverse(want.begin() + std::ptrdiff_t(i), want.begin() + std::ptrdiff_t(i + k.width));
        EXPECT_TRUE(readSubsound(c, k.n, want.size()) == want) << k.n;
    }
}

TEST_F(SonoSbk, CeltSubsoundsDecodeLikeTheLibrary)
{
    std::vector<celttest::Group> mono = celttest::encode(celttest::tones(1, 4), 1);
    std::vector<celttest::Group> stereo = celttest::encode(celttest::tones(2, 4), 2);
    std::vector<uint8_t> marker;
    put32(marker, 0x80000009u);
    Bank bank;
    // The marker goes into the first sample's extra header data alone; the stereo sample opens
    // without one. Four encoded frames of 512 samples give the length of 2048.
    bank.samples = {{.name = "celt mono", .flags = CELT, .channels = 1, .lengthPcm = 2048,
                     .data = celttest::stream(mono), .extra = marker},
                    {.name = "celt stereo", .flags = CELT, .channels = 2, .lengthPcm = 2048,
                     .data = celttest::stream(stereo)}};
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    // The stereo subsound is read first and the mono one second through the same codec, so the
    // decoder has to change its channel count between reads.
    struct Case {
        int n, channels;
        const std::vector<celttest::Group>& groups;
    } cases[] = {{1, 2, stereo}, {0, 1, mono}};
    for (const Case& k : cases) {
        std::vector<int16_t> ref = celttest::reference(k.groups, k.channels);
        std::vector<uint8_t> want(ref.size() * 2);
        std::memcpy(want.data(), ref.data(), want.size());
        EXPECT_TRUE(readSubsound(c, k.n, want.size()) == want) << k.n;
    }

    // The marker was on the first sample, so clearing it there leaves the bank without one, and
    // opening it must fail.
    bank.samples[0].extra.clear();
    openBank(write(bank), &r);
    EXPECT_EQ(r, SONO::ERR_FORMAT) << "no marker";
}

// Frames after any ID3v2 tag: what a bank stores.
// The audio frames of an encoder's file: without its ID3 tag and its tag frame ("Xing" or
// "Info"), as a bank holds them.
std::vector<uint8_t> framesOnly(const std::vector<uint8_t>& mp3)
{
    size_t at = 0;
    // The tag's size is stored as four bytes of seven bits each and leaves out the tag's own
    // 10-byte header. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the audio begins at 267.
    if (mp3.size() > 10 && mp3[0] == 'I' && mp3[1] == 'D' && mp3[2] == '3')
        at = 10 + (size_t(mp3[6] & 0x7F) << 21 | size_t(mp3[7] & 0x7F) << 14 | size_t(mp3[8] & 0x7F) << 7 | (mp3[9] & 0x7F));
    auto st = std::make_unique<SONO::MpegDecoderState>();
    SONO::MpegHeaderInfo info{};
    // The 64 bytes of margin cover both the frame header and the furthest tag name, which ends 40
    // bytes into the frame.
    if (at + 64 < mp3.size() && SONO::mpegDecodeHeader(st.get(), &mp3[at], 0, &info) == SONO::RESULT_OK) {
        // The name follows the 4-byte frame header and the side information, whose size depends on
        // rate and channels: 32 bytes for stereo and 17 for mono at full rate, 17 and 9 at the low
        // rates. Full-rate stereo thus gives 4 + 32 = 36.
        const size_t tag = at + (info.lowRate ? (info.channels == 2 ? 21 : 13) : (info.channels == 2 ? 36 : 21));
        if (std::memcmp(&mp3[tag], "Xing", 4) == 0 || std::memcmp(&mp3[tag], "Info", 4) == 0)
            at += 4 + size_t(info.bodySize);
    }
    // The start is held to the file's size, so a tag that claims more bytes than there are gives
    // an empty result, which the callers assert against.
    return std::vector<uint8_t>(mp3.begin() + std::ptrdiff_t(std::min(at, mp3.size())), mp3.end());
}

TEST_F(SonoSbk, MpegSubsoundsDecodeLikeTheMpegCodec)
{
    mp3test::Encode mono, stereo;
    mono.channels = 1;
    mono.seconds = stereo.seconds = 0.3;
    const std::vector<uint8_t> m = framesOnly(mp3test::encode(mono, codectest::path("m.mp3")));
    const std::vector<uint8_t> st = framesOnly(mp3test::encode(stereo, codectest::path("s.mp3")));
    ASSERT_FALSE(m.empty());
    ASSERT_FALSE(st.empty());
    std::vector<std::vector<uint8_t>> expected;
    for (const std::vector<uint8_t>* f : {&m, &st}) {
        kept.push_back(*f);
        SONO::SoundI* s = nullptr;
        ASSERT_EQ(open(kept.back(), &s, 0, 13), SONO::RESULT_OK);
        // The bank's sample lengths are taken from these decodes, divided by 2 bytes a frame for
        // mono and 4 for stereo, so that both sides agree on where the sound ends.
        expected.push_back(decodeAll(s, 4608));
    }
    Bank bank;
    bank.samples = {{.name = "mono", .flags = MPEG, .channels = 1, .lengthPcm = uint32_t(expected[0].size() / 2),
                     .data = m, .frequency = 44100},
                    {.name = "stereo", .flags = MPEG, .channels = 2, .lengthPcm = uint32_t(expected[1].size() / 4),
                     .data = st, .frequency = 44100, .loopStart = 1000, .loopEnd = 5000}};
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    // Goes from stereo to mono and back on one codec, so decoder state left over from one subsound
    // would spoil the next.
    for (int n : {1, 0, 1})
        EXPECT_TRUE(readSubsound(c, n, expected[size_t(n)].size()) == expected[size_t(n)]) << n;
    EXPECT_EQ(c->description.canPoint(&c->state), SONO::ERR_NEEDSSOFTWARE);

    // Kept compressed: format 10, the loop start on a frame boundary, the MPEG pool built.
    SONO::Codec* kept = openBank(write(bank), &r, 0x40 | 0x200);
    ASSERT_EQ(r, SONO::RESULT_OK);
    // From here kept is the compressed codec, which hides the fixture's list of the same name used
    // earlier in this test.
    SONO::CodecWaveFormat wf{};
    kept->getWaveFormat(1, &wf);
    EXPECT_EQ(wf.format, 10);
    // The header asks for 1000, and the start moves back to the nearest multiple of 576 at or
    // below it. The block size that follows is 1152 samples * 2 bytes * 2 channels = 4608.
    EXPECT_EQ(wf.loopStart, 576);
    EXPECT_EQ(wf.blockAlign, 2 * 2304);
    SONO::DSPCodecPool* pool = si->existingCodecPool(SONO::DSPCodecPool::KIND_MPEG);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->frameSamples, 1152);
    EXPECT_EQ(pool->count, 16);
}

// Opens one bank whose samples each exercise different header fields, then checks the format
// reported for each one against a table in the same order.
TEST_F(SonoSbk, WaveFormatsFollowTheHeaderFields)
{
    Bank bank;
    bank.samples = {
        {.name = "a name of exactly thirty chars", .flags = PCM16 | LOOP_NORMAL | SW3D, .channels = 1,
         .lengthPcm = 10, .data = rampBytes(20, 1), .loopStart = 5, .loopEnd = 5},
        {.name = "loops", .flags = PCM8 | LOOP_BIDI | HW2D, .channels = 4, .lengthPcm = 10, .data = rampBytes(40, 2),
         .loopStart = 2, .loopEnd = 8},
        {.name = "six", .flags = PCM16 | SW2D, .channels = 6, .lengthPcm = 2, .data = rampBytes(24, 3)},
        {.name = "hw3d", .flags = PCM16 | HW3D | SPEAKERS_2, .channels = 2, .lengthPcm = 2, .data = rampBytes(8, 4)},
        {.name = "ima", .flags = IMA | SPEAKERS_3, .channels = 1, .lengthPcm = 64, .data = imaBlocks(1, 1, 1)},
        {.name = "vag", .flags = VAG | SPEAKERS_1, .channels = 2, .lengthPcm = 28, .data = std::vector<uint8_t>(32)},
        {.name = "float", .flags = FLOAT, .channels = 1, .lengthPcm = 3, .data = rampBytes(12, 5)},
    };
    // Loop ends are inclusive. An empty loop, such as 5 to 5 on a sound of 10 samples, becomes the
    // whole sound, 0 to 9, while 2 to 8 is kept. lengthBytes is the stored size, so 64 IMA samples
    // count 36 bytes, but blockAlign is for decoded output: stereo VAG gives 28 * 2 * 2 = 112.
    struct Expect {
        int format, channels, loopStart, loopEnd, blockAlign;
        uint32_t mode, mask, lengthBytes;
        const char* name;
    } expected[] = {
        {2, 1, 0, 9, 2, 0x40 | 0x10 | 0x2, 0, 20, "a name of exactly thirty chars"},
        {1, 4, 2, 8, 4, 0x20 | 0x8 | 0x4, 0x33, 40, "loops"},
        {2, 6, 0, 1, 12, 0x40 | 0x8, 0x3F, 24, "six"},
        {2, 2, 0, 1, 4, 0x20 | 0x10, 0x20000000, 8, "hw3d"},
        {2, 1, 0, 63, 2, 0x40, 0x40000000, 36, "ima"},
        {2, 2, 0, 27, 112, 0x40, 0x10000000, 32, "vag"},
        {5, 1, 0, 2, 4, 0x40, 0, 12, "float"},
    };
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    for (size_t n = 0; n < bank.samples.size(); ++n) {
        SCOPED_TRACE(n);
        SONO::CodecWaveFormat wf{};
        ASSERT_EQ(c->getWaveFormat(int(n), &wf), SONO::RESULT_OK);
        const Expect& e = expected[n];
        EXPECT_STREQ(wf.name, e.name);
        EXPECT_EQ(wf.format, e.format);
        EXPECT_EQ(wf.channels, e.channels);
        EXPECT_EQ(wf.loopStart, e.loopStart);
        EXPECT_EQ(wf.loopEnd, e.loopEnd);
        EXPECT_EQ(wf.blockAlign, e.blockAlign);
        EXPECT_EQ(wf.mode, e.mode);
        // A SPEAKERS_ flag in the header sets the mask directly, as in the last hw3d, ima and vag
        // rows. Without one, the mono samples report 0, and the four- and six-channel samples get
        // a mask based on their channel count.
        EXPECT_EQ(wf.channelMask, e.mask);
        EXPECT_EQ(wf.lengthBytes, e.lengthBytes);
        EXPECT_EQ(wf.frequency, 22050);
    }
    EXPECT_EQ(c->getWaveFormat(int(bank.samples.size()), nullptr), SONO::ERR_INVALID_PARAM);

    // Opened 2D, the 3D placements become their 2D ones; basic-header banks take no loop bits.
    SONO::Codec* flat = openBank(write(bank), &r, 0x40 | 0x8);
    ASSERT_EQ(r, SONO::RESULT_OK);
    SONO::CodecWaveFormat wf{};
    flat->getWaveFormat(0, &wf);
    // The same sample gave 0x52 above and gives 0x4A here: bit 0x10 is exchanged for 0x8, while
    // the loop bit and 0x40 stay.
    EXPECT_EQ(wf.mode, 0x40u | 0x8 | 0x2);
    flat->getWaveFormat(3, &wf);
    EXPECT_EQ(wf.mode, 0x20u | 0x8);
}

TEST_F(SonoSbk, MonoSubsoundOfAStereoStreamFillsBothChannels)
{
    const std::vector<int16_t> mono = sine(100, 0.1);
    std::vector<uint8_t> bytes(mono.size() * 2);
    std::memcpy(bytes.data(), mono.data(), bytes.size());
    Bank bank;
    bank.samples = {{.name = "stereo", .flags = PCM16, .channels = 2, .lengthPcm = 10, .data = rampBytes(40, 1)},
                    {.name = "mono", .flags = PCM16, .channels = 1, .lengthPcm = 100, .data = bytes}};
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r, 0x40 | 0x80);
    ASSERT_EQ(r, SONO::RESULT_OK);
    SONO::CodecWaveFormat wf{};
    // Bit 0x80 opens the bank as a stream, and its one format has to serve all subsounds: the mono
    // sample reports two channels because the bank's first sample has two.
    c->getWaveFormat(1, &wf);
    EXPECT_EQ(wf.channels, 2);
    std::vector<uint8_t> got = readSubsound(c, 1, 400);
    ASSERT_EQ(got.size(), 400u);
    // The 200 stored bytes have become 400. Each output frame is 4 bytes, and the mono sample must
    // appear in both its halves.
    for (size_t i = 0; i < mono.size(); ++i) {
        EXPECT_EQ(std::memcmp(&got[4 * i], &mono[i], 2), 0) << i;
        EXPECT_EQ(std::memcmp(&got[4 * i + 2], &mono[i], 2), 0) << i;
    }
    // As samples, each subsound keeps its own channels.
    SONO::Codec* samples = openBank(write(bank), &r);
    samples->getWaveFormat(1, &wf);
    EXPECT_EQ(wf.channels, 1);
    EXPECT_TRUE(readSubsound(samples, 1, 200) == bytes);
}

// A sample with an empty name has header fields of its own but takes its data from the sample
// before it. Reading the third sample checks that the nameless one does not upset the data offsets
// that follow.
TEST_F(SonoSbk, NamelessSamplesPlayThePreviousData)
{
    const std::vector<uint8_t> first = rampBytes(100, 1), second = rampBytes(60, 9);
    Bank bank;
    bank.samples = {{.name = "one", .lengthPcm = 50, .data = first},
                    {.name = "", .lengthPcm = 50, .data = first, .frequency = 11025},
                    {.name = "two", .lengthPcm = 30, .data = second}};
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    EXPECT_TRUE(readSubsound(c, 1, first.size()) == first);
    EXPECT_TRUE(readSubsound(c, 2, second.size()) == second);
    SONO::CodecWaveFormat wf{};
    c->getWaveFormat(1, &wf);
    EXPECT_EQ(wf.frequency, 11025);
}

TEST_F(SonoSbk, BasicHeadersTakeTheFirstSamplesFields)
{
    Bank bank;
    // Flag 2 gives the samples after the first a basic header. They keep their own length and data
    // and take the rest from the first, so their 8 and 40 frames are 4 bytes each, as the first
    // sample's stereo 16-bit format requires.
    bank.flags = 2;
    bank.samples = {{.name = "first", .flags = PCM16 | LOOP_NORMAL | SW2D, .channels = 2, .lengthPcm = 16,
                     .data = rampBytes(64, 1), .frequency = 11025},
                    {.name = "", .lengthPcm = 8, .data = rampBytes(32, 2)},
                    {.name = "", .lengthPcm = 40, .data = rampBytes(160, 3)}};
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    ASSERT_EQ(c->state.numSubsounds, 3);
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        SONO::CodecWaveFormat wf{};
        ASSERT_EQ(c->getWaveFormat(n, &wf), SONO::RESULT_OK);
        EXPECT_EQ(wf.channels, 2);
        EXPECT_EQ(wf.frequency, 11025);
        EXPECT_EQ(wf.lengthPcm, bank.samples[size_t(n)].lengthPcm);
        EXPECT_EQ(wf.mode, 0x40u | 0x8) << "no loop bits from basic headers";
        EXPECT_TRUE(readSubsound(c, n, bank.samples[size_t(n)].data.size()) == bank.samples[size_t(n)].data);
    }
}

TEST_F(SonoSbk, InclusionListPicksTheListedSamplesInOrder)
{
    Bank bank;
    for (int i = 0; i < 5; ++i)
        bank.samples.push_back({.name = "s" + std::to_string(i), .lengthPcm = 8, .data = rampBytes(16, uint32_t(i))});
    // Deliberately out of ascending order, to show that subsound 0 is sample 3 and not the lowest
    // one listed. The samples' data is seeded with their index, so a read tells which sample it
    // came from.
    int list[] = {3, 1};
    SONO::CreateSoundInfo info;
    info.inclusionList = list;
    info.inclusionListCount = 2;
    info.numSubsounds = 2;
    SONO::Result r;
    SONO::Codec* c = openBank(write(bank), &r, 0x40, &info);
    ASSERT_EQ(r, SONO::RESULT_OK);
    ASSERT_EQ(c->state.numSubsounds, 2);
    // Because opening clears the pointer, the list has to be set again before each later open that
    // reuses this info; otherwise that open would see no list.
    EXPECT_EQ(info.inclusionList, nullptr) << "the list is consumed";
    const char* names[] = {"s3", "s1"};
    for (int n = 0; n < 2; ++n) {
        SONO::CodecWaveFormat wf{};
        c->getWaveFormat(n, &wf);
        EXPECT_STREQ(wf.name, names[n]);
        EXPECT_TRUE(readSubsound(c, n, 16) == rampBytes(16, uint32_t(list[n])));
    }
    // Duplicates are allowed: both subsounds map to sample 2 and can be read independently.
    int twice[] = {2, 2};
    info.inclusionList = twice;
    info.inclusionListCount = 2;
    SONO::Codec* repeated = openBank(write(bank), &r, 0x40, &info);
    ASSERT_EQ(r, SONO::RESULT_OK);
    for (int n = 0; n < 2; ++n)
        EXPECT_TRUE(readSubsound(repeated, n, 16) == rampBytes(16, 2)) << n;
    // The bank has samples 0 to 4, so 5 is one past the end. One bad entry makes the whole open
    // fail, even though the other is valid.
    int bad[] = {1, 5};
    info.inclusionList = bad;
    info.inclusionListCount = 2;
    openBank(write(bank), &r, 0x40, &info);
    EXPECT_EQ(r, SONO::ERR_INVALID_PARAM);

    // Through the loader: the sound's subsounds are the listed ones.
    std::vector<uint8_t> file = write(bank);
    info.inclusionList = list;
    info.inclusionListCount = 2;
    SONO::SoundI* s = nullptr;
    ASSERT_EQ(open(file, &s, 0, 8, &info), SONO::RESULT_OK);
    ASSERT_EQ(s->numSubsounds, 2);
}

TEST_F(SonoSbk, EncipheredBankOpensOnlyWithItsKey)
{
    Bank bank;
    bank.samples = {{.name = "secret", .lengthPcm = 20, .data = rampBytes(40, 3)}};
    const std::vector<uint8_t> keyed = encipher(write(bank), "K3y!");
    // A wrong key and a missing one both give ERR_FORMAT, the same code as a file that is not a
    // bank, so a caller can't tell these cases apart.
    struct Case {
        const char* key;
        SONO::Result expected;
    } cases[] = {{"K3y!", SONO::RESULT_OK}, {"other", SONO::ERR_FORMAT}, {nullptr, SONO::ERR_FORMAT}};
    for (const Case& k : cases) {
        SONO::Result r;
        SONO::Codec* c = openBank(keyed, &r, 0x40, nullptr, k.key);
        EXPECT_EQ(r, k.expected) << (k.key ? k.key : "no key");
        if (r == SONO::RESULT_OK) {
            // Reading the samples shows that the key is applied to the data as well as to the
            // headers.
            EXPECT_TRUE(readSubsound(c, 0, 40) == rampBytes(40, 3));
        }
    }
}

TEST_F(SonoSbk, BadHeadersGiveTheirCodes)
{
    // Builds a valid two-sample bank for each case, so that a case's single change is what causes
    // its error.
    auto good = [] {
        Bank b;
        b.samples = {{.name = "a", .lengthPcm = 4, .data = rampBytes(8, 1)},
                     {.name = "b", .lengthPcm = 4, .data = rampBytes(8, 2)}};
        return b;
    };
    using BankChange = void (*)(Bank&);
    using ByteChange = void (*)(std::vector<uint8_t>&);
    struct Case {
        const char* what;
        BankChange bank;  // before writing, or null
        ByteChange bytes; // after writing, or null
        SONO::Result expected;
    } cases[] = {
        {"not SBK4", nullptr, [](std::vector<uint8_t>& f) { f[3] = '3'; }, SONO::ERR_FORMAT},
        {"version 0x30000", [](Bank& b) { b.version = 0x30000; }, nullptr, 84},
        {"no samples", [](Bank& b) { b.sampleCount = 0; }, nullptr, SONO::ERR_FILE_BAD},
        {"bank flag 1", [](Bank& b) { b.flags = 1; }, nullptr, SONO::ERR_FORMAT},
        {"wide size under 0xFFFF",
         [](Bank& b) {
             // The wide size is used when the ordinary field holds 0xFFFF. A size of 80 would have
             // fitted the ordinary field, and this combination is refused as unsupported, not as a
             // damaged file.
             b.samples[0].headerSize = 0xFFFF;
             b.samples[0].wideSize = 80;
         },
         nullptr, SONO::ERR_UNSUPPORTED},
        {"no channels", [](Bank& b) { b.samples[1].channels = 0; }, nullptr, SONO::ERR_FILE_BAD},
        {"first sample nameless", [](Bank& b) { b.samples[0].name.clear(); }, nullptr, SONO::ERR_FILE_BAD},
        {"header size past the block", [](Bank& b) { b.samples[1].headerSize = 81; }, nullptr, SONO::ERR_FILE_BAD},
        {"header size under 80", [](Bank& b) { b.samples[0].headerSize = 40; }, nullptr, SONO::ERR_FILE_BAD},
        {"count past the block", [](Bank& b) { b.sampleCount = 3; }, nullptr, SONO::ERR_FILE_BAD},
        {"sync block past its header", [](Bank& b) { b.samples[0].sync = {{1, "x"}}; },
         [](std::vector<uint8_t>& f) { f[48 + 80 + 4] = 2; }, // two points announced, one written
         SONO::ERR_FILE_BAD},
        {"MPEG of 3 channels",
         [](Bank& b) {
             b.samples[1].flags = MPEG;
             b.samples[1].channels = 3;
         },
         nullptr, SONO::ERR_TOOMANYCHANNELS},
        {"platform format", [](Bank& b) { b.samples[1].flags = 0x2000000; }, nullptr, SONO::ERR_FORMAT},
        {"short header", nullptr, [](std::vector<uint8_t>& f) { f.resize(30); }, SONO::ERR_FILE_BAD},
        {"short header block", nullptr, [](std::vector<uint8_t>& f) { f.resize(48 + 100); }, SONO::ERR_FILE_BAD},
    };
    uint8_t id = 0;
    for (const Case& k : cases) {
        Bank b = good();
        b.id[15] = ++id; // a bank of its own: the cache keys on the header
        if (k.bank)
            k.bank(b);
        std::vector<uint8_t> f = write(b);
        // Byte changes come after writing because they make the file disagree with itself, which
        // the writer would not produce. Cutting to 30 bytes ends inside the 48-byte bank header,
        // and cutting to 148 ends inside the second of the two 80-byte sample headers.
        if (k.bytes)
            k.bytes(f);
        SONO::Result r;
        openBank(f, &r);
        EXPECT_EQ(r, k.expected) << k.what;
    }
}

TEST_F(SonoSbk, BankCutInsideItsDataReadsShort)
{
    Bank bank;
    bank.samples = {{.name = "a", .lengthPcm = 200, .data = rampBytes(400, 1)},
                    {.name = "b", .flags = IMA, .lengthPcm = 640, .data = imaBlocks(1, 10, 3)},
                    {.name = "c", .flags = VAG, .lengthPcm = 280, .data = std::vector<uint8_t>(160, 0x13)}};
    std::vector<uint8_t> file = write(bank);
    // The samples hold 400, 360 and 160 bytes. Cutting 300 from the end takes the whole of the
    // third and reaches into the second, but leaves the first and the headers intact, so the bank
    // still opens.
    file.resize(file.size() - 300);
    SONO::Result r;
    SONO::Codec* c = openBank(file, &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    // Twice the subsound's size is asked for, and the read must stop at 400 bytes without running
    // on into the next sample's data.
    EXPECT_EQ(readSubsound(c, 0, 800).size(), 400u) << "reads end with the subsound";
    EXPECT_LT(readSubsound(c, 1, 1280).size(), 1280u);
    EXPECT_TRUE(readSubsound(c, 2, 560).empty());
}

TEST_F(SonoSbk, SoundsGetDefaultsDistancesAndSyncPoints)
{
    Bank bank;
    // Volume is scaled by 255, so 51 gives 0.2. Pan runs from 0 at the left through 128 at the
    // centre to 255 at the right. Equal minimum and maximum distances are not used: the 3 and 3 of
    // the first sample come out as 1 and 10000.
    bank.samples = {
        {.name = "left", .lengthPcm = 100, .data = rampBytes(200, 1), .volume = 255, .pan = 0, .priority = 7,
         .minDistance = 3, .maxDistance = 3, .sync = {{10, "first"}, {90, "second"}, {40, "middle"}}},
        {.name = "centre", .flags = PCM16 | SYNC_UNNAMED, .lengthPcm = 100, .data = rampBytes(200, 2), .volume = 0,
         .pan = 128, .sync = {{5, ""}, {6, ""}}},
        {.name = "right", .lengthPcm = 100, .data = rampBytes(200, 3), .volume = 51, .pan = 255, .minDistance = 4,
         .maxDistance = 8},
    };
    kept.push_back(write(bank));
    SONO::SoundI* parent = nullptr;
    // Opened with the 3D bit, 0x10, so that the distances in the headers apply to the subsounds.
    ASSERT_EQ(open(kept.back(), &parent, 0x10, 8), SONO::RESULT_OK);
    ASSERT_EQ(parent->numSubsounds, 3);
    struct Expect {
        float volume, pan, minDistance, maxDistance;
        int priority, syncPoints;
    } expected[] = {{1.0f, -1.0f, 1.0f, 10000.0f, 7, 3}, {0.0f, 0.0f, 2.0f, 50.0f, 128, 2},
                    {0.2f, 1.0f, 4.0f, 8.0f, 128, 0}};
    for (int n = 0; n < 3; ++n) {
        SCOPED_TRACE(n);
        SONO::SoundI* s = parent->subsounds[n];
        float frequency = 0, volume = 0, pan = 0, minD = 0, maxD = 0;
        int priority = 0, points = 0;
        s->getDefaults(&frequency, &volume, &pan, &priority);
        s->get3DMinMaxDistance(&minD, &maxD);
        s->getNumSyncPoints(&points);
        EXPECT_EQ(frequency, 22050.0f);
        EXPECT_FLOAT_EQ(volume, expected[n].volume);
        EXPECT_FLOAT_EQ(pan, expected[n].pan);
        EXPECT_EQ(priority, expected[n].priority);
        EXPECT_EQ(minD, expected[n].minDistance);
        EXPECT_EQ(maxD, expected[n].maxDistance);
        EXPECT_EQ(points, expected[n].syncPoints);
    }
    // Renumbered by offset.
    const char* names[] = {"first", "middle", "second"};
    const uint32_t offsets[] = {10, 40, 90};
    for (int i = 0; i < 3; ++i) {
        // The points were written at 10, 90 and 40, so index 1 must now be the one at 40, with its
        // name moved along with it.
        SONO::SyncPoint* p = nullptr;
        ASSERT_EQ(parent->subsounds[0]->getSyncPoint(i, &p), SONO::RESULT_OK);
        char name[64] = {};
        uint32_t offset = 0;
        parent->subsounds[0]->getSyncPointInfo(p, name, 64, &offset, 2);
        EXPECT_STREQ(name, names[i]);
        EXPECT_EQ(offset, offsets[i]);
    }
}

TEST_F(SonoSbk, KeptCompressedBanksBuildTheirPoolsAndCannotBePointedAt)
{
    std::vector<uint8_t> ima = imaBlocks(1, 2, 5);
    fixStandardHeaders(ima, 1);
    std::vector<uint8_t> marker;
    put32(marker, 0x80000009u);
    Bank imaBank;
    imaBank.samples = {{.name = "ima", .flags = IMA, .lengthPcm = 128, .data = ima}};
    Bank celtBank;
    celtBank.samples = {{.name = "celt", .flags = CELT, .lengthPcm = 512,
                         .data = celttest::stream(celttest::encode(celttest::tones(1, 1), 1)), .extra = marker}};
    Bank pcmBank;
    pcmBank.samples = {{.name = "pcm", .lengthPcm = 4, .data = rampBytes(8, 1)}};
    // An entry with kind 0 expects no pool. Of the three formats kept compressed, IMA alone
    // refuses to be pointed at; CELT and PCM answer RESULT_OK.
    struct Case {
        const Bank& bank;
        int kind, frame, count, format;
        SONO::Result canPoint;
    } cases[] = {{imaBank, SONO::DSPCodecPool::KIND_ADPCM, 64, 32, 7, SONO::ERR_NEEDSSOFTWARE},
                 {celtBank, SONO::DSPCodecPool::KIND_CELT, 512, 16, 11, SONO::RESULT_OK},
                 {pcmBank, 0, 0, 0, 2, SONO::RESULT_OK}};
    for (const Case& k : cases) {
        SONO::Result r;
        // Bit 0x200 asks for the data to stay compressed, which changes the reported format and
        // makes the open build a decoder pool for that format.
        SONO::Codec* c = openBank(write(k.bank), &r, 0x40 | 0x200);
        ASSERT_EQ(r, SONO::RESULT_OK);
        SONO::CodecWaveFormat wf{};
        c->getWaveFormat(0, &wf);
        EXPECT_EQ(wf.format, k.format);
        EXPECT_EQ(c->description.canPoint(&c->state), k.canPoint);
        // PCM needs no decoder, so there is no pool to look up.
        if (!k.kind)
            continue;
        SONO::DSPCodecPool* pool = si->existingCodecPool(k.kind);
        ASSERT_NE(pool, nullptr) << k.kind;
        EXPECT_EQ(pool->frameSamples, k.frame);
        EXPECT_EQ(pool->count, k.count);
    }
    SONO::Result r;
    // The same IMA bank opened for decoding can be pointed at, so the refusal above comes from the
    // compressed mode and not from the bank.
    SONO::Codec* decoded = openBank(write(imaBank), &r);
    EXPECT_EQ(decoded->description.canPoint(&decoded->state), SONO::RESULT_OK);
}

TEST_F(SonoSbk, SharedHeadersAreReadOnceAndFreedWithTheLastUser)
{
    Bank bank;
    for (int i = 0; i < 4; ++i)
        bank.samples.push_back({.name = "s" + std::to_string(i), .lengthPcm = 8, .data = rampBytes(16, uint32_t(i))});
    const std::vector<uint8_t> file = write(bank);
    Bank anonymous = bank;
    // A bank whose identifier is all zero gets no shared entry, so two opens read its headers
    // twice. The same holds for the older version used below.
    std::memset(anonymous.id, 0, 16);
    const std::vector<uint8_t> unshared = write(anonymous);
    Bank old = bank;
    old.version = 0x30001;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t reads;
        int entries;
    } cases[] = {{"shared", file, 1, 1}, {"all-zero identifier", unshared, 2, 0}, {"old version", write(old), 2, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Both counters cover the whole process, not this test, so the checks use differences from
        // the values before the two opens.
        const uint32_t before = SONO::codecSBKHeaderReads();
        const int entries = SONO::codecSBKSharedCount();
        SONO::Result r1, r2;
        SONO::Codec* a = openBank(k.bytes, &r1);
        SONO::Codec* b = openBank(k.bytes, &r2);
        ASSERT_EQ(r1, SONO::RESULT_OK);
        ASSERT_EQ(r2, SONO::RESULT_OK);
        EXPECT_EQ(SONO::codecSBKHeaderReads() - before, k.reads);
        EXPECT_EQ(SONO::codecSBKSharedCount() - entries, k.entries);
        EXPECT_TRUE(readSubsound(b, 2, 16) == rampBytes(16, 2));
        // The first opener is closed while the second still reads, which would fail if the headers
        // belonged to the codec that loaded them. The entry must be gone once both are closed.
        close(a);
        EXPECT_TRUE(readSubsound(b, 3, 16) == rampBytes(16, 3)) << "the headers outlive the first user";
        close(b);
        EXPECT_EQ(SONO::codecSBKSharedCount(), entries);
    }

    // Equal-length inclusion lists with other contents map other samples.
    int first[] = {0, 1}, second[] = {2, 3};
    SONO::CreateSoundInfo i1, i2;
    i1.inclusionList = first;
    i2.inclusionList = second;
    // The lists agree in length and differ in content, so a shared mapping chosen by count alone
    // would give the second codec the first one's samples.
    i1.inclusionListCount = i2.inclusionListCount = i1.numSubsounds = i2.numSubsounds = 2;
    SONO::Result r1, r2;
    SONO::Codec* a = openBank(file, &r1, 0x40, &i1);
    SONO::Codec* b = openBank(file, &r2, 0x40, &i2);
    ASSERT_EQ(r1, SONO::RESULT_OK);
    ASSERT_EQ(r2, SONO::RESULT_OK);
    EXPECT_TRUE(readSubsound(a, 0, 16) == rampBytes(16, 0));
    EXPECT_TRUE(readSubsound(b, 0, 16) == rampBytes(16, 2));

    // A first opener that fails leaves no entry behind; the next reads for itself.
    std::vector<uint8_t> cut(file.begin(), file.begin() + 100);
    Bank other = bank;
    // Gives this bank an identifier not used earlier in the test, so it can't find headers that
    // are still shared by codecs left open above.
    other.id[5] = 9;
    std::vector<uint8_t> good = write(other);
    // 100 bytes hold the whole 48-byte bank header, identifier included, but end inside the first
    // 80-byte sample header. The open therefore fails after the bank could be identified.
    cut.assign(good.begin(), good.begin() + 100);
    const int entries = SONO::codecSBKSharedCount();
    SONO::Result r;
    openBank(cut, &r);
    EXPECT_EQ(r, SONO::ERR_FILE_BAD);
    EXPECT_EQ(SONO::codecSBKSharedCount(), entries);
    // The complete file has the same identifier as the cut one, so an entry left by the failed
    // open would be picked up here and spoil the read.
    SONO::Codec* c = openBank(good, &r);
    ASSERT_EQ(r, SONO::RESULT_OK);
    EXPECT_TRUE(readSubsound(c, 1, 16) == rampBytes(16, 1));
}

} // namespace
